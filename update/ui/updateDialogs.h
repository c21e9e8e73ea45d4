#pragma once
// Dialog 260 "Velmora update" (what to update) and dialog 261 "Velmora update result". Both list
// the program, the update helper, the help file and the drive list in this order, each with two
// version fields; they take the texts ready made, so they know nothing of the version record.
#include <QColor>
#include <QDialog>
#include <QString>

#include <array>

class QCheckBox;
class QLabel;
class QPushButton;

namespace velmora::ui {

inline constexpr int kUpdateRows = 4;

struct UpdateRow {
    QString name;          // the file's name ("Velmora", "VelmoraUpdate", ...)
    QString first;         // "Local version" / "Before update"
    QString second;        // "Available version" / "After update"
    bool offered = false;  // dialog 260: an update is available
    unsigned flags = 0;    // dialog 261: bit 0 chosen, bit 1 updated
};
using UpdateRows = std::array<UpdateRow, kUpdateRows>;

// Dialog 260. A box is checked and enabled only when its file is offered; "&Update" is enabled
// while at least one box is checked.
class UpdateChoiceDialog : public QDialog {
    Q_OBJECT
public:
    UpdateChoiceDialog(QWidget* owner, const UpdateRows& rows);
    std::array<bool, kUpdateRows> chosen() const;

private:
    void updateButton();

    std::array<QCheckBox*, kUpdateRows> boxes_{};
    QPushButton* update_ = nullptr;
};

// Colours of one field of dialog 261: not chosen, grey on the button face; chosen, "Before" in
// the window's colours; chosen, "After" black on green when updated and black on red when not.
struct FieldColours {
    QColor text, background;
};
FieldColours resultFieldColours(unsigned flags, bool afterColumn, const QPalette& palette);

// Dialog 261.
class UpdateResultDialog : public QDialog {
    Q_OBJECT
public:
    UpdateResultDialog(QWidget* owner, const UpdateRows& rows);
};

}  // namespace velmora::ui

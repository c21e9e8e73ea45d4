#pragma once
// "Log file select": the EAC and XLD logs of the Logcheck list whose verdict is not Errors, each
// with a check box, for the audio CRC check. A check box in the list's header checks or
// unchecks every row; the status bar counts the checked rows.
#include <QDialog>
#include <QHeaderView>

#include <vector>

#include "explorer/entry.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace velmora::ui {

// A header whose first section carries a check box.
class CheckBoxHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit CheckBoxHeader(QWidget* parent = nullptr);
    bool isChecked() const { return checked_; }
    void setChecked(bool on);
    // Where the box is drawn, in the header's own coordinates.
    QRect boxRect() const;

signals:
    void boxClicked();

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool checked_ = false;
};

class LogSelectDialog : public QDialog {
    Q_OBJECT
public:
    // Dialog results.
    static constexpr int kConfirmed = 6;

    LogSelectDialog(QWidget* owner, const EntryList& entries);

    // The logs offered: EAC or XLD logs that were checked and have no errors.
    static bool isCandidate(const ExplorerEntry& e);

    QTreeWidget* list() const { return list_; }
    CheckBoxHeader* header() const { return header_; }
    QPushButton* doItButton() const { return doIt_; }
    QString statusText() const;
    // The entries of the checked rows (what "Do it" marks), in list order.
    std::vector<std::size_t> checkedEntries() const;

    // Runs the dialog: kConfirmed with at least one row checked, 0 otherwise.
    int run();

private:
    void updateCounts();
    void onHeaderBox();

    QTreeWidget* list_;
    CheckBoxHeader* header_;
    QPushButton* doIt_;
    QLabel* status_;
    bool updating_ = false;
};

}  // namespace velmora::ui

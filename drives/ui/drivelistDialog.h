#pragma once
// The Drivelist dialog (command 523): the program's drive list as a table, with the edit
// fields for a drive's name and offset, "&Add" and "&Modify" for the user's own records and a
// context menu for Delete, Enable/Disable and the User/Purged moves. It edits a working copy;
// leaving with a changed copy replaces the program's list and writes the list file.
//
// Lifecycle: made and exec()'d by the command, modal to the main window; the program's list
// and its file are untouched until a save.
#include <QDialog>
#include <QMessageBox>

#include <functional>
#include <string>

#include "drives/driveList.h"
#include "resources/stringIds.h"

class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace velmora::ui {

class DrivelistDialog : public QDialog {
    Q_OBJECT
public:
    // Context-menu commands.
    enum Command {
        kDelete = sid::DriveMenuDelete,
        kEnable = sid::DriveMenuEnable,
        kDisable = sid::DriveMenuDisable,
        kToUser = sid::DriveMenuUser,
        kToPurged = sid::DriveMenuPurged,
    };

    DrivelistDialog(QWidget* owner, DriveList& programList, std::string listPath);
    ~DrivelistDialog() override;

    QTreeWidget* table() const { return table_; }
    QLineEdit* nameEdit() const { return name_; }
    QLineEdit* offsetEdit() const { return offset_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* modifyButton() const { return modify_; }
    QPushButton* mergeButton() const { return merge_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString statusText() const;
    const DriveList& workingCopy() const { return copy_; }

    // The record shown in a table row, or -1.
    int recordOfRow(int row) const;
    int rowOfRecord(int record) const;
    int sortColumn() const { return sortColumn_; }
    int sortDirection(int column) const { return direction_[column]; }
    void sortBy(int column);

    // The commands the context menu offers for the selected row (empty when none is selected).
    QList<int> menuCommands() const;
    void runCommand(int command);

    // Message boxes go through this (tests answer them): title id, text, buttons.
    using Asker = std::function<QMessageBox::StandardButton(unsigned title, const QString& text,
                                                            QMessageBox::StandardButtons buttons)>;
    void setAsker(Asker asker) { asker_ = std::move(asker); }
    // Picks the drive list file to merge in; tests replace it.
    void setMergePicker(std::function<QString(QWidget*)> picker) { mergePicker_ = std::move(picker); }

    void done(int result) override;

private:
    void fill();
    void fillRow(QTreeWidgetItem* item, int record);
    void fitColumns();
    void selectionChanged();
    void setButtons();
    void addTyped(bool replace);
    void afterAction();
    void mergeList();
    void showMenu(const QPoint& at);
    QMessageBox::StandardButton ask(unsigned title, const QString& text, QMessageBox::StandardButtons buttons);
    bool typedInput(std::string& name, std::int32_t& offset, const char** problem) const;

    DriveList& program_;
    std::string path_;
    DriveList copy_;
    int selected_ = -1;  // record index of the selected row
    bool filling_ = false;
    int sortColumn_ = 6;
    int direction_[7] = {0, 0, 0, 0, 0, 0, 1};
    int minWidth_[6] = {};
    QTreeWidget* table_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* offset_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* modify_ = nullptr;
    QPushButton* merge_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QStatusBar* status_ = nullptr;
    Asker asker_;
    std::function<QString(QWidget*)> mergePicker_;
};

}  // namespace velmora::ui

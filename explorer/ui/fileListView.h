#pragma once
// The file list (upper right pane). Explorer mode: the files of the current folder with size and
// date. Logcheck mode: every log found under the start folder with kind, verdict and folder,
// coloured by verdict, and every rip folder without a log.
//
// Selecting a row opens it (fileOpened); the context menu offers the tools whose conditions hold
// and reports the chosen command id (commandRequested: 600, 601, 605, 606 or 607). Paths are the
// file system's bytes (see shell/ui/nativePath.h); the rows only show them.
#include <QList>
#include <QMenu>
#include <QString>
#include <QTableView>
#include <map>
#include <memory>
#include <string>

#include "explorer/entry.h"
#include "explorer/listText.h"
#include "explorer/ui/fileListModel.h"

namespace velmora::ui {

class FileList : public QTableView {
    Q_OBJECT
public:
    // Command ids of the context menu.
    static constexpr int kCommandConvert = 600;
    static constexpr int kCommandConvertAll = 601;
    static constexpr int kCommandCalculateCrc = 605;
    static constexpr int kCommandCheckLogCrcs = 606;
    static constexpr int kCommandSelectLogs = 607;

    explicit FileList(QWidget* parent = nullptr);

    // Explorer refill: the files of `folder` (a full path; a trailing "/" is added).
    void showFolder(const std::string& folder);
    // Logcheck refill: the entries of a scan of `startFolder`, kept as they are (sorted).
    void showLogEntries(const std::string& startFolder, EntryList entries);
    // Empties the list (no columns but File).
    void clearList();

    // Logcheck: selects and opens the row of an entry; a hidden rip folder stands for the first
    // log linked to it.
    void selectEntry(int entryIndex);
    // Logcheck: the log at `path` was checked when it was opened. A log the scan never reached
    // (it was cancelled) takes that result, so its row agrees with the report beside it.
    void noteLogChecked(const std::string& path, int verdict, int kind, int version);

    // The focused row as the tools want it: Explorer the folder + name and its file class;
    // Logcheck the start folder + relative name, class 20 for EAC and XLD logs, else 0.
    struct FocusedFile {
        std::string path;
        int fileClass = 0;
        int entry = -1;  // -1 when no row is focused
    };
    FocusedFile focusedFile() const;

    // The commands the context menu offers for a click on `row` (-1: no row under the pointer),
    // and that menu (each action's data is its command id; null when it would be empty).
    QList<int> contextCommands(int row) const;
    std::unique_ptr<QMenu> contextMenu(int row);

    // "\t<n> line(s)" for status bar part 2, or empty when there are no entries.
    QString lineCountText() const;

    FileListModel* listModel() const { return model_; }
    ExplorerMode mode() const { return model_->mode(); }
    const std::string& folder() const { return folder_; }

signals:
    // A row was selected: open the file (full path, file class of its name).
    void fileOpened(const std::string& path, int fileClass);
    // A row was double-clicked; it is now the focused row.
    void fileActivated(const std::string& path, int fileClass);
    void commandRequested(int commandId);
    // Explorer: the folder being listed could not be read (the list is empty for that reason).
    void folderUnreadable(const std::string& path);
    void lineCountChanged(const QString& text);
    void focusReceived();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void applyColumns();
    void rememberWidths();
    void onCurrentRowChanged(const QModelIndex& current);
    void onHeaderClicked(int section);
    std::string pathOf(int entry) const;

    FileListModel* model_;
    std::string folder_;         // Explorer: the current folder; Logcheck: the start folder (both end with "/")
    std::map<int, int> widths_;  // by column kind
    bool refilling_ = false;
    bool columnsShown_ = false;
};

}  // namespace velmora::ui

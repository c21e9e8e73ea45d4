#pragma once
// The folder tree (left pane). Explorer mode: the folders under the start folder, read lazily two
// levels deep so that every shown folder knows whether it has children. Logcheck mode: only the
// folders that hold entries of the scan, each item carrying the index of the first entry below it.
// Paths are the file system's bytes (see shell/ui/nativePath.h): each item keeps its folder's
// name as bytes, and its text only shows it.
#include <QString>
#include <QTreeWidget>
#include <string>

#include "explorer/entry.h"

namespace velmora::ui {

class FolderTree : public QTreeWidget {
    Q_OBJECT
public:
    // Item data role holding the entry index of a Logcheck item (int).
    static constexpr int kEntryIndexRole = Qt::UserRole + 1;
    // Item data role holding the folder's name as the file system has it (QByteArray).
    static constexpr int kNameRole = Qt::UserRole + 2;

    explicit FolderTree(QWidget* parent = nullptr);

    // Explorer mode: the root item with the start folder's full path, its subfolders two levels
    // deep. The root is expanded and selected.
    void fillExplorer(const std::string& startFolder);
    // Logcheck mode: the tree of the folders named by the sorted entries.
    void fillLogcheck(const std::string& startFolder, const EntryList& entries);

    // While set, expanding reads nothing and selections are not reported.
    void setScanning(bool scanning) { scanning_ = scanning; }
    bool scanning() const { return scanning_; }
    bool logcheckMode() const { return logcheck_; }

    // The full path of an item, ending with "/".
    std::string pathOf(const QTreeWidgetItem* item) const;
    // Explorer mode: brings the children of `item` in line with the folder on disk, and (unless
    // `oneLevel`) the children of each child one level deeper.
    void readSubfolders(QTreeWidgetItem* item, bool oneLevel = false);

signals:
    // The selected folder changed: its full path, and in Logcheck mode the entry index its item
    // carries (-1 in Explorer mode).
    void folderChosen(const std::string& path, int entryIndex);
    // A folder is being read (Explorer mode reads), for the activity line: its path as shown.
    void readingFolder(const QString& path);  // empty once the read has ended
    void focusReceived();

protected:
    void focusInEvent(QFocusEvent* event) override;
    // A name cut short by the pane's width shows in full as a tooltip.
    bool viewportEvent(QEvent* event) override;

private:
    // Empties the tree for a fill starting at `startFolder` and gives its new root item.
    QTreeWidgetItem* startTree(const std::string& startFolder, bool logcheck);
    QTreeWidgetItem* addFolderItem(QTreeWidgetItem* parent, QTreeWidgetItem* after, const std::string& name);
    std::size_t buildLogTree(const EntryList& entries, std::size_t first, const std::string& prefix,
                             QTreeWidgetItem* parent);
    void onCurrentItemChanged(QTreeWidgetItem* current);

    std::string start_;
    QIcon folderIcon_;
    bool scanning_ = false;
    bool logcheck_ = false;
};

}  // namespace velmora::ui

#pragma once
// The model behind the file list: the entries of one refill, the columns of the mode, the rows in
// shown order, and the per-column sort directions.
#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <vector>

#include "explorer/entry.h"
#include "explorer/listText.h"

namespace velmora::ui {

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Data role giving the entry index (int) of a row.
    static constexpr int kEntryIndexRole = Qt::UserRole + 1;

    explicit FileListModel(QObject* parent = nullptr);

    // Replaces the entries; the rows are the entries that are not hidden, in list order. The
    // sort column becomes File (Explorer) or Folder (Logcheck), counted as sorted ascending, and
    // every other column as never sorted.
    void reset(ExplorerMode mode, EntryList entries);

    ExplorerMode mode() const { return mode_; }
    const EntryList& entries() const { return entries_; }
    const std::vector<ListColumn>& columns() const { return columns_; }
    ListColumn columnKind(int section) const { return columns_.at(static_cast<std::size_t>(section)); }
    int sectionOf(ListColumn kind) const;  // -1 when the mode has no such column

    // Logcheck: a log the scan never reached was checked after all (opened in the text pane):
    // its row shows that check's verdict, kind and version as for a log checked alone.
    void setLogChecked(int entry, int verdict, int kind, int version);

    // Entry index of a row (-1 outside) and the row of an entry (-1 when it is not shown).
    int entryAt(int row) const;
    int rowOf(int entry) const;

    // A header click: the column's direction flips (1 when never sorted) and the rows are
    // sorted by it; persistent indexes follow their rows.
    void sortByColumn(int section);
    int sortSection() const { return sectionOf(sortColumn_); }
    int direction(ListColumn kind) const { return directions_[kind]; }

    // Audio files (Explorer) and checkable EAC/XLD logs (Logcheck) among the shown rows.
    int audioFileCount() const { return audioFiles_; }
    int checkableLogCount() const { return checkableLogs_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    ExplorerMode mode_ = ExplorerMode::Explorer;
    EntryList entries_;
    std::vector<ListColumn> columns_;
    std::vector<int> rows_;
    std::array<int, 6> directions_{};
    ListColumn sortColumn_ = kColumnFile;
    int audioFiles_ = 0;
    int checkableLogs_ = 0;
};

}  // namespace velmora::ui

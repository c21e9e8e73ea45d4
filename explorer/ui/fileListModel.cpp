#include "explorer/ui/fileListModel.h"

#include <QColor>
#include <algorithm>

#include "explorer/fileClass.h"

namespace velmora::ui {

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) { columns_ = columnsOf(mode_); }

void FileListModel::reset(ExplorerMode mode, EntryList entries) {
    beginResetModel();
    mode_ = mode;
    entries_ = std::move(entries);
    columns_ = columnsOf(mode);
    rows_.clear();
    audioFiles_ = checkableLogs_ = 0;
    for (const std::size_t i : listedEntries(entries_)) {
        rows_.push_back(static_cast<int>(i));
        const ExplorerEntry& e = entries_[i];
        if (mode == ExplorerMode::Explorer && isAudioClass(e.kind)) ++audioFiles_;
        if (mode == ExplorerMode::Logcheck && isCheckableLog(e)) ++checkableLogs_;
    }
    directions_.fill(0);
    sortColumn_ = mode == ExplorerMode::Explorer ? kColumnFile : kColumnFolder;
    directions_[sortColumn_] = 1;
    endResetModel();
}

void FileListModel::setLogChecked(int entry, int verdict, int kind, int version) {
    if (entry < 0 || entry >= static_cast<int>(entries_.size())) return;
    ExplorerEntry& e = entries_[static_cast<std::size_t>(entry)];
    e.state = verdict;
    e.kind = kind;
    e.version = version;
    e.flags = kFlagProcessed;
    const int row = rowOf(entry);
    if (row >= 0) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int FileListModel::sectionOf(ListColumn kind) const {
    const auto it = std::find(columns_.begin(), columns_.end(), kind);
    return it == columns_.end() ? -1 : static_cast<int>(it - columns_.begin());
}

int FileListModel::entryAt(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)] : -1;
}

int FileListModel::rowOf(int entry) const {
    const auto it = std::find(rows_.begin(), rows_.end(), entry);
    return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

void FileListModel::sortByColumn(int section) {
    if (section < 0 || section >= columnCount()) return;
    const ListColumn kind = columnKind(section);
    const int dir = directions_[kind] == 0 ? 1 : -directions_[kind];
    directions_[kind] = dir;
    sortColumn_ = kind;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> entriesBefore;
    entriesBefore.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& i : before) entriesBefore.push_back(entryAt(i.row()));
    std::stable_sort(rows_.begin(), rows_.end(), [&](int a, int b) {
        return dir * compareEntries(entries_[static_cast<std::size_t>(a)], entries_[static_cast<std::size_t>(b)], kind,
                                    mode_) <
               0;
    });
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.push_back(index(rowOf(entriesBefore[static_cast<std::size_t>(i)]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    const int entry = entryAt(index.row());
    if (entry < 0 || index.column() < 0 || index.column() >= columnCount()) return {};
    const ExplorerEntry& e = entries_[static_cast<std::size_t>(entry)];
    const ListColumn kind = columnKind(index.column());
    switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(columnText(e, kind, mode_));
        case Qt::ForegroundRole:
            if (mode_ != ExplorerMode::Logcheck || logEntryColour(e) == kColourText) return {};
            return QColor(static_cast<QRgb>(logEntryColour(e)));
        case Qt::TextAlignmentRole:
            if (kind == kColumnSize) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        case kEntryIndexRole: return entry;
        default: return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(columnTitle(columnKind(section)));
    if (role == Qt::TextAlignmentRole && columnKind(section) == kColumnSize)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

}  // namespace velmora::ui

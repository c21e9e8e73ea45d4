#include "explorer/ui/fileListView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <algorithm>

#include "explorer/discovery.h"
#include "explorer/fileClass.h"
#include "resources/format.h"
#include "resources/strings.h"

namespace velmora::ui {
namespace {

constexpr int kStringLines = sid::LogLineS;  // "line(s)"

}  // namespace

FileList::FileList(QWidget* parent) : QTableView(parent), model_(new FileListModel(this)) {
    setObjectName("fileList");
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setSortingEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setHighlightSections(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &FileList::onHeaderClicked);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { onCurrentRowChanged(current); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        setCurrentIndex(index);
        const FocusedFile f = focusedFile();
        if (f.entry >= 0) emit fileActivated(f.path, classOf(f.path));
    });
}

void FileList::showFolder(const std::string& folder) {
    rememberWidths();
    refilling_ = true;
    folder_ = withTrailingSlash(folder);
    int error = 0;
    model_->reset(ExplorerMode::Explorer, readFolderFiles(folder_, &error));
    applyColumns();
    refilling_ = false;
    emit lineCountChanged(lineCountText());
    if (error != 0) emit folderUnreadable(folder_);
}

void FileList::showLogEntries(const std::string& startFolder, EntryList entries) {
    rememberWidths();
    refilling_ = true;
    folder_ = withTrailingSlash(startFolder);
    model_->reset(ExplorerMode::Logcheck, std::move(entries));
    applyColumns();
    refilling_ = false;
    emit lineCountChanged(lineCountText());
}

void FileList::clearList() {
    rememberWidths();
    refilling_ = true;
    model_->reset(model_->mode(), {});
    applyColumns();
    refilling_ = false;
    emit lineCountChanged(lineCountText());
}

void FileList::rememberWidths() {
    // Before the first refill the columns have Qt's default widths, not the user's.
    if (!columnsShown_) return;
    for (int s = 0; s + 1 < model_->columnCount(); ++s) widths_[model_->columnKind(s)] = columnWidth(s);
}

void FileList::applyColumns() {
    const int count = model_->columnCount();
    for (int s = 0; s + 1 < count; ++s) {
        const ListColumn kind = model_->columnKind(s);
        const auto it = widths_.find(kind);
        const int fallback = kind == kColumnFile ? 260 : (kind == kColumnFolder ? 220 : 130);
        setColumnWidth(s, it != widths_.end() ? it->second : fallback);
    }
    columnsShown_ = true;
    // The marked sort column shows its arrow; the rows keep the order of the entry list.
    horizontalHeader()->setSortIndicator(model_->sortSection(), Qt::AscendingOrder);
}

void FileList::onHeaderClicked(int section) {
    model_->sortByColumn(section);
    horizontalHeader()->setSortIndicator(
        section, model_->direction(model_->columnKind(section)) > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    if (currentIndex().isValid()) scrollTo(currentIndex());
}

std::string FileList::pathOf(int entry) const {
    if (entry < 0 || entry >= static_cast<int>(model_->entries().size())) return {};
    return folder_ + model_->entries()[static_cast<std::size_t>(entry)].name;
}

FileList::FocusedFile FileList::focusedFile() const {
    FocusedFile f;
    f.entry = currentIndex().isValid() ? model_->entryAt(currentIndex().row()) : -1;
    if (f.entry < 0) return f;
    const ExplorerEntry& e = model_->entries()[static_cast<std::size_t>(f.entry)];
    f.path = pathOf(f.entry);
    if (model_->mode() == ExplorerMode::Explorer)
        f.fileClass = e.kind;
    else
        f.fileClass = (e.kind == 3 || e.kind == 4) ? kClassLog : kClassUnknown;
    return f;
}

void FileList::onCurrentRowChanged(const QModelIndex& current) {
    if (refilling_ || !current.isValid()) return;
    const int entry = model_->entryAt(current.row());
    if (entry < 0) return;
    const std::string path = pathOf(entry);
    emit fileOpened(path, classOf(path));
}

void FileList::selectEntry(int entryIndex) {
    const EntryList& entries = model_->entries();
    if (entryIndex < 0 || entryIndex >= static_cast<int>(entries.size())) return;
    int target = entryIndex;
    const ExplorerEntry& e = entries[static_cast<std::size_t>(entryIndex)];
    if (e.hidden()) {
        target = -1;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].link == e.folder && !entries[i].hidden()) {
                target = static_cast<int>(i);
                break;
            }
    }
    const int row = model_->rowOf(target);
    if (row < 0) return;
    clearSelection();
    const QModelIndex index = model_->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

void FileList::noteLogChecked(const std::string& path, int verdict, int kind, int version) {
    if (model_->mode() != ExplorerMode::Logcheck || path.size() <= folder_.size() || !path.starts_with(folder_)) return;
    const std::string_view name = std::string_view(path).substr(folder_.size());
    const EntryList& entries = model_->entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ExplorerEntry& e = entries[i];
        if (e.name == name && !e.isFolder() && e.state == kStateUnchecked) {
            model_->setLogChecked(static_cast<int>(i), verdict, kind, version);
            return;
        }
    }
}

QList<int> FileList::contextCommands(int row) const {
    QList<int> ids;
    const EntryList& entries = model_->entries();
    const FocusedFile focused = focusedFile();
    if (model_->mode() == ExplorerMode::Explorer) {
        const int under = model_->entryAt(row);
        if (under >= 0 && under == focused.entry && isAudioClass(entries[static_cast<std::size_t>(under)].kind))
            ids << kCommandConvert;
        if (model_->audioFileCount() > 0) ids << kCommandConvertAll;
        ids << kCommandCalculateCrc;
    } else {
        if (focused.entry >= 0 && hasLogCrcCheck(entries[static_cast<std::size_t>(focused.entry)]))
            ids << kCommandCheckLogCrcs;
        if (model_->checkableLogCount() > 1) ids << kCommandSelectLogs;
    }
    return ids;
}

std::unique_ptr<QMenu> FileList::contextMenu(int row) {
    const QList<int> ids = contextCommands(row);
    if (ids.isEmpty()) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    for (const int id : ids) {
        const std::string_view text = stringText(static_cast<unsigned>(id));
        QAction* action = menu->addAction(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        action->setData(id);
    }
    return menu;
}

void FileList::contextMenuEvent(QContextMenuEvent* event) {
    const int row = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()).row() : currentIndex().row();
    const std::unique_ptr<QMenu> menu = contextMenu(row);
    if (!menu) return;
    if (QAction* chosen = menu->exec(event->globalPos())) emit commandRequested(chosen->data().toInt());
}

void FileList::focusInEvent(QFocusEvent* event) {
    // Qt makes the first row current on focus without selecting it; that would open a file the
    // user never chose (at start-up, the first file of the folder). The pane stays empty until
    // a row is selected.
    const bool hadCurrent = currentIndex().isValid();
    refilling_ = true;
    QTableView::focusInEvent(event);
    if (!hadCurrent && currentIndex().isValid() && !selectionModel()->isSelected(currentIndex()))
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    refilling_ = false;
    emit focusReceived();
}

QModelIndex FileList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // A list of files has one column that matters: Home and End go to the first and last file,
    // as in a file manager, not to the first and last column.
    if ((action == MoveHome || action == MoveEnd) && model_->rowCount() > 0)
        return model_->index(action == MoveHome ? 0 : model_->rowCount() - 1, std::max(currentIndex().column(), 0));
    return QTableView::moveCursor(action, modifiers);
}

QString FileList::lineCountText() const {
    const std::size_t n = model_->entries().size();
    if (n == 0) return {};
    return QString::fromStdString(formatText("\t%d %s", n, kStringLines));
}

}  // namespace velmora::ui

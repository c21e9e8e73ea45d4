#include "explorer/ui/explorerController.h"

#include <QCoreApplication>

#include "explorer/ui/fileListView.h"
#include "explorer/ui/folderTree.h"

namespace velmora::ui {

ExplorerController::ExplorerController(FolderTree* tree, FileList* list, QObject* parent)
    : QObject(parent), tree_(tree), list_(list) {
    connect(tree_, &FolderTree::folderChosen, this, &ExplorerController::onFolderChosen);
    connect(&scan_, &LogcheckScan::finished, this, &ExplorerController::onScanFinished);
}

void ExplorerController::setStartFolder(const std::string& folder) { start_ = withTrailingSlash(folder); }

void ExplorerController::refillTree() {
    if (scanning_) return;
    scanning_ = true;
    tree_->setScanning(true);
    if (mode_ == ExplorerMode::Explorer) {
        tree_->setScanning(false);
        tree_->fillExplorer(start_);  // selecting the root refills the list
        scanning_ = false;
        list_->setFocus();
        return;
    }
    tree_->clear();
    list_->clearList();
    failures_.clear();
    emit viewsCleared(false);
    scan_.setChecker(checker_);
    scan_.setProgressCallback(progress_);
    emit scanStarted();
    scan_.start(start_);
}

void ExplorerController::onScanFinished(bool completed) {
    EntryList entries = scan_.takeEntries();
    failures_ = scan_.takeFailures();
    tree_->fillLogcheck(start_, entries);
    current_ = start_;
    list_->showLogEntries(start_, std::move(entries));
    emit viewsCleared(false);
    tree_->setScanning(false);
    scanning_ = false;
    if (list_->listModel()->rowCount() > 0) list_->selectEntry(list_->listModel()->entryAt(0));
    list_->setFocus();
    emit scanFinished(completed);
}

void ExplorerController::cancelScan() { scan_.cancel(); }

void ExplorerController::waitForScan() {
    if (!scanning_) return;
    scan_.wait();
    while (scanning_) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void ExplorerController::onFolderChosen(const std::string& path, int entryIndex) {
    current_ = path;
    if (mode_ == ExplorerMode::Explorer && !tree_->logcheckMode()) {
        list_->showFolder(path);
        emit viewsCleared(true);
        return;
    }
    if (!scanning_ && entryIndex >= 0) list_->selectEntry(entryIndex);
}

}  // namespace velmora::ui

#pragma once
// Ties the folder tree and the file list together for both modes: the refill of the tree (after
// start-up, a folder choice and a mode change), the list refill on a tree selection, and the
// Logcheck scan on its worker thread. The main window owns the widgets and the progress window;
// this object owns the folder state and the scan.
//
// Lifecycle: construct with the two widgets, setLogChecker(), setMode(), setStartFolder(), then
// refillTree(). In Logcheck mode refillTree() returns at once: scanStarted() is emitted, progress
// goes to the callback given to setScanProgress() (worker thread), and scanFinished() follows on
// the GUI thread once the tree and the list show the result and the first entry is selected.
#include <QObject>
#include <string>

#include "explorer/discovery.h"
#include "explorer/listText.h"
#include "explorer/ui/logcheckScan.h"

namespace velmora::ui {

class FileList;
class FolderTree;

class ExplorerController : public QObject {
    Q_OBJECT
public:
    ExplorerController(FolderTree* tree, FileList* list, QObject* parent = nullptr);

    // The silent log check used for every log of a Logcheck scan (its context, e.g. the drive
    // list, must outlive the scans).
    void setLogChecker(const SilentLogChecker& checker) { checker_ = checker; }
    // Called on the worker thread for each step (phase 1202 "Reading directories...", then 1204
    // "Checking logfiles..."); count 0 while the amount is unknown.
    void setScanProgress(LogcheckScan::ProgressCallback callback) { progress_ = std::move(callback); }

    void setMode(ExplorerMode mode) { mode_ = mode; }
    ExplorerMode mode() const { return mode_; }
    // The start folder (a trailing "/" is added) and the folder selected in the tree, as bytes.
    void setStartFolder(const std::string& folder);
    const std::string& startFolder() const { return start_; }
    const std::string& currentFolder() const { return current_; }

    // Rebuilds the tree (and with it the list) for the current mode from the start folder.
    void refillTree();
    bool scanning() const { return scanning_; }
    // What the last Logcheck scan could not read (valid from scanFinished() to the next scan).
    const std::vector<LogcheckScan::Failure>& scanFailures() const { return failures_; }
    // Asks a running Logcheck scan to stop; the list then shows what was checked so far.
    void cancelScan();
    // Blocks until a running scan's worker has ended and its result is shown (tests, shut-down).
    void waitForScan();

    FolderTree* tree() const { return tree_; }
    FileList* list() const { return list_; }

signals:
    void scanStarted();
    void scanFinished(bool completed);
    // The text pane is to be emptied and the image preview released (tree selection in Explorer
    // mode, a Logcheck refill). `textPaneOff` is true when the pane is also to be switched off.
    void viewsCleared(bool textPaneOff);

private:
    void onFolderChosen(const std::string& path, int entryIndex);
    void onScanFinished(bool completed);

    FolderTree* tree_;
    FileList* list_;
    LogcheckScan scan_;
    SilentLogChecker checker_;
    LogcheckScan::ProgressCallback progress_;
    ExplorerMode mode_ = ExplorerMode::Explorer;
    std::string start_;
    std::string current_;
    std::vector<LogcheckScan::Failure> failures_;
    bool scanning_ = false;
};

}  // namespace velmora::ui

#pragma once
// The CRC tools of the main window: "Calculate CRC" (605) for the focused file, "Check log
// CRC-s" (606) for the focused log after asking the mode, and "Select logs for check" (607),
// which checks the logs picked in the selection dialog in standard mode.
//
// The check runs on a worker thread under a progress window with Cancel; it writes into the
// "Log CRC results" window while it runs, and that window stays open afterwards.
//
// Lifecycle: made once the main window exists (it installs the three command handlers) and
// destroyed with it.
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <vector>

#include "checksum/logVerify.h"
#include "explorer/entry.h"

class QDialog;

namespace velmora {
class ActivityLog;
class MainWindow;
class ProgressWindow;
}  // namespace velmora

namespace velmora::ui {

class LogCrcResults;

class CrcCommands : public QObject {
    Q_OBJECT
public:
    CrcCommands(MainWindow* main, ActivityLog* activity);
    ~CrcCommands() override;

    void calculateCrc();  // 605
    void checkLogCrcs();  // 606
    void selectLogs();    // 607

    // The check of the given entries of the current Logcheck list.
    void check(const std::vector<std::size_t>& entries, VerifyMode mode);

    // The mode the mode dialog opens with: the last choice of this run.
    VerifyMode rememberedMode() const { return mode_; }
    bool running() const { return running_; }
    LogCrcResults* results() const;
    ProgressWindow* progressWindow() const { return progress_.load(); }
    std::atomic<int>& cancelFlag() { return cancel_; }

    // Tests: called with each dialog once it is shown (to click in it); and on the worker after
    // each file is done (files done so far).
    void setDialogDriver(std::function<void(QDialog&)> driver) { driver_ = std::move(driver); }
    void setFileHook(std::function<void(std::size_t)> hook) { fileHook_ = std::move(hook); }
    const std::function<void(std::size_t)>& fileHook() const { return fileHook_; }

private:
    int execDialog(QDialog& dialog);

    MainWindow* main_;
    ActivityLog* activity_;
    VerifyMode mode_ = VerifyMode::Standard;
    bool running_ = false;
    std::atomic<int> cancel_{0};
    QPointer<LogCrcResults> results_;
    std::atomic<ProgressWindow*> progress_{nullptr};
    std::function<void(QDialog&)> driver_;
    std::function<void(std::size_t)> fileHook_;
};

}  // namespace velmora::ui

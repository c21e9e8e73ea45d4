#include "checksum/ui/crcCommands.h"

#include <QDialog>
#include <QTimer>

#include "audio/formats.h"
#include "checksum/ui/calculateCrcDialog.h"
#include "checksum/ui/crcModeDialog.h"
#include "checksum/ui/logCrcResults.h"
#include "checksum/ui/logSelectDialog.h"
#include "explorer/fileClass.h"
#include "explorer/ui/fileListView.h"
#include "resources/format.h"
#include "resources/stringIds.h"
#include "shell/activityLog.h"
#include "shell/commands.h"
#include "shell/ui/dialogDriver.h"
#include "shell/ui/mainWindow.h"
#include "shell/ui/progressWindow.h"
#include "shell/ui/uiText.h"
#include "shell/ui/worker.h"

namespace velmora::ui {

namespace {

constexpr unsigned kStringCancel = sid::DriveCancel;

QString qPath(const std::string& s) { return toQString(s); }

// Carries the check's steps from the worker into the progress window (thread-safe setters) and
// the results window (blocking calls on the GUI thread, so the report is complete and in
// order when the check ends).
class WindowListener : public VerifyListener {
public:
    WindowListener(CrcCommands* owner, ProgressWindow* progress) : owner_(owner), progress_(progress) {}

    void collected(const VerifyPlan& plan) {
        before_.assign(plan.files.size() + 1, 0);
        for (std::size_t i = 0; i < plan.files.size(); ++i) before_[i + 1] = before_[i] + plan.files[i].frames;
        progress_->setTimeLineTotal(static_cast<std::int64_t>(plan.totalFrames));
    }

    void logStarted(const VerifyPlan& plan, std::size_t log) override {
        progress_->setText(0, ProgressWindow::kShortenPath, qPath(plan.logs[log].logPath));
        if (plan.logs.size() > 1)
            progress_->setText(0, ProgressWindow::kRightText,
                               toQString(formatText("%d / %d", log + 1, plan.logs.size())));
        const QString name = qPath(std::string(fileNameOf(plan.logs[log].logPath)));
        write([this, name](LogCrcResults& r) { logLine_ = r.addLine(name); });
    }

    void fileStarted(const VerifyPlan& plan, std::size_t position) override {
        progress_->setText(1, ProgressWindow::kShortenPath, qPath(plan.files[position].path));
        if (plan.files.size() > 1)
            progress_->setText(1, ProgressWindow::kRightText,
                               toQString(formatText("%d / %d", position + 1, plan.files.size())));
        const QString line = uiText(kLogIndent4) + qPath(std::string(fileNameOf(plan.files[position].path)));
        write([this, line](LogCrcResults& r) { fileLine_ = r.addLine(line); });
    }

    void fileDone(const VerifyPlan&, std::size_t position, const FileVerdict& v) override {
        const bool ok = v.ok;
        const QString detail = uiText(kLogIndent8) + qPath(v.detail);
        write([this, ok, detail](LogCrcResults& r) {
            r.mark(fileLine_, ok);
            if (!ok) r.insertDetail(fileLine_, detail);
        });
        if (const auto& hook = owner_->fileHook()) hook(position + 1);
    }

    void logDone(const VerifyPlan&, std::size_t, const VerifiedLog& result) override {
        const bool ok = result.ok;
        const std::string d = result.detail();
        const QString count = d.empty() ? QString() : uiText(kLogIndent8) + qPath(d);
        write([this, ok, count](LogCrcResults& r) {
            r.mark(logLine_, ok);
            if (!count.isEmpty()) r.insertDetail(logLine_, count);
        });
    }

    void progress(const VerifyPlan& plan, std::size_t position, std::uint64_t frames) override {
        const std::uint32_t fileFrames = plan.files[position].frames;
        if (!progress_->setProgress(0, fileFrames ? static_cast<double>(frames) / fileFrames : 1.0)) return;
        const std::uint64_t done = before_[position] + frames;
        if (plan.totalFrames)
            progress_->setProgress(1, static_cast<double>(done) / static_cast<double>(plan.totalFrames));
        progress_->updateTimeLine(static_cast<std::int64_t>(done));
    }

private:
    // A results window closed during the check takes no more lines.
    template <typename Fn>
    void write(Fn fn) {
        callOnGui(owner_, [this, fn] {
            if (LogCrcResults* r = owner_->results()) fn(*r);
        });
    }

    CrcCommands* owner_;
    ProgressWindow* progress_;
    std::vector<std::uint64_t> before_;
    int logLine_ = 0;  // used on the GUI thread only
    int fileLine_ = 0;
};

void onCollected(void* context, const VerifyPlan& plan) { static_cast<WindowListener*>(context)->collected(plan); }

}  // namespace

CrcCommands::CrcCommands(MainWindow* main, ActivityLog* activity) : QObject(main), main_(main), activity_(activity) {
    // The handlers stay with the main window, which may outlive this object (or be halfway
    // gone when this object goes with it): they hold it weakly.
    QPointer<CrcCommands> self(this);
    main_->setCommandHandler(kCmdCalculateCrc, [self] {
        if (self) self->calculateCrc();
    });
    main_->setCommandHandler(kCmdCheckLogCrcs, [self] {
        if (self) self->checkLogCrcs();
    });
    main_->setCommandHandler(kCmdSelectLogs, [self] {
        if (self) self->selectLogs();
    });
}

CrcCommands::~CrcCommands() = default;

LogCrcResults* CrcCommands::results() const { return results_.data(); }

int CrcCommands::execDialog(QDialog& dialog) { return execDriven(dialog, driver_); }

void CrcCommands::calculateCrc() {
    if (running_) return;
    const FileList::FocusedFile f = main_->fileList()->focusedFile();
    CalculateCrcDialog dialog(main_, f.path, audioFormatOfClass(f.fileClass));
    running_ = true;
    execDialog(dialog);
    running_ = false;
}

void CrcCommands::checkLogCrcs() {
    if (running_) return;
    CrcModeDialog dialog(main_, mode_);
    if (execDialog(dialog) != QDialog::Accepted) return;
    const FileList* list = main_->fileList();
    const FileList::FocusedFile f = list->focusedFile();
    if (f.entry < 0 || list->mode() != ExplorerMode::Logcheck) return;
    check({static_cast<std::size_t>(f.entry)}, mode_);
}

void CrcCommands::selectLogs() {
    if (running_) return;
    const FileList* list = main_->fileList();
    if (list->mode() != ExplorerMode::Logcheck) return;
    LogSelectDialog dialog(main_, list->listModel()->entries());
    driveWhenShown(dialog, driver_);
    if (dialog.run() != LogSelectDialog::kConfirmed) return;
    check(dialog.checkedEntries(), VerifyMode::Standard);
}

void CrcCommands::check(const std::vector<std::size_t>& chosen, VerifyMode mode) {
    if (running_) return;
    const FileList* list = main_->fileList();
    // The marks live on a copy: the check needs them only while it runs.
    EntryList entries = list->listModel()->entries();
    for (std::size_t i : chosen)
        if (i < entries.size()) entries[i].flags |= kFlagMarkedForCheck;
    VerifyPlan plan;
    plan.logs = chosenLogs(list->folder(), entries);
    if (plan.logs.empty()) return;
    running_ = true;
    cancel_.store(0);

    // The results window exists before the first line is written.
    auto* results = new LogCrcResults(main_);
    results->setAttribute(Qt::WA_DeleteOnClose);
    results->show();
    results_ = results;
    auto* progress = new ProgressWindow(results, 10, QStringLiteral("Tahoma"), uiText(kStringVerifyCaption),
                                        uiText(kStringCancel), &cancel_,
                                        ProgressWindow::kShowPercent | ProgressWindow::kSecondBar |
                                            ProgressWindow::kShowLine2 | ProgressWindow::kShowLine3,
                                        1000, main_->width() / 2);
    progress->setText(0, 0, QStringLiteral("Searching for audio files..."));
    progress->startTimeLine(0);
    progress->show();
    progress_ = progress;
    main_->setProgressWindow(progress);

    WindowListener listener(this, progress);
    VerifyRun run;
    run.mode = mode;
    run.cancel = &cancel_;
    run.activity = activity_;
    run.listener = &listener;
    runOnWorker([&] { runVerification(plan, run, onCollected, &listener); });

    main_->setProgressWindow(nullptr);
    progress_ = nullptr;
    delete progress;
    running_ = false;
}

}  // namespace velmora::ui

#include "update/ui/updateCommand.h"

#include <QCloseEvent>
#include <QProcess>

#include "resources/stringIds.h"
#include "shell/commands.h"
#include "shell/programPath.h"
#include "shell/ui/mainWindow.h"
#include "shell/ui/progressWindow.h"
#include "shell/ui/uiText.h"
#include "shell/ui/worker.h"
#include "update/ui/proxyDialog.h"

namespace velmora::ui {

namespace {

constexpr unsigned kProgressOneFile = ProgressWindow::kShowPercent | ProgressWindow::kTopmost;
constexpr unsigned kProgressMoreFiles = kProgressOneFile | ProgressWindow::kSecondBar;

UpdateRows rowsOf(const VersionRecord& first, const VersionRecord& second) {
    UpdateRows rows;
    for (const UpdateFile f : kUpdateFiles) {
        UpdateRow& row = rows[static_cast<std::size_t>(f)];
        row.name = toQString(updateFileName(f));
        row.first = toQString(versionText(f, first[f]));
        row.second = toQString(versionText(f, second[f]));
    }
    return rows;
}

double share(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

bool startDetached(const HelperLaunch& launch) {
    QStringList arguments;
    for (const std::string& a : launch.arguments) arguments << toQString(a);
    return QProcess::startDetached(toQString(launch.program), arguments, toQString(launch.workingDirectory));
}

}  // namespace

UpdateRows offerRows(const UpdateOffer& offer) {
    UpdateRows rows = rowsOf(offer.local, offer.published);
    for (const UpdateFile f : kUpdateFiles) rows[static_cast<std::size_t>(f)].offered = offer.available[f];
    return rows;
}

UpdateRows resultRows(const VersionRecord& before, const VersionRecord& after) {
    UpdateRows rows = rowsOf(before, after);
    for (const UpdateFile f : kUpdateFiles) rows[static_cast<std::size_t>(f)].flags = before.flags(f);
    return rows;
}

UpdateCommand::UpdateCommand(MainWindow* main, const ProgramFiles& files, const SettingsFile& settings,
                             DriveList& drives)
    : QObject(main), main_(main), files_(files), settings_(settings), drives_(drives), startHelper_(startDetached) {
    main_->setCommandHandler(kCmdUpdate, [this] { run(); });
    main_->installEventFilter(this);
}

bool UpdateCommand::eventFilter(QObject* watched, QEvent* event) {
    if (watched != main_ || event->type() != QEvent::Close || !running_) return false;
    closeRequested_.store(true);
    if (run_) run_->cancelFlag().store(true);
    event->ignore();
    return true;
}

void UpdateCommand::openProgress(int fileCount) {
    fileCount_ = fileCount;
    auto* progress =
        new ProgressWindow(main_, 10, QStringLiteral("Tahoma"), uiText(sid::UpdateCaption), uiText(sid::DriveCancel),
                           nullptr, fileCount > 1 ? kProgressMoreFiles : kProgressOneFile, 1000, 0);
    connect(progress, &ProgressWindow::cancelRequested, this, [this] {
        if (run_) run_->cancelFlag().store(true);
    });
    progress->show();
    progress_ = progress;
    main_->setProgressWindow(progress);
}

void UpdateCommand::closeProgress() {
    main_->setProgressWindow(nullptr);
    delete progress_.data();
}

UpdateHooks UpdateCommand::hooks(bool& restart) {
    UpdateHooks h;
    // Everything that shows a window runs on the GUI thread; the run waits for it.
    // Once the window is to close, nothing more is asked or shown.
    h.chooseFiles = [this](const UpdateOffer& offer, std::array<bool, kUpdateFileCount>& chosen) {
        if (closeRequested_.load()) return false;
        bool accepted = false;
        callOnGui(main_, [&] {
            UpdateChoiceDialog dialog(main_, offerRows(offer));
            accepted = dialog.exec() == QDialog::Accepted;
            if (accepted) chosen = dialog.chosen();
        });
        return accepted;
    };
    h.askCredentials = [this](std::string_view, ProxyCredentials& credentials) {
        if (closeRequested_.load()) return false;
        bool accepted = false;
        callOnGui(main_, [&] {
            ProxyDialog dialog(progress_ ? static_cast<QWidget*>(progress_.data()) : main_);
            accepted = dialog.exec() == QDialog::Accepted;
            if (accepted) {
                credentials.user = toStdString(dialog.userName());
                credentials.password = toStdString(dialog.password());
            }
        });
        return accepted;
    };
    h.openProgress = [this](int fileCount) { callOnGui(main_, [&] { openProgress(fileCount); }); };
    // The window's setters are thread-safe and repaint only what changed.
    h.progress = [this](const TransferProgress& p) {
        ProgressWindow* window = progress_.data();
        if (!window) return;
        window->setText(0, 0, toQString(p.name));
        window->setProgress(0, share(p.received, p.expected));
        if (fileCount_ > 1) window->setProgress(1, share(p.allReceived, p.allExpected));
    };
    h.closeProgress = [this] { callOnGui(main_, [this] { closeProgress(); }); };
    // The manual opens in the user's browser, which is not ours to close.
    h.closeHelpWindows = [] {};
    h.startHelper = [this, &restart](const HelperLaunch& launch) {
        callOnGui(main_, [&] { restart = startHelper_ && startHelper_(launch); });
        return restart;
    };
    h.showResult = [this](const VersionRecord& before, const VersionRecord& after) {
        if (closeRequested_.load()) return;
        callOnGui(main_, [&] {
            UpdateResultDialog dialog(main_, resultRows(before, after));
            dialog.exec();
        });
    };
    return h;
}

void UpdateCommand::run() {
    if (running_) return;
    running_ = true;
    closeRequested_.store(false);
    bool restart = false;
    UpdateRun update(files_, settings_, drives_, hooks(restart));
    run_ = &update;
    runOnWorker([&update] { update.run(); });
    run_ = nullptr;
    closeProgress();
    running_ = false;
    // The helper waits for this program to end before it replaces it.
    if (restart || closeRequested_.load()) main_->close();
}

bool UpdateCommand::showRestartResult() {
    const std::optional<RestartResult> result = restartResult(files_, drives_.header);
    if (!result) return false;
    auto* dialog = new UpdateResultDialog(main_, resultRows(result->before, result->after));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return true;
}

}  // namespace velmora::ui

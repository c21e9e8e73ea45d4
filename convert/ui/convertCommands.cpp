#include "convert/ui/convertCommands.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include "convert/ui/convertDialog.h"
#include "explorer/ui/fileListView.h"
#include "resources/format.h"
#include "resources/stringIds.h"
#include "shell/commands.h"
#include "shell/settings.h"
#include "shell/ui/dialogDriver.h"
#include "shell/ui/mainWindow.h"
#include "shell/ui/messageBox.h"
#include "shell/ui/progressWindow.h"
#include "shell/ui/uiText.h"
#include "shell/ui/worker.h"

namespace velmora::ui {

// The runner's hooks, on the worker: progress goes through the window's thread-safe setters.
struct ConvertHooks {
    ConvertCommands* owner;
    ProgressWindow* progress;

    static void fileStarted(const ConversionSettings& s, const std::string& source, const std::string& destination,
                            void* context) {
        ProgressWindow* p = static_cast<ConvertHooks*>(context)->progress;
        p->setText(1, ProgressWindow::kShortenPath, toQString(destination));
        p->setText(0, ProgressWindow::kShortenPath, toQString(source));
        if (s.progress.fileCount > 1)
            p->setText(0, ProgressWindow::kRightText,
                       toQString(formatText("%d / %d", s.progress.fileNumber, s.progress.fileCount)));
    }

    static void progressed(const ConversionSettings& s, void* context) {
        ProgressWindow* p = static_cast<ConvertHooks*>(context)->progress;
        const ConversionProgress& at = s.progress;
        const double file =
            at.fileFrames ? static_cast<double>(at.fileWritten) / static_cast<double>(at.fileFrames) : 1.0;
        if (!p->setProgress(0, std::min(file, 1.0))) return;
        const std::uint64_t done = at.framesDone + at.fileWritten;
        if (at.fileCount > 1 && at.totalFrames)
            p->setProgress(1, std::min(static_cast<double>(done) / static_cast<double>(at.totalFrames), 1.0));
        p->updateTimeLine(static_cast<std::int64_t>(done));
    }

    static bool confirm(ConversionSettings&, void* context) {
        auto& h = *static_cast<ConvertHooks*>(context);
        h.progress->pauseTimeLine();
        const bool yes = h.owner->confirmCancel();
        h.progress->resumeTimeLine();
        return yes;
    }
};

ConvertCommands::ConvertCommands(MainWindow* main, ActivityLog* activity, SettingsFile* settings,
                                 const CodecTable& codecs)
    : QObject(main), main_(main), activity_(activity), settings_(settings), codecs_(codecs) {
    // The handlers stay with the main window, which may outlive this object: they hold it weakly.
    QPointer<ConvertCommands> self(this);
    main_->setCommandHandler(kCmdConvert, [self] {
        if (self) self->convert(false);
    });
    main_->setCommandHandler(kCmdConvertAll, [self] {
        if (self) self->convert(true);
    });
}

int ConvertCommands::execDialog(QDialog& dialog) { return execDriven(dialog, driver_); }

void ConvertCommands::convert(bool all) {
    if (running_) return;
    ConversionSettings s;
    const FileList* list = main_->fileList();
    if (all) {
        s.files.addFolder(list->folder(), false);
    } else if (const FileList::FocusedFile f = list->focusedFile(); !f.path.empty()) {
        s.files.addFile(f.path);
    }
    readConversionSettings(*settings_, s);
    prepareConversion(s);

    running_ = true;
    ConvertDialog dialog(main_, s, codecs_);
    dialog.setDialogDriver(driver_);
    if (setup_) setup_(dialog);
    const int answer = execDialog(dialog);
    running_ = false;
    if (answer != QDialog::Accepted) return;
    if (!saveConversionSettings(*settings_, s))
        messageBox(main_, sid::TitleWarning, uiText(sid::ConvertSettingsNotSaved) + toQString(settings_->path()), {},
                   QMessageBox::Warning);
    run(s);
}

bool ConvertCommands::confirmCancel() {
    bool yes = false;
    callOnGui(this, [this, &yes] {
        QMessageBox box(QMessageBox::Question, uiText(sid::ConvertCancelCaption), uiText(sid::ConvertAreYouSure),
                        QMessageBox::Yes | QMessageBox::No, progress_.load());
        box.setObjectName(QStringLiteral("cancelConversion"));
        yes = execDialog(box) == QMessageBox::Yes;
    });
    return yes;
}

void ConvertCommands::run(ConversionSettings& s) {
    prepareConversion(s);
    running_ = true;
    const bool several = s.files.size() > 1;
    const unsigned options = ProgressWindow::kShowPercent | ProgressWindow::kShowLine2 | ProgressWindow::kShowLine3 |
                             ProgressWindow::kMinimiseBox | ProgressWindow::kTopmost |
                             (several ? ProgressWindow::kSecondBar : 0u);
    auto* progress = new ProgressWindow(main_, 10, QStringLiteral("Tahoma"), uiText(sid::ConvertProgressCaption),
                                        uiText(sid::DriveCancel), &s.cancel, options, 1000, 0);
    progress->startTimeLine(static_cast<std::int64_t>(s.files.totalFrames()));
    progress->show();
    progress_ = progress;
    main_->setProgressWindow(progress);

    ConvertHooks context{this, progress};
    ConversionHooks hooks;
    hooks.fileStarted = ConvertHooks::fileStarted;
    hooks.progress = ConvertHooks::progressed;
    hooks.confirmCancel = ConvertHooks::confirm;
    hooks.context = &context;
    runOnWorker([&] { summary_ = runConversion(s, *activity_, hooks); });

    main_->setProgressWindow(nullptr);
    progress_ = nullptr;
    delete progress;
    running_ = false;
}

}  // namespace velmora::ui

#pragma once
// The Update command of the main window and the result shown after a restart with "/RST".
//
// The update run (update/updateRun.h) goes on a worker thread, so the transfer never holds up
// the windows; its dialogs (260, 250 at every 407, 261) and the progress window come up on the
// GUI thread when the run asks for them, and the progress window's Cancel stops the transfer.
// When the program itself was downloaded, the helper is started and the main window closes.
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>

#include "update/ui/updateDialogs.h"
#include "update/updateRun.h"

namespace velmora {

class DriveList;
class MainWindow;
class ProgramFiles;
class ProgressWindow;
class SettingsFile;

namespace ui {

// The rows of the dialogs from the run's records.
UpdateRows offerRows(const UpdateOffer& offer);
UpdateRows resultRows(const VersionRecord& before, const VersionRecord& after);

class UpdateCommand : public QObject {
    Q_OBJECT
public:
    // Registers itself as the main window's Update command; owned by the main window.
    UpdateCommand(MainWindow* main, const ProgramFiles& files, const SettingsFile& settings, DriveList& drives);

    // Command 526. Returns when the run is over (the GUI keeps working meanwhile).
    void run();
    bool running() const { return running_; }

    // After "/RST": dialog 261 from Velmora.ver, which is deleted. False when there was none.
    bool showRestartResult();

    // How the helper is started: detached, in the launch's folder. Tests put their own in.
    using HelperStarter = std::function<bool(const HelperLaunch& launch)>;
    void setHelperStarter(HelperStarter starter) { startHelper_ = std::move(starter); }

    // The callbacks a run is given; `restart` is set when the helper was started. (Tests play
    // the run's part through them.)
    UpdateHooks hooks(bool& restart);

protected:
    // Closing the main window while a run waits on the network (no dialog is open then) stops
    // the run first and closes the window once it is over.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openProgress(int fileCount);
    void closeProgress();

    MainWindow* main_;
    const ProgramFiles& files_;
    const SettingsFile& settings_;
    DriveList& drives_;
    HelperStarter startHelper_;
    UpdateRun* run_ = nullptr;  // while run() runs
    QPointer<ProgressWindow> progress_;
    int fileCount_ = 0;
    bool running_ = false;
    std::atomic<bool> closeRequested_{false};
};

}  // namespace ui
}  // namespace velmora

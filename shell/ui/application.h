#pragma once
// The desktop program as a whole: start-up in a fixed order, the running state, shut-down.
//
// Life cycle: Application(options) -> start() (0 = running, else the exit code to end with) ->
// the Qt event loop until the main window closes -> shutDown() -> destroy.
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace velmora {

class ActivityLog;
struct ConversionSettings;
class DriveList;
class ActivityLogWindow;
class MainWindow;
class ProgramFiles;
class SettingsFile;
class SingleInstance;
namespace ui {
class UpdateCommand;
}

struct ApplicationOptions {
    std::string executablePath;  // names the companion files
    QString instanceName;        // the single-instance socket; empty: the program's own
    QStringList arguments;       // the command line without the program name
    // The same arguments as the system passed them: a folder is taken from these bytes, since a
    // QString cannot hold a name that is no UTF-8. May be empty (then the folder comes from
    // `arguments`).
    std::vector<std::string> argumentBytes;
    bool show = true;  // show the windows (tests may leave them hidden)
    // The running program's version and build as the update sees them; 0: this build's own
    // (tests stand in for an older or a newer program with them).
    int programVersion = 0, programBuild = 0;
};

// What the command line asked for. Only a command line of exactly "/RST" (any letter case)
// marks a restart after an update; "--logcheck" starts in Logcheck mode, a folder starts there
// and "--screenshot=FILE" saves a picture of the window after start-up and ends
// ("--screenshot-dialog=NAME" pictures that dialog open over it).
struct CommandLine {
    bool restarted = false;
    bool logcheck = false;
    QString folder;
    int folderArgument = -1;  // its place among the arguments
    QString screenshot;
    // "--screenshot-dialog=drivelist", "about", "convert", "mp3options", "proxy", "update" or
    // "updateresult": picture that dialog instead (the update dialogs with sample versions)
    QString screenshotDialog;
};
CommandLine parseCommandLine(const QStringList& arguments);

class Application : public QObject {
    Q_OBJECT
public:
    explicit Application(ApplicationOptions options, QObject* parent = nullptr);
    ~Application() override;

    // Runs start-up. 0: the program runs; otherwise the process should end with this code
    // (0 as well when another copy took over: see handedOver()).
    int start();
    bool handedOver() const { return handedOver_; }
    bool running() const { return running_; }
    // Shut-down in order; "StartDir" is written only when start-up got as far as reading it.
    void shutDown();

    MainWindow* mainWindow() const { return main_.get(); }
    ActivityLogWindow* logWindow() const { return logWindow_; }
    ActivityLog& activityLog() const { return *log_; }
    const CommandLine& commandLine() const { return commandLine_; }
    const DriveList* driveList() const { return drives_.get(); }
    ui::UpdateCommand* updateCommand() const { return update_; }

    // Start-up error: the message box (title 1100) unless it is 1110, and the exit code id - 1110.
    int startUpError(unsigned id);

signals:
    // The window was asked to come to the front by a second start.
    void activated();

private:
    void activateMainWindow();
    void scheduleScreenshot();
    // The window's size, place, maximised state, splitters and mode, as the last run left them.
    void restoreWindow(const QRect& work);
    bool saveWindow();  // false when the settings could not be written
    void settingsNotSaved();

    ApplicationOptions options_;
    CommandLine commandLine_;
    std::unique_ptr<ProgramFiles> files_;
    std::unique_ptr<SettingsFile> settings_;
    std::unique_ptr<ActivityLog> log_;
    std::unique_ptr<DriveList> drives_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<MainWindow> main_;
    std::unique_ptr<ConversionSettings> pictured_;  // what a pictured convert dialog shows
    ActivityLogWindow* logWindow_ = nullptr;
    ui::UpdateCommand* update_ = nullptr;  // owned by the main window
    int logSink_ = 0;
    bool saveStartFolder_ = false;
    bool settingsUnsaved_ = false;  // seen at start-up: they cannot be written
    bool handedOver_ = false;
    bool running_ = false;
    bool shutDown_ = false;
    bool savedMaximized_ = false;
    int savedTreeWidth_ = 0, savedListHeight_ = 0, savedMode_ = 0;
};

// main() of the desktop program.
int runVelmora(int argc, char** argv);

}  // namespace velmora

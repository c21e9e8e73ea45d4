#include "shell/ui/application.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "checksum/ui/crcCommands.h"
#include "convert/conversionSettings.h"
#include "convert/runner.h"
#include "convert/ui/convertCommands.h"
#include "convert/ui/convertDialog.h"
#include "convert/ui/mp3OptionsDialog.h"
#include "drives/driveFile.h"
#include "drives/ui/drivelistDialog.h"
#include "explorer/ui/explorerController.h"
#include "explorer/ui/fileListView.h"
#include "resources/stringIds.h"
#include "runtime/runtime.h"
#include "shell/activityLog.h"
#include "shell/commands.h"
#include "shell/paneLayout.h"
#include "shell/programPath.h"
#include "shell/settings.h"
#include "shell/ui/aboutDialog.h"
#include "shell/ui/activityLogWindow.h"
#include "shell/ui/mainWindow.h"
#include "shell/ui/messageBox.h"
#include "shell/ui/nativePath.h"
#include "shell/ui/paneArea.h"
#include "shell/ui/singleInstance.h"
#include "shell/ui/uiText.h"
#include "update/ui/proxyDialog.h"
#include "update/ui/updateCommand.h"
#include "update/ui/updateDialogs.h"
#include "update/versionRecord.h"

namespace velmora {

namespace {
constexpr unsigned kErrorAnotherCopy = 1110;
constexpr unsigned kErrorMainWindow = sid::ShellCanTCreateMainWindow;
constexpr int kScreenshotDelayMs = 1000;
constexpr unsigned kStringUserFolder = sid::ShellSettingsInUserFolder;

// The window as the user left it, in a section of its own.
constexpr std::string_view kSectionWindow = "window";
constexpr std::string_view kKeyLeft = "Left", kKeyTop = "Top", kKeyWidth = "Width", kKeyHeight = "Height";
constexpr std::string_view kKeyMaximized = "Maximized", kKeyTreeWidth = "TreeWidth", kKeyListHeight = "ListHeight";
constexpr std::string_view kKeyWindowMode = "Mode";

// What the pictures of the update dialogs show: this program's versions, newer ones of the
// program and the drive list on offer, and as a result the program and the list updated, the
// helper chosen but not replaced, the help file not chosen.
UpdateOffer sampleOffer(const DriveListHeader& header) {
    UpdateOffer offer;
    offer.local = localVersions(header);
    FileVersion& help = offer.local[UpdateFile::Help];
    if (help.date == 0) help.version = help.date = 20261201;  // a list without the help file's date
    offer.published = offer.local;
    offer.published[UpdateFile::Program].build += 1;
    offer.published[UpdateFile::Helper].build += 1;
    offer.published[UpdateFile::DriveList].version = offer.published[UpdateFile::DriveList].date = 20261224;
    offer.available.offered = {true, true, false, true};
    offer.local.resultFlags = {kResultChosen | kResultUpdated, kResultChosen, 0, kResultChosen | kResultUpdated};
    return offer;
}
}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine line;
    if (arguments.size() == 1 && arguments[0].compare(QStringLiteral("/RST"), Qt::CaseInsensitive) == 0) {
        line.restarted = true;
        return line;
    }
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QStringLiteral("--logcheck"))
            line.logcheck = true;
        else if (a.startsWith(QStringLiteral("--screenshot=")))
            line.screenshot = a.mid(13);
        else if (a.startsWith(QStringLiteral("--screenshot-dialog=")))
            line.screenshotDialog = a.mid(20);
        else if (!a.startsWith(u'-') && line.folder.isEmpty()) {
            line.folder = a;
            line.folderArgument = static_cast<int>(i);
        }
    }
    return line;
}

Application::Application(ApplicationOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    if (options_.instanceName.isEmpty()) options_.instanceName = SingleInstance::instanceName();
}

Application::~Application() { shutDown(); }

int Application::startUpError(unsigned id) {
    if (id != kErrorAnotherCopy) messageBox(main_.get(), 1100, id, {}, QMessageBox::Critical);
    shutDown();
    return static_cast<int>(id) - static_cast<int>(kErrorAnotherCopy);
}

int Application::start() {
    files_ = std::make_unique<ProgramFiles>(options_.executablePath);
    settings_ = std::make_unique<SettingsFile>(files_->settingsPath());
    log_ = std::make_unique<ActivityLog>(files_->activityLogPath());
    commandLine_ = parseCommandLine(options_.arguments);

    instance_ = std::make_unique<SingleInstance>(options_.instanceName);
    if (instance_->handOver()) {
        handedOver_ = true;
        return 0;
    }
    // Each run starts a new activity log file. Only after the hand-over: a second start must
    // not wipe the record of the copy that is running.
    log_->start();
    // Say where the settings and the log went when they cannot sit beside the program.
    if (!files_->folderWritable()) log_->appendLine(kStringUserFolder, files_->writableFolder());
    instance_->listen();
    connect(instance_.get(), &SingleInstance::activateRequested, this, &Application::activateMainWindow);

    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return startUpError(kErrorMainWindow);
    const QRect work = screen->availableGeometry();
    main_ = std::make_unique<MainWindow>();
    main_->setGeometry(work.left() + work.width() / 8, work.top() + work.height() / 8, (work.width() / 4) * 3,
                       (work.height() / 4) * 3);
    restoreWindow(work);
    main_->setLayoutReady();
    main_->setHelpFile(toQString(files_->path(ProgramFileKind::Help)));

    // A missing or rejected drive list leaves it empty; the checks then know no drive.
    drives_ = std::make_unique<DriveList>();
    loadDriveList(*drives_, files_->path(ProgramFileKind::DriveList));
    // The local versions the update compares with: this program's own, whatever the list says.
    noteRunningProgram(drives_->header, files_->executablePath());
    if (options_.programVersion > 0) {
        drives_->header.programVersion = options_.programVersion;
        drives_->header.programBuild = options_.programBuild;
    }
    main_->setDriveList(drives_.get());

    const std::string programDir = files_->directory();
    std::string startDir = readStartDir(*settings_, programDir);
    if (!commandLine_.folder.isEmpty()) {
        const auto at = static_cast<std::size_t>(commandLine_.folderArgument);
        std::string folder =
            at < options_.argumentBytes.size() ? options_.argumentBytes[at] : nativePath(commandLine_.folder);
        if (folder.front() != '/') folder = nativePath(QDir::currentPath()) + '/' + folder;
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) startDir = folder;
    }
    main_->setStartFolder(startDir);
    saveStartFolder_ = true;

    logWindow_ = new ActivityLogWindow(main_.get());
    main_->setLogWindow(logWindow_);
    QPointer<ActivityLogWindow> window = logWindow_;
    logSink_ = log_->addSink([window](std::string_view line) {
        if (window) window->postLine(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    });
    log_->appendLine(kLogStarted);
    main_->setActivityLog(log_.get());
    // Settings that will not be kept are said at the start, not found missing at the next one.
    if (!settings_->canSave()) {
        log_->appendLine(kLogErrorPrefix, settings_->path(), sid::LogLineCanTSaveSettings);
        settingsUnsaved_ = true;
    }
    new ui::CrcCommands(main_.get(), log_.get());                       // owned by the main window
    new ui::ConvertCommands(main_.get(), log_.get(), settings_.get());  // likewise
    main_->setCommandHandler(kCmdDrivelist, [this] {
        ui::DrivelistDialog dialog(main_.get(), *drives_, files_->path(ProgramFileKind::DriveList));
        dialog.exec();
    });
    update_ = new ui::UpdateCommand(main_.get(), *files_, *settings_, *drives_);
    connect(main_.get(), &MainWindow::closing, this, [this] {
        log_->appendLine(kLogClosed);
        QApplication::processEvents();
    });

    if (commandLine_.logcheck || savedMode_ == static_cast<int>(MainWindow::Mode::Logcheck))
        main_->setMode(MainWindow::Mode::Logcheck);
    if (options_.show) {
        if (savedMaximized_)
            main_->showMaximized();
        else
            main_->show();
    }
    if (savedTreeWidth_ > 0 && savedListHeight_ > 0) main_->panes()->setSplitters(savedTreeWidth_, savedListHeight_);
    main_->refillTree();
    if (settingsUnsaved_ && !main_->explorer()->scanning())
        main_->setActivity(toQString(formatText("%s%s%s", static_cast<int>(kLogErrorPrefix), settings_->path(),
                                                static_cast<int>(sid::LogLineCanTSaveSettings))));
    running_ = true;

    // Restarted by the update helper: what the update did, once.
    if (commandLine_.restarted) update_->showRestartResult();
    if (!commandLine_.screenshot.isEmpty()) scheduleScreenshot();
    return 0;
}

void Application::scheduleScreenshot() {
    const QString file = commandLine_.screenshot;
    auto take = [this, file] {
        // A picture of an empty pane says little: open a log (or else the first file) first.
        ui::FileList* list = main_->fileList();
        if (list->model()->rowCount() > 0 && !list->selectionModel()->hasSelection()) {
            int row = 0;
            for (int r = 0; r < list->model()->rowCount(); ++r) {
                if (list->model()->index(r, 0).data().toString().endsWith(QStringLiteral(".log"),
                                                                          Qt::CaseInsensitive)) {
                    row = r;
                    break;
                }
            }
            list->selectRow(row);
        }
        // A dialog is pictured over the filled window, open as the user would see it.
        QWidget* shown = main_.get();
        if (commandLine_.screenshotDialog == QStringLiteral("drivelist")) {
            shown = new ui::DrivelistDialog(main_.get(), *drives_, files_->path(ProgramFileKind::DriveList));
        } else if (commandLine_.screenshotDialog == QStringLiteral("about")) {
            shown = new AboutDialog(main_.get(), toQString(files_->path(ProgramFileKind::Help)));
        } else if (commandLine_.screenshotDialog == QStringLiteral("convert") ||
                   commandLine_.screenshotDialog == QStringLiteral("mp3options")) {
            // As Convert all would open it on the folder shown.
            pictured_ = std::make_unique<ConversionSettings>();
            pictured_->files.addFolder(list->folder(), false);
            readConversionSettings(*settings_, *pictured_);
            prepareConversion(*pictured_);
            if (commandLine_.screenshotDialog == QStringLiteral("convert"))
                shown = new ui::ConvertDialog(main_.get(), *pictured_);
            else
                shown = new ui::Mp3OptionsDialog(main_.get(), pictured_->codecs[kCodecMp3]);
        } else if (commandLine_.screenshotDialog == QStringLiteral("proxy")) {
            shown = new ui::ProxyDialog(main_.get());
        } else if (commandLine_.screenshotDialog == QStringLiteral("update")) {
            shown = new ui::UpdateChoiceDialog(main_.get(), ui::offerRows(sampleOffer(drives_->header)));
        } else if (commandLine_.screenshotDialog == QStringLiteral("updateresult")) {
            const UpdateOffer offer = sampleOffer(drives_->header);
            shown = new ui::UpdateResultDialog(main_.get(), ui::resultRows(offer.local, offer.published));
        }
        if (shown != main_.get()) {
            shown->setAttribute(Qt::WA_DeleteOnClose);
            shown->show();
        }
        QPointer<QWidget> target(shown);
        QTimer::singleShot(kScreenshotDelayMs, main_.get(), [this, file, target] {
            if (!target || !target->grab().save(file))
                std::fprintf(stderr, "Velmora: cannot save %s\n", qPrintable(file));
            if (target && target != main_.get()) target->close();
            main_->close();
        });
    };
    // A Logcheck scan is pictured once its list is there.
    if (main_->explorer()->scanning()) {
        connect(main_->explorer(), &ui::ExplorerController::scanFinished, this, take, Qt::SingleShotConnection);
    } else {
        take();
    }
}

void Application::activateMainWindow() {
    if (!main_) return;
    if (main_->isMinimized()) main_->showNormal();
    main_->show();
    main_->raise();
    main_->activateWindow();
    emit activated();
}

void Application::restoreWindow(const QRect& work) {
    const SettingsFile& s = *settings_;
    const int width = s.readInteger(kSectionWindow, kKeyWidth, 0, 100000, 0);
    const int height = s.readInteger(kSectionWindow, kKeyHeight, 0, 100000, 0);
    if (width >= 200 && height >= 150) {
        // Kept on the screen as it is now (it may be smaller than the one the window was on).
        const int w = std::min(width, work.width()), h = std::min(height, work.height());
        const int left = std::clamp(s.readInteger(kSectionWindow, kKeyLeft, -100000, 100000, work.left()), work.left(),
                                    work.right() - w + 1);
        const int top = std::clamp(s.readInteger(kSectionWindow, kKeyTop, -100000, 100000, work.top()), work.top(),
                                   work.bottom() - h + 1);
        main_->setGeometry(left, top, w, h);
    }
    savedMaximized_ = s.readInteger(kSectionWindow, kKeyMaximized, 0, 1, 0) == 1;
    savedTreeWidth_ = s.readInteger(kSectionWindow, kKeyTreeWidth, 0, 100000, 0);
    savedListHeight_ = s.readInteger(kSectionWindow, kKeyListHeight, 0, 100000, 0);
    savedMode_ = s.readInteger(kSectionWindow, kKeyWindowMode, 0, 1000, 0);
}

bool Application::saveWindow() {
    if (!main_ || !settings_ || !saveStartFolder_) return true;
    SettingsFile& s = *settings_;
    const QRect normal = main_->isMaximized() ? main_->normalGeometry() : main_->geometry();
    const PaneLayout& panes = main_->panes()->layoutState();
    const bool saved = s.writeInteger(kSectionWindow, kKeyLeft, normal.left()) &&
                       s.writeInteger(kSectionWindow, kKeyTop, normal.top()) &&
                       s.writeInteger(kSectionWindow, kKeyWidth, normal.width()) &&
                       s.writeInteger(kSectionWindow, kKeyHeight, normal.height()) &&
                       s.writeInteger(kSectionWindow, kKeyMaximized, main_->isMaximized() ? 1 : 0) &&
                       s.writeInteger(kSectionWindow, kKeyTreeWidth, panes.treeWidth) &&
                       s.writeInteger(kSectionWindow, kKeyListHeight, panes.listHeight) &&
                       s.writeInteger(kSectionWindow, kKeyWindowMode, static_cast<int>(main_->mode()));
    return saved;
}

void Application::settingsNotSaved() {
    // The window is gone by now: the activity log file (and stderr) are what is left to tell.
    if (log_) log_->appendLine(kLogErrorPrefix, settings_->path(), sid::LogLineCanTSaveSettings);
    std::fprintf(stderr, "Velmora: cannot save the settings in %s\n", settings_->path().c_str());
}

void Application::shutDown() {
    if (shutDown_) return;
    shutDown_ = true;
    bool saved = saveWindow();
    if (log_ && logSink_) log_->removeSink(logSink_);
    logSink_ = 0;
    std::string startFolder;
    if (main_) startFolder = main_->startFolder();
    main_.reset();
    logWindow_ = nullptr;
    drives_.reset();
    if (saveStartFolder_ && settings_) saved = writeStartDir(*settings_, startFolder) && saved;
    if (!saved) settingsNotSaved();
    instance_.reset();
    running_ = false;
}

namespace {
// SIGTERM (the session ends) and SIGINT (Ctrl+C in the terminal) close the window the normal way,
// so the log gets its last line and the start folder is saved.
int gSignalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(gSignalPipe[1], &byte, 1);
}

void closeOnTerminationSignals(MainWindow* window) {
    if (pipe(gSignalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte;
        [[maybe_unused]] const ssize_t n = read(gSignalPipe[0], &byte, 1);
        window->close();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void showFatalError(std::string_view title, std::string_view text) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(), static_cast<int>(text.size()),
                 text.data());
    if (qApp) {
        QMessageBox::critical(nullptr, QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                              QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
}
}  // namespace

int runVelmora(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "Usage: Velmora [--logcheck] [--screenshot=FILE.png] [FOLDER]\n"
                "  FOLDER             start in this folder (else the last one used)\n"
                "  --logcheck         start in Logcheck mode: every rip log below the folder checked\n"
                "  --screenshot=FILE  save a picture of the window once it is shown, then quit\n"
                "  --screenshot-dialog=drivelist|about|convert|mp3options\n"
                "                     with --screenshot: picture that dialog open over the window\n"
                "Settings (Velmora.ini) and the activity log of the current run (Velmora.log) sit beside\n"
                "the program; when its folder cannot be written (an installation under /usr) they are\n"
                "kept in $XDG_CONFIG_HOME/Velmora/ (~/.config/Velmora/ without XDG_CONFIG_HOME).\n");
            return 0;
        }
    }
    const bool hasDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
    if (!hasDisplay) {
        std::fprintf(stderr, "Velmora: %s%s\n", std::string(stringText(sid::ShellNoDisplayToShowThe)).c_str(), argv[0]);
        return 1;
    }
    if (const int failed = runtimeStart(argv[0])) exitProcess(failed);
    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(uiText(sid::ProgramName));
        QApplication::setQuitOnLastWindowClosed(false);
        setFatalErrorReceiver(showFatalError);
        ApplicationOptions options;
        options.executablePath = executablePath();
        if (options.executablePath.empty()) options.executablePath = toStdString(QApplication::applicationFilePath());
        options.arguments = QApplication::arguments().mid(1);
        // argv without the options Qt took for itself, as arguments() has it.
        for (int i = 1; i < argc; ++i) options.argumentBytes.emplace_back(argv[i]);
        Application velmora(options);
        result = velmora.start();
        if (velmora.running()) {
            closeOnTerminationSignals(velmora.mainWindow());
            QObject::connect(velmora.mainWindow(), &MainWindow::closing, &app,
                             [] { QTimer::singleShot(0, qApp, &QApplication::quit); });
            result = QApplication::exec();
            velmora.shutDown();
        }
        setFatalErrorReceiver(nullptr);
    }
    exitProcess(result);
}

}  // namespace velmora

// Start-up and shut-down of the desktop program: settings, the activity log file, one copy per
// user, and the real executable started as a user would.
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "guiTestUtil.h"
#include "shell/activityLog.h"
#include "shell/paneLayout.h"
#include "shell/ui/activityLogWindow.h"
#include "shell/ui/application.h"
#include "shell/ui/mainWindow.h"
#include "shell/ui/paneArea.h"
#include "shell/ui/uiText.h"

namespace velmora {
namespace {

using test::readAll;
using test::writeAll;

class StartUp : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString programDir() const { return dir_.path() + u'/'; }
    QString iniPath() const { return dir_.path() + QStringLiteral("/Velmora.ini"); }
    QString logPath() const { return dir_.path() + QStringLiteral("/Velmora.log"); }
    ApplicationOptions options() const {
        ApplicationOptions o;
        o.executablePath = toStdString(dir_.path() + QStringLiteral("/Velmora"));
        o.instanceName = instance_;
        o.show = false;
        return o;
    }
    void writeStartDir(const QString& value) {
        ASSERT_TRUE(writeAll(iniPath(), "[common]\r\nStartDir=" + value.toUtf8() + "\r\n"));
    }

    QTemporaryDir dir_;
    QString instance_ = test::uniqueInstanceName();
};

TEST_F(StartUp, KeepsStartDirAndWritesTheCurrentFolderBackAtShutDown) {
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("Music/Rips")));
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("Other")));
    writeStartDir(dir_.path() + QStringLiteral("/Music/Rips"));
    {
        Application app(options());
        ASSERT_EQ(app.start(), 0);
        ASSERT_TRUE(app.running());
        EXPECT_EQ(app.mainWindow()->startFolder(), (dir_.path() + QStringLiteral("/Music/Rips/")).toStdString());
        app.mainWindow()->setStartFolder(dir_.path() + QStringLiteral("/Other"));
        app.shutDown();
    }
    EXPECT_TRUE(readAll(iniPath()).contains(("StartDir=" + dir_.path() + "/Other/").toUtf8()))
        << readAll(iniPath()).constData();
}

// The window comes back as it was left: size, place, splitters and mode, under keys of its own;
// a size larger than the screen is cut to it.
TEST_F(StartUp, WindowSizePlaceSplittersAndModeAreRemembered) {
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    {
        Application app(options());
        ASSERT_EQ(app.start(), 0);
        MainWindow* w = app.mainWindow();
        w->setGeometry(work.left() + 30, work.top() + 40, 700, 500);
        w->show();
        QApplication::processEvents();
        w->panes()->setSplitters(250, 180);
        w->setMode(MainWindow::Mode::Logcheck);
        app.shutDown();
    }
    const QByteArray ini = readAll(iniPath());
    for (const char* key :
         {"[window]", "Width=700", "Height=500", "TreeWidth=250", "ListHeight=180", "Mode=511", "Maximized=0"})
        EXPECT_TRUE(ini.contains(key)) << key << "\n" << ini.toStdString();
    {
        Application app(options());
        ASSERT_EQ(app.start(), 0);
        MainWindow* w = app.mainWindow();
        EXPECT_EQ(w->geometry().size(), QSize(700, 500));
        EXPECT_EQ(w->geometry().topLeft(), QPoint(work.left() + 30, work.top() + 40));
        EXPECT_EQ(w->mode(), MainWindow::Mode::Logcheck);
        w->show();
        QApplication::processEvents();
        EXPECT_EQ(w->panes()->layoutState().treeWidth, 250);
        EXPECT_EQ(w->panes()->layoutState().listHeight, 180);
        app.shutDown();
    }
    ASSERT_TRUE(writeAll(iniPath(), "[window]\r\nLeft=-5000\r\nTop=0\r\nWidth=99999\r\nHeight=99999\r\n"));
    {
        Application app(options());
        ASSERT_EQ(app.start(), 0);
        EXPECT_TRUE(work.contains(app.mainWindow()->geometry())) << "kept on the screen";
        app.shutDown();
    }
}

// A folder named on the command line by bytes that are no UTF-8 is the start folder as it is,
// and it is saved that way; a relative one is taken from the current folder.
TEST_F(StartUp, CommandLineFolderKeepsItsBytes) {
    const std::string ete = dir_.path().toStdString() + "/\xe9t\xe9";
    ASSERT_EQ(::mkdir(ete.c_str(), 0700), 0);
    {
        ApplicationOptions o = options();
        o.arguments = {QString::fromLocal8Bit(ete.c_str())};  // what Qt makes of it: U+FFFD
        o.argumentBytes = {ete};
        Application app(o);
        ASSERT_EQ(app.start(), 0);
        EXPECT_EQ(app.mainWindow()->startFolder(), ete + "/");
        app.shutDown();
    }
    EXPECT_TRUE(readAll(iniPath()).contains(QByteArray::fromStdString("StartDir=" + ete + "/")));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    ApplicationOptions o = options();
    o.arguments = {QStringLiteral("x")};
    o.argumentBytes = {"\xe9t\xe9"};
    Application app(o);
    EXPECT_EQ(app.start(), 0);
    EXPECT_EQ(app.mainWindow()->startFolder(), ete + "/");
    app.shutDown();
    QDir::setCurrent(before);
}

TEST_F(StartUp, BadStartDirStartsInTheProgramFolder) {
    ASSERT_TRUE(writeAll(dir_.path() + QStringLiteral("/afile"), "x"));
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("gone")));
    ASSERT_TRUE(QDir(dir_.path()).rmdir(QStringLiteral("gone")));
    const QString values[] = {dir_.path() + QStringLiteral("/gone"), QStringLiteral("relative/folder"),
                              dir_.path() + QStringLiteral("/afile"), QString()};
    for (const QString& value : values) {
        writeStartDir(value);
        Application app(options());
        ASSERT_EQ(app.start(), 0);
        EXPECT_EQ(app.mainWindow()->startFolder(), programDir().toStdString()) << value.toStdString();
    }
}

TEST_F(StartUp, MainWindowTakesThreeQuartersOfTheWorkArea) {
    Application app(options());
    ASSERT_EQ(app.start(), 0);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect g = app.mainWindow()->geometry();
    EXPECT_EQ(g.left(), work.left() + work.width() / 8);
    EXPECT_EQ(g.top(), work.top() + work.height() / 8);
    EXPECT_EQ(g.width(), work.width() / 4 * 3);
    EXPECT_EQ(g.height(), work.height() / 4 * 3);
}

TEST_F(StartUp, ActivityLogFileHoldsOnlyTheLinesOfTheLastRun) {
    {
        Application app(options());
        ASSERT_EQ(app.start(), 0);
        app.activityLog().appendLine(0, "first run");
        app.mainWindow()->close();
        app.shutDown();
    }
    const QByteArray first = readAll(logPath());
    EXPECT_TRUE(first.contains(" : Velmora V1.0 started.\r\n"));
    EXPECT_TRUE(first.contains(" : first run\r\n"));
    EXPECT_TRUE(first.endsWith(" : Velmora V1.0 closed.\r\n")) << first.constData();
    {
        Application app(options());
        ASSERT_EQ(app.start(), 0);
        app.activityLog().appendLine(0, "second run");
        QApplication::processEvents();
        const QString shown = app.logWindow()->edit()->toPlainText();
        EXPECT_TRUE(shown.contains(QStringLiteral(" : Velmora V1.0 started."))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral(" : second run")));
    }
    const QByteArray second = readAll(logPath());
    EXPECT_FALSE(second.contains("first run"));
    EXPECT_EQ(second.count("Velmora V1.0 started."), 1);
    EXPECT_TRUE(second.contains(" : second run\r\n"));
}

// Settings that cannot be saved and an activity log file that cannot be written are said at the
// start (log window and status bar), and a save that fails at shut-down goes into the log file.
// A folder where the file should be stops root as well as anyone.
TEST_F(StartUp, SettingsAndLogThatCannotBeWrittenAreSaid) {
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("Velmora.ini")));
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("Velmora.log")));
    {
        Application app(options());
        ASSERT_EQ(app.start(), 0);
        QApplication::processEvents();
        const QString shown = app.logWindow()->edit()->toPlainText();
        const QString settings = QStringLiteral("Error : ") + iniPath() + QStringLiteral(" : can't save settings!");
        EXPECT_TRUE(
            shown.contains(QStringLiteral(" : Error : ") + logPath() + QStringLiteral(" : can't write activity log!")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(settings)) << shown.toStdString();
        EXPECT_EQ(app.mainWindow()->activityText(), settings);
        app.shutDown();
    }
    ASSERT_TRUE(QDir(dir_.path()).rmdir(QStringLiteral("Velmora.ini")));
    ASSERT_TRUE(QDir(dir_.path()).rmdir(QStringLiteral("Velmora.log")));
    {
        Application app(options());
        ASSERT_EQ(app.start(), 0);
        QApplication::processEvents();
        EXPECT_FALSE(app.logWindow()->edit()->toPlainText().contains(QStringLiteral("can't")));
        EXPECT_TRUE(app.mainWindow()->activityText().isEmpty());
        QFile::remove(iniPath());
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("Velmora.ini")));  // taken away while it runs
        app.shutDown();
    }
    EXPECT_TRUE(readAll(logPath()).contains(("Error : " + iniPath() + " : can't save settings!\r\n").toUtf8()));
}

TEST_F(StartUp, SecondStartRaisesTheFirstAndEndsWithoutTouchingItsFiles) {
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("Music")));
    writeStartDir(dir_.path() + QStringLiteral("/Music"));
    Application first(options());
    ASSERT_EQ(first.start(), 0);
    first.activityLog().appendLine(0, "first copy");
    QSignalSpy raised(&first, &Application::activated);
    const QByteArray ini = readAll(iniPath());
    {
        ApplicationOptions o = options();
        o.arguments = {QStringLiteral("/RST")};  // a restart also only activates the running copy
        Application second(o);
        EXPECT_EQ(second.start(), 0);
        EXPECT_TRUE(second.handedOver());
        EXPECT_FALSE(second.running());
        EXPECT_EQ(second.mainWindow(), nullptr);
        second.shutDown();
    }
    EXPECT_TRUE(raised.wait(3000));
    EXPECT_EQ(readAll(iniPath()), ini);
    EXPECT_TRUE(readAll(logPath()).contains(" : first copy\r\n"));
}

TEST_F(StartUp, StartUpErrorsShowTheirTextAndEndWithTheirCode) {
    struct Row {
        unsigned id;
        int code;
        const char* text;
    } rows[] = {
        {1113, 3, "Can't create windowclass!"},
        {1117, 7, "Can't create TreeView window!"},
        {1120, 10, "Can't create RichEdit window!"},
    };
    for (const Row& r : rows) {
        Application app(options());
        QString title, text;
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                box->close();
            }
        });
        EXPECT_EQ(app.startUpError(r.id), r.code);
        EXPECT_EQ(title, QStringLiteral("Velmora error"));
        EXPECT_EQ(text, QString::fromUtf8(r.text));
    }
    // Another copy runs: nothing is shown, the exit code is 0.
    Application app(options());
    EXPECT_EQ(app.startUpError(1110), 0);
    EXPECT_FALSE(QFileInfo::exists(iniPath()));  // a failed start never writes the start folder
}

TEST(CommandLine, OnlyRstAloneIsARestart) {
    struct Row {
        QStringList args;
        bool restarted;
    } rows[] = {
        {{QStringLiteral("/RST")}, true},
        {{QStringLiteral("/rst")}, true},
        {{QStringLiteral("/RST"), QStringLiteral("more")}, false},
        {{QStringLiteral("/RST more")}, false},
        {{QStringLiteral("/RSTX")}, false},
        {{}, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(parseCommandLine(r.args).restarted, r.restarted) << r.args.join(u' ').toStdString();
    const CommandLine line =
        parseCommandLine({QStringLiteral("--logcheck"), QStringLiteral("/music"),
                          QStringLiteral("--screenshot=/tmp/a.png"), QStringLiteral("--screenshot-dialog=drivelist")});
    EXPECT_TRUE(line.logcheck);
    EXPECT_EQ(line.screenshotDialog, QStringLiteral("drivelist"));
    EXPECT_EQ(line.folder, QStringLiteral("/music"));
    EXPECT_EQ(line.screenshot, QStringLiteral("/tmp/a.png"));
}

// The program as a user starts it: its own folder, a settings file beside it, a picture taken.
void startsFromItsFolderAndEndsCleanly() {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString exe = dir.path() + QStringLiteral("/Velmora");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_BIN_DIR "/Velmora"), exe));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Rips")));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VELMORA_INSTANCE"), test::uniqueInstanceName());
    program.setProcessEnvironment(env);
    const QString shot = dir.path() + QStringLiteral("/shot.png");
    program.start(exe, {dir.path() + QStringLiteral("/Rips"), QStringLiteral("--screenshot=") + shot});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().constData();
    EXPECT_TRUE(QFileInfo(shot).size() > 0);
    const QByteArray log = readAll(dir.path() + QStringLiteral("/Velmora.log"));
    EXPECT_TRUE(log.contains(" : Velmora V1.0 started.\r\n"));
    EXPECT_TRUE(log.endsWith(" : Velmora V1.0 closed.\r\n"));
    EXPECT_TRUE(
        readAll(dir.path() + QStringLiteral("/Velmora.ini")).contains(("StartDir=" + dir.path() + "/Rips/").toUtf8()));
}

// A second start of the real program hands over to the first and ends with 0; ending the first
// with SIGTERM still closes it properly.
void secondStartHandsOverAndTerminationClosesCleanly() {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString exe = dir.path() + QStringLiteral("/Velmora");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_BIN_DIR "/Velmora"), exe));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VELMORA_INSTANCE"), test::uniqueInstanceName());
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(exe, {dir.path()});
    ASSERT_TRUE(first.waitForStarted());
    const QString log = dir.path() + QStringLiteral("/Velmora.log");
    for (int i = 0; i < 600 && !readAll(log).contains("started."); ++i) QThread::msleep(50);
    ASSERT_TRUE(readAll(log).contains(" : Velmora V1.0 started.\r\n"));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(exe, {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(readAll(log).count("started."), 1);  // the running copy's log is left alone

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(readAll(log).endsWith(" : Velmora V1.0 closed.\r\n"));
    EXPECT_TRUE(
        readAll(dir.path() + QStringLiteral("/Velmora.ini")).contains(("StartDir=" + dir.path() + "/").toUtf8()));
}

TEST(Program, StartsFromItsFolderAndEndsCleanly) { startsFromItsFolderAndEndsCleanly(); }
TEST(Program, SecondStartHandsOverAndTerminationClosesCleanly) { secondStartHandsOverAndTerminationClosesCleanly(); }

}  // namespace
}  // namespace velmora

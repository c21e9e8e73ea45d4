// The Update command in the desktop program, offscreen: the dialogs' texts from the records, the
// proxy dialog at every 407, the GUI alive while the run waits on the network, Cancel on the
// progress window, and the whole way on loopback: a newer program offered and downloaded, the
// real VelmoraUpdate replacing it and starting it with "/RST", and the restarted program
// showing the result.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "drives/driveFile.h"
#include "shell/commands.h"
#include "shell/programPath.h"
#include "shell/settings.h"
#include "shell/ui/application.h"
#include "shell/ui/mainWindow.h"
#include "shell/ui/progressWindow.h"
#include "shell/ui/worker.h"
#include "tests/shell/guiTestUtil.h"
#include "tests/support/scratchDir.h"
#include "tests/update/loopbackServer.h"
#include "tests/updater/stubProgram.h"
#include "update/publish.h"
#include "update/transfer.h"
#include "update/ui/proxyDialog.h"
#include "update/ui/updateCommand.h"
#include "update/ui/updateDialogs.h"

namespace velmora::ui {
namespace {

namespace fs = std::filesystem;
using velmora::testing::LoopbackServer;
using velmora::testing::ScratchDir;

std::string slurp(const std::string& path) { return velmora::testing::readFile(path); }
void put(const std::string& path, const std::string& data, mode_t mode = 0644) {
    velmora::testing::writeFile(path, data, mode);
}
using velmora::testing::stubProgram;

// Whenever a modal dialog of type T comes up, `act` gets it (it must close it).
template <typename T>
class OnDialog : public QObject {
public:
    explicit OnDialog(std::function<void(T*)> act) : act_(std::move(act)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
                ++seen;
                act_(d);
            }
        });
        timer_.start(10);
    }
    int seen = 0;

private:
    std::function<void(T*)> act_;
    QTimer timer_;
};

VersionRecord record(std::int32_t version, std::int32_t build, std::int32_t helpDate, std::int32_t listDate) {
    VersionRecord r;
    r[UpdateFile::Program].version = version;
    r[UpdateFile::Program].build = build;
    r[UpdateFile::Helper].version = version + 1;
    r[UpdateFile::Helper].build = build + 1;
    r[UpdateFile::Help].version = r[UpdateFile::Help].date = helpDate;
    r[UpdateFile::DriveList].version = r[UpdateFile::DriveList].date = listDate;
    return r;
}

TEST(UpdateRows, VersionsAndDatesInTheirFormats) {
    UpdateOffer offer;
    offer.local = record(100, 1, 20260101, 20251231);
    offer.published = record(105, 12, 20260307, 20261224);
    offer.available.offered = {true, false, true, false};
    const UpdateRows rows = offerRows(offer);
    const char* expected[4][3] = {{"Velmora", "1.00 (Build 1)", "1.05 (Build 12)"},
                                  {"VelmoraUpdate", "1.01 (Build 2)", "1.06 (Build 13)"},
                                  {"Velmora.html", "2026.01.01", "2026.03.07"},
                                  {"Velmora.dpl", "2025.12.31", "2026.12.24"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].name.toStdString(), expected[i][0]);
        EXPECT_EQ(rows[i].first.toStdString(), expected[i][1]);
        EXPECT_EQ(rows[i].second.toStdString(), expected[i][2]);
        EXPECT_EQ(rows[i].offered, offer.available.offered[i]);
    }
    VersionRecord before = offer.local;
    before.resultFlags = {3, 1, 0, 2};
    const UpdateRows result = resultRows(before, offer.published);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(result[i].flags, before.resultFlags[i]);
        EXPECT_EQ(result[i].first.toStdString(), expected[i][1]);
        EXPECT_EQ(result[i].second.toStdString(), expected[i][2]);
    }
}

// A program folder with a main window and an Update command over it, for the tests that play
// the update run's part themselves.
class CommandFixture : public ::testing::Test {
protected:
    ScratchDir dir{"velmora-updatecmd"};
    ProgramFiles files{dir / "Velmora"};
    SettingsFile settings{dir / "Velmora.ini"};
    DriveList drives;
    MainWindow main;
    UpdateCommand* command = new UpdateCommand(&main, files, settings, drives);
};

TEST_F(CommandFixture, EveryProxyRefusalBringsUpTheDialog) {
    bool restart = false;
    const UpdateHooks hooks = command->hooks(restart);
    int round = 0;
    OnDialog<ProxyDialog> answer([&round](ProxyDialog* d) {
        ++round;
        QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("edit251")), QStringLiteral("user%1").arg(round));
        QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("edit252")), QStringLiteral("pw%1").arg(round));
        d->findChild<QPushButton*>(round == 3 ? QStringLiteral("cancel") : QStringLiteral("ok"))->click();
    });
    // Three 407 answers in a row, as the transfer on its worker thread meets them.
    std::vector<std::pair<bool, std::string>> answers;
    runOnWorker([&] {
        for (int i = 0; i < 3; ++i) {
            ProxyCredentials c;
            const bool ok = hooks.askCredentials("Velmora.ver", c);
            answers.emplace_back(ok, c.user + ":" + c.password);
        }
    });
    EXPECT_EQ(answer.seen, 3);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], std::make_pair(true, std::string("user1:pw1")));
    EXPECT_EQ(answers[1], std::make_pair(true, std::string("user2:pw2")));
    EXPECT_FALSE(answers[2].first);  // Cancel
    EXPECT_FALSE(restart);
}

TEST_F(CommandFixture, ProgressWindowFollowsTheTransferFromItsThread) {
    bool restart = false;
    const UpdateHooks hooks = command->hooks(restart);
    ProgressWindow* seen = nullptr;
    runOnWorker([&] {
        hooks.openProgress(2);
        TransferProgress p;
        p.name = "Velmora.html";
        p.received = 250;
        p.expected = 1000;
        p.allReceived = 750;
        p.allExpected = 1000;
        p.fileCount = 2;
        hooks.progress(p);
        callOnGui(&main, [&] {
            seen = main.progressWindow();
            if (!seen) return;
            EXPECT_EQ(seen->leftText(0), QStringLiteral("Velmora.html"));
            EXPECT_DOUBLE_EQ(seen->fraction(0), 0.25);
            EXPECT_DOUBLE_EQ(seen->fraction(1), 0.75);
            EXPECT_TRUE(seen->options() & ProgressWindow::kSecondBar);
            EXPECT_EQ(seen->windowTitle(), QStringLiteral("Update"));
        });
        hooks.closeProgress();
    });
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(main.progressWindow(), nullptr);
}

// The update's side of a program folder: installed files, a release, a publisher's key.
class UpdateFolders : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(v);
        fs::create_directories(program);
        fs::create_directories(release);
        key = SigningKey::generate();
        ASSERT_TRUE(key);
        // Installed: a program that notes how it was started, the real helper, help and list.
        put(program + "/Velmora", stubProgram("old"), 0755);
        fs::copy_file(std::string(VELMORA_BIN_DIR) + "/VelmoraUpdate", program + "/VelmoraUpdate");
        put(program + "/Velmora.html", "<p>old help</p>");
        writeList(program + "/Velmora.dpl", 20260101, 100);
        // The release: a newer program (the same kind of stub), the real helper again (it is the
        // one that runs: the helper is replaced before it is started), help and list.
        put(release + "/Velmora", stubProgram("new"), 0755);
        fs::copy_file(std::string(VELMORA_BIN_DIR) + "/VelmoraUpdate", release + "/VelmoraUpdate");
        put(release + "/Velmora.html", "<p>new help</p>");
        writeList(release + "/Velmora.dpl", 20261224, 101);
        SettingsFile settings(program + "/Velmora.ini");
        settings.writeString("update", "PublicKey", hexText(key->publicKey()));
        settings.writeInteger("update", "ConnectTimeout", 5);
        settings.writeInteger("update", "StallTimeout", 2);
        settings.writeInteger("update", "TransferTimeout", 60);
        settings.writeString("common", "StartDir", program + "/");
        instance = test::uniqueInstanceName();
        // The running program and the helper it starts look for the same socket.
        ::setenv("VELMORA_INSTANCE", instance.toUtf8().constData(), 1);
    }
    void TearDown() override { ::unsetenv("VELMORA_INSTANCE"); }

    // A list without drives whose header holds the local versions: program 1.00 build 1, the
    // helper at `helperVersion` build 1, the help file of 2026-01-01, the list of `date`.
    static void writeList(const std::string& path, std::int32_t date, std::int32_t helperVersion) {
        const auto version = [](std::int32_t v, std::int32_t build) {
            FileVersion f;
            f.version = v;
            f.build = build;
            return f;
        };
        DriveList list;
        setLocalVersion(list.header, UpdateFile::Program, version(100, 1));
        setLocalVersion(list.header, UpdateFile::Helper, version(helperVersion, 1));
        setLocalVersion(list.header, UpdateFile::Help, version(20260101, 0));
        setLocalVersion(list.header, UpdateFile::DriveList, version(date, 0));
        ASSERT_TRUE(writeDriveList(list, path));
    }
    void publish(std::int32_t version) {
        PublishRequest r;
        r.programFolder = release;
        r.serverFolder = site;
        r.digit = 3;
        r.programVersion = r.helperVersion = version;
        r.programBuild = r.helperBuild = 1;
        r.helpDate = 20261220;
        const PublishResult published = publishUpdate(r, *key);
        ASSERT_TRUE(published.ok) << published.error;
    }
    // A loopback server started with `arguments`, the program's settings pointing at it; null
    // when it did not come up.
    std::unique_ptr<LoopbackServer> serve(const std::vector<std::string>& arguments) {
        auto server = std::make_unique<LoopbackServer>(dir.path().string(), arguments);
        if (server->port() == 0) return nullptr;
        SettingsFile(program + "/Velmora.ini").writeString("update", "Server", server->address());
        return server;
    }

    ApplicationOptions options(QStringList arguments = {}) const {
        ApplicationOptions o;
        o.executablePath = program + "/Velmora";
        o.arguments = std::move(arguments);
        return o;
    }

    std::vector<std::string> started() const {
        return velmora::testing::startedLines(program, [] { QCoreApplication::processEvents(); });
    }

    // Runs the Update command of `app`, answering dialog 260 (which must come once) with `choose`;
    // true when the main window closed meanwhile.
    static bool runUpdate(Application& app, const std::function<void(UpdateChoiceDialog*)>& choose) {
        OnDialog<UpdateChoiceDialog> dialog(choose);
        bool closed = false;
        QObject listening;
        QObject::connect(app.mainWindow(), &MainWindow::closing, &listening, [&closed] { closed = true; });
        app.mainWindow()->runCommand(kCmdUpdate);
        EXPECT_EQ(dialog.seen, 1);
        return closed;
    }

    ScratchDir dir{"velmora-updategui"};
    std::string program = dir / "program";
    std::string release = dir / "release";
    std::string site = dir / "site";
    std::optional<SigningKey> key;
    QString instance;
};

TEST_F(UpdateFolders, TheWindowsStayAliveWhileTheServerDoesNotAnswer) {
    const auto server = serve({"--hang"});
    ASSERT_TRUE(server);
    Application app(options());
    ASSERT_EQ(app.start(), 0);
    // The main window's own timer goes on firing while the run waits for the record.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(20);
    int ticksWhenAsked = -1;
    OnDialog<UpdateChoiceDialog> choose([&](UpdateChoiceDialog* d) {
        ticksWhenAsked = ticks;
        // Nothing on offer from a server that never answered.
        EXPECT_FALSE(d->findChild<QPushButton*>(QStringLiteral("update"))->isEnabled());
        for (QCheckBox* box : d->findChildren<QCheckBox*>()) EXPECT_FALSE(box->isEnabled());
        d->reject();
    });
    app.mainWindow()->runCommand(kCmdUpdate);
    EXPECT_EQ(choose.seen, 1);
    EXPECT_GT(ticksWhenAsked, 5);
    EXPECT_TRUE(app.mainWindow()->isVisible());
    app.shutDown();
}

TEST_F(UpdateFolders, ClosingTheWindowWhileTheServerDoesNotAnswerEndsTheRunFirst) {
    const auto server = serve({"--hang"});
    ASSERT_TRUE(server);
    Application app(options());
    ASSERT_EQ(app.start(), 0);
    OnDialog<UpdateChoiceDialog> choose([](UpdateChoiceDialog* d) { d->reject(); });
    bool closedDuringRun = false, closed = false;
    QObject::connect(app.mainWindow(), &MainWindow::closing, [&] {
        closed = true;
        closedDuringRun = app.updateCommand()->running();
    });
    QTimer::singleShot(100, app.mainWindow(), [&app] { app.mainWindow()->close(); });
    app.mainWindow()->runCommand(kCmdUpdate);
    EXPECT_EQ(choose.seen, 0);  // nothing asked once the window is to close
    EXPECT_TRUE(closed);        // it closes once the run is over, not before
    EXPECT_FALSE(closedDuringRun);
    app.shutDown();
}

TEST_F(UpdateFolders, CancelOnTheProgressWindowInstallsNothing) {
    // A program big enough that its download is still running when Cancel comes.
    put(release + "/Velmora", std::string(8 << 20, 'P'), 0755);
    publish(101);
    const auto server = serve({"--root", site});
    ASSERT_TRUE(server);
    Application app(options());
    ASSERT_EQ(app.start(), 0);
    // Cancel the moment the progress window shows, before the first block is read.
    struct PressCancel : QObject {
        int pressed = 0;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show && qobject_cast<ProgressWindow*>(o)) {
                for (QPushButton* b : o->findChildren<QPushButton*>()) {
                    b->click();
                    ++pressed;
                }
            }
            return false;
        }
    } press;
    qApp->installEventFilter(&press);
    const bool closed = runUpdate(app, [](UpdateChoiceDialog* d) { d->accept(); });
    qApp->removeEventFilter(&press);
    EXPECT_EQ(press.pressed, 1);
    EXPECT_FALSE(closed);  // no restart
    EXPECT_NE(slurp(program + "/Velmora").find("# old"), std::string::npos);
    EXPECT_EQ(slurp(program + "/Velmora.html"), "<p>old help</p>");
    for (const auto& e : fs::directory_iterator(program))
        EXPECT_EQ(e.path().filename().string().find("_tmp"), std::string::npos) << e.path();
    EXPECT_FALSE(fs::exists(program + "/Velmora.ver"));
    app.shutDown();
}

TEST_F(UpdateFolders, OnlyTheHelpFileChosenShowsTheResultAtOnce) {
    publish(101);
    const auto server = serve({"--root", site});
    ASSERT_TRUE(server);
    Application app(options());
    ASSERT_EQ(app.start(), 0);
    std::vector<QColor> afterColours;
    OnDialog<UpdateResultDialog> result([&afterColours](UpdateResultDialog* d) {
        for (int i = 0; i < 4; ++i) {
            auto* a = d->findChild<QLabel*>(QStringLiteral("field%1").arg(270 + i));
            afterColours.push_back(a->palette().color(a->backgroundRole()));
        }
        d->accept();
    });
    const bool closed = runUpdate(app, [](UpdateChoiceDialog* d) {
        for (int id : {262, 263, 265}) d->findChild<QCheckBox*>(QStringLiteral("check%1").arg(id))->click();
        d->findChild<QPushButton*>(QStringLiteral("update"))->click();
    });
    EXPECT_EQ(result.seen, 1);
    const QColor face = app.mainWindow()->palette().color(QPalette::Button);
    EXPECT_EQ(afterColours, (std::vector<QColor>{face, face, QColor(0, 255, 0), face}));
    EXPECT_EQ(slurp(program + "/Velmora.html"), "<p>new help</p>");
    EXPECT_NE(slurp(program + "/Velmora").find("# old"), std::string::npos);
    EXPECT_FALSE(fs::exists(program + "/Velmora.ver"));
    EXPECT_FALSE(closed);  // no restart for the help file
    app.shutDown();
}

TEST_F(UpdateFolders, NewerProgramIsInstalledByTheHelperAndTheRestartShowsTheResult) {
    publish(101);
    const auto server = serve({"--root", site});
    ASSERT_TRUE(server);
    {
        // The running program: 1.00 build 1.
        Application app(options());
        ASSERT_EQ(app.start(), 0);
        const bool closed = runUpdate(app, [](UpdateChoiceDialog* d) {
            for (QCheckBox* box : d->findChildren<QCheckBox*>()) {
                EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
                EXPECT_TRUE(box->isEnabled());
            }
            d->findChild<QPushButton*>(QStringLiteral("update"))->click();
        });
        // The program was downloaded: Velmora.ver left for the restart, the helper started, the
        // window closing. The helper is waiting for this program to be gone.
        EXPECT_TRUE(closed);
        EXPECT_TRUE(fs::exists(program + "/Velmora.ver"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_NE(slurp(program + "/Velmora").find("# old"), std::string::npos);
        EXPECT_FALSE(fs::exists(program + "/started"));
        app.shutDown();
    }
    // The helper replaced the program and started it in its folder with "/RST" alone.
    const std::vector<std::string> lines = started();
    ASSERT_EQ(lines.size(), 3u) << slurp(program + "/started");
    EXPECT_EQ(fs::canonical(lines[0]), fs::canonical(program));
    EXPECT_EQ(lines[1], "new");
    EXPECT_EQ(lines[2], "/RST");
    EXPECT_EQ(slurp(program + "/Velmora"), slurp(release + "/Velmora"));
    EXPECT_FALSE(fs::exists(program + "/Velmora_tmp"));
    EXPECT_FALSE(fs::exists(program + "/Velmora.bak"));
    EXPECT_EQ(slurp(program + "/Velmora.html"), "<p>new help</p>");

    // The restarted program (1.01 build 1, as published) starts with the arguments the stub was
    // given and shows the result from Velmora.ver, which it deletes.
    ApplicationOptions restarted = options({QString::fromStdString(lines[2])});
    restarted.programVersion = 101;
    restarted.programBuild = 1;
    Application app(restarted);
    ASSERT_EQ(app.start(), 0);
    EXPECT_TRUE(app.commandLine().restarted);
    auto* result = app.mainWindow()->findChild<UpdateResultDialog*>();
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->isVisible());
    EXPECT_FALSE(fs::exists(program + "/Velmora.ver"));
    const char* before[] = {"1.00 (Build 1)", "1.00 (Build 1)", "2026.01.01", "2026.01.01"};
    const char* after[] = {"1.01 (Build 1)", "1.01 (Build 1)", "2026.12.20", "2026.12.24"};
    for (int i = 0; i < 4; ++i) {
        auto* b = result->findChild<QLabel*>(QStringLiteral("field%1").arg(266 + i));
        auto* a = result->findChild<QLabel*>(QStringLiteral("field%1").arg(270 + i));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(b->text().toStdString(), before[i]);
        EXPECT_EQ(a->text().toStdString(), after[i]);
        EXPECT_EQ(b->palette().color(b->backgroundRole()), result->palette().color(QPalette::Base)) << i;
        EXPECT_EQ(a->palette().color(a->backgroundRole()), QColor(0, 255, 0)) << i;
        EXPECT_EQ(a->palette().color(a->foregroundRole()), QColor(0, 0, 0)) << i;
    }
    result->close();
    app.shutDown();

    // A second restart has nothing to show.
    Application again(restarted);
    ASSERT_EQ(again.start(), 0);
    EXPECT_EQ(again.mainWindow()->findChild<UpdateResultDialog*>(), nullptr);
    again.shutDown();
}

}  // namespace
}  // namespace velmora::ui

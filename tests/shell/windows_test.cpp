// The main window, its panes and splitters, the activity log window and the progress window,
// driven as a user drives them.
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "explorer/discovery.h"
#include "explorer/silentCheck.h"
#include "explorer/ui/explorerController.h"
#include "explorer/ui/fileListModel.h"
#include "explorer/ui/fileListView.h"
#include "explorer/ui/folderTree.h"
#include "guiTestUtil.h"
#include "shell/activityLog.h"
#include "shell/commands.h"
#include "shell/ui/aboutDialog.h"
#include "shell/ui/activityLogWindow.h"
#include "shell/ui/application.h"
#include "shell/ui/mainWindow.h"
#include "shell/ui/paneArea.h"
#include "shell/ui/progressWindow.h"
#include "shell/ui/textPane.h"
#include "shell/ui/uiText.h"
#include "shell/ui/worker.h"

namespace velmora {
namespace {

// Stands in for the system's URL opener: records what would have been opened.
class UrlOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

TEST(MainWindowModes, ModeChoiceRefillsEvenWhenTheFolderDialogIsCancelled) {
    MainWindow w;
    w.setStartFolder(QStringLiteral("/start"));
    int refills = 0;
    QString picked;
    w.setRefillTree([&] { ++refills; });
    w.setFolderPicker([&](QWidget*, const QString& title, const QString& start) {
        EXPECT_EQ(title, QStringLiteral("Please select a folder..."));
        EXPECT_EQ(start, QStringLiteral("/start/"));
        return picked;
    });
    auto* modeButton = w.findChild<QToolButton*>(QStringLiteral("modeButton"));
    ASSERT_NE(modeButton, nullptr);
    EXPECT_EQ(modeButton->text(), QStringLiteral("Explorer"));
    EXPECT_TRUE(w.commandAction(kCmdModeExplorer)->isChecked());

    w.runCommand(kCmdModeLogcheck);
    EXPECT_EQ(w.mode(), MainWindow::Mode::Logcheck);
    EXPECT_EQ(refills, 1);
    EXPECT_EQ(modeButton->text(), QStringLiteral("Logcheck"));
    EXPECT_TRUE(w.commandAction(kCmdModeLogcheck)->isChecked());
    EXPECT_FALSE(w.commandAction(kCmdModeExplorer)->isChecked());
    EXPECT_EQ(w.startFolder(), "/start/");

    w.runCommand(kCmdFolder);  // cancelled: nothing to refill
    EXPECT_EQ(refills, 1);

    picked = QStringLiteral("/start");
    w.setStartFolder(QStringLiteral("/start"));
    picked = QStringLiteral("/elsewhere");
    w.setFolderPicker([&](QWidget*, const QString&, const QString&) { return picked; });
    w.runCommand(kCmdModeExplorer);
    EXPECT_EQ(refills, 2);
    EXPECT_EQ(w.startFolder(), "/elsewhere/");
    EXPECT_EQ(modeButton->text(), QStringLiteral("Explorer"));
    w.runCommand(kCmdFolder);
    EXPECT_EQ(refills, 3);
}

TEST(LogcheckMode, ScanRunsUnderAProgressWindowThenOpensTheFirstLog) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Album")));
    ASSERT_TRUE(test::writeAll(dir.path() + QStringLiteral("/Album/rip.log"), "not a rip log\r\n"));
    MainWindow w;
    w.show();
    w.setStartFolder(dir.path());
    w.setMode(MainWindow::Mode::Logcheck);
    w.refillTree();
    ProgressWindow* progress = w.progressWindow();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isModal());
    w.explorer()->waitForScan();
    EXPECT_EQ(w.progressWindow(), nullptr);
    EXPECT_EQ(w.fileList()->listModel()->rowCount(), 1);
    EXPECT_TRUE(w.textPane()->textShown());
    EXPECT_EQ(w.textPane()->edit()->toPlainText(), QStringLiteral("not a rip log\n"));
}

TEST(LogcheckMode, RealLogsGetTheirVerdictColourAndReport) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const char* logs[][2] = {
        {"eac/1.3-good.log", "A/good.log"}, {"eac/bad-htoa.log", "B/bad.log"}, {"xld/range-vbox.log", "top.log"}};
    for (const auto& l : logs) {
        const QString to = dir.path() + u'/' + QString::fromUtf8(l[1]);
        QDir().mkpath(QFileInfo(to).path());
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_SHARED_DIR "/corpus/logs/") + QString::fromUtf8(l[0]), to));
    }
    MainWindow w;
    w.show();
    w.setStartFolder(dir.path());
    w.setMode(MainWindow::Mode::Logcheck);
    w.refillTree();
    w.explorer()->waitForScan();
    const ui::FileListModel* model = w.fileList()->listModel();
    ASSERT_EQ(model->rowCount(), 3);
    const int stateColumn = model->sectionOf(kColumnState), fileColumn = model->sectionOf(kColumnFile),
              folderColumn = model->sectionOf(kColumnFolder);
    for (int row = 0; row < 3; ++row) {
        const QString folder = model->index(row, folderColumn).data().toString();
        const QString name = model->index(row, fileColumn).data().toString();
        const QString path = dir.path() + u'/' + (folder == QStringLiteral("./") ? QString() : folder) + name;
        const SilentLogResult r = checkLogSilently(nullptr, toStdString(path));
        EXPECT_EQ(model->index(row, stateColumn).data().toString(), uiText(static_cast<unsigned>(r.verdict)))
            << path.toStdString();
        const QColor colour = model->index(row, fileColumn).data(Qt::ForegroundRole).value<QColor>();
        const QColor expected =
            r.verdict == 3063 ? QColor(192, 0, 0) : (r.verdict == 3060 ? QColor(0, 192, 0) : QColor(255, 128, 0));
        EXPECT_EQ(colour, expected) << path.toStdString();
    }
    // The first entry is selected and its report shown.
    ASSERT_TRUE(w.textPane()->textShown());
    EXPECT_TRUE(w.textPane()->edit()->toPlainText().contains(QStringLiteral("**** Velmora result ****")));
    EXPECT_EQ(w.lineCountText(), QStringLiteral("3 line(s)"));
}

TEST(LogcheckMode, CancelOnTheProgressWindowStopsTheScan) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray log = test::readAll(QStringLiteral(VELMORA_SHARED_DIR "/corpus/logs/eac/1.3-good.log"));
    ASSERT_FALSE(log.isEmpty());
    constexpr int kLogs = 1000;
    for (int i = 0; i < kLogs; ++i) {
        const QString folder = dir.path() + QStringLiteral("/artist%1/album%2").arg(i / 50).arg(i);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(test::writeAll(folder + QStringLiteral("/rip.log"), log));
    }
    MainWindow w;
    w.show();
    w.setStartFolder(dir.path());
    w.setMode(MainWindow::Mode::Logcheck);
    QSignalSpy finished(w.explorer(), &ui::ExplorerController::scanFinished);
    w.refillTree();
    ProgressWindow* progress = w.progressWindow();
    ASSERT_NE(progress, nullptr);
    auto* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    // The click lands while the scan runs: the GUI thread is free to handle it.
    QTimer::singleShot(20, cancel, [cancel] { QTest::mouseClick(cancel, Qt::LeftButton); });
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(finished[0][0].toBool());  // not completed
    EXPECT_EQ(w.progressWindow(), nullptr);
    // What is left is shown for what it is: logs not checked say so in a colour of their own,
    // none passes for an unrecognised log, and the status bar says the list is partial.
    QApplication::processEvents();
    const QAbstractItemModel* model = w.fileList()->model();
    int unchecked = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString type = model->index(row, 1).data().toString(), state = model->index(row, 2).data().toString();
        EXPECT_NE(type, QStringLiteral("Unknown")) << row;
        if (state == QStringLiteral("Not checked")) {
            ++unchecked;
            EXPECT_EQ(model->index(row, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0x80, 0x80, 0x80)) << row;
        }
    }
    EXPECT_GT(unchecked, 0);
    EXPECT_EQ(w.activityText(), QStringLiteral("Scan cancelled: logs not checked are listed as such."));
}

// A folder of the test's own, named by its bytes (std::filesystem takes them as they are).
class ByteTree {
public:
    ByteTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-names-XXXXXX").string();
        if (mkdtemp(pattern.data())) root_ = pattern + '/';
    }
    ~ByteTree() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    const std::string& root() const { return root_; }
    std::string copyLog(const std::string& relative, const char* corpusLog = "eac/1.3-good.log") const {
        const std::string to = root_ + relative;
        std::filesystem::create_directories(std::filesystem::path(to).parent_path());
        std::filesystem::copy_file(std::string(VELMORA_SHARED_DIR "/corpus/logs/") + corpusLog, to);
        return to;
    }
    std::string write(const std::string& relative, const std::string& bytes) const {
        const std::string to = root_ + relative;
        std::filesystem::create_directories(std::filesystem::path(to).parent_path());
        std::ofstream(to, std::ios::binary) << bytes;
        return to;
    }

private:
    std::string root_;
};

int rowShowing(const QAbstractItemModel* model, const QString& file) {
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data().toString() == file) return r;
    return -1;
}

// Names that are no UTF-8 ("été" in Latin-1, as an old machine wrote them) show U+FFFD in their
// place, and everything that follows still reaches the file by its bytes: its report, its
// folder's files, its check in a Logcheck scan, a folder dropped onto the window.
TEST(NamesThatAreNoUtf8, AreShownWithTheReplacementAndStillWork) {
    ByteTree t;
    ASSERT_FALSE(t.root().empty());
    const std::string ete = "\xe9t\xe9";
    const QString shownEte = QStringLiteral("\uFFFDt\uFFFD");
    t.copyLog(ete + ".log");
    t.write(ete + "/caf\xe9.txt", "plain text");
    const std::string inner = t.copyLog(ete + "/" + ete + " 2.log", "eac/bad-htoa.log");

    MainWindow w;
    w.show();
    w.setStartFolder(t.root());
    w.setMode(MainWindow::Mode::Explorer);
    w.refillTree();
    ui::FileList* list = w.fileList();
    const int log = rowShowing(list->model(), shownEte + QStringLiteral(".log"));
    ASSERT_GE(log, 0);
    list->selectRow(log);
    EXPECT_EQ(list->focusedFile().path, t.root() + ete + ".log");
    ASSERT_TRUE(w.textPane()->textShown());
    EXPECT_TRUE(w.textPane()->edit()->toPlainText().contains(QStringLiteral("**** Velmora result ****")));

    QTreeWidgetItem* root = w.folderTree()->topLevelItem(0);
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(0), shownEte);
    w.folderTree()->setCurrentItem(root->child(0));
    EXPECT_EQ(list->model()->rowCount(), 2);
    const int text = rowShowing(list->model(), QStringLiteral("caf\uFFFD.txt"));
    ASSERT_GE(text, 0);
    list->selectRow(text);
    EXPECT_EQ(w.textPane()->edit()->toPlainText(), QStringLiteral("plain text"));

    w.setMode(MainWindow::Mode::Logcheck);
    w.refillTree();
    w.explorer()->waitForScan();
    const ui::FileListModel* model = list->listModel();
    ASSERT_EQ(model->rowCount(), 2);
    const int state = model->sectionOf(kColumnState);
    for (int row = 0; row < 2; ++row) {
        const std::string path = t.root() + model->entries()[static_cast<std::size_t>(model->entryAt(row))].name;
        const SilentLogResult checked = checkLogSilently(nullptr, path);
        EXPECT_NE(checked.verdict, 3000) << row;
        EXPECT_EQ(model->index(row, state).data().toString(), uiText(static_cast<unsigned>(checked.verdict))) << row;
    }
    const int innerRow = rowShowing(list->model(), shownEte + QStringLiteral(" 2.log"));
    ASSERT_GE(innerRow, 0);
    list->selectRow(innerRow);
    EXPECT_EQ(list->focusedFile().path, inner);
    EXPECT_TRUE(w.textPane()->edit()->toPlainText().contains(QStringLiteral("**** Velmora result ****")));

    // A file manager sends such a name percent-encoded byte for byte.
    int refills = 0;
    w.setRefillTree([&] { ++refills; });
    QMimeData mime;
    mime.setUrls({QUrl::fromEncoded(QUrl::fromLocalFile(QString::fromStdString(t.root())).toEncoded() + "%E9t%E9")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &dropped);
    EXPECT_EQ(refills, 1);
    EXPECT_EQ(w.startFolder(), t.root() + ete + "/");
}

// Whatever cannot be read says so: a folder that cannot be listed and a file that cannot be opened
// in the status bar, the folders and logs a scan could not read in the activity log (each by
// name) and in the status bar. Files are taken away (or made into what cannot be read) rather
// than locked, since root reads through any permission bits.
TEST(ReadFailures, AreSaidInTheStatusBarAndTheActivityLog) {
    ByteTree t;
    ASSERT_FALSE(t.root().empty());
    std::filesystem::create_directories(t.root() + "gone");
    ASSERT_EQ(mkfifo((t.root() + "pipe.log").c_str(), 0600), 0);
    std::filesystem::create_symlink(t.root() + "nowhere.txt", t.root() + "dangling.txt");
    ActivityLog activity;
    QStringList logged;
    activity.addSink([&](std::string_view line) { logged << QString::fromUtf8(line.data(), qsizetype(line.size())); });
    MainWindow w;
    w.setActivityLog(&activity);
    w.show();
    w.setStartFolder(t.root());
    w.setMode(MainWindow::Mode::Explorer);
    w.refillTree();
    const QString root = QString::fromStdString(t.root());
    ui::FileList* list = w.fileList();
    for (const char* name : {"pipe.log", "dangling.txt"}) {
        const int row = rowShowing(list->model(), QString::fromUtf8(name));
        ASSERT_GE(row, 0) << name;
        list->selectRow(row);
        EXPECT_EQ(w.activityText(), QStringLiteral("Can't read file : ") + root + QString::fromUtf8(name));
    }
    std::filesystem::remove(t.root() + "gone");
    QTreeWidgetItem* gone = w.folderTree()->topLevelItem(0)->child(0);
    ASSERT_EQ(gone->text(0), QStringLiteral("gone"));
    w.folderTree()->setCurrentItem(gone);
    EXPECT_EQ(w.activityText(), QStringLiteral("Can't read folder : ") + root + QStringLiteral("gone/"));

    t.copyLog("A/a.log");
    t.copyLog("B/b.log");
    t.copyLog("C/c.log");
    w.setMode(MainWindow::Mode::Logcheck);
    // "B/" goes while "A/" is read, after the start folder listed it; "C/c.log" goes once the
    // checks have begun.
    w.explorer()->setScanProgress([&](int phase, std::string_view path, std::size_t, std::size_t) {
        if (phase == kPhaseReading && path == t.root() + "A/") std::filesystem::remove_all(t.root() + "B");
        if (phase == kPhaseChecking) std::filesystem::remove(t.root() + "C/c.log");
    });
    logged.clear();
    w.refillTree();
    w.explorer()->waitForScan();
    EXPECT_EQ(w.activityText(), QStringLiteral("1 folder(s) and 1 log(s) could not be read: see View log."));
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[0].endsWith(QStringLiteral(" : Error : ") + root + QStringLiteral("B/ : can't read folder!")))
        << logged[0].toStdString();
    EXPECT_TRUE(logged[1].endsWith(QStringLiteral(" : Error : ") + root + QStringLiteral("C/c.log : can't read log!")))
        << logged[1].toStdString();
    EXPECT_EQ(list->model()->rowCount(), 2);  // the unreadable log stays listed, as Unknown
}

// A log a cancelled scan never reached is checked when the user opens it, and its row then
// agrees with the report beside it.
TEST(LogcheckMode, ALogTheCancelledScanNeverReachedIsCheckedWhenOpened) {
    ByteTree t;
    ASSERT_FALSE(t.root().empty());
    t.copyLog("A/first.log");
    const std::string second = t.copyLog("B/second.log", "eac/burst.log");
    MainWindow w;
    w.show();
    w.setStartFolder(t.root());
    w.setMode(MainWindow::Mode::Logcheck);
    ui::ExplorerController* explorer = w.explorer();
    explorer->setScanProgress([explorer](int phase, std::string_view, std::size_t index, std::size_t) {
        if (phase == kPhaseChecking && index == 1) explorer->cancelScan();  // only the first is checked
    });
    w.refillTree();
    explorer->waitForScan();
    const ui::FileListModel* model = w.fileList()->listModel();
    ASSERT_EQ(model->rowCount(), 2);
    const int state = model->sectionOf(kColumnState), type = model->sectionOf(kColumnType);
    const int row = rowShowing(model, QStringLiteral("second.log"));
    ASSERT_GE(row, 0);
    ASSERT_EQ(model->index(row, state).data().toString(), QStringLiteral("Not checked"));
    w.fileList()->selectRow(row);
    ASSERT_TRUE(w.textPane()->edit()->toPlainText().contains(QStringLiteral("**** Velmora result ****")));
    // The row shows what the scan would have shown had it reached the log.
    const SilentLogResult checked = checkLogSilently(nullptr, second);
    ASSERT_EQ(checked.kind, 3);  // EAC
    EXPECT_EQ(model->index(row, state).data().toString(), uiText(static_cast<unsigned>(checked.verdict)));
    EXPECT_EQ(model->index(row, type).data().toString(),
              QStringLiteral("EAC V%1.%2").arg(checked.version / 100).arg(checked.version % 100, 2, 10, QChar(u'0')));
    EXPECT_NE(model->index(row, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0x80, 0x80, 0x80));
}

// Reading the folder tree says so in the status bar only while it reads; a folder name the
// narrow tree cuts short shows in full as a tooltip, one that fits shows none.
TEST(ExplorerMode, ReadingIsClearedAndCutNamesHaveTooltips) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString longName = QStringLiteral("A folder name much too long for a narrow folder tree to show");
    ASSERT_TRUE(QDir(dir.path()).mkpath(longName));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("B")));
    MainWindow w;
    w.resize(900, 600);
    w.show();
    QStringList activity;
    QObject::connect(w.folderTree(), &ui::FolderTree::readingFolder, [&](const QString& p) { activity << p; });
    w.setStartFolder(dir.path());
    w.setMode(MainWindow::Mode::Explorer);
    w.refillTree();
    QApplication::processEvents();
    ASSERT_FALSE(activity.isEmpty());
    EXPECT_TRUE(activity.first().startsWith(dir.path()));
    EXPECT_TRUE(w.activityText().isEmpty()) << w.activityText().toStdString();

    ui::FolderTree* tree = w.folderTree();
    tree->resize(120, 300);
    QApplication::processEvents();
    auto tooltipAt = [tree](const QString& name) -> QString {
        const QList<QTreeWidgetItem*> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        if (found.isEmpty()) return QStringLiteral("(no item)");
        const QPoint at = tree->visualItemRect(found.first()).center();
        QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tooltipAt(QStringLiteral("B")), QString());
    EXPECT_EQ(tooltipAt(longName), longName);
}

// A folder dropped onto the window opens there; a file dropped is refused.
TEST(MainWindowModes, DroppedFolderBecomesTheStartFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(test::writeAll(dir.path() + QStringLiteral("/file.txt"), "x"));
    MainWindow w;
    int refills = 0;
    w.setRefillTree([&] { ++refills; });
    w.setStartFolder(QStringLiteral("/start"));
    auto drop = [&w](const QString& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &dropped);
        return true;
    };
    EXPECT_FALSE(drop(dir.path() + QStringLiteral("/file.txt")));
    EXPECT_EQ(refills, 0);
    EXPECT_TRUE(drop(dir.path()));
    EXPECT_EQ(refills, 1);
    EXPECT_EQ(w.startFolder(), dir.path().toStdString() + '/');
}

TEST(MainWindowMenu, FontSizesCheckTheirItem) {
    MainWindow w;
    EXPECT_TRUE(w.commandAction(kCmdFontNormal)->isChecked());
    EXPECT_EQ(w.textPane()->edit()->font().pointSize(), 12);
    w.runCommand(kCmdFontSmall);
    EXPECT_TRUE(w.commandAction(kCmdFontSmall)->isChecked());
    EXPECT_FALSE(w.commandAction(kCmdFontNormal)->isChecked());
    EXPECT_EQ(w.textPane()->edit()->font().pointSize(), 9);
    w.runCommand(kCmdFontLarge);
    EXPECT_EQ(w.textPane()->edit()->font().pointSize(), 15);
}

TEST(MainWindowMenu, ShortcutsOfTheMenu) {
    MainWindow w;
    const struct {
        int id;
        QKeySequence keys;
    } rows[] = {
        {kCmdFolder, QKeySequence(Qt::CTRL | Qt::Key_F)},
        {kCmdExit, QKeySequence(Qt::CTRL | Qt::Key_X)},
        {kCmdDrivelist, QKeySequence(Qt::CTRL | Qt::Key_D)},
        {kCmdViewLog, QKeySequence(Qt::CTRL | Qt::Key_L)},
        {kCmdHelp, QKeySequence(Qt::Key_F1)},
        {kCmdUpdate, QKeySequence(Qt::CTRL | Qt::Key_U)},
    };
    for (const auto& r : rows) {
        ASSERT_NE(w.commandAction(r.id), nullptr) << r.id;
        EXPECT_EQ(w.commandAction(r.id)->shortcut(), r.keys) << r.id;
    }
    EXPECT_EQ(w.commandAction(kCmdFontSmall)->shortcut(), QKeySequence());
    // About shows "?" beside it but takes the typed character, not a key combination.
    EXPECT_EQ(w.commandAction(kCmdAbout)->shortcut(), QKeySequence());
    EXPECT_TRUE(w.commandAction(kCmdAbout)->text().endsWith(QStringLiteral("\t?")));
}

TEST(MainWindowMenu, TypedQuestionMarkOpensAbout) {
    MainWindow w;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QString seen;
    QTimer::singleShot(50, [&seen] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            seen = QString::fromLatin1(modal->metaObject()->className());
            modal->close();
        }
    });
    QTest::keyClick(&w, '?');
    QTest::qWait(100);
    EXPECT_EQ(seen, QStringLiteral("velmora::AboutDialog"));

    // Also while a pane has the focus, and only as the typed character.
    w.fileList()->setFocus();
    seen.clear();
    QTimer::singleShot(50, [&seen] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            seen = QString::fromLatin1(modal->metaObject()->className());
            modal->close();
        }
    });
    QTest::keyClick(w.fileList(), '?');
    QTest::qWait(100);
    EXPECT_EQ(seen, QStringLiteral("velmora::AboutDialog"));
    seen.clear();
    QTest::keyClick(w.fileList(), Qt::Key_Slash);  // the key "?" shares, without Shift
    QTest::qWait(100);
    EXPECT_EQ(seen, QString());
}

TEST(MainWindowMenu, APluggedInFeatureRunsItsCommand) {
    MainWindow w;
    int converted = 0;
    w.setCommandHandler(kCmdConvert, [&converted] { ++converted; });
    w.runCommand(kCmdConvert);
    EXPECT_EQ(converted, 1);
}

// The program as a user starts it, in a program folder of its own with the manual beside it,
// every feature plugged in; the system's URL opener is replaced so that no browser starts.
class RunningProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_BIN_DIR "/Velmora.html"), manual()));
        // Update asks a server that refuses at once, never the real one.
        ASSERT_TRUE(
            test::writeAll(dir.path() + QStringLiteral("/Velmora.ini"), "[update]\r\nServer=http://127.0.0.1:9/\r\n"));
        ApplicationOptions o;
        o.executablePath = toStdString(dir.path() + QStringLiteral("/Velmora"));
        o.instanceName = test::uniqueInstanceName();
        o.show = false;
        app = std::make_unique<Application>(o);
        ASSERT_EQ(app->start(), 0);
        w = app->mainWindow();
        w->setFolderPicker([](QWidget*, const QString&, const QString&) { return QString(); });
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
        // Whatever a command opens is read and closed, as a user would.
        QObject::connect(&closer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) boxes << box->text();
            if (auto* label = modal->findChild<QLabel*>(QStringLiteral("manualVersion"))) boxes << label->text();
            modal->close();
        });
        closer.start(10);
    }
    void TearDown() override {
        closer.stop();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        if (app) app->shutDown();
    }
    QString manual() const { return dir.path() + QStringLiteral("/Velmora.html"); }
    void run(int id) {
        w->runCommand(id);
        QTest::qWait(30);  // a box opened late is closed too
    }

    QTemporaryDir dir;
    UrlOpener opener;
    QTimer closer;
    QStringList boxes;
    std::unique_ptr<Application> app;
    MainWindow* w = nullptr;
};

TEST_F(RunningProgram, NoCommandSaysItIsNotAvailable) {
    std::set<int> notAvailable;
    // Every command of the menus, the toolbar and the file list, but Exit.
    for (int id : {kCmdFolder, kCmdModeLogcheck, kCmdModeExplorer, kCmdFontSmall, kCmdFontNormal, kCmdFontLarge,
                   kCmdDrivelist, kCmdViewLog, kCmdHelp, kCmdUpdate, kCmdAbout, kCmdConvert, kCmdConvertAll,
                   kCmdCalculateCrc, kCmdCheckLogCrcs, kCmdSelectLogs}) {
        boxes.clear();
        run(id);
        w->explorer()->waitForScan();
        for (const QString& text : boxes)
            if (text.contains(QStringLiteral("not available yet"))) notAvailable.insert(id);
    }
    EXPECT_EQ(notAvailable, std::set<int>{});
}

TEST_F(RunningProgram, F1AndHelpOpenTheManualAndAboutNamesItsVersion) {
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_F1);
    run(kCmdHelp);
    const QUrl want = QUrl::fromLocalFile(manual());
    EXPECT_EQ(opener.opened, (QList<QUrl>{want, want}));
    EXPECT_TRUE(boxes.isEmpty());

    run(kCmdAbout);
    EXPECT_EQ(boxes, QStringList{"Help manual: " + AboutDialog::programVersion()});
    // The manual the build puts beside the program is of this version.
    EXPECT_EQ(AboutDialog::manualVersion(QStringLiteral(VELMORA_BIN_DIR "/Velmora.html")),
              AboutDialog::programVersion());

    // Without the manual, Help says so and opens nothing.
    boxes.clear();
    ASSERT_TRUE(QFile::remove(manual()));
    run(kCmdHelp);
    EXPECT_EQ(opener.opened.size(), 2);
    EXPECT_EQ(boxes, QStringList{"The help manual cannot be opened: " + manual()});
    boxes.clear();
    run(kCmdAbout);
    EXPECT_EQ(boxes, QStringList{"Help manual: not found"});
}

// Sends a left-button drag from `from` to `to` inside the pane area.
void drag(QWidget* area, QPoint from, QPoint to) {
    QMouseEvent press(QEvent::MouseButtonPress, from, area->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(area, &press);
    QMouseEvent move(QEvent::MouseMove, to, area->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(area, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, area->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(area, &release);
}

TEST(Splitters, DraggingStopsAtTheLimitsAndResizeKeepsShares) {
    PaneArea area;
    auto* tree = new QWidget;
    auto* list = new QWidget;
    auto* content = new QWidget;
    area.setPanes(tree, list, content);
    area.resize(800, 600);
    area.show();
    QApplication::processEvents();
    EXPECT_EQ(area.layoutState().treeWidth, 200);
    EXPECT_EQ(area.layoutState().listHeight, 300);
    EXPECT_EQ(tree->geometry(), QRect(0, 0, 200, 600));
    EXPECT_EQ(list->geometry(), QRect(203, 0, 597, 300));
    EXPECT_EQ(content->geometry(), QRect(203, 303, 597, 297));

    EXPECT_EQ(area.bandAt(QPoint(201, 500)), PaneArea::Band::Vertical);
    EXPECT_EQ(area.bandAt(QPoint(500, 301)), PaneArea::Band::Horizontal);
    EXPECT_EQ(area.bandAt(QPoint(100, 301)), PaneArea::Band::None);  // the horizontal band starts right of the tree

    drag(&area, QPoint(201, 50), QPoint(-300, 50));
    EXPECT_EQ(area.layoutState().treeWidth, 100);  // W/8
    drag(&area, QPoint(101, 50), QPoint(790, 50));
    EXPECT_EQ(area.layoutState().treeWidth, 600);  // 3W/4
    drag(&area, QPoint(700, 302), QPoint(700, 5000));
    EXPECT_EQ(area.layoutState().listHeight, 525);  // 7H/8
    drag(&area, QPoint(700, 526), QPoint(700, 0));
    EXPECT_EQ(area.layoutState().listHeight, 75);  // H/8
    EXPECT_EQ(list->geometry(), QRect(603, 0, 197, 75));

    area.setSplitters(200, 300);
    area.resize(1000, 600);
    QApplication::processEvents();
    EXPECT_EQ(area.layoutState().treeWidth, 250);
    EXPECT_EQ(tree->width(), 250);
    area.resize(100, 600);
    QApplication::processEvents();
    EXPECT_EQ(area.layoutState().treeWidth, 25);
}

TEST(ActivityLogWindow, ClearHideAndCloseBox) {
    ActivityLogWindow log;
    log.appendLine(QStringLiteral("one"));
    log.appendLine(QStringLiteral("two"));
    EXPECT_EQ(log.edit()->toPlainText(), QStringLiteral("one\ntwo"));
    log.clearLog();
    log.appendLine(QStringLiteral("three"));
    EXPECT_EQ(log.edit()->toPlainText(), QStringLiteral("three"));

    log.showLog();
    EXPECT_TRUE(log.isVisible());
    log.close();  // the close box only hides it
    EXPECT_FALSE(log.isVisible());
    log.showLog();
    EXPECT_TRUE(log.isVisible());
    EXPECT_EQ(log.edit()->toPlainText(), QStringLiteral("three"));

    log.setFontSize(0);
    EXPECT_EQ(log.edit()->font().pointSize(), 9);
    log.setFontSize(2);
    EXPECT_EQ(log.edit()->font().pointSize(), 15);

    std::thread other([&log] { log.postLine(QStringLiteral("from a worker")); });
    other.join();
    QApplication::processEvents();
    EXPECT_EQ(log.edit()->toPlainText(), QStringLiteral("three\nfrom a worker"));
    log.appendLine(QStringLiteral("/in/a.wav\r\n       --> /in/a.flac"));
    EXPECT_EQ(log.edit()->document()->lastBlock().text(), QStringLiteral("       --> /in/a.flac"));
    EXPECT_EQ(log.edit()->horizontalScrollBar()->value(), 0);
}

TEST(ActivityLogWindow, FollowsTheMainWindowsMinimiseUnlessHidden) {
    MainWindow w;
    auto* log = new ActivityLogWindow(&w);
    w.setLogWindow(log);
    w.show();
    w.runCommand(kCmdViewLog);
    ASSERT_TRUE(log->isVisible());
    w.showMinimized();
    QApplication::processEvents();
    EXPECT_FALSE(log->isVisible());
    EXPECT_TRUE(log->hiddenByMinimise());
    w.showNormal();
    QApplication::processEvents();
    EXPECT_TRUE(log->isVisible());

    log->hideLog();
    w.showMinimized();
    QApplication::processEvents();
    w.showNormal();
    QApplication::processEvents();
    EXPECT_FALSE(log->isVisible());
}

TEST(ProgressWindow, WidthRepaintRulesAndCancel) {
    QWidget owner;
    owner.resize(1000, 400);
    std::atomic<int> cancel{7};
    ProgressWindow p(&owner, 10, QStringLiteral("Tahoma"), QStringLiteral("Working"), QStringLiteral("Cancel"), &cancel,
                     ProgressWindow::kShowPercent | ProgressWindow::kShowLine3, 1000, 0);
    EXPECT_EQ(cancel.load(), 0);
    EXPECT_EQ(p.clientWidth(), 500);
    EXPECT_EQ(p.width(), 500);
    EXPECT_TRUE(p.setProgress(0, 0.5));
    EXPECT_FALSE(p.setProgress(0, 0.5));  // same position: no repaint
    EXPECT_EQ(p.position(0), 500);
    EXPECT_TRUE(p.setText(0, ProgressWindow::kShortenPath, QStringLiteral("/a/b")));
    EXPECT_FALSE(p.setText(0, ProgressWindow::kShortenPath, QStringLiteral("/a/b")));
    EXPECT_TRUE(p.setText(0, 0, QStringLiteral("/a/b")));       // style changed
    EXPECT_FALSE(p.setText(1, 0, QStringLiteral("line two")));  // line 2 not shown
    EXPECT_EQ(p.leftText(1), QStringLiteral("line two"));
    EXPECT_TRUE(p.setText(2, ProgressWindow::kRightText, QStringLiteral("right")));
    EXPECT_EQ(p.rightText(2), QStringLiteral("right"));

    // Unknown amount: the block moves at most one step per 10 ms.
    QTest::qWait(20);
    EXPECT_TRUE(p.setProgress(0, -1.0));
    EXPECT_EQ(p.position(0), 501);
    QTest::qWait(20);
    EXPECT_TRUE(p.setProgress(0, -1.0));
    EXPECT_EQ(p.position(0), 502);

    p.show();
    auto* button = p.findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(cancel.load(), 1);
    cancel = 0;
    p.close();  // the close box asks to cancel; the window stays for its caller
    EXPECT_EQ(cancel.load(), 1);
    EXPECT_TRUE(p.isVisible());
}

TEST(ProgressWindow, MinimisingItMinimisesTheMainWindowAndRestoringBringsItBack) {
    MainWindow w;
    w.show();
    ProgressWindow p(&w, 0, {}, QStringLiteral("Converting"), QStringLiteral("Cancel"), nullptr,
                     ProgressWindow::kMinimiseBox, 1000, 0);
    w.setProgressWindow(&p);
    p.show();
    p.showMinimized();
    QApplication::processEvents();
    EXPECT_TRUE(p.options() & ProgressWindow::kMinimised);
    EXPECT_FALSE(p.isVisible());
    EXPECT_TRUE(w.isMinimized());
    w.showNormal();
    QApplication::processEvents();
    EXPECT_FALSE(p.options() & ProgressWindow::kMinimised);
    EXPECT_TRUE(p.isVisible());
}

TEST(StatusBar, ClockAndLineCount) {
    MainWindow w;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2} \\d{2}:\\d{2}:\\d{2}$"))
                    .match(w.clockText())
                    .hasMatch())
        << w.clockText().toStdString();
    w.setLineCount(12);
    EXPECT_EQ(w.lineCountText(), QStringLiteral("12 line(s)"));
    w.setLineCount(0);
    EXPECT_EQ(w.lineCountText(), QString());
}

TEST(ProgressWindow, HiddenLineOneRemovesLineTwo) {
    ProgressWindow p(nullptr, 0, {}, QStringLiteral("x"), {}, nullptr,
                     ProgressWindow::kHideLine1 | ProgressWindow::kShowLine2, 1000, 300);
    EXPECT_FALSE(p.lineVisible(0));
    EXPECT_FALSE(p.lineVisible(1));
    EXPECT_FALSE(p.setText(1, 0, QStringLiteral("no")));
    EXPECT_EQ(p.findChild<QPushButton*>(), nullptr);
}

TEST(Worker, ProgressRepaintsAndCancelWorkWhileTheWorkRuns) {
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    std::atomic<int> cancel{0};
    ProgressWindow p(&owner, 0, {}, QStringLiteral("Checking logfiles..."), QStringLiteral("Cancel"), &cancel,
                     ProgressWindow::kShowPercent | ProgressWindow::kShowLine3, 1000, 0);
    p.show();
    p.startTimeLine(1000000);
    // The click can only land while the GUI thread keeps handling events during the work.
    QTimer::singleShot(100, &p, [&p] { QTest::mouseClick(p.findChild<QPushButton*>(), Qt::LeftButton); });
    long steps = 0;
    runOnWorker([&] {
        while (cancel.load() == 0) {
            ++steps;
            p.setProgress(0, static_cast<double>(steps % 1000) / 1000.0);
            p.setText(0, ProgressWindow::kShortenPath, QStringLiteral("/music/%1.log").arg(steps));
            p.updateTimeLine(steps);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(cancel.load(), 1);
    EXPECT_GT(steps, 0);
    EXPECT_TRUE(p.leftText(2).startsWith(QStringLiteral("Elapsed time: ")));
}

// A job runs on a runtime thread of its own (with its thread context), one at a time, and its
// end reaches the GUI thread once, after the job's last effect.
TEST(Worker, RunsOneJobAtATimeOnARuntimeThreadAndSaysSoOnce) {
    Worker worker;
    QSignalSpy finished(&worker, &Worker::finished);
    std::atomic<bool> release{false};
    int number = 0;
    bool sawContext = false;
    std::thread::id jobThread;
    ASSERT_TRUE(worker.start([&] {
        sawContext = hasThreadContext();
        number = threadContext().number;
        jobThread = std::this_thread::get_id();
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    EXPECT_TRUE(worker.running());
    EXPECT_FALSE(worker.start([] {}));  // the first job still runs
    release.store(true);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(worker.running());
    EXPECT_TRUE(sawContext);
    EXPECT_GT(number, 0);  // not the main thread's context
    EXPECT_NE(jobThread, std::this_thread::get_id());
    // wait() returns once the job is done; finished() still comes through the event loop.
    int runs = 0;
    ASSERT_TRUE(worker.start([&] { ++runs; }));
    worker.wait();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(worker.running());
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(finished.count(), 2);
    EXPECT_FALSE(worker.running());
}

}  // namespace
}  // namespace velmora

#include "windows_test.moc"

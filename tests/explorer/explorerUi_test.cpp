// The explorer's widgets on the offscreen platform: the real tree, list and preview, driven the
// way the main window drives them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QHeaderView>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <string>

#include "explorer/fileClass.h"
#include "explorer/ui/explorerController.h"
#include "explorer/ui/fileListView.h"
#include "explorer/ui/folderTree.h"
#include "explorer/ui/imagePreview.h"
#include "treeFixture.h"

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(", ").toStdString() << ']'; }

namespace velmora::ui {
namespace {

using test::TempTree;

constexpr int kEac = 3, kXld = 4;

struct Panes {
    FolderTree tree;
    FileList list;
    ExplorerController controller{&tree, &list};

    explicit Panes(ExplorerMode mode, const std::string& start) {
        controller.setLogChecker(test::kFakeChecker);
        controller.setMode(mode);
        controller.setStartFolder(start);
        tree.resize(300, 400);
        list.resize(800, 400);
        list.show();
        tree.show();
    }
    void refill() {
        controller.refillTree();
        controller.waitForScan();
    }
    FileListModel& model() { return *list.listModel(); }
    QString cell(int row, ListColumn kind) {
        return model().data(model().index(row, model().sectionOf(kind))).toString();
    }
    QColor colour(int row) { return model().data(model().index(row, 0), Qt::ForegroundRole).value<QColor>(); }
    int rowNamed(const QString& file, const QString& folder) {
        for (int r = 0; r < model().rowCount(); ++r)
            if (cell(r, kColumnFile) == file && cell(r, kColumnFolder) == folder) return r;
        return -1;
    }
    void clickHeader(ListColumn kind) {
        QHeaderView* h = list.horizontalHeader();
        const int section = model().sectionOf(kind);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2));
    }
};

// A tree with every kind of row: perfect and faulty logs, a log above its Flacs folder, a rip
// folder without a log, a log in the start folder and a folder that is a rip by itself.
void makeMixedTree(TempTree& t) {
    t.fakeLog("top.log", kEac, 0, 3060, 100);
    t.tracks("", 2);
    t.tracks("Alpha", 3);
    t.fakeLog("Alpha/alpha.log", kEac, 3, 3060, 99);
    t.fakeLog("Beta/beta.log", kXld, 2, 3062, 14230);
    t.tracks("Beta/Flacs", 2);
    t.tracks("Gamma/CD1", 4);
    t.fakeLog("Delta/bad.log", kEac, 0, 3063, 100);
    t.fakeLog("Delta/dup.log", kEac, 0, 3061, 100);
    t.fakeLog("Delta/combined.log", 2, 0, 3060, 0);
    t.file("Delta/garbage.log", "not a log");
    t.file("Delta/notes.txt", "n");
}

TEST(LogcheckList, ShowsKindsVerdictsColoursAndFoldersOfTheScannedTree) {
    TempTree t;
    makeMixedTree(t);
    Panes p(ExplorerMode::Logcheck, t.root());
    QSignalSpy finished(&p.controller, &ExplorerController::scanFinished);
    p.refill();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.at(0).at(0).toBool());

    struct Row {
        const char *file, *folder, *type, *state;
        QRgb colour;
    } rows[] = {
        {"", "./", "Missing", "", 0xC00000},
        {"top.log", "./", "EAC V1.00", "Perfect", 0x00C000},
        {"alpha.log", "Alpha/", "EAC V0.99", "Perfect", 0x00C000},
        {"beta.log", "Beta/", "XLD V142.30", "Warnings", 0xFF8000},
        {"bad.log", "Delta/", "EAC V1.00", "Errors", 0xC00000},
        {"combined.log", "Delta/", "Combined", "Perfect", 0xFF8000},
        {"dup.log", "Delta/", "EAC V1.00", "Duplicated", 0xFF8000},
        {"garbage.log", "Delta/", "Unknown", "", 0x000000},
        {"", "Gamma/CD1/", "Missing", "", 0xC00000},
    };
    ASSERT_EQ(p.model().rowCount(), static_cast<int>(std::size(rows)));
    for (int r = 0; r < p.model().rowCount(); ++r) {
        const Row& want = rows[r];
        EXPECT_EQ(p.cell(r, kColumnFile), want.file) << r;
        EXPECT_EQ(p.cell(r, kColumnFolder), want.folder) << r;
        EXPECT_EQ(p.cell(r, kColumnType), want.type) << r;
        EXPECT_EQ(p.cell(r, kColumnState), want.state) << r;
        EXPECT_EQ(p.colour(r).rgb() & 0xFFFFFF, want.colour) << r;
    }
    // "Alpha/" is represented by its log and gone; "Beta/Flacs/" is hidden but still an entry.
    EXPECT_EQ(p.model().entries().size(), std::size(rows) + 1);
    EXPECT_EQ(p.model().columnCount(), 4);
    EXPECT_EQ(p.model().headerData(1, Qt::Horizontal).toString(), "Type");
    EXPECT_EQ(p.list.lineCountText(), "\t10 line(s)");
    // Only Alpha (3 tracks, Perfect) and Beta (2 tracks, Warnings) can have their CRCs checked.
    EXPECT_EQ(p.model().checkableLogCount(), 2);

    // The tree holds only folders with entries, each item pointing at the first entry below it.
    ASSERT_EQ(p.tree.topLevelItemCount(), 1);
    QTreeWidgetItem* root = p.tree.topLevelItem(0);
    QStringList children;
    for (int i = 0; i < root->childCount(); ++i) children << root->child(i)->text(0);
    EXPECT_EQ(children, (QStringList{"Alpha", "Beta", "Delta", "Gamma"}));
    QTreeWidgetItem* beta = root->child(1);
    ASSERT_EQ(beta->childCount(), 1);
    EXPECT_EQ(beta->child(0)->text(0), "Flacs");
    EXPECT_EQ(p.tree.pathOf(beta->child(0)), t.root() + "Beta/Flacs/");
    EXPECT_EQ(root->child(3)->childCount(), 1);

    // The first row is selected after the refill; choosing the hidden Flacs folder in the tree
    // selects the log it is linked to.
    EXPECT_EQ(p.list.currentIndex().row(), 0);
    QSignalSpy opened(&p.list, &FileList::fileOpened);
    p.tree.setCurrentItem(beta->child(0));
    EXPECT_EQ(p.list.currentIndex().row(), p.rowNamed("beta.log", "Beta/"));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).value<std::string>(), t.root() + "Beta/beta.log");
    EXPECT_EQ(opened.at(0).at(1).toInt(), kClassLog);
    const FileList::FocusedFile focused = p.list.focusedFile();
    EXPECT_EQ(focused.fileClass, kClassLog);
    EXPECT_EQ(p.list.contextCommands(focused.entry), (QList<int>{606, 607}));
    p.tree.setCurrentItem(root->child(2));  // Delta: its first entry is bad.log, an Errors log
    EXPECT_EQ(p.list.currentIndex().row(), p.rowNamed("bad.log", "Delta/"));
    EXPECT_EQ(p.list.contextCommands(p.list.currentIndex().row()), (QList<int>{607}));
    ASSERT_TRUE(p.list.contextMenu(-1));
    EXPECT_EQ(p.list.contextMenu(-1)->actions().at(0)->text(), "Select logs for check");
}

TEST(LogcheckList, CancellingStopsTheScanAndKeepsTheWindowUsable) {
    TempTree t;
    for (int i = 0; i < 50; ++i) t.fakeLog("d" + std::to_string(i) + "/x.log", kEac, 0);
    Panes p(ExplorerMode::Logcheck, t.root());
    std::atomic<int> steps{0};
    p.controller.setScanProgress([&](int, std::string_view, std::size_t, std::size_t) {
        if (++steps == 3) p.controller.cancelScan();
    });
    QSignalSpy finished(&p.controller, &ExplorerController::scanFinished);
    p.refill();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_LT(p.model().rowCount(), 50);
    EXPECT_FALSE(p.controller.scanning());
}

TEST(FileListSorting, FirstClickOnTheMarkedColumnSortsDescendingOthersAscending) {
    TempTree t;
    t.fakeLog("b/zz.log", kEac, 0);
    t.fakeLog("a/Mm.log", kEac, 0);
    t.fakeLog("c/aa.log", kEac, 0, 3063);
    Panes p(ExplorerMode::Logcheck, t.root());
    p.refill();
    auto files = [&] {
        QStringList out;
        for (int r = 0; r < p.model().rowCount(); ++r) out << p.cell(r, kColumnFile);
        return out;
    };
    EXPECT_EQ(files(), (QStringList{"Mm.log", "zz.log", "aa.log"}));  // entry-list order
    QHeaderView* h = p.list.horizontalHeader();
    EXPECT_EQ(h->sortIndicatorSection(), p.model().sectionOf(kColumnFolder));
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::AscendingOrder);

    p.list.selectEntry(p.model().entryAt(1));  // zz.log stays focused through every sort
    p.clickHeader(kColumnFolder);
    EXPECT_EQ(files(), (QStringList{"aa.log", "zz.log", "Mm.log"}));
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::DescendingOrder);
    p.clickHeader(kColumnFile);
    EXPECT_EQ(files(), (QStringList{"aa.log", "Mm.log", "zz.log"}));
    EXPECT_EQ(h->sortIndicatorSection(), p.model().sectionOf(kColumnFile));
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::AscendingOrder);
    p.clickHeader(kColumnFile);
    EXPECT_EQ(files(), (QStringList{"zz.log", "Mm.log", "aa.log"}));
    p.clickHeader(kColumnState);  // "Errors" < "Perfect"; the two Perfect rows keep their order
    EXPECT_EQ(files(), (QStringList{"aa.log", "zz.log", "Mm.log"}));
    EXPECT_EQ(p.cell(p.list.currentIndex().row(), kColumnFile), "zz.log");

    p.refill();  // a refill forgets the directions: the marked column counts as ascending again
    p.clickHeader(kColumnFolder);
    EXPECT_EQ(files(), (QStringList{"aa.log", "zz.log", "Mm.log"}));
}

// Taking the focus opens nothing (at start-up the pane stays empty until a file is chosen);
// Home and End go to the first and the last file, each opened as it is selected.
TEST(ExplorerList, FocusOpensNothingAndHomeEndReachTheEnds) {
    TempTree t;
    for (const char* name : {"c.txt", "a.txt", "b.txt"}) t.file(name, "x");
    Panes p(ExplorerMode::Explorer, t.root());
    p.refill();
    ASSERT_EQ(p.model().rowCount(), 3);
    QSignalSpy opened(&p.list, &FileList::fileOpened);
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&p.list, &focus);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_FALSE(p.list.currentIndex().isValid());
    QTest::keyClick(&p.list, Qt::Key_End);
    EXPECT_EQ(p.list.currentIndex().row(), 2);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.last()[0].value<std::string>(), t.root() + "c.txt");
    QTest::keyClick(&p.list, Qt::Key_Home);
    EXPECT_EQ(p.list.currentIndex().row(), 0);
    EXPECT_EQ(opened.last()[0].value<std::string>(), t.root() + "a.txt");
    EXPECT_TRUE(p.list.selectionModel()->isRowSelected(0, {}));
}

TEST(ExplorerList, SizesDatesAndTheContextMenuConditions) {
    TempTree t;
    t.file("big.wav", std::string(1234567, '\0'));
    t.file("a.txt", "12345");
    t.folder("sub");
    Panes p(ExplorerMode::Explorer, t.root());
    p.refill();
    ASSERT_EQ(p.model().rowCount(), 2);
    EXPECT_EQ(p.model().columnCount(), 3);
    p.clickHeader(kColumnFile);  // File counts as sorted ascending: this sorts it descending
    const int wav = 0;
    ASSERT_EQ(p.cell(wav, kColumnFile), "big.wav");
    EXPECT_EQ(p.cell(wav, kColumnSize), "1 234 567");
    EXPECT_TRUE(QRegularExpression("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(p.cell(wav, kColumnDate))
                    .hasMatch());
    const QVariant align =
        p.model().data(p.model().index(wav, p.model().sectionOf(kColumnSize)), Qt::TextAlignmentRole);
    EXPECT_TRUE(align.value<Qt::Alignment>() & Qt::AlignRight);
    EXPECT_FALSE(p.model().data(p.model().index(wav, 0), Qt::ForegroundRole).isValid());
    p.clickHeader(kColumnSize);  // never sorted: ascending
    EXPECT_EQ(p.cell(0, kColumnFile), "a.txt");

    const int txt = 0, audio = 1;
    p.list.setCurrentIndex(p.model().index(txt, 0));
    // Right-clicking the audio file that is not the focused row offers no "Convert".
    EXPECT_EQ(p.list.contextCommands(audio), (QList<int>{601, 605}));
    p.list.setCurrentIndex(p.model().index(audio, 0));
    EXPECT_EQ(p.list.contextCommands(audio), (QList<int>{600, 601, 605}));
    const std::unique_ptr<QMenu> menu = p.list.contextMenu(audio);
    ASSERT_TRUE(menu);
    QStringList texts;
    for (const QAction* a : menu->actions()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Convert", "Convert all", "Calculate CRC"}));
    const FileList::FocusedFile f = p.list.focusedFile();
    EXPECT_EQ(f.path, t.root() + "big.wav");
    EXPECT_EQ(f.fileClass, kClassWav);
    EXPECT_EQ(p.list.lineCountText(), "\t2 line(s)");

    // Widths the user gave the columns survive a refill of the list.
    p.list.setColumnWidth(p.model().sectionOf(kColumnSize), 177);
    p.list.showFolder(t.root());
    EXPECT_EQ(p.list.columnWidth(p.model().sectionOf(kColumnSize)), 177);
    EXPECT_GT(p.list.columnWidth(0), 200);  // File starts wide enough for a name
}

TEST(FolderTreeExplorer, ReadsTwoLevelsLazilyAndDropsDeletedFolders) {
    TempTree t;
    t.folder("A/A1/A11");
    t.folder("b");
    t.file("A/file.txt", "x");
    Panes p(ExplorerMode::Explorer, t.root());
    p.refill();
    QTreeWidgetItem* root = p.tree.topLevelItem(0);
    ASSERT_EQ(root->childCount(), 2);
    QTreeWidgetItem* a = root->child(0);
    EXPECT_EQ(a->text(0), "A");
    ASSERT_EQ(a->childCount(), 1);            // read one level deeper than shown
    EXPECT_EQ(a->child(0)->childCount(), 0);  // but not two
    a->setExpanded(true);
    EXPECT_EQ(a->child(0)->childCount(), 1);

    QSignalSpy cleared(&p.controller, &ExplorerController::viewsCleared);
    p.tree.setCurrentItem(a);
    EXPECT_EQ(p.controller.currentFolder(), t.root() + "A/");
    EXPECT_EQ(p.model().rowCount(), 1);
    EXPECT_EQ(cleared.count(), 1);

    std::filesystem::remove_all(t.root() + "A/A1");
    t.folder("A/A0");
    a->setExpanded(false);
    a->setExpanded(true);
    ASSERT_EQ(a->childCount(), 1);
    EXPECT_EQ(a->child(0)->text(0), "A0");
}

TEST(ImagePreviewFit, PicturesFillTheWidthOrTheHeightFromTheTopLeft) {
    TempTree t;
    QImage wide(100, 50, QImage::Format_RGB32);
    wide.fill(Qt::red);
    ASSERT_TRUE(wide.save(QString::fromStdString(t.root() + "wide.png")));
    QImage tall(50, 100, QImage::Format_RGB32);
    tall.fill(Qt::blue);
    ASSERT_TRUE(tall.save(QString::fromStdString(t.root() + "tall.BMP"), "BMP"));
    ASSERT_TRUE(tall.save(QString::fromStdString(t.root() + "icon.ico"), "ICO"));
    t.file("broken.jpg", "not a picture");
    t.file("drawing.wmf", "\xD7\xCD\xC6\x9A");

    ImagePreview preview;
    preview.resize(400 + 2 * preview.frameWidth(), 400 + 2 * preview.frameWidth());
    preview.show();
    const int edge = preview.frameWidth();
    ASSERT_TRUE(preview.showImage(t.root() + "wide.png", kClassPng));
    EXPECT_EQ(preview.drawnRect(), QRect(edge, edge, 400, 200));
    ASSERT_TRUE(preview.showImage(t.root() + "tall.BMP", kClassBmp));
    EXPECT_EQ(preview.drawnRect(), QRect(edge, edge, 200, 400));
    QImage shot = preview.grab().toImage();
    EXPECT_EQ(shot.pixelColor(edge + 100, edge + 200), QColor(Qt::blue));
    EXPECT_NE(shot.pixelColor(edge + 300, edge + 200), QColor(Qt::blue));

    ASSERT_TRUE(preview.showImage(t.root() + "icon.ico", kClassIco));
    EXPECT_EQ(preview.pictureSize(), QSize(64, 64));
    EXPECT_FALSE(preview.showImage(t.root() + "broken.jpg", kClassJpg));
    EXPECT_FALSE(preview.showImage(t.root() + "drawing.wmf", kClassWmf));
    EXPECT_TRUE(preview.drawnRect().isEmpty());
    preview.showImage(t.root() + "wide.png", kClassPng);
    preview.releaseImage();
    EXPECT_FALSE(preview.hasPicture());
}

}  // namespace
}  // namespace velmora::ui

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

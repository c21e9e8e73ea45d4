// The Drivelist dialog on the offscreen platform, driven as a user would: typing, clicking the
// buttons and the column headers, the context-menu commands, leaving with OK or Cancel. Every
// edit ends in the list file read back from disk.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <fstream>
#include <sstream>

#include "drives/driveFile.h"
#include "drives/ui/drivelistDialog.h"
#include "shell/commands.h"
#include "shell/ui/application.h"
#include "shell/ui/mainWindow.h"
#include "shell/ui/uiText.h"
#include "tests/drives/driveRecord.h"
#include "tests/shell/guiTestUtil.h"
#include "tests/support/scratchDir.h"

namespace velmora::ui {
namespace {

using velmora::testing::record;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DrivelistDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        DriveList seed;
        addDrive(seed, record("PLEXTOR DVDR PX-716A", 30, DriveType::Ardb, 120, 95), DriveMergeMode::Load);
        addDrive(seed, record("HL-DT-ST DVDRAM GH22NS50", 667, DriveType::Ardb, 40, 100), DriveMergeMode::Load);
        addDrive(seed, record("TSSTcorp CDDVDW SH-S203B", 6, DriveType::Purged), DriveMergeMode::Load);
        addDrive(seed, record("My Own Drive", -12, DriveType::User), DriveMergeMode::Load);
        recountDrives(seed);
        ASSERT_TRUE(writeDriveList(seed, path_));
        ASSERT_EQ(loadDriveList(program_, path_), 0);
        before_ = slurp(path_);
    }

    // Reads the saved file as the next start would.
    DriveList readBack() const {
        DriveList list;
        EXPECT_EQ(loadDriveList(list, path_), 0);
        return list;
    }
    static const DriveEntry* find(const DriveList& list, const char* name, int offset) {
        const DriveRun run = findDriveRun(list, name);
        for (int i = run.first; run.found() && i <= run.last; ++i)
            if (list[static_cast<std::size_t>(i)].offset == offset) return &list[static_cast<std::size_t>(i)];
        return nullptr;
    }

    void open() {
        dialog_ = std::make_unique<DrivelistDialog>(nullptr, program_, path_);
        dialog_->setAsker([this](unsigned title, const QString& text, QMessageBox::StandardButtons) {
            asked_ << uiText(title) + u'|' + text;
            return answer_;
        });
        dialog_->show();
    }
    void type(const QString& name, const QString& offset) {
        dialog_->nameEdit()->clear();
        QTest::keyClicks(dialog_->nameEdit(), name);
        dialog_->offsetEdit()->clear();
        QTest::keyClicks(dialog_->offsetEdit(), offset);
    }
    void selectRecord(const char* name, int offset) {
        const DriveList& copy = dialog_->workingCopy();
        const DriveEntry* e = find(copy, name, offset);
        ASSERT_NE(e, nullptr);
        const int record = static_cast<int>(e - &copy[0]);
        const int row = dialog_->rowOfRecord(record);
        ASSERT_GE(row, 0);
        QTreeWidget* t = dialog_->table();
        const QRect r = t->visualItemRect(t->topLevelItem(row));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, r.center());
        ASSERT_EQ(dialog_->recordOfRow(t->indexOfTopLevelItem(t->currentItem())), record);
    }
    QStringList column(int c) const {
        QStringList out;
        for (int r = 0; r < dialog_->table()->topLevelItemCount(); ++r)
            out << dialog_->table()->topLevelItem(r)->text(c);
        return out;
    }
    void clickHeader(int c) {
        QHeaderView* h = dialog_->table()->header();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2));
    }

    testing::ScratchDir dir_{"velmora-drivelist"};
    std::string path_ = dir_ / "Velmora.dpl";
    DriveList program_;
    std::string before_;
    std::unique_ptr<DrivelistDialog> dialog_;
    QStringList asked_;
    QMessageBox::StandardButton answer_ = QMessageBox::Yes;
};

TEST_F(DrivelistDialogTest, OpensWithEveryRecordSortedBySearchNameAndTheCounters) {
    open();
    ASSERT_EQ(dialog_->table()->topLevelItemCount(), 4);
    EXPECT_EQ(dialog_->table()->headerItem()->text(6), "Search name");
    QStringList names = column(6);
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(names, sorted);
    const int plextor = column(0).indexOf("PLEXTOR DVDR PX-716A");
    ASSERT_GE(plextor, 0);
    EXPECT_EQ(dialog_->table()->topLevelItem(plextor)->text(1), "+30");
    EXPECT_EQ(dialog_->table()->topLevelItem(plextor)->text(3), "95 %");
    EXPECT_EQ(dialog_->table()->topLevelItem(plextor)->text(4), "ARDB");
    EXPECT_EQ(column(1)[column(0).indexOf("My Own Drive")], "-12");
    EXPECT_EQ(dialog_->statusText(), "Total: 4, Double: 0, Purged: 1, User: 1, Disabled: 0, New: 0");
    EXPECT_EQ(dialog_->table()->header()->sortIndicatorSection(), 6);
    EXPECT_FALSE(dialog_->addButton()->isEnabled());
}

TEST_F(DrivelistDialogTest, AddFindsTheDriveWhateverItsSpellingMarksDoubleInOrangeAndOkSaves) {
    open();
    type("plextor dvdr-px716a", "+30");  // the same drive and offset: nothing to add
    EXPECT_FALSE(dialog_->addButton()->isEnabled());
    type("plextor dvdr-px716a", "48x");
    EXPECT_FALSE(dialog_->addButton()->isEnabled());
    type("plextor  DVDR px-716a", "48");
    ASSERT_TRUE(dialog_->addButton()->isEnabled());
    EXPECT_FALSE(dialog_->modifyButton()->isEnabled());
    QTest::mouseClick(dialog_->addButton(), Qt::LeftButton);
    ASSERT_EQ(dialog_->table()->topLevelItemCount(), 5);
    EXPECT_EQ(dialog_->statusText(), "Total: 5, Double: 2, Purged: 1, User: 2, Disabled: 0, New: 0");
    int doubles = 0;
    for (int r = 0; r < 5; ++r) {
        QTreeWidgetItem* item = dialog_->table()->topLevelItem(r);
        if (item->text(5) != "Double") continue;
        ++doubles;
        EXPECT_EQ(item->foreground(0).color(), QColor(255, 128, 0));
    }
    EXPECT_EQ(doubles, 2);
    // The new row is selected and its offset is no longer new.
    EXPECT_EQ(dialog_->nameEdit()->text(), "plextor  DVDR px-716a");
    EXPECT_FALSE(dialog_->addButton()->isEnabled());
    EXPECT_EQ(slurp(path_), before_);  // nothing written before leaving
    QTest::mouseClick(dialog_->okButton(), Qt::LeftButton);
    EXPECT_TRUE(asked_.isEmpty());
    EXPECT_FALSE(dialog_->isVisible());
    const DriveList saved = readBack();
    ASSERT_EQ(saved.size(), 5u);
    const DriveEntry* added = find(saved, "PLEXTOR DVDR PX-716A", 48);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->type, DriveType::User);
    EXPECT_EQ(program_.size(), 5u);
}

TEST_F(DrivelistDialogTest, ModifyReplacesOnlyUserRecords) {
    open();
    selectRecord("PLEXTOR DVDR PX-716A", 30);
    type("PLEXTOR DVDR PX-716A", "31");
    EXPECT_TRUE(dialog_->addButton()->isEnabled());
    EXPECT_FALSE(dialog_->modifyButton()->isEnabled());  // ARDB
    selectRecord("TSSTcorp CDDVDW SH-S203B", 6);
    type("TSSTcorp CDDVDW SH-S203B", "7");
    EXPECT_FALSE(dialog_->modifyButton()->isEnabled());  // Purged
    selectRecord("My Own Drive", -12);
    EXPECT_EQ(dialog_->offsetEdit()->text(), "-12");
    type("My Own Drive", "+24");
    ASSERT_TRUE(dialog_->modifyButton()->isEnabled());
    QTest::mouseClick(dialog_->modifyButton(), Qt::LeftButton);
    EXPECT_EQ(dialog_->table()->topLevelItemCount(), 4);
    QTest::mouseClick(dialog_->okButton(), Qt::LeftButton);
    const DriveList saved = readBack();
    EXPECT_EQ(saved.size(), 4u);
    EXPECT_EQ(find(saved, "My Own Drive", -12), nullptr);
    ASSERT_NE(find(saved, "My Own Drive", 24), nullptr);
}

TEST_F(DrivelistDialogTest, ContextCommandsDeleteDisableAndMoveBetweenUserAndPurged) {
    open();
    selectRecord("PLEXTOR DVDR PX-716A", 30);
    EXPECT_EQ(dialog_->menuCommands(), (QList<int>{130, 132, 133}));
    dialog_->runCommand(DrivelistDialog::kDisable);
    EXPECT_EQ(dialog_->menuCommands(), (QList<int>{130, 131, 133}));
    EXPECT_EQ(dialog_->statusText(), "Total: 4, Double: 0, Purged: 1, User: 1, Disabled: 1, New: 0");
    selectRecord("My Own Drive", -12);
    EXPECT_EQ(dialog_->menuCommands(), (QList<int>{130, 132, 134}));
    dialog_->runCommand(DrivelistDialog::kToPurged);
    selectRecord("TSSTcorp CDDVDW SH-S203B", 6);
    dialog_->runCommand(DrivelistDialog::kToUser);
    selectRecord("HL-DT-ST DVDRAM GH22NS50", 667);
    answer_ = QMessageBox::No;
    dialog_->runCommand(DrivelistDialog::kDelete);
    ASSERT_EQ(asked_.size(), 1);
    EXPECT_EQ(asked_[0], "Delete drive...|HL-DT-ST DVDRAM GH22NS50\nAre you sure?");
    EXPECT_EQ(dialog_->table()->topLevelItemCount(), 4);
    answer_ = QMessageBox::Yes;
    dialog_->runCommand(DrivelistDialog::kDelete);
    EXPECT_EQ(dialog_->table()->topLevelItemCount(), 3);
    EXPECT_TRUE(dialog_->menuCommands().isEmpty());  // nothing selected any more
    EXPECT_TRUE(dialog_->nameEdit()->text().isEmpty());
    QTest::mouseClick(dialog_->okButton(), Qt::LeftButton);

    const DriveList saved = readBack();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(find(saved, "HL-DT-ST DVDRAM GH22NS50", 667), nullptr);
    EXPECT_TRUE(find(saved, "PLEXTOR DVDR PX-716A", 30)->disabled());
    EXPECT_EQ(find(saved, "My Own Drive", -12)->type, DriveType::Purged);
    EXPECT_EQ(find(saved, "TSSTcorp CDDVDW SH-S203B", 6)->type, DriveType::User);
}

TEST_F(DrivelistDialogTest, AnUndoneChangeOrOkWithoutChangesWritesNothing) {
    std::filesystem::remove(path_);  // would be made again by any save
    open();
    selectRecord("My Own Drive", -12);
    dialog_->runCommand(DrivelistDialog::kDisable);
    dialog_->runCommand(DrivelistDialog::kEnable);
    QTest::mouseClick(dialog_->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(asked_.isEmpty());
    EXPECT_FALSE(dialog_->isVisible());
    open();
    QTest::mouseClick(dialog_->okButton(), Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(DrivelistDialogTest, CancelAfterAnEditAsksAndEachAnswerDoesWhatItSays) {
    open();
    type("Brand New Drive", "102");
    QTest::mouseClick(dialog_->addButton(), Qt::LeftButton);
    answer_ = QMessageBox::Cancel;
    QTest::mouseClick(dialog_->cancelButton(), Qt::LeftButton);
    ASSERT_EQ(asked_.size(), 1);
    EXPECT_EQ(asked_[0], "Velmora warning|Drivelist changed. Save it?");
    EXPECT_TRUE(dialog_->isVisible());  // back in the dialog
    answer_ = QMessageBox::No;
    QTest::mouseClick(dialog_->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(slurp(path_), before_);
    EXPECT_EQ(program_.size(), 4u);

    open();
    type("Brand New Drive", "102");
    QTest::mouseClick(dialog_->addButton(), Qt::LeftButton);
    answer_ = QMessageBox::Yes;
    QTest::mouseClick(dialog_->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog_->isVisible());
    ASSERT_NE(find(readBack(), "Brand New Drive", 102), nullptr);
    EXPECT_EQ(program_.size(), 5u);
}

TEST_F(DrivelistDialogTest, InputTheFileCannotHoldIsRefused) {
    open();
    const struct {
        const char* name;
        const char* offset;
    } refused[] = {{"[version", "5"}, {";comment", "5"}, {"   ", "5"}, {"Some Drive", "40000"}, {"Some Drive", "+-5"}};
    for (const auto& r : refused) {
        type(QString::fromUtf8(r.name), QString::fromUtf8(r.offset));
        EXPECT_FALSE(dialog_->addButton()->isEnabled()) << r.name << " " << r.offset;
    }
    type("[version", "5");
    EXPECT_FALSE(dialog_->addButton()->toolTip().isEmpty());
    type("Some Drive", "-32768");
    EXPECT_TRUE(dialog_->addButton()->isEnabled());
}

TEST_F(DrivelistDialogTest, HeaderClicksSortAndFlipTheDirection) {
    open();
    clickHeader(1);
    EXPECT_EQ(column(1), (QStringList{"-12", "+6", "+30", "+667"}));
    clickHeader(1);
    EXPECT_EQ(column(1), (QStringList{"+667", "+30", "+6", "-12"}));
    EXPECT_EQ(dialog_->table()->header()->sortIndicatorSection(), 1);
    EXPECT_EQ(dialog_->table()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    QStringList byName = column(6);
    clickHeader(6);  // sorted ascending from the opening: the first click turns it round
    std::sort(byName.begin(), byName.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) > 0; });
    EXPECT_EQ(column(6), byName);
    // The selected record stays selected across a sort.
    selectRecord("My Own Drive", -12);
    clickHeader(2);
    EXPECT_EQ(dialog_->table()->currentItem()->text(0), "My Own Drive");
}

TEST_F(DrivelistDialogTest, MergeTakesTheOtherListsRecordsIn) {
    DriveList other;
    addDrive(other, record("ASUS DRW-24B1ST", 6, DriveType::Ardb, 10, 80), DriveMergeMode::Load);
    addDrive(other, record("PLEXTOR DVDR PX-716A", 30, DriveType::Ardb, 5, 100), DriveMergeMode::Load);
    recountDrives(other);
    const std::string otherPath = dir_ / "other.dpl";
    ASSERT_TRUE(writeDriveList(other, otherPath));
    ASSERT_TRUE(test::writeAll(QString::fromStdString(dir_ / "broken.dpl"), "not a list"));
    open();
    dialog_->setMergePicker([&](QWidget*) { return QString::fromStdString(dir_ / "broken.dpl"); });
    QTest::mouseClick(dialog_->mergeButton(), Qt::LeftButton);
    ASSERT_EQ(asked_.size(), 1);
    EXPECT_EQ(dialog_->table()->topLevelItemCount(), 4);
    dialog_->setMergePicker([&](QWidget*) { return QString::fromStdString(otherPath); });
    QTest::mouseClick(dialog_->mergeButton(), Qt::LeftButton);
    EXPECT_EQ(dialog_->table()->topLevelItemCount(), 5);
    QTest::mouseClick(dialog_->okButton(), Qt::LeftButton);
    const DriveList saved = readBack();
    ASSERT_NE(find(saved, "ASUS DRW-24B1ST", 6), nullptr);
    EXPECT_EQ(find(saved, "PLEXTOR DVDR PX-716A", 30)->users, 125);
}

TEST(DrivelistCommand, TheMainWindowsDrivelistCommandOpensTheDialogOnTheProgramsList) {
    testing::ScratchDir dir("velmora-drivelist-app");
    ApplicationOptions o;
    o.executablePath = dir / "Velmora";
    o.instanceName = test::uniqueInstanceName();
    o.show = false;
    Application app(o);
    ASSERT_EQ(app.start(), 0);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<DrivelistDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        seen = true;
        d->nameEdit()->setText("Added From The Menu");
        d->offsetEdit()->setText("7");
        d->addButton()->click();
        d->okButton()->click();
    });
    app.mainWindow()->runCommand(kCmdDrivelist);
    ASSERT_TRUE(seen);
    EXPECT_EQ(app.driveList()->size(), 1u);
    DriveList saved;
    ASSERT_EQ(loadDriveList(saved, dir / "Velmora.dpl"), 0);
    EXPECT_EQ(saved.size(), 1u);
    app.shutDown();
}

}  // namespace
}  // namespace velmora::ui

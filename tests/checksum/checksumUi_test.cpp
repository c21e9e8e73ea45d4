// The CRC tools' windows on the offscreen platform: the log selection dialog, the mode dialog,
// the results window written by a running check, Cancel, and the Calculate CRC dialog.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>

#include <iostream>
#include <mutex>

#include "checksum/md5.h"
#include "checksum/ui/calculateCrcDialog.h"
#include "checksum/ui/crcCommands.h"
#include "checksum/ui/crcModeDialog.h"
#include "checksum/ui/logCrcResults.h"
#include "checksum/ui/logSelectDialog.h"
#include "explorer/ui/explorerController.h"
#include "explorer/ui/fileListView.h"
#include "logcheck/logCheck.h"
#include "resources/format.h"
#include "shell/activityLog.h"
#include "shell/commands.h"
#include "shell/ui/mainWindow.h"
#include "shell/ui/progressWindow.h"
#include "shell/ui/worker.h"
#include "tests/support/ripFixture.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }

namespace velmora::ui {
namespace {

using velmora::testing::musicTracks;

ExplorerEntry logEntry(const std::string& name, LogKind kind, LogVerdict verdict) {
    ExplorerEntry e;
    e.name = name;
    e.kind = static_cast<int>(kind);
    e.state = static_cast<int>(verdict);
    e.flags = kFlagProcessed;
    e.tracks = 3;
    return e;
}

Qt::CheckState rowState(const LogSelectDialog& d, int row) { return d.list()->topLevelItem(row)->checkState(0); }
void setRow(LogSelectDialog& d, int row, bool on) {
    d.list()->topLevelItem(row)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}
void clickHeaderBox(LogSelectDialog& d) {
    QTest::mouseClick(d.header()->viewport(), Qt::LeftButton, {}, d.header()->boxRect().center());
}

TEST(LogSelectDialog, OffersCheckedEacAndXldLogsWithoutErrorsAndCountsTheTicks) {
    EntryList entries;
    ExplorerEntry folder;
    folder.name = "Album/";
    folder.kind = kKindRepresentedFolder;
    folder.flags = kFlagHidden;
    entries.push_back(folder);
    entries.push_back(logEntry("Album/a.log", LogKind::Eac, LogVerdict::Perfect));
    entries.push_back(logEntry("Album/b.log", LogKind::Eac, LogVerdict::Errors));
    entries.push_back(logEntry("Album/c.log", LogKind::DvdDecrypter, LogVerdict::Perfect));
    entries.push_back(logEntry("Other/d.log", LogKind::Xld, LogVerdict::Warnings));
    entries.push_back(logEntry("e.log", LogKind::Eac, LogVerdict::Duplicated));
    LogSelectDialog d(nullptr, entries);
    d.show();
    ASSERT_EQ(d.list()->topLevelItemCount(), 3);
    EXPECT_EQ(d.list()->topLevelItem(0)->text(1), "a.log");
    EXPECT_EQ(d.list()->topLevelItem(0)->text(2), "Album/");
    EXPECT_EQ(d.list()->topLevelItem(1)->text(1), "d.log");
    EXPECT_EQ(d.list()->topLevelItem(2)->text(2), "./");
    EXPECT_EQ(d.statusText(), " Selected: 0 / Total: 3");
    EXPECT_FALSE(d.doItButton()->isEnabled());

    // One by one: the header box comes on with the last row and goes off with one unchecked.
    setRow(d, 0, true);
    EXPECT_EQ(d.statusText(), " Selected: 1 / Total: 3");
    EXPECT_TRUE(d.doItButton()->isEnabled());
    setRow(d, 1, true);
    EXPECT_FALSE(d.header()->isChecked());
    setRow(d, 2, true);
    EXPECT_TRUE(d.header()->isChecked());
    setRow(d, 1, false);
    EXPECT_FALSE(d.header()->isChecked());
    EXPECT_EQ(d.statusText(), " Selected: 2 / Total: 3");

    // The header box with some rows checked checks all; again unchecks all.
    clickHeaderBox(d);
    EXPECT_TRUE(d.header()->isChecked());
    for (int r = 0; r < 3; ++r) EXPECT_EQ(rowState(d, r), Qt::Checked) << r;
    EXPECT_EQ(d.statusText(), " Selected: 3 / Total: 3");
    EXPECT_EQ(d.checkedEntries(), (std::vector<std::size_t>{1, 4, 5}));
    clickHeaderBox(d);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(rowState(d, r), Qt::Unchecked) << r;
    EXPECT_EQ(d.statusText(), " Selected: 0 / Total: 3");
    EXPECT_FALSE(d.doItButton()->isEnabled());
}

TEST(LogSelectDialog, NothingToOfferLeavesDoItOff) {
    EntryList entries{logEntry("x.log", LogKind::Eac, LogVerdict::Errors)};
    LogSelectDialog d(nullptr, entries);
    EXPECT_EQ(d.list()->topLevelItemCount(), 0);
    EXPECT_EQ(d.statusText(), " Selected: 0 / Total: 0");
    EXPECT_FALSE(d.doItButton()->isEnabled());
    clickHeaderBox(d);
    EXPECT_FALSE(d.header()->isChecked());
}

TEST(CrcModeDialog, RemembersTheLastChoice) {
    VerifyMode remembered = VerifyMode::Standard;
    {
        CrcModeDialog d(nullptr, remembered);
        EXPECT_TRUE(d.standardButton()->isChecked());
        d.skipZeroButton()->click();
        d.findChild<QPushButton*>("doIt")->click();
    }
    EXPECT_EQ(remembered, VerifyMode::SkipZero);
    {
        CrcModeDialog d(nullptr, remembered);
        EXPECT_TRUE(d.skipZeroButton()->isChecked());
        d.standardButton()->click();
        d.findChild<QPushButton*>("close")->click();  // Close keeps what was chosen before
    }
    EXPECT_EQ(remembered, VerifyMode::SkipZero);
}

// A Logcheck main window on a folder of rips, with the CRC commands installed.
class CrcWindows : public ::testing::Test {
protected:
    void SetUp() override {
        if (musicTracks().size() < 13) GTEST_FAIL() << "ffmpeg and drascula-music are needed for the rip folders";
        const auto& t = musicTracks();
        ASSERT_TRUE(testing::writeRip(dir.file("Good"), ".flac", t, 3, testing::crcsOf(t, 3)));
        ASSERT_TRUE(testing::writeRip(dir.file("Bad"), ".wav", t, 3, testing::crcsOf(t, 3)));
        testing::Bytes changed = t[2].pcm;
        changed[4444] ^= 4;
        changedCrc = crc32Of(changed.data(), changed.size());
        ASSERT_TRUE(testing::writeTrack(dir.file("Bad/03.wav"), changed));
        ASSERT_TRUE(testing::writeRip(dir.file("Long"), ".flac", t, 12, testing::crcsOf(t, 12)));
        activity.addSink([this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line.substr(line.find(" : ") + 3));
        });
        w.setMode(MainWindow::Mode::Logcheck);
        w.setStartFolder(dir.path().string());
        w.resize(1000, 700);
        w.refillTree();
        w.explorer()->waitForScan();
    }
    int entryNamed(const std::string& name) const {
        const EntryList& e = w.fileList()->listModel()->entries();
        for (std::size_t i = 0; i < e.size(); ++i)
            if (e[i].name == name) return static_cast<int>(i);
        return -1;
    }
    void focus(const std::string& name) { w.fileList()->selectEntry(entryNamed(name)); }

    testing::ScratchDir dir{"velmora-verify-ui"};
    ActivityLog activity;
    std::mutex mutex;
    std::vector<std::string> lines;
    std::uint32_t changedCrc = 0;
    MainWindow w;
    CrcCommands commands{&w, &activity};
};

std::string lower8(std::uint32_t v) { return formatText("%08x", v); }

TEST_F(CrcWindows, SelectedLogsAreCheckedInStandardModeIntoTheResultsWindow) {
    const auto& t = musicTracks();
    std::vector<QString> dialogs;
    // A remembered skip-zero choice must not reach the 607 check.
    commands.setDialogDriver([&](QDialog& d) {
        dialogs.push_back(d.objectName());
        if (auto* mode = qobject_cast<CrcModeDialog*>(&d)) {
            mode->skipZeroButton()->click();
            mode->findChild<QPushButton*>("doIt")->click();
        } else if (auto* select = qobject_cast<LogSelectDialog*>(&d)) {
            for (int r = 0; r < select->list()->topLevelItemCount(); ++r)
                if (select->list()->topLevelItem(r)->text(2) != "Long/") setRow(*select, r, true);
            select->doItButton()->click();
        }
    });
    focus("Good/rip.log");
    w.runCommand(kCmdCheckLogCrcs);
    ASSERT_EQ(commands.rememberedMode(), VerifyMode::SkipZero);
    dialogs.clear();
    lines.clear();

    // While the check runs, the pane already holds what was done.
    QStringList seenAfterFirst;
    commands.setFileHook([&](std::size_t done) {
        if (done == 1) callOnGui(&commands, [&] { seenAfterFirst = commands.results()->lines(); });
    });
    w.runCommand(kCmdSelectLogs);
    EXPECT_EQ(dialogs, std::vector<QString>{"logSelectDialog"}) << "607 never asks for the mode";
    ASSERT_TRUE(commands.results());
    EXPECT_TRUE(commands.results()->isVisible()) << "the window stays open after the check";
    EXPECT_EQ(seenAfterFirst, (QStringList{"rip.log", "    01.wav : OK."}));

    const QString detail =
        QString::fromStdString("        Log CRC : " + lower8(t[2].crc) + " - File CRC : " + lower8(changedCrc));
    const QStringList want{"rip.log : Error.", "    01.wav : OK.",  "    02.wav : OK.",  "    03.wav : Error.", detail,
                           "rip.log : OK.",    "    01.flac : OK.", "    02.flac : OK.", "    03.flac : OK."};
    EXPECT_EQ(commands.results()->lines(), want);
    const LogCrcResults& r = *commands.results();
    const QColor red = LogCrcResults::errorColour(), green = LogCrcResults::okColour();
    EXPECT_EQ(r.colourAt(0, 10), red);       // "Error" of "rip.log : Error."
    EXPECT_EQ(r.colourAt(0, 9), QColor());   // the blank before it keeps the pane's colour
    EXPECT_EQ(r.colourAt(0, 15), QColor());  // and so does the point
    EXPECT_EQ(r.colourAt(1, 13), green);     // "OK" of "    01.wav : OK."
    EXPECT_EQ(r.colourAt(4, 8), red);        // the detail line
    EXPECT_EQ(r.colourAt(5, 10), green);
    std::lock_guard lock(mutex);
    EXPECT_EQ(lines, (std::vector<std::string>{"CRC check started.", "03.wav : " + detail.trimmed().toStdString(),
                                               "CRC check closed."}));
}

TEST_F(CrcWindows, CheckLogCrcsAsksTheModeAndUsesIt) {
    std::vector<QString> dialogs;
    bool openedWithSkipZero = false;
    commands.setDialogDriver([&](QDialog& d) {
        auto* mode = qobject_cast<CrcModeDialog*>(&d);
        ASSERT_TRUE(mode);
        openedWithSkipZero = mode->skipZeroButton()->isChecked();
        mode->skipZeroButton()->click();
        mode->findChild<QPushButton*>("doIt")->click();
    });
    focus("Good/rip.log");
    w.runCommand(kCmdCheckLogCrcs);
    EXPECT_FALSE(openedWithSkipZero);
    ASSERT_TRUE(commands.results());
    // The log holds standard CRCs: in skip-zero mode every file fails.
    EXPECT_EQ(commands.results()->lines().value(0), "rip.log : Error.");
    commands.results()->close();
    w.runCommand(kCmdCheckLogCrcs);
    EXPECT_TRUE(openedWithSkipZero) << "the mode dialog remembers the last choice";
}

TEST_F(CrcWindows, CancelStopsTheCheck) {
    QElapsedTimer sinceCancel;
    commands.setFileHook([&](std::size_t done) {
        if (done != 1) return;
        callOnGui(&commands, [&] {
            ProgressWindow* p = commands.progressWindow();
            ASSERT_TRUE(p);
            sinceCancel.start();
            p->findChild<QPushButton*>()->click();
        });
    });
    commands.setDialogDriver([](QDialog& d) {
        auto* select = qobject_cast<LogSelectDialog*>(&d);
        ASSERT_TRUE(select);
        for (int r = 0; r < select->list()->topLevelItemCount(); ++r)
            if (select->list()->topLevelItem(r)->text(2) == "Long/") setRow(*select, r, true);
        select->doItButton()->click();
    });
    w.runCommand(kCmdSelectLogs);
    std::cout << "[ measured ] the check ended " << sinceCancel.elapsed() << " ms after Cancel\n";
    ASSERT_TRUE(commands.results());
    EXPECT_FALSE(commands.running());
    EXPECT_EQ(commands.results()->lines(),
              (QStringList{"rip.log : Error.", "        Audio result : cancelled operation.", "    01.flac : OK."}));
    std::lock_guard lock(mutex);
    EXPECT_EQ(lines.back(), "CRC check closed.");
}

TEST_F(CrcWindows, CalculateCrcReadsTheFileOnce) {
    const auto& t = musicTracks();
    const std::string path = dir.file("Good/01.flac");
    CalculateCrcDialog d(&w, path, AudioFormat::Flac);
    EXPECT_FALSE(d.doItButton()->isEnabled());
    for (int id = 282; id <= 285; ++id) d.box(id)->setChecked(true);
    EXPECT_TRUE(d.doItButton()->isEnabled());
    d.doItButton()->click();
    EXPECT_EQ(d.tool().fileOpens(), 1);
    const testing::Bytes bytes = testing::readFile(path);
    // Every byte once, but for the reader's first look at the start of the file.
    EXPECT_GE(d.tool().bytesRead(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_LE(d.tool().bytesRead(), static_cast<std::int64_t>(bytes.size()) + 16);
    EXPECT_EQ(d.tool().hashedBytes(), static_cast<std::int64_t>(bytes.size()));
    Md5Context ctx;
    md5Init(ctx);
    md5Update(ctx, bytes.data(), bytes.size());
    std::uint8_t md5[33];
    md5Final(ctx, md5, true);
    EXPECT_EQ(d.result(286)->text(), QString::fromLatin1(reinterpret_cast<const char*>(md5)));
    EXPECT_EQ(d.result(287)->text(), QString::fromStdString(testing::hex8(crc32Of(bytes.data(), bytes.size()))));
    EXPECT_EQ(d.result(288)->text(), QString::fromStdString(testing::hex8(t[0].crc)));
    EXPECT_EQ(d.result(289)->text(), QString::fromStdString(testing::hex8(t[0].skipZeroCrc)));
    EXPECT_TRUE(QRegularExpression("^Time: [0-9]+\\.[0-9]$").match(d.timeLabel()->text()).hasMatch())
        << d.timeLabel()->text().toStdString();

    // A log is no audio: the wave boxes stay off; unchecking every box turns Do it off.
    CalculateCrcDialog text(&w, dir.file("Good/rip.log"), AudioFormat::None);
    EXPECT_FALSE(text.box(284)->isEnabled());
    EXPECT_FALSE(text.box(285)->isEnabled());
    text.box(283)->setChecked(true);
    text.box(283)->setChecked(false);
    EXPECT_FALSE(text.doItButton()->isEnabled());
}

TEST_F(CrcWindows, CalculateCrcCommandOpensTheFocusedFile) {
    focus("Good/rip.log");
    QString shown;
    commands.setDialogDriver([&](QDialog& d) {
        shown = d.findChild<QLabel*>("path281")->text();
        d.findChild<QPushButton*>("close")->click();
    });
    w.runCommand(kCmdCalculateCrc);
    EXPECT_EQ(shown, QString::fromStdString(dir.file("Good/rip.log")));
}

}  // namespace
}  // namespace velmora::ui

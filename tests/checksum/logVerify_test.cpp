#include "checksum/logVerify.h"

#include <gtest/gtest.h>

#include <mutex>

#include "explorer/discovery.h"
#include "explorer/silentCheck.h"
#include "resources/format.h"
#include "shell/activityLog.h"
#include "tests/support/ripFixture.h"

namespace velmora {
namespace {

using testing::musicTracks;
using testing::RipTrack;

class LogVerify : public ::testing::Test {
protected:
    void SetUp() override {
        if (musicTracks().size() < 13) GTEST_FAIL() << "ffmpeg and drascula-music are needed for the rip folders";
    }
    const std::vector<RipTrack>& tracks() const { return musicTracks(); }
    std::string folder(const std::string& name) const { return dir.file(name) + "/"; }

    // Runs the check of the given logs (each with its own folder) and keeps the activity lines.
    std::vector<VerifiedLog> check(const std::vector<std::string>& logs, VerifyMode mode = VerifyMode::Standard) {
        VerifyPlan plan;
        for (const std::string& l : logs) plan.logs.push_back({l, std::string(directoryOf(l))});
        VerifyRun run;
        run.mode = mode;
        run.activity = &activity;
        auto results = runVerification(plan, run);
        return results;
    }
    std::vector<std::string> paneText(const VerifiedLog& r) const {
        std::vector<std::string> out;
        for (const PaneLine& l : paneLines(r, fileNameOf(r.logPath))) out.push_back(l.text);
        return out;
    }
    // The activity lines without their time stamp.
    std::vector<std::string> activityLines() const {
        std::lock_guard lock(mutex);
        return lines;
    }

    testing::ScratchDir dir{"velmora-verify"};
    ActivityLog activity;
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    int sink = activity.addSink([this](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line.substr(line.find(" : ") + 3));
    });
};

std::string lower8(std::uint32_t v) { return formatText("%08x", v); }

TEST_F(LogVerify, EveryReadableFormatMatchesInBothModes) {
    const std::vector<std::uint32_t> standard = testing::crcsOf(tracks(), 12);
    const std::vector<std::uint32_t> skipZero = testing::crcsOf(tracks(), 12, true);
    std::size_t formats = 0;
    const std::vector<std::string> extensions = testing::ripExtensions();
    for (const std::string& ext : extensions) {
        const std::string f = folder("rip" + ext.substr(1));
        ASSERT_TRUE(testing::writeRip(f, ext, tracks(), 12, standard)) << ext;
        ASSERT_TRUE(testing::writeRip(f, ext, tracks(), 0, skipZero, "skip.log"));
        if (!testing::libraryReads(f + "01" + ext)) continue;
        ++formats;
        // Two logs in one folder: the files go to the first, the second has none and no result.
        const auto results = check({f + "rip.log", f + "skip.log"});
        ASSERT_EQ(results.size(), 1u) << ext;
        const VerifiedLog& r = results[0];
        EXPECT_TRUE(r.ok) << ext;
        EXPECT_EQ(r.crcCount, 12u);
        ASSERT_EQ(r.files.size(), 12u);
        std::vector<std::string> want{"rip.log : OK."};
        for (int i = 1; i <= 12; ++i) want.push_back(formatText("    %02d%s : OK.", i, ext));
        EXPECT_EQ(paneText(r), want) << ext;
        for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(r.files[i].actual, standard[i]) << ext << i;

        const auto zero = check({f + "skip.log"}, VerifyMode::SkipZero);
        ASSERT_EQ(zero.size(), 1u);
        EXPECT_TRUE(zero[0].ok) << ext;
        // The skip-zero CRCs of this music are not the standard ones.
        const auto wrongMode = check({f + "rip.log"}, VerifyMode::SkipZero);
        EXPECT_FALSE(wrongMode[0].ok);
        EXPECT_EQ(wrongMode[0].files[0].actual, skipZero[0]);
    }
    EXPECT_GE(formats, 2u) << "WAV and FLAC at least";
    EXPECT_EQ(formats, extensions.size()) << "every format a rip was made in is read";
}

TEST_F(LogVerify, OneChangedSampleFailsWithBothCrcs) {
    const std::string f = folder("Album");
    ASSERT_TRUE(testing::writeRip(f, ".flac", tracks(), 12, testing::crcsOf(tracks(), 12)));
    testing::Bytes changed = tracks()[4].pcm;
    changed[20000] ^= 1;
    ASSERT_TRUE(testing::writeTrack(f + "05.flac", changed));
    const std::uint32_t actual = crc32Of(changed.data(), changed.size());

    const auto results = check({f + "rip.log"});
    ASSERT_EQ(results.size(), 1u);
    const std::string detail = "Log CRC : " + lower8(tracks()[4].crc) + " - File CRC : " + lower8(actual);
    EXPECT_FALSE(results[0].ok);
    const std::vector<std::string> pane = paneText(results[0]);
    ASSERT_EQ(pane.size(), 14u);
    EXPECT_EQ(pane[0], "rip.log : Error.");
    EXPECT_EQ(pane[4], "    04.flac : OK.");
    EXPECT_EQ(pane[5], "    05.flac : Error.");
    EXPECT_EQ(pane[6], "        " + detail);
    EXPECT_EQ(pane[7], "    06.flac : OK.");
    EXPECT_EQ(activityLines(),
              (std::vector<std::string>{"CRC check started.", "05.flac : " + detail, "CRC check closed."}));

    // The marks: the word between " : " and the point, green or red; detail lines red.
    const std::vector<PaneLine> lines = paneLines(results[0], "rip.log");
    EXPECT_EQ(lines[0].text.substr(lines[0].markStart, lines[0].markEnd - lines[0].markStart), "Error");
    EXPECT_EQ(lines[0].colour, PaneColour::Red);
    EXPECT_EQ(lines[4].text.substr(lines[4].markStart, lines[4].markEnd - lines[4].markStart), "OK");
    EXPECT_EQ(lines[4].colour, PaneColour::Green);
    EXPECT_TRUE(lines[6].detail);
    EXPECT_EQ(lines[6].colour, PaneColour::Red);
}

TEST_F(LogVerify, FilesAreMatchedBySortedPosition) {
    const std::vector<std::uint32_t> crcs = testing::crcsOf(tracks(), 12);
    struct Case {
        const char* name;
        std::size_t flacs, wavs;
        std::string count;  // expected count text, empty when the counts agree
    };
    const Case cases[] = {
        // A thirteenth file is compared with ffffffff.
        {"thirteen", 13, 0, "Files in log : 0000000c - File in folder : 0000000d"},
        // A WAV and a FLAC copy of each track: 01.flac 01.wav 02.flac ... so most fail.
        {"copies", 12, 12, "Files in log : 0000000c - File in folder : 00000018"},
        // A track missing: every file there matches, yet the rip is not the one the log describes.
        {"missing", 11, 0, "Files in log : 0000000c - File in folder : 0000000b"},
    };
    for (const Case& c : cases) {
        const std::string f = folder(c.name);
        ASSERT_TRUE(testing::writeRip(f, ".flac", tracks(), c.flacs, crcs));
        ASSERT_TRUE(testing::writeRip(f, ".wav", tracks(), c.wavs, {}, ""));
        lines.clear();
        const auto results = check({f + "rip.log"});
        ASSERT_EQ(results.size(), 1u);
        const VerifiedLog& r = results[0];
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.countText, c.count) << c.name;
        const std::vector<std::string> pane = paneText(r);
        EXPECT_EQ(pane[0], "rip.log : Error.") << c.name;
        EXPECT_EQ(pane[1], "        " + c.count) << c.name;
        EXPECT_EQ(activityLines()[activityLines().size() - 2], "rip.log : " + c.count) << c.name;
        ASSERT_EQ(r.files.size(), c.flacs + c.wavs);
        if (std::string(c.name) == "thirteen") {
            EXPECT_EQ(r.files[12].expected, 0xFFFFFFFFu);
            EXPECT_EQ(pane.back(), "        Log CRC : ffffffff - File CRC : " + lower8(tracks()[12].crc));
            for (std::size_t i = 0; i < 12; ++i) EXPECT_TRUE(r.files[i].ok) << i;
        } else if (std::string(c.name) == "copies") {
            EXPECT_EQ(fileNameOf(r.files[1].path), "01.wav");
            EXPECT_TRUE(r.files[0].ok);   // 01.flac against track 1
            EXPECT_FALSE(r.files[1].ok);  // 01.wav against track 2
            EXPECT_EQ(r.files[1].expected, crcs[1]);
            for (std::size_t i = 12; i < 24; ++i) EXPECT_EQ(r.files[i].expected, 0xFFFFFFFFu) << i;
        } else {
            for (const FileVerdict& v : r.files) EXPECT_TRUE(v.ok) << v.path;
        }
    }
}

TEST_F(LogVerify, LogWithoutCrcsFailsEveryFile) {
    const std::string f = folder("none");
    ASSERT_TRUE(testing::writeRip(f, ".wav", tracks(), 3, {}));
    ASSERT_TRUE(testing::writeRip(f, ".wav", tracks(), 0, {}, "empty.log"));
    testing::writeFile(f + "empty.log", {});
    for (const char* log : {"rip.log", "empty.log"}) {
        const auto results = check({f + log});
        ASSERT_EQ(results.size(), 1u);
        const VerifiedLog& r = results[0];
        EXPECT_EQ(r.crcCount, 0u);
        EXPECT_EQ(r.countText, "Files in log : 00000000 - File in folder : 00000003");
        ASSERT_EQ(r.files.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(r.files[i].expected, 0xFFFFFFFFu);
            EXPECT_EQ(r.files[i].detail, "Log CRC : ffffffff - File CRC : " + lower8(tracks()[i].crc));
        }
    }
}

TEST_F(LogVerify, DamagedFileFailsWithItsResultAndTheCheckGoesOn) {
    const std::string f = folder("damaged");
    ASSERT_TRUE(testing::writeRip(f, ".flac", tracks(), 3, testing::crcsOf(tracks(), 3)));
    testing::Bytes bytes = testing::readFile(f + "02.flac");
    bytes.resize(bytes.size() / 2);
    testing::writeFile(f + "02.flac", bytes);
    const auto results = check({f + "rip.log"});
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].files.size(), 3u);
    EXPECT_TRUE(results[0].files[0].ok);
    EXPECT_NE(results[0].files[1].result, AudioResult::Ok);
    EXPECT_EQ(results[0].files[1].detail, AudioResultText(results[0].files[1].result));
    EXPECT_EQ(results[0].files[1].detail.rfind("Audio result : ", 0), 0u);
    EXPECT_TRUE(results[0].files[2].ok);
}

TEST_F(LogVerify, LinkedRipFoldersGiveTheirFiles) {
    const std::vector<std::uint32_t> crcs = testing::crcsOf(tracks(), 4);
    // The log beside the Flacs folder, and the log in the Extras folder of a rip.
    ASSERT_TRUE(testing::writeRip(folder("A/Flacs"), ".flac", tracks(), 4, {}, ""));
    ASSERT_TRUE(testing::writeRip(folder("A"), ".flac", tracks(), 0, crcs));
    ASSERT_TRUE(testing::writeRip(folder("B"), ".wav", tracks(), 4, {}, ""));
    ASSERT_TRUE(testing::writeRip(folder("B/Extras"), ".wav", tracks(), 0, crcs));

    // As the desktop program sees them: the Logcheck list, the logs marked.
    EntryList entries;
    const std::string start = dir.path().string() + "/";
    ASSERT_TRUE(scanLogFolder(start, entries, silentLogChecker(nullptr)));
    for (ExplorerEntry& e : entries)
        if (!e.isFolder()) e.flags |= kFlagMarkedForCheck;
    const std::vector<VerifyLog> logs = chosenLogs(start, entries);
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].logPath, start + "A/rip.log");
    EXPECT_EQ(logs[0].audioFolder, start + "A/Flacs/");
    EXPECT_EQ(logs[1].logPath, start + "B/Extras/rip.log");
    EXPECT_EQ(logs[1].audioFolder, start + "B/");
    // As velmora-cli sees them, one log at a time.
    for (const VerifyLog& l : logs) {
        const VerifyLog alone = verifyLogOfFile(l.logPath, silentLogChecker(nullptr));
        EXPECT_EQ(alone.audioFolder, l.audioFolder);
    }
    VerifyPlan plan;
    plan.logs = logs;
    const auto results = runVerification(plan, {});
    ASSERT_EQ(results.size(), 2u);
    for (const VerifiedLog& r : results) {
        EXPECT_TRUE(r.ok) << r.logPath;
        EXPECT_EQ(r.files.size(), 4u);
    }
    clearCheckMarks(entries);
    for (const ExplorerEntry& e : entries) EXPECT_EQ(e.flags & kFlagMarkedForCheck, 0u);
}

class CancelAtFirstBlock : public VerifyListener {
public:
    explicit CancelAtFirstBlock(std::atomic<int>& c) : cancel(c) {}
    void progress(const VerifyPlan&, std::size_t, std::uint64_t) override { cancel.store(1); }
    void logStarted(const VerifyPlan&, std::size_t log) override { started.push_back(log); }
    std::atomic<int>& cancel;
    std::vector<std::size_t> started;
};

TEST_F(LogVerify, CancelStopsTheFileAndTheRun) {
    ASSERT_TRUE(testing::writeRip(folder("one"), ".flac", tracks(), 3, testing::crcsOf(tracks(), 3)));
    ASSERT_TRUE(testing::writeRip(folder("two"), ".flac", tracks(), 3, testing::crcsOf(tracks(), 3)));
    VerifyPlan plan;
    plan.logs = {{folder("one") + "rip.log", folder("one")}, {folder("two") + "rip.log", folder("two")}};
    std::atomic<int> cancel{0};
    CancelAtFirstBlock listener(cancel);
    VerifyRun run;
    run.cancel = &cancel;
    run.listener = &listener;
    const auto results = runVerification(plan, run);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(listener.started, std::vector<std::size_t>{0});
    ASSERT_EQ(results[0].files.size(), 1u);
    EXPECT_EQ(results[0].files[0].result, AudioResult::Cancelled);
    EXPECT_EQ(results[0].files[0].detail, AudioResultText(AudioResult::Cancelled));
    EXPECT_TRUE(results[0].cancelled);
    EXPECT_FALSE(results[0].ok);
    // The files not reached are not passed over in silence.
    const std::string cancelled = AudioResultText(AudioResult::Cancelled);
    EXPECT_EQ(paneText(results[0]), (std::vector<std::string>{"rip.log : Error.", "        " + cancelled,
                                                              "    01.flac : Error.", "        " + cancelled}));
}

}  // namespace
}  // namespace velmora

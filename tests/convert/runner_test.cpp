#include "convert/runner.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "shell/activityLog.h"
#include "tests/convert/fixtures.h"

namespace velmora {
namespace {

using testing::decode;
using testing::LogCapture;
using testing::readBytes;
using testing::ScratchDir;
using testing::writeWav;
namespace fs = std::filesystem;

std::vector<std::string> filesBelow(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ConversionRunner, TreeBelowAnOutputFolderWithExactSamples) {
    ScratchDir dir;
    const std::string in = dir / "in", out = dir / "out";
    const std::string a = writeWav(in + "/Album A/01.wav", 20000, 1);
    const std::string b = writeWav(in + "/Album B/CD 2/01.wav", 8192 * 2 + 1, 2, 1, 8, 22050);
    const std::string c = writeWav(in + "/Album B/02.wav", 8192, 3, 2, 24, 96000);
    const std::string before = readBytes(in + "/Album A/01.wav");

    ConversionSettings s;
    s.files.addFolder(in, true);
    s.codec = kCodecWav;
    s.useOutputFolder = true;
    s.outputFolder = out;
    // Progress: per file up to its length, overall up to the total, never backwards.
    struct Track {
        std::vector<ConversionProgress> seen;
    } track;
    ConversionHooks hooks;
    hooks.context = &track;
    hooks.progress = [](const ConversionSettings& cs, void* c) { static_cast<Track*>(c)->seen.push_back(cs.progress); };
    LogCapture cap;
    const ConversionSummary summary = runConversion(s, cap.log, hooks);
    ASSERT_FALSE(track.seen.empty());
    std::uint64_t lastOverall = 0;
    for (const ConversionProgress& p : track.seen) {
        EXPECT_EQ(p.fileCount, 3u);
        EXPECT_LE(p.fileWritten, p.fileFrames);
        EXPECT_GE(p.framesDone + p.fileWritten, lastOverall);
        lastOverall = p.framesDone + p.fileWritten;
    }
    EXPECT_EQ(track.seen.back().fileNumber, 3u);
    EXPECT_EQ(track.seen.back().fileWritten, track.seen.back().fileFrames);
    EXPECT_EQ(lastOverall, track.seen.back().totalFrames);
    EXPECT_EQ(summary.converted, 3u);
    EXPECT_EQ(summary.failed, 0u);
    EXPECT_FALSE(summary.cancelled);

    EXPECT_EQ(filesBelow(out), (std::vector<std::string>{"Album A/01.wav", "Album B/02.wav", "Album B/CD 2/01.wav"}));
    EXPECT_EQ(filesBelow(in), filesBelow(out));
    EXPECT_EQ(readBytes(in + "/Album A/01.wav"), before);  // the source is only read
    for (const char* name : {"Album A/01.wav", "Album B/02.wav", "Album B/CD 2/01.wav"})
        EXPECT_EQ(readBytes(out + "/" + name), readBytes(in + "/" + name)) << name;

    const std::string srcA = in + "/Album A/01.wav", dstA = out + "/Album A/01.wav";
    const std::vector<std::string> expected = {
        "Conversion started.",
        "Create : " + out + "/Album A/ : OK.",
        srcA + "\r\n       --> " + dstA,
        "Success!",
        "Create : " + out + "/Album B/ : OK.",
        in + "/Album B/02.wav\r\n       --> " + out + "/Album B/02.wav",
        "Success!",
        "Create : " + out + "/Album B/CD 2/ : OK.",
        in + "/Album B/CD 2/01.wav\r\n       --> " + out + "/Album B/CD 2/01.wav",
        "Success!",
        "Conversion closed.",
    };
    EXPECT_EQ(cap.lines, expected);
    EXPECT_EQ(s.progress.framesDone, s.progress.totalFrames);
    EXPECT_EQ(s.progress.totalFrames, 20000u + 8192 * 2 + 1 + 8192);
}

TEST(ConversionRunner, ExistingDestinationIsReplacedThroughTmp) {
    ScratchDir dir;
    writeWav(dir / "a.wav", 5000, 7);
    writeWav(dir / "old/a.wav", 3000, 9);
    const std::string oldBytes = readBytes(dir / "old/a.wav");
    ConversionSettings s;
    s.files.addFile(dir / "a.wav");
    s.codec = kCodecWav;
    s.useOutputFolder = true;
    s.outputFolder = dir / "old";
    // While the new file is written the old one is untouched and the new one is "a.tmp".
    struct Seen {
        std::string path;
        bool oldIntact = false, tmpGrowing = false;
    } seen{dir / "old/a", false, false};
    ConversionHooks hooks;
    hooks.context = &seen;
    hooks.progress = [](const ConversionSettings&, void* context) {
        auto& w = *static_cast<Seen*>(context);
        w.tmpGrowing = fs::exists(w.path + ".tmp");
        w.oldIntact = fs::file_size(w.path + ".wav") == 44 + 3000 * 4;
    };
    LogCapture cap;
    EXPECT_EQ(runConversion(s, cap.log, hooks).converted, 1u);
    EXPECT_TRUE(seen.tmpGrowing);
    EXPECT_TRUE(seen.oldIntact);
    EXPECT_EQ(readBytes(dir / "old/a.wav"), readBytes(dir / "a.wav"));
    EXPECT_NE(readBytes(dir / "old/a.wav"), oldBytes);
    EXPECT_FALSE(fs::exists(dir / "old/a.tmp"));
    EXPECT_EQ(cap.lines.back(), "Conversion closed.");
    EXPECT_EQ(cap.lines[cap.lines.size() - 2], "Success!");
}

// Whoever can write the output folder cannot steer the output elsewhere with a link, at the
// destination or at its temporary name, dangling or not.
TEST(ConversionRunner, NeverWritesThroughALink) {
    struct Row {
        const char* linkName;
        bool targetExists;
    } const rows[] = {{"a.flac", false}, {"a.flac", true}, {"a.tmp", false}, {"a.tmp", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.linkName) + (row.targetExists ? " to a file" : " dangling"));
        ScratchDir dir;
        writeWav(dir / "a.wav", 3000, 7);
        fs::create_directories(dir / "out");
        const std::string victim = dir / "victim";
        if (row.targetExists) testing::writeBytes(victim, "someone else's file");
        fs::create_symlink(victim, dir / ("out/" + std::string(row.linkName)));
        ConversionSettings s;
        s.files.addFile(dir / "a.wav");
        s.codec = kCodecFlac;
        s.useOutputFolder = true;
        s.outputFolder = dir / "out";
        LogCapture cap;
        EXPECT_EQ(runConversion(s, cap.log).converted, 1u);
        if (row.targetExists) {
            EXPECT_EQ(readBytes(victim), "someone else's file");
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "out/a.flac")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out/a.tmp")));
        EXPECT_EQ(decode(dir / "out/a.flac", AudioFormat::Flac).samples,
                  decode(dir / "a.wav", AudioFormat::Wav).samples);
    }
}

// An output folder inside the folder converted is never walked as a source: a second run
// converts the same files to the same places, not out/out/...
TEST(ConversionRunner, TheOutputFolderIsNeverAnInput) {
    ScratchDir dir;
    const std::string in = dir / "in", out = dir / "in/out";
    writeWav(in + "/A/01.wav", 1000, 1);
    writeWav(in + "/02.wav", 1000, 2);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ConversionSettings s;
        s.files.addFolder(in, true);
        s.codec = kCodecWav;
        s.useOutputFolder = true;
        s.outputFolder = out;
        LogCapture cap;
        const ConversionSummary summary = runConversion(s, cap.log);
        EXPECT_EQ(summary.converted, 2u);
        EXPECT_EQ(summary.failed, 0u);
        EXPECT_EQ(filesBelow(out), (std::vector<std::string>{"02.wav", "A/01.wav"}));
    }
}

// Same format, same folder: the destination is the source, which must stay as it is.
TEST(ConversionRunner, NeverConvertsAFileOntoItself) {
    ScratchDir dir;
    writeWav(dir / "in/a.wav", 3000, 1);
    writeWav(dir / "in/b.wav", 3000, 2);
    ASSERT_EQ(link((dir / "in/b.wav").c_str(), (dir / "out-b.wav").c_str()), 0);
    const std::string a = readBytes(dir / "in/a.wav");
    ConversionSettings s;
    s.files.addFolder(dir / "in", false);
    s.codec = kCodecWav;
    LogCapture cap;
    ConversionSummary summary = runConversion(s, cap.log);
    EXPECT_EQ(summary.converted, 0u);
    EXPECT_EQ(summary.failed, 2u);
    EXPECT_EQ(cap.lines[2], "Error : " + (dir / "in/a.wav") + " : same file as the source!");
    EXPECT_EQ(readBytes(dir / "in/a.wav"), a);
    EXPECT_EQ(filesBelow(dir / "in"), (std::vector<std::string>{"a.wav", "b.wav"}));

    // Another name of the same file below the output folder (a hard link) is the source too.
    ConversionSettings linked;
    linked.files.addFile(dir / "in/b.wav");
    linked.codec = kCodecWav;
    linked.useOutputFolder = true;
    linked.outputFolder = dir.path().string();
    ASSERT_EQ(linked.files.inputFolder(), (dir / "in") + "/");
    fs::rename(dir / "out-b.wav", dir / "b.wav");
    LogCapture cap2;
    summary = runConversion(linked, cap2.log);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(cap2.lines[3], "Error : " + (dir / "b.wav") + " : same file as the source!");
}

TEST(ConversionRunner, StaleTmpIsReplaced) {
    ScratchDir dir;
    writeWav(dir / "a.wav", 100);
    testing::writeBytes(dir / "out/a.tmp", "left over");
    ASSERT_EQ(chmod((dir / "out/a.tmp").c_str(), 0444), 0);
    writeWav(dir / "out/a.wav", 50);
    ConversionSettings s;
    s.files.addFile(dir / "a.wav");
    s.codec = kCodecWav;
    s.useOutputFolder = true;
    s.outputFolder = dir / "out";
    LogCapture cap;
    EXPECT_EQ(runConversion(s, cap.log).converted, 1u);
    EXPECT_EQ(filesBelow(dir / "out"), (std::vector<std::string>{"a.wav"}));
    EXPECT_EQ(readBytes(dir / "out/a.wav"), readBytes(dir / "a.wav"));
}

// Cancel: the hook is asked; "No" goes on, "Yes" ends the file and the run.
struct CancelScript {
    int asked = 0;
    int answerAfter = 1;  // answer "No" this many times first
    std::vector<std::string> started;
};

TEST(ConversionRunner, CancelAskedAnsweredNoThenYes) {
    ScratchDir dir;
    for (const char* n : {"1.wav", "2.wav", "3.wav"}) writeWav(dir / n, 8192 * 6, 3);
    writeWav(dir / "out/2.wav", 10, 5);
    const std::string oldSecond = readBytes(dir / "out/2.wav");
    ConversionSettings s;
    s.files.addFolder(dir.path().string(), false);
    ASSERT_EQ(s.files.size(), 3u);
    s.codec = kCodecWav;
    s.useOutputFolder = true;
    s.outputFolder = dir / "out";
    CancelScript script;
    ConversionHooks hooks;
    hooks.context = &script;
    hooks.fileStarted = [](const ConversionSettings&, const std::string& source, const std::string&, void* c) {
        static_cast<CancelScript*>(c)->started.push_back(fs::path(source).filename().string());
    };
    hooks.progress = [](const ConversionSettings& cs, void* c) {
        (void)c;
        // The user presses Cancel in the second file, twice.
        if (cs.progress.fileNumber == 2 && cs.progress.fileWritten >= 8192 * 2)
            const_cast<ConversionSettings&>(cs).cancel.store(1);
    };
    hooks.confirmCancel = [](ConversionSettings&, void* c) {
        auto& sc = *static_cast<CancelScript*>(c);
        return ++sc.asked > sc.answerAfter;
    };
    LogCapture cap;
    const ConversionSummary summary = runConversion(s, cap.log, hooks);
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.converted, 1u);
    EXPECT_EQ(script.asked, 2);
    EXPECT_EQ(script.started, (std::vector<std::string>{"1.wav", "2.wav"}));
    EXPECT_EQ(filesBelow(dir / "out"), (std::vector<std::string>{"1.wav", "2.wav"}));
    EXPECT_EQ(readBytes(dir / "out/2.wav"), oldSecond);  // the old destination is kept
    ASSERT_GE(cap.lines.size(), 3u);
    EXPECT_EQ(cap.lines[cap.lines.size() - 2], "Audio result : cancelled operation.");
    EXPECT_EQ(cap.lines.back(), "Conversion closed.");
}

TEST(ConversionRunner, FailuresLeaveNoOutputAndTheRunGoesOn) {
    ScratchDir dir;
    writeWav(dir / "in/a.wav", 1000);
    writeWav(dir / "in/b.wav", 1000);
    writeWav(dir / "in/c.wav", 1000);
    testing::writeBytes(dir / "out/b", "a file where the folder should be");
    ConversionSettings s;
    s.files.addFile(dir / "in/a.wav");
    s.files.addFile(dir / "in/b/../b.wav");
    fs::create_directories(dir / "in/b");
    writeWav(dir / "in/b/x.wav", 1000);
    s.files.addFile(dir / "in/b/x.wav");
    s.files.addFile(dir / "in/c.wav");
    // The source is cut short after it was listed: its data ends early.
    const std::string c = readBytes(dir / "in/c.wav");
    testing::writeBytes(dir / "in/c.wav", c.substr(0, c.size() / 2));
    s.codec = kCodecWav;
    s.useOutputFolder = true;
    s.outputFolder = dir / "out";
    LogCapture cap;
    const ConversionSummary summary = runConversion(s, cap.log);
    EXPECT_EQ(summary.converted, 2u);
    EXPECT_EQ(summary.failed, 2u);
    EXPECT_EQ(filesBelow(dir / "out"), (std::vector<std::string>{"a.wav", "b", "b.wav"}));
    const std::string outDir = (dir / "out") + "/";
    EXPECT_NE(std::find(cap.lines.begin(), cap.lines.end(), "Create : " + outDir + "b/ : Error."), cap.lines.end());
    // The damaged source logs its result and leaves nothing behind.
    ASSERT_GE(cap.lines.size(), 2u);
    EXPECT_TRUE(cap.lines[cap.lines.size() - 2].starts_with("Audio result : ")) << cap.lines[cap.lines.size() - 2];
}

// Formats whose codec is not built yet fail cleanly; built ones give the exact samples back.
TEST(ConversionRunner, EveryOutputFormatConvertsOrFailsCleanly) {
    ScratchDir dir;
    const std::string samples = writeWav(dir / "a.wav", 9000, 4);
    for (int codec = 0; codec < kCodecCount; ++codec) {
        SCOPED_TRACE(codecInfo(codec).extension);
        ConversionSettings s;
        s.files.addFile(dir / "a.wav");
        s.codec = codec;
        s.codecs[codec].setLevel(codec == kCodecMp3 ? 2 : 1);
        s.codecs[kCodecMp3].word1 = 192;
        s.useOutputFolder = true;
        s.outputFolder = dir / std::to_string(codec);
        LogCapture cap;
        const ConversionSummary summary = runConversion(s, cap.log);
        const std::string out = dir / (std::to_string(codec) + "/a" + std::string(codecInfo(codec).extension));
        ASSERT_GE(cap.lines.size(), 2u);
        if (summary.converted == 1) {
            EXPECT_EQ(cap.lines[cap.lines.size() - 2], "Success!");
            const testing::Decoded d = decode(out, codecInfo(codec).format);
            EXPECT_EQ(d.result, AudioResult::Ok);
            if (codec != kCodecMp3) {
                EXPECT_EQ(d.samples, samples);
            }
        } else {
            EXPECT_EQ(cap.lines[cap.lines.size() - 2], "Audio result : internal error.");
            EXPECT_FALSE(fs::exists(out));
        }
        EXPECT_EQ(filesBelow(dir / std::to_string(codec)).size(), summary.converted);
    }
}

TEST(ConversionRunner, DestinationPathLimit) {
    ScratchDir dir;
    // Below an output folder "<input>/o/" a destination is two characters longer than its source.
    std::string deep = dir.path().string();
    while (deep.size() < 3700) deep += "/" + std::string(200, 'd');
    deep += "/" + std::string(3900 - deep.size() - 1, 'e');
    ASSERT_EQ(deep.size(), 3900u);
    const std::string fits = deep + "/" + std::string(kConversionPathLimit - 3 - 3900 - 1 - 4, 'f') + ".wav";
    const std::string over = deep + "/" + std::string(kConversionPathLimit - 2 - 3900 - 1 - 4, 'g') + ".wav";
    ASSERT_EQ(fits.size() + 2, kConversionPathLimit - 1);
    writeWav(fits, 100);
    writeWav(over, 100);
    ConversionSettings s;
    s.files.addFile(fits);
    s.files.addFile(over);
    ASSERT_EQ(s.files.size(), 2u);
    s.codec = kCodecWav;
    s.useOutputFolder = true;
    s.outputFolder = deep + "/o";
    LogCapture cap;
    const ConversionSummary summary = runConversion(s, cap.log);
    EXPECT_EQ(summary.converted, 1u);
    EXPECT_EQ(summary.failed, 1u);
    const std::string fitsDest = deep + "/o/" + fits.substr(deep.size() + 1);
    const std::string overDest = deep + "/o/" + over.substr(deep.size() + 1);
    EXPECT_EQ(readBytes(fitsDest), readBytes(fits));
    std::error_code ec;
    EXPECT_FALSE(fs::exists(overDest, ec));
    // Log lines are cut at their limit, so only the head of this one shows.
    const std::string head = "Error : " + overDest.substr(0, 900);
    EXPECT_EQ(
        std::count_if(cap.lines.begin(), cap.lines.end(), [&](const std::string& l) { return l.starts_with(head); }),
        1);
}

}  // namespace
}  // namespace velmora

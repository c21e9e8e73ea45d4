// Conversions between WAV and FLAC, checked against the reference tool where it helps.
#include <cstdlib>

#include <gtest/gtest.h>

#include "convert/runner.h"
#include "shell/activityLog.h"
#include "tests/convert/fixtures.h"
#include "tests/support/cliRun.h"

namespace velmora {
namespace {

using testing::decode;
using testing::LogCapture;
using testing::readBytes;
using testing::ScratchDir;
using testing::writeWav;
namespace fs = std::filesystem;

ConversionSummary convertTo(int codec, const std::string& from, const std::string& outDir, LogCapture& cap,
                            int level = 5) {
    ConversionSettings s;
    if (fs::is_directory(from))
        s.files.addFolder(from, true);
    else
        s.files.addFile(from);
    s.codec = codec;
    s.codecs[codec].setLevel(level);
    s.useOutputFolder = !outDir.empty();
    s.outputFolder = outDir;
    return runConversion(s, cap.log);
}

bool flacToolAccepts(const std::string& path) {
    const std::string command = "flac -s -t '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

TEST(FlacConversion, TreeRoundTripIsByteForByte) {
    ScratchDir dir;
    const std::string in = dir / "in", flac = dir / "flac", back = dir / "back";
    const std::string samples16 = writeWav(in + "/A/01.wav", 44100 * 3 + 17, 1);
    writeWav(in + "/A/02 list.wav", 30000, 2, 2, 16, 44100, testing::makeListChunk("Track title"));
    const std::string samples24 = writeWav(in + "/B/CD 1/03.wav", 20001, 3, 2, 24, 96000);
    writeWav(in + "/B/04 mono.wav", 4097, 4, 1, 16, 22050);

    LogCapture toFlac;
    ConversionSummary summary = convertTo(kCodecFlac, in, flac, toFlac);
    ASSERT_EQ(summary.converted, 4u) << ::testing::PrintToString(toFlac.lines);
    const std::vector<std::string> names = {"A/01", "A/02 list", "B/04 mono", "B/CD 1/03"};
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        const std::string f = flac + "/" + n + ".flac";
        ASSERT_TRUE(fs::exists(f));
        EXPECT_TRUE(flacToolAccepts(f));
        const testing::Decoded d = decode(f, AudioFormat::Flac);
        ASSERT_EQ(d.result, AudioResult::Ok);
        const testing::Decoded w = decode(in + "/" + n + ".wav", AudioFormat::Wav);
        EXPECT_EQ(d.samples, w.samples);
        EXPECT_EQ(d.rate, w.rate);
        EXPECT_EQ(d.channels, w.channels);
        EXPECT_EQ(d.bits, w.bits);
    }
    EXPECT_EQ(decode(flac + "/B/CD 1/03.flac", AudioFormat::Flac).samples, samples24);
    EXPECT_EQ(decode(flac + "/A/01.flac", AudioFormat::Flac).samples, samples16);

    LogCapture toWav;
    summary = convertTo(kCodecWav, flac, back, toWav);
    ASSERT_EQ(summary.converted, 4u) << ::testing::PrintToString(toWav.lines);
    for (const std::string& n : names)
        EXPECT_EQ(readBytes(back + "/" + n + ".wav"), readBytes(in + "/" + n + ".wav")) << n;
}

TEST(FlacConversion, ExistingFlacIsReplacedThroughTmp) {
    ScratchDir dir;
    writeWav(dir / "a.wav", 10000, 5);
    writeWav(dir / "old/a.wav", 500, 6);
    LogCapture first;
    ASSERT_EQ(convertTo(kCodecFlac, dir / "old/a.wav", "", first).converted, 1u);
    fs::rename(dir / "old/a.flac", dir / "a.flac");
    const std::string wavBefore = readBytes(dir / "a.wav");

    LogCapture cap;
    ASSERT_EQ(convertTo(kCodecFlac, dir / "a.wav", "", cap, 8).converted, 1u);
    EXPECT_EQ(cap.lines[1], (dir / "a.wav") + "\r\n       --> " + (dir / "a.flac"));
    EXPECT_FALSE(fs::exists(dir / "a.tmp"));
    EXPECT_EQ(decode(dir / "a.flac", AudioFormat::Flac).samples, decode(dir / "a.wav", AudioFormat::Wav).samples);
    EXPECT_EQ(readBytes(dir / "a.wav"), wavBefore);
}

std::string commandOutput(const std::string& command) { return clitest::run(command).out; }

// Tags of the source reach the destination (FLAC from the reference encoder to our FLAC).
TEST(FlacConversion, TagsAreCarriedAcross) {
    ScratchDir dir;
    writeWav(dir / "a.wav", 20000, 9);
    const std::string made = "flac -s -f -T 'TITLE=Caf\xc3\xa9 at night' -T ARTIST=Someone -o '" + (dir / "in/a.flac") +
                             "' '" + (dir / "a.wav") + "' 2>/dev/null";
    fs::create_directories(dir / "in");
    ASSERT_EQ(std::system(made.c_str()), 0);
    LogCapture cap;
    ASSERT_EQ(convertTo(kCodecFlac, dir / "in/a.flac", dir / "out", cap).converted, 1u);
    // Field names of Vorbis comments compare without regard to case: look at them in upper case.
    std::string tags = commandOutput("metaflac --export-tags-to=- '" + (dir / "out/a.flac") + "'");
    for (std::size_t at = 0; at < tags.size(); at = tags.find('\n', at) + 1) {
        for (std::size_t i = at; i < tags.size() && tags[i] != '=' && tags[i] != '\n'; ++i)
            tags[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(tags[i])));
        if (tags.find('\n', at) == std::string::npos) break;
    }
    EXPECT_NE(tags.find("TITLE=Caf\xc3\xa9 at night\n"), std::string::npos) << tags;
    EXPECT_NE(tags.find("ARTIST=Someone\n"), std::string::npos) << tags;
    EXPECT_EQ(decode(dir / "out/a.flac", AudioFormat::Flac).samples, decode(dir / "a.wav", AudioFormat::Wav).samples);
}

TEST(FlacConversion, DamagedSourceLeavesNoOutput) {
    ScratchDir dir;
    writeWav(dir / "src/a.wav", 44100 * 2, 7);
    LogCapture make;
    ASSERT_EQ(convertTo(kCodecFlac, dir / "src/a.wav", dir / "flac", make).converted, 1u);
    // Damage one byte well inside the frames: its frame's CRC no longer matches.
    std::string bytes = readBytes(dir / "flac/a.flac");
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
    testing::writeBytes(dir / "flac/a.flac", bytes);

    for (const bool destinationExists : {false, true}) {
        SCOPED_TRACE(destinationExists);
        fs::remove_all(dir / "out");
        if (destinationExists) writeWav(dir / "out/a.wav", 100, 8);
        const std::string old = destinationExists ? readBytes(dir / "out/a.wav") : std::string();
        LogCapture cap;
        const ConversionSummary summary = convertTo(kCodecWav, dir / "flac/a.flac", dir / "out", cap);
        EXPECT_EQ(summary.failed, 1u);
        ASSERT_GE(cap.lines.size(), 2u);
        EXPECT_EQ(cap.lines[cap.lines.size() - 2], "Audio result : damaged file.");
        EXPECT_FALSE(fs::exists(dir / "out/a.tmp"));
        if (destinationExists) {
            EXPECT_EQ(readBytes(dir / "out/a.wav"), old);
        } else {
            EXPECT_FALSE(fs::exists(dir / "out/a.wav"));
        }
        EXPECT_EQ(readBytes(dir / "flac/a.flac"), bytes);
    }
}

}  // namespace
}  // namespace velmora

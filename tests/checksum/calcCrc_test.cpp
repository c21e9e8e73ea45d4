#include "checksum/calcCrc.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <ctime>

#include "checksum/crc32.h"
#include "checksum/fileCrc.h"
#include "runtime/runtime.h"
#include "tests/audio/fixtures.h"

namespace velmora {
namespace {

using testing::Bytes;

std::string md5Of(const Bytes& b) {
    Md5Context ctx;
    md5Init(ctx);
    md5Update(ctx, b.data(), b.size());
    std::uint8_t text[33];
    md5Final(ctx, text, true);
    return reinterpret_cast<const char*>(text);
}

std::uint32_t crcOf(const Bytes& b, std::size_t from = 0, std::size_t n = std::string::npos) {
    if (n == std::string::npos) n = b.size() - from;
    return crc32Of(b.data() + from, n);
}

TEST(CalculateCrc, WavFileHashedOnceWhileDecoded) {
    testing::ScratchDir dir;
    const Bytes audio = testing::patternBytes(4 * 20000);
    const Bytes list = testing::listChunk();
    const Bytes file = testing::makeWav(2, 16, 44100, audio, list);
    testing::writeFile(dir.file("a.wav"), file);
    CalculateCrc tool;
    tool.path = dir.file("a.wav");
    tool.format = AudioFormat::Wav;
    tool.md5 = tool.sfv = tool.wave = tool.skipZero = true;
    EXPECT_EQ(tool.run(), AudioResult::Ok);
    EXPECT_EQ(tool.md5Text(), md5Of(file));
    EXPECT_EQ(tool.sfvValue(), crcOf(file));
    EXPECT_EQ(tool.waveValue(), crcOf(file, 44, audio.size())) << "only the data chunk";
    EXPECT_NE(tool.waveValue(), tool.sfvValue());
    EXPECT_EQ(tool.hashedBytes(), static_cast<std::int64_t>(file.size()));
    // The decoder reads the header and the audio (not the trailer: nothing is written from
    // it); the close reads the trailer: every byte once.
    EXPECT_EQ(tool.bytesRead(), static_cast<std::int64_t>(file.size()));

    // Run again with the same object: the values start from scratch.
    tool.md5 = tool.wave = tool.skipZero = false;
    EXPECT_EQ(tool.run(), AudioResult::Ok);
    EXPECT_EQ(tool.sfvValue(), crcOf(file));
    EXPECT_EQ(tool.waveValue(), 0u);
    EXPECT_EQ(tool.bytesRead(), static_cast<std::int64_t>(file.size())) << "bytes only: read once";
}

TEST(CalculateCrc, FlacFileIsOpenedOnceAndItsAudioCrcsAreThoseOfTheWav) {
    if (!testing::haveTool("flac")) GTEST_FAIL() << "flac is not installed";
    testing::ScratchDir dir;
    Bytes audio = testing::patternBytes(4 * 30000);
    for (std::size_t i = 0; i < 4 * 3000; ++i) audio[i] = 0;  // some silence for the skip-zero CRC
    testing::writeFile(dir.file("a.wav"), testing::makeWav(2, 16, 44100, audio));
    ASSERT_EQ(std::system(
                  ("flac -s -f --padding=3000 -T TITLE=x -o " + dir.file("a.flac") + " " + dir.file("a.wav")).c_str()),
              0);
    CalculateCrc wav, flac;
    for (CalculateCrc* t : {&wav, &flac}) t->md5 = t->sfv = t->wave = t->skipZero = true;
    wav.path = dir.file("a.wav");
    wav.format = AudioFormat::Wav;
    flac.path = dir.file("a.flac");
    flac.format = AudioFormat::Flac;
    ASSERT_EQ(wav.run(), AudioResult::Ok);
    ASSERT_EQ(flac.run(), AudioResult::Ok);
    const Bytes file = testing::readFile(dir.file("a.flac"));
    EXPECT_EQ(flac.fileOpens(), 1);
    EXPECT_EQ(flac.md5Text(), md5Of(file));
    EXPECT_EQ(flac.sfvValue(), crcOf(file));
    EXPECT_EQ(flac.waveValue(), crcOf(audio));
    EXPECT_EQ(flac.waveValue(), wav.waveValue());
    EXPECT_EQ(flac.skipZeroValue(), wav.skipZeroValue());
    EXPECT_NE(flac.skipZeroValue(), flac.waveValue());
}

TEST(CalculateCrc, SkipZeroOfSilenceWithASignal) {
    testing::ScratchDir dir;
    Bytes audio(4 * 1000, 0);
    audio[4 * 500 + 2] = 0x34;  // right sample of frame 500: 0x0034
    testing::writeFile(dir.file("s.wav"), testing::makeWav(2, 16, 44100, audio));
    CalculateCrc tool;
    tool.path = dir.file("s.wav");
    tool.format = AudioFormat::Wav;
    tool.skipZero = tool.wave = true;
    EXPECT_EQ(tool.run(), AudioResult::Ok);
    const Bytes fed = {0x34, 0x00};
    EXPECT_EQ(tool.skipZeroValue(), crcOf(fed));
    EXPECT_EQ(tool.waveValue(), crcOf(audio));
}

TEST(CalculateCrc, CancelStopsDecodingAndTheRemainder) {
    testing::ScratchDir dir;
    const Bytes audio = testing::patternBytes(4 * 40000);
    const Bytes file = testing::makeWav(2, 16, 44100, audio);
    testing::writeFile(dir.file("c.wav"), file);
    CalculateCrc tool;
    tool.path = dir.file("c.wav");
    tool.format = AudioFormat::Wav;
    tool.md5 = tool.sfv = tool.wave = true;
    tool.progressContext = &tool;
    tool.progress = [](void* ctx, std::uint64_t done, std::uint64_t) {
        if (done > 0) static_cast<CalculateCrc*>(ctx)->cancel = 1;
    };
    EXPECT_EQ(tool.run(), AudioResult::Cancelled);
    // The first block (8192 frames) was decoded and hashed, nothing after it.
    EXPECT_EQ(tool.waveValue(), crcOf(audio, 0, 8192 * 4));
    EXPECT_EQ(tool.hashedBytes(), 44 + 8192 * 4);
    EXPECT_EQ(tool.sfvValue(), crcOf(file, 0, 44 + 8192 * 4));
}

TEST(CalculateCrc, FilesThatCannotBeDecodedOrOpened) {
    testing::ScratchDir dir;
    Bytes damaged = testing::makeWav(2, 16, 44100, testing::patternBytes(400));
    damaged[32] = 3;  // block align
    testing::writeFile(dir.file("d.wav"), damaged);
    CalculateCrc tool;
    tool.path = dir.file("d.wav");
    tool.format = AudioFormat::Wav;
    tool.md5 = tool.sfv = tool.wave = tool.skipZero = true;
    EXPECT_EQ(tool.run(), AudioResult::Damaged);
    EXPECT_EQ(tool.waveValue(), 0u);
    EXPECT_EQ(tool.skipZeroValue(), 0u);
    EXPECT_EQ(tool.md5Text(), md5Of(damaged)) << "the bytes are hashed all the same";
    EXPECT_EQ(tool.sfvValue(), crcOf(damaged));

    tool.path = dir.file("missing.wav");
    EXPECT_EQ(tool.run(), AudioResult::Io);
    EXPECT_EQ(tool.md5Text(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(tool.sfvValue(), 0u);
    tool.path = "";
    tool.format = AudioFormat::None;
    EXPECT_EQ(tool.run(), AudioResult::Ok);
    EXPECT_EQ(tool.sfvValue(), 0u);

    // The audio boxes do not count for a file that is not audio: its bytes are read once.
    const Bytes text = testing::patternBytes(100000);
    testing::writeFile(dir.file("t.txt"), text);
    tool.path = dir.file("t.txt");
    EXPECT_FALSE(tool.audioAsked());
    EXPECT_EQ(tool.run(), AudioResult::Ok);
    EXPECT_EQ(tool.sfvValue(), crcOf(text));
    EXPECT_EQ(tool.waveValue(), 0u);
    EXPECT_EQ(tool.bytesRead(), 100000);
}

TEST(FileCrc32, SizeCrcAndDate) {
    testing::ScratchDir dir;
    const Bytes data = testing::patternBytes(40000);  // more than two 16 KB pieces
    testing::writeFile(dir.file("p.bin"), data);
    std::uint32_t crc = 1, date = 1;
    EXPECT_EQ(fileCrc32(dir.file("p.bin"), &date, crc), 40000);
    EXPECT_EQ(crc, crcOf(data));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("p.bin").c_str(), &st), 0);
    std::tm local{};
    localtime_r(&st.st_mtime, &local);
    EXPECT_EQ(date,
              static_cast<std::uint32_t>((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday));

    EXPECT_EQ(fileCrc32(dir.file("none"), &date, crc), 0);
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(date, 0u);
    takeError();

    date = 7;
    failNextAllocations(1);
    EXPECT_EQ(fileCrc32(dir.file("p.bin"), &date, crc), 0);
    EXPECT_EQ(date, 7u) << "no buffer: the date is not written";
    takeError();
}

}  // namespace
}  // namespace velmora

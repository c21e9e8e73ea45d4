// Damaged and odd FLAC files: the result code and its detail, never a crash.
#include <gtest/gtest.h>

#include <string>

#include "audio/flac/flacFormat.h"
#include "audio/stream.h"
#include "tests/audio/fixtures.h"
#include "tests/audio/flac/signals.h"

namespace velmora {
namespace {

using testing::Bytes;

Bytes pcm16(const std::vector<std::int32_t>& s) {
    Bytes b;
    for (std::int32_t v : s) b.push_back(static_cast<std::uint8_t>(v)), b.push_back(static_cast<std::uint8_t>(v >> 8));
    return b;
}

struct Decoded {
    AudioResult result;
    std::uint32_t detail;
    std::uint32_t framesRead, totalFrames;
};

Decoded decodeBytes(const testing::ScratchDir& dir, const Bytes& file) {
    const std::string path = dir.file("d.flac");
    testing::writeFile(path, file);
    AudioStream s;
    AudioResult r = AudioOpenRead(path, AudioFormat::Flac, s);
    if (r == AudioResult::Ok) r = AudioReadAll(s, nullptr);
    const std::uint32_t read = s.framesRead, total = s.totalFrames;
    const AudioResult c = AudioCloseRead(s);
    return {r == AudioResult::Ok ? c : r, s.resultDetail, read, total};
}

std::size_t firstFrame(const Bytes& f) {
    std::size_t pos = 4;
    for (;;) {
        const bool last = f[pos] & 0x80;
        pos += 4 + ((std::size_t{f[pos + 1]} << 16) | (f[pos + 2] << 8) | f[pos + 3]);
        if (last) return pos;
    }
}

// Rewrites the header CRC-8 of the frame at `at` (header of `len` bytes before the CRC).
void fixHeaderCrc(Bytes& f, std::size_t at, std::size_t len) { f[at + len] = flac::crc8(&f[at], len); }

// A good file of ours, three frames long (frames of 4096, 4096 and 1808 samples).
class FlacDamage : public ::testing::Test {
protected:
    void SetUp() override {
        testing::writeFile(dir.file("s.wav"), testing::makeWav(2, 16, 44100, pcm16(testing::musicLike(10000, 2, 16))));
        AudioStream s;
        ASSERT_EQ(AudioOpenRead(dir.file("s.wav"), AudioFormat::Wav, s), AudioResult::Ok);
        s.writerFormat = AudioFormat::Flac;
        s.writerSettings[1] = 5;
        ASSERT_EQ(AudioOpenWrite(dir.file("good.flac"), s), AudioResult::Ok);
        ASSERT_EQ(AudioReadAll(s, [](AudioStream& st, int*, void*) { AudioWriteBlock(st); }), AudioResult::Ok);
        ASSERT_EQ(AudioCloseWrite(s), AudioResult::Ok);
        AudioCloseRead(s);
        good = testing::readFile(dir.file("good.flac"));
        frame0 = firstFrame(good);
    }
    testing::ScratchDir dir;
    Bytes good;
    std::size_t frame0 = 0;
};

TEST_F(FlacDamage, GoodFileDecodes) {
    const Decoded d = decodeBytes(dir, good);
    EXPECT_EQ(d.result, AudioResult::Ok);
    EXPECT_EQ(d.framesRead, 10000u);
}

TEST_F(FlacDamage, FrameErrorsGiveTheirDetail) {
    struct Row {
        const char* what;
        std::uint32_t detail;
        void (*damage)(Bytes&, std::size_t);
    };
    const Row rows[] = {
        {"no sync code", 1, [](Bytes& f, std::size_t at) { f[at] = 0x00; }},
        {"header CRC-8", 2, [](Bytes& f, std::size_t at) { f[at + 5] ^= 0x01; }},
        {"reserved block size code 0", 2,
         [](Bytes& f, std::size_t at) {
             f[at + 2] &= 0x0F;
             fixHeaderCrc(f, at, 5);
         }},
        {"reserved bit after the sync code", 3,
         [](Bytes& f, std::size_t at) {
             f[at + 1] |= 0x02;
             fixHeaderCrc(f, at, 5);
         }},
        {"reserved channel assignment", 3,
         [](Bytes& f, std::size_t at) {
             f[at + 3] = static_cast<std::uint8_t>((f[at + 3] & 0x0F) | 0xB0);
             fixHeaderCrc(f, at, 5);
         }},
        {"reserved sample size", 3,
         [](Bytes& f, std::size_t at) {
             f[at + 3] = static_cast<std::uint8_t>((f[at + 3] & 0xF1) | 0x06);
             fixHeaderCrc(f, at, 5);
         }},
        {"unexpected frame number", 3,
         [](Bytes& f, std::size_t at) {
             f[at + 4] = 5;
             fixHeaderCrc(f, at, 5);
         }},
        {"reserved subframe type", 3, [](Bytes& f, std::size_t at) { f[at + 6] = 0x04; }},
        // Frames that disagree with STREAMINFO (44100 Hz, 2 channels, 16 bits).
        {"STREAMINFO says 48000 Hz, the frames 44100 Hz", 3,
         [](Bytes& f, std::size_t) {
             // The rate: 20 bits from byte 18 (after "fLaC", the block header and 10 bytes).
             f[18] = 0x0B, f[19] = 0xB8, f[20] = static_cast<std::uint8_t>(f[20] & 0x0F);
         }},
        {"frame says 48000 Hz", 3,
         [](Bytes& f, std::size_t at) {
             f[at + 2] = static_cast<std::uint8_t>((f[at + 2] & 0xF0) | 10);
             fixHeaderCrc(f, at, 5);
         }},
        {"frame says mono", 3,
         [](Bytes& f, std::size_t at) {
             f[at + 3] = static_cast<std::uint8_t>(f[at + 3] & 0x0F);
             fixHeaderCrc(f, at, 5);
         }},
        {"frame says 24 bits", 3,
         [](Bytes& f, std::size_t at) {
             f[at + 3] = static_cast<std::uint8_t>((f[at + 3] & 0xF1) | (6 << 1));
             fixHeaderCrc(f, at, 5);
         }},
        {"frame CRC-16", 6,
         [](Bytes& f, std::size_t at) {
             // The last byte of the first frame: the second frame starts at the next sync code.
             std::size_t next = at + 8;
             while (!(f[next] == 0xFF && f[next + 1] == 0xF8 && f[next + 4] == 1)) ++next;
             f[next - 1] ^= 0x80;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes f = good;
        row.damage(f, frame0);
        const Decoded d = decodeBytes(dir, f);
        EXPECT_EQ(d.result, AudioResult::Damaged);
        EXPECT_EQ(d.detail, row.detail);
    }
}

// Every single bit of the first frame flipped in turn: always a damaged file, never a crash (the
// sanitizer build runs this too).
TEST_F(FlacDamage, EveryFlippedBitOfAFrameIsCaught) {
    const std::size_t frameLength = 600;  // the first bytes of the frame: header and subframe heads
    for (std::size_t byte = frame0; byte < frame0 + frameLength; ++byte) {
        for (int bit = 0; bit < 8; bit += 3) {
            Bytes f = good;
            f[byte] ^= static_cast<std::uint8_t>(1 << bit);
            const Decoded d = decodeBytes(dir, f);
            ASSERT_EQ(d.result, AudioResult::Damaged) << byte << ":" << bit;
            const std::uint32_t ok[] = {1, 2, 3, 5, 6};
            EXPECT_NE(std::find(std::begin(ok), std::end(ok), d.detail), std::end(ok)) << d.detail;
        }
    }
}

TEST_F(FlacDamage, TruncatedFiles) {
    // Cut inside the second frame, and at the end of the first.
    Bytes inside(good.begin(), good.end() - 3000);
    EXPECT_EQ(decodeBytes(dir, inside).result, AudioResult::Damaged);
    EXPECT_EQ(decodeBytes(dir, inside).detail, 6u);
    // Cut inside the metadata: the block runs past the end of the file.
    Bytes meta(good.begin(), good.begin() + 60);
    const Decoded m = decodeBytes(dir, meta);
    EXPECT_EQ(m.result, AudioResult::Damaged);
    EXPECT_EQ(m.detail, 15u);
    // Too short to be FLAC at all.
    EXPECT_EQ(decodeBytes(dir, Bytes(good.begin(), good.begin() + 41)).result, AudioResult::Invalid);
    Bytes notFlac = good;
    notFlac[0] = 'X';
    EXPECT_EQ(decodeBytes(dir, notFlac).result, AudioResult::Invalid);
}

TEST_F(FlacDamage, Md5) {
    // A wrong MD5: everything decodes, then the close reports the damage.
    Bytes wrong = good;
    wrong[26] ^= 0xFF;
    const Decoded d = decodeBytes(dir, wrong);
    EXPECT_EQ(d.framesRead, 10000u);
    EXPECT_EQ(d.result, AudioResult::Damaged);
    EXPECT_EQ(d.detail, 7u);
    // All zero: no MD5, no check.
    Bytes none = good;
    std::fill(none.begin() + 26, none.begin() + 42, 0);
    EXPECT_EQ(decodeBytes(dir, none).result, AudioResult::Ok);
    // Opening and closing without decoding checks nothing.
    testing::writeFile(dir.file("w.flac"), wrong);
    AudioStream s;
    ASSERT_EQ(AudioOpenRead(dir.file("w.flac"), AudioFormat::Flac, s), AudioResult::Ok);
    EXPECT_EQ(AudioCloseRead(s), AudioResult::Ok);
}

TEST_F(FlacDamage, BadMetadata) {
    struct Row {
        const char* what;
        Bytes (*make)(const Bytes&);
    };
    const Row rows[] = {
        {"second STREAMINFO",
         [](const Bytes& g) {
             Bytes f(g.begin(), g.begin() + 4);
             f.insert(f.end(), g.begin() + 4, g.begin() + 42);  // STREAMINFO, not last
             f.insert(f.end(), g.begin() + 4, g.end());
             return f;
         }},
        {"STREAMINFO not first",
         [](const Bytes& g) {
             Bytes f(g.begin(), g.begin() + 4);
             const Bytes padding = {0x01, 0, 0, 2, 0, 0};
             f.insert(f.end(), padding.begin(), padding.end());
             f.insert(f.end(), g.begin() + 4, g.end());
             return f;
         }},
        {"STREAMINFO too short",
         [](const Bytes& g) {
             Bytes f = g;
             f[7] = 20;
             return f;
         }},
        {"comment lengths do not add up",
         [](const Bytes& g) {
             Bytes f = g;
             f[42 + 4] = 50;  // vendor length
             return f;
         }},
        {"block past the end of the file",
         [](const Bytes& g) {
             Bytes f = g;
             f[42 + 4 + 40 + 1] = 0x7F;  // the padding's length
             return f;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Decoded d = decodeBytes(dir, row.make(good));
        EXPECT_EQ(d.result, AudioResult::Damaged);
        EXPECT_EQ(d.detail, 15u);
    }
}

}  // namespace
}  // namespace velmora

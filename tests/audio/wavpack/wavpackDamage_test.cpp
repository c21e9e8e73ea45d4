// Damaged WavPack files: every fault gives a result code, never a crash, a hang or a success with
// wrong audio.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/wavpack/wavpackCodec.h"
#include "tests/audio/fixtures.h"
#include "tests/audio/flac/signals.h"
#include "tests/audio/streamRun.h"

namespace velmora {
namespace {

using testing::Bytes;
using testing::ScratchDir;

Bytes wav16(unsigned frames, unsigned channels, const Bytes& tail = {}) {
    Bytes pcm;
    for (std::int32_t v : testing::musicLike(frames, channels, 16)) {
        pcm.push_back(static_cast<std::uint8_t>(v));
        pcm.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return testing::makeWav(static_cast<int>(channels), 16, 44100, pcm, tail);
}

// A WavPack file of ours made from `wav`, and the offsets of its blocks.
struct Encoded {
    Bytes file;
    std::vector<std::size_t> blocks;
};

Encoded encode(const ScratchDir& dir, const Bytes& wav, unsigned level = 1) {
    testing::writeFile(dir.file("src.wav"), wav);
    EXPECT_EQ(
        testing::convertFile(dir.file("src.wav"), AudioFormat::Wav, dir.file("src.wv"), AudioFormat::WavPack, level)
            .result,
        AudioResult::Ok);
    Encoded e;
    e.file = testing::readFile(dir.file("src.wv"));
    for (std::size_t pos = 0; pos + 32 <= e.file.size();) {
        e.blocks.push_back(pos);
        wavpack::BlockHeader h;
        wavpack::parseHeader(&e.file[pos], h);
        pos += 8 + std::size_t{h.size};
    }
    return e;
}

// Decodes `bytes` written to a file: a failure, or the output WAV.
struct Result {
    AudioResult code;
    std::uint32_t detail;
    Bytes wav;
};
Result decodeBytes(const ScratchDir& dir, const Bytes& bytes) {
    testing::writeFile(dir.file("d.wv"), bytes);
    const auto o = testing::convertFile(dir.file("d.wv"), AudioFormat::WavPack, dir.file("d.wav"), AudioFormat::Wav);
    return {o.result, o.detail, o.result == AudioResult::Ok ? testing::readFile(dir.file("d.wav")) : Bytes{}};
}

// Recomputes the block checksum of the block at `at`, so that a forged field reaches the check
// behind it.
void resign(Bytes& f, std::size_t at) {
    wavpack::BlockHeader h;
    wavpack::parseHeader(&f[at], h);
    const std::size_t end = at + 8 + h.size;
    Bytes block(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(end) - 6);
    wavpack::appendBlockChecksum(block);
    std::copy(block.begin(), block.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
}

TEST(WavPackDamage, AFlippedBitAnywhereIsNeverASuccessWithOtherAudio) {
    ScratchDir dir;
    const Bytes wav = wav16(30000, 2, testing::listChunk());
    const Encoded e = encode(dir, wav);
    int failures = 0;
    for (std::size_t at = 0; at < e.file.size(); at += (at < 200 || at + 300 > e.file.size()) ? 1 : 61) {
        Bytes f = e.file;
        f[at] ^= static_cast<std::uint8_t>(1u << (at % 8));
        const Result r = decodeBytes(dir, f);
        if (r.code == AudioResult::Ok) {
            EXPECT_TRUE(r.wav == wav) << "byte " << at;
        } else {
            ++failures;
            EXPECT_TRUE(r.code == AudioResult::Damaged || r.code == AudioResult::Invalid ||
                        r.code == AudioResult::Unsupported)
                << "byte " << at << " gives " << static_cast<int>(r.code);
        }
    }
    EXPECT_GT(failures, 0);
}

TEST(WavPackDamage, TruncationAtAndNearEveryBlockBoundaryIsReported) {
    ScratchDir dir;
    const Encoded e = encode(dir, wav16(60000, 2, testing::listChunk()));
    ASSERT_EQ(e.blocks.size(), 4u);  // three with audio, one with the chunks after it
    for (std::size_t b = 0; b < e.blocks.size(); ++b)
        for (std::size_t cut : {e.blocks[b], e.blocks[b] + 1, e.blocks[b] + 31, e.blocks[b] + 40}) {
            if (cut >= e.file.size()) continue;
            SCOPED_TRACE(cut);
            const Result r = decodeBytes(dir, Bytes(e.file.begin(), e.file.begin() + static_cast<std::ptrdiff_t>(cut)));
            EXPECT_NE(r.code, AudioResult::Ok);
            if (cut == 0) continue;
            EXPECT_TRUE(r.code == AudioResult::Damaged || r.code == AudioResult::Invalid);
        }
}

TEST(WavPackDamage, ForgedSizesAndMd5AreCaught) {
    ScratchDir dir;
    const Bytes wav = wav16(30000, 2);
    const Encoded e = encode(dir, wav);
    ASSERT_GE(e.blocks.size(), 2u);
    const std::size_t second = e.blocks[1];
    std::size_t md5 = 0;
    wavpack::SubBlockWalker walk(&e.file[32], e.blocks[1] - 32);
    for (wavpack::SubBlock sb; walk.next(sb);)
        if (sb.id == wavpack::kIdMd5) md5 = static_cast<std::size_t>(sb.data - e.file.data());
    ASSERT_GT(md5, 0u);
    struct Forgery {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        bool resigned;
        std::uint32_t detail;
    };
    const Forgery cases[] = {
        {"odd block size", second + 4, static_cast<std::uint8_t>(e.file[second + 4] | 1), false, wavpack::kFaultHeader},
        {"block size past the end", second + 6, 0x0E, false, wavpack::kFaultHeader},
        {"checksum", second + 1000, static_cast<std::uint8_t>(e.file[second + 1000] ^ 0x10), false,
         wavpack::kFaultChecksum},
        // The first sub-block of the second block (the terms) claims more words than the block has.
        {"sub-block length", second + 33, 0xFF, true, wavpack::kFaultMetadata},
        {"block index", second + 17, static_cast<std::uint8_t>(e.file[second + 17] ^ 1), true, wavpack::kFaultSequence},
        {"sample crc", second + 28, static_cast<std::uint8_t>(e.file[second + 28] ^ 1), true, wavpack::kFaultCrc},
        {"md5", md5, static_cast<std::uint8_t>(e.file[md5] ^ 0x80), true, wavpack::kFaultMd5},
    };
    for (const Forgery& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes f = e.file;
        f[c.at] = c.value;
        if (c.resigned) resign(f, c.at < second ? 0 : second);
        const Result r = decodeBytes(dir, f);
        EXPECT_EQ(r.code, AudioResult::Damaged);
        EXPECT_EQ(r.detail, c.detail);
    }
}

TEST(WavPackDamage, NotAWavPackFileIsInvalidAndAnUnknownVersionUnsupported) {
    ScratchDir dir;
    EXPECT_EQ(decodeBytes(dir, Bytes(100, 0x55)).code, AudioResult::Invalid);
    EXPECT_EQ(decodeBytes(dir, Bytes{'w', 'v'}).code, AudioResult::Invalid);
    Encoded e = encode(dir, wav16(1000, 1));
    e.file[8] = 0x11;  // version 0x411
    e.file[9] = 0x04;
    EXPECT_EQ(decodeBytes(dir, e.file).code, AudioResult::Unsupported);
}

}  // namespace
}  // namespace velmora

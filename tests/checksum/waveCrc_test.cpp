#include "checksum/waveCrc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/stream.h"
#include "checksum/crc32.h"

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t skipZero(const Bytes& data, std::size_t frames, int layout, bool* unchanged = nullptr) {
    std::uint32_t reg = kCrc32Start;
    skipZeroCrcUpdate(data.data(), frames, layout, reg);
    if (unchanged) *unchanged = reg == kCrc32Start;
    return crc32Final(reg);
}

std::uint32_t crcOf(const Bytes& b) { return crc32Of(b.data(), b.size()); }

TEST(SkipZeroCrc, LeavesOutZeroSamplesOnly) {
    struct Row {
        const char* name;
        Bytes block;
        std::size_t frames;
        int layout;
        Bytes fed;
    };
    const Row rows[] = {
        {"16-bit stereo: left 0, right 0x0100", {0x00, 0x00, 0x00, 0x01}, 1, kLayoutStereo16, {0x00, 0x01}},
        {"24-bit mono: 0x000000 skipped, 0x010000 fed",
         {0, 0, 0, 0x00, 0x00, 0x01},
         2,
         kLayoutMono24,
         {0x00, 0x00, 0x01}},
        {"24-bit stereo per channel", {0, 0, 0, 5, 0, 0, 0, 7, 0, 0, 0, 0}, 2, kLayoutStereo24, {5, 0, 0, 0, 7, 0}},
        {"8-bit mono", {0, 1, 0, 0xFF}, 4, kLayoutMono8, {1, 0xFF}},
        {"8-bit stereo", {0, 0x80, 3, 0}, 2, kLayoutStereo8, {0x80, 3}},
        {"16-bit mono keeps 0x8000", {0x00, 0x80, 0x00, 0x00, 0x01, 0x00}, 3, kLayoutMono16, {0x00, 0x80, 0x01, 0x00}},
        {"only the given frames", {1, 0, 2, 0, 3, 0, 4, 0}, 1, kLayoutStereo16, {1, 0, 2, 0}},
    };
    for (const Row& r : rows) EXPECT_EQ(skipZero(r.block, r.frames, r.layout), crcOf(r.fed)) << r.name;
}

TEST(SkipZeroCrc, SilenceLeavesTheRegisterWhileTheWaveCrcMoves) {
    const Bytes silence(4 * 588, 0);
    bool unchanged = false;
    EXPECT_EQ(skipZero(silence, 588, kLayoutStereo16, &unchanged), 0u);
    EXPECT_TRUE(unchanged);
    AudioStream s;
    s.block = const_cast<std::uint8_t*>(silence.data());
    s.blockFrames = 588;
    s.blockAlign = 4;
    std::uint32_t reg = kCrc32Start;
    waveCrcUpdate(s, reg);
    EXPECT_NE(reg, kCrc32Start);
    EXPECT_EQ(crc32Final(reg), crcOf(silence));
    // No frames at all: both are 0.
    s.blockFrames = 0;
    reg = kCrc32Start;
    waveCrcUpdate(s, reg);
    EXPECT_EQ(crc32Final(reg), 0u);
    EXPECT_EQ(skipZero({}, 0, kLayoutStereo16), 0u);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Audio-like bytes with zero samples alone, in runs and at the edges, so that every way a run
// of fed samples can start and end occurs.
Bytes samplesWithZeros(std::size_t bytes, int sampleBytes) {
    Bytes b(bytes);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < bytes; i += static_cast<std::size_t>(sampleBytes)) {
        x = x * 1103515245u + 12345u;
        const bool zero = (x >> 28) < 5 || (i / 64) % 7 == 3;
        for (int k = 0; k < sampleBytes && i + static_cast<std::size_t>(k) < bytes; ++k) {
            x = x * 1103515245u + 12345u;
            // Some samples zero in one byte only: they are fed.
            b[i + static_cast<std::size_t>(k)] = zero                   ? 0
                                                 : ((x >> 20) & 3) == 0 ? 0
                                                                        : static_cast<std::uint8_t>(x >> 24);
        }
    }
    return b;
}

// The fast forms give the table method's result bit for bit, at every length and alignment.
TEST(WaveCrcs, FastFormsEqualTheBytewiseFormAtEveryLengthAndAlignment) {
    for (int layout = kLayoutMono8; layout <= kLayoutStereo24; ++layout) {
        const int sampleBytes = (layout >> 1) + 1;
        const std::size_t align = static_cast<std::size_t>(sampleBytes * ((layout & 1) + 1));
        const Bytes data = samplesWithZeros(4096 + 64, sampleBytes);
        for (std::size_t offset = 0; offset < 16; ++offset) {
            for (std::size_t frames = 0; frames * align + offset <= 600; ++frames) {
                std::uint32_t fast = kCrc32Start, slow = kCrc32Start;
                skipZeroCrcUpdate(data.data() + offset, frames, layout, fast);
                skipZeroCrcUpdateBytewise(data.data() + offset, frames, layout, slow);
                ASSERT_EQ(fast, slow) << "layout " << layout << " offset " << offset << " frames " << frames;

                AudioStream s;
                s.block = const_cast<std::uint8_t*>(data.data() + offset);
                s.blockFrames = static_cast<std::uint32_t>(frames);
                s.blockAlign = static_cast<int>(align);
                std::uint32_t wave = kCrc32Start, waveSlow = kCrc32Start;
                waveCrcUpdate(s, wave);
                crc32UpdateBytewise(data.data() + offset, frames * align, waveSlow);
                ASSERT_EQ(wave, waveSlow) << "layout " << layout << " offset " << offset << " frames " << frames;
            }
        }
        // One long block, fed in pieces of odd sizes, as blocks of a stream arrive.
        std::uint32_t fast = kCrc32Start, slow = kCrc32Start;
        const std::size_t frames = 4096 / align;
        skipZeroCrcUpdateBytewise(data.data(), frames, layout, slow);
        for (std::size_t at = 0, step = 1; at < frames; at += step, step = step * 3 + 1) {
            const std::size_t n = std::min(step, frames - at);
            skipZeroCrcUpdate(data.data() + at * align, n, layout, fast);
        }
        EXPECT_EQ(fast, slow) << "layout " << layout;
    }
}

}  // namespace
}  // namespace velmora

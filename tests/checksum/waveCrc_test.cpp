#include "checksum/waveCrc.h"

#include <gtest/gtest.h>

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
        {"24-bit mono: 0x000000 skipped, 0x010000 fed", {0, 0, 0, 0x00, 0x00, 0x01}, 2, kLayoutMono24, {0x00, 0x00, 0x01}},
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

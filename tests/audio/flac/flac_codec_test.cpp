// The frame encoder and decoder on their own: every level, several formats, the checksums.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/flac/flac_decoder.h"
#include "audio/flac/flac_encoder.h"
#include "audio/flac/flac_format.h"
#include "tests/audio/flac/signals.h"

namespace velmora::flac {
namespace {

struct Encoded {
    std::vector<std::uint8_t> bytes;  // frames only
    std::vector<std::size_t> frameSizes;
    unsigned blockSize = 0;
};

Encoded encodeAll(const std::vector<std::int32_t>& pcm, unsigned channels, unsigned bits, unsigned level) {
    Encoded out;
    FrameEncoder enc;
    EXPECT_TRUE(enc.open(channels, bits, 44100, level));
    out.blockSize = enc.blockSize();
    const std::size_t frames = pcm.size() / channels;
    for (std::size_t start = 0; start < frames; start += enc.blockSize()) {
        const unsigned n = static_cast<unsigned>(std::min<std::size_t>(enc.blockSize(), frames - start));
        for (unsigned c = 0; c < channels; ++c)
            for (unsigned i = 0; i < n; ++i) enc.input(c)[i] = pcm[(start + i) * channels + c];
        const std::size_t size = enc.encode(n, n < enc.blockSize());
        EXPECT_GT(size, 0u);
        out.bytes.insert(out.bytes.end(), enc.frame(), enc.frame() + size);
        out.frameSizes.push_back(size);
    }
    return out;
}

std::vector<std::int32_t> decodeAll(const Encoded& e, unsigned channels, unsigned bits, std::size_t frames) {
    FrameDecoder dec;
    EXPECT_TRUE(dec.init(channels, bits, e.blockSize));
    std::vector<std::int32_t> pcm;
    std::size_t pos = 0;
    std::uint64_t frame = 0, sample = 0;
    while (pos < e.bytes.size()) {
        std::size_t used = 0;
        const FrameStatus st = dec.decode(e.bytes.data() + pos, e.bytes.size() - pos, frame, sample, used);
        EXPECT_EQ(st, kFrameOk) << "frame " << frame;
        if (st != kFrameOk) break;
        EXPECT_EQ(used, e.frameSizes[frame]);
        for (unsigned i = 0; i < dec.blockSize(); ++i)
            for (unsigned c = 0; c < channels; ++c) pcm.push_back(dec.channel(c)[i]);
        pos += used;
        ++frame;
        sample += dec.blockSize();
    }
    EXPECT_EQ(pcm.size(), frames * channels);
    return pcm;
}

// A bare FLAC file around the frames (STREAMINFO only, no MD5) for the reference tool.
std::string writeBareFile(const Encoded& e, unsigned channels, unsigned bits, std::size_t frames,
                          const std::string& name) {
    const auto path = (std::filesystem::temp_directory_path() / name).string();
    std::vector<std::uint8_t> f = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
    auto put = [&](std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(e.blockSize, 2);
    put(e.blockSize, 2);
    put(0, 3);
    put(0, 3);
    const std::uint64_t packed = (std::uint64_t{44100} << 44) | (std::uint64_t{channels - 1} << 41) |
                                 (std::uint64_t{bits - 1} << 36) | frames;
    put(packed, 8);
    for (int i = 0; i < 16; ++i) f.push_back(0);
    f.insert(f.end(), e.bytes.begin(), e.bytes.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    return path;
}

struct Format {
    unsigned channels, bits;
    std::size_t frames;
};

TEST(FlacCodec, EveryLevelRoundTripsAndTheReferenceToolAcceptsIt) {
    const Format formats[] = {{2, 16, 20000}, {2, 24, 9000}, {1, 8, 5001}, {1, 16, 4096}, {2, 16, 1}};
    for (const Format& fmt : formats) {
        const auto pcm = testing::musicLike(static_cast<unsigned>(fmt.frames), fmt.channels, fmt.bits);
        for (unsigned level = 0; level <= 8; ++level) {
            SCOPED_TRACE("channels " + std::to_string(fmt.channels) + " bits " + std::to_string(fmt.bits) +
                         " level " + std::to_string(level));
            const Encoded e = encodeAll(pcm, fmt.channels, fmt.bits, level);
            EXPECT_EQ(decodeAll(e, fmt.channels, fmt.bits, fmt.frames), pcm);
            const std::string path = writeBareFile(e, fmt.channels, fmt.bits, fmt.frames, "velmora_codec.flac");
            EXPECT_EQ(std::system(("flac -t -s " + path + " 2>/dev/null").c_str()), 0);
            std::filesystem::remove(path);
        }
    }
}

TEST(FlacCodec, NoiseFallsBackToVerbatimAndStillRoundTrips) {
    for (unsigned bits : {8u, 16u, 24u}) {
        const auto pcm = testing::fullNoise(5000, 2, bits);
        const Encoded e = encodeAll(pcm, 2, bits, 5);
        EXPECT_EQ(decodeAll(e, 2, bits, 5000), pcm);
        // Verbatim bounds the size: header, two subframes of 4096 samples, a little slack.
        EXPECT_LT(e.frameSizes[0], 2u * 4096u * (bits + 1) / 8 + 64);
    }
}

TEST(FlacCodec, WastedBitsAndSilence) {
    auto pcm = testing::musicLike(6000, 2, 16);
    for (auto& v : pcm) v &= ~0xFF;  // the low byte is always zero
    const Encoded e = encodeAll(pcm, 2, 16, 5);
    EXPECT_EQ(decodeAll(e, 2, 16, 6000), pcm);

    std::vector<std::int32_t> silence(2 * 9000, 0);
    const Encoded s = encodeAll(silence, 2, 16, 5);
    EXPECT_EQ(decodeAll(s, 2, 16, 9000), silence);
    // Header, two constant subframes (8 + 16 bits each), CRC: constant subframes throughout.
    for (std::size_t size : s.frameSizes) EXPECT_LE(size, 16u);
}

TEST(FlacCrc, FastChecksumsEqualTheBitwiseDefinition) {
    std::vector<std::uint8_t> data(300);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (std::size_t len = 0; len <= data.size(); ++len) {
        unsigned c8 = 0, c16 = 0;
        for (std::size_t i = 0; i < len; ++i) {
            c8 ^= data[i];
            c16 ^= static_cast<unsigned>(data[i]) << 8;
            for (int b = 0; b < 8; ++b) {
                c8 = (c8 & 0x80) ? ((c8 << 1) ^ 0x07) & 0xFF : (c8 << 1) & 0xFF;
                c16 = (c16 & 0x8000) ? ((c16 << 1) ^ 0x8005) & 0xFFFF : (c16 << 1) & 0xFFFF;
            }
        }
        ASSERT_EQ(crc8(data.data(), len), c8) << len;
        ASSERT_EQ(crc16(data.data(), len), c16) << len;
    }
}

}  // namespace
}  // namespace velmora::flac

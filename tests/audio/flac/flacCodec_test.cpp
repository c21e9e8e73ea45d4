// The frame encoder and decoder on their own: every level, several formats, the checksums.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/bits.h"
#include "audio/flac/flacDecoder.h"
#include "audio/flac/flacEncoder.h"
#include "audio/flac/flacFormat.h"
#include "tests/audio/fixtures.h"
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
                          const std::string& path) {
    std::vector<std::uint8_t> f = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
    auto put = [&](std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(e.blockSize, 2);
    put(e.blockSize, 2);
    put(0, 3);
    put(0, 3);
    const std::uint64_t packed =
        (std::uint64_t{44100} << 44) | (std::uint64_t{channels - 1} << 41) | (std::uint64_t{bits - 1} << 36) | frames;
    put(packed, 8);
    for (int i = 0; i < 16; ++i) f.push_back(0);
    f.insert(f.end(), e.bytes.begin(), e.bytes.end());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    return path;
}

struct Format {
    unsigned channels, bits;
    std::size_t frames;
};

TEST(FlacCodec, EveryLevelRoundTripsAndTheReferenceToolAcceptsIt) {
    const Format formats[] = {{2, 16, 20000}, {2, 24, 9000}, {1, 8, 5001}, {1, 16, 4096}, {2, 16, 1}};
    const velmora::testing::ScratchDir dir;  // its own folder: other runs of this suite may be going on
    for (const Format& fmt : formats) {
        const auto pcm = testing::musicLike(static_cast<unsigned>(fmt.frames), fmt.channels, fmt.bits);
        for (unsigned level = 0; level <= 8; ++level) {
            SCOPED_TRACE("channels " + std::to_string(fmt.channels) + " bits " + std::to_string(fmt.bits) + " level " +
                         std::to_string(level));
            const Encoded e = encodeAll(pcm, fmt.channels, fmt.bits, level);
            EXPECT_EQ(decodeAll(e, fmt.channels, fmt.bits, fmt.frames), pcm);
            const std::string path = writeBareFile(e, fmt.channels, fmt.bits, fmt.frames, dir.file("codec.flac"));
            EXPECT_EQ(std::system(("flac -t -s " + path + " 2>/dev/null").c_str()), 0);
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

// Every length up to past several 64-byte folds, at every start alignment, and resumed from a
// register that is not 0.
TEST(FlacCrc, FastChecksumsEqualTheBitwiseDefinition) {
    std::vector<std::uint8_t> bytes(1200);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 11);
    for (std::size_t offset = 0; offset < 16; offset += 5) {
        const std::uint8_t* data = bytes.data() + offset;
        for (std::size_t len = 0; len + offset <= bytes.size(); ++len) {
            unsigned c16 = 0;
            for (std::size_t i = 0; i < len; ++i) {
                c16 ^= static_cast<unsigned>(data[i]) << 8;
                for (int b = 0; b < 8; ++b) c16 = (c16 & 0x8000) ? ((c16 << 1) ^ 0x8005) & 0xFFFF : (c16 << 1) & 0xFFFF;
            }
            ASSERT_EQ(crc16(data, len), c16) << len << " at " << offset;
            const std::size_t half = len / 3;
            ASSERT_EQ(crc16(data + half, len - half, crc16(data, half)), c16) << len << " at " << offset;
        }
    }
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

namespace velmora::flac {
namespace {

// Frames put together by hand, for what our encoder never writes: escaped partitions, the
// 5-bit Rice parameters of coding method 1, variable-blocksize numbering.

// Header of a mono 16-bit frame of `n` (<= 256) samples at 44.1 kHz.
void writeHeader(BitWriter& bw, unsigned n, bool variable, std::uint32_t number) {
    bw.write(kSyncCode, kSyncBits);
    bw.write(0, 1);
    bw.write(variable ? 1 : 0, 1);
    bw.write(6, 4);  // 8-bit block size - 1 follows
    bw.write(9, 4);  // 44.1 kHz
    bw.write(0, 4);  // one channel
    bw.write(4, 3);  // 16 bits
    bw.write(0, 1);
    if (number < 0x80) {
        bw.write(number, 8);
    } else {  // two bytes are enough for the test's numbers
        bw.write(0xC0 | (number >> 6), 8);
        bw.write(0x80 | (number & 0x3F), 8);
    }
    bw.write(n - 1, 8);
}

std::vector<std::uint8_t> finish(BitWriter& bw, std::vector<std::uint8_t>& buf) {
    bw.alignToByte();
    std::size_t size = bw.flush();
    bw.write(crc16(buf.data(), size), 16);
    size = bw.flush();
    return std::vector<std::uint8_t>(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(size));
}

std::vector<std::uint8_t> handFrame(unsigned n, bool variable, std::uint32_t number,
                                    void (*subframe)(BitWriter&, unsigned)) {
    std::vector<std::uint8_t> buf(4096);
    BitWriter bw(buf.data(), buf.size());
    writeHeader(bw, n, variable, number);
    const std::size_t header = bw.flush();
    bw.write(crc8(buf.data(), header), 8);
    subframe(bw, n);
    return finish(bw, buf);
}

TEST(FlacDecoder, EscapedPartitionsRice2AndWastedBits) {
    // Fixed order 1 with two partitions: the first escaped (7-bit raw residuals), the second
    // Rice-coded with method 1's 5-bit parameter 17. Samples carry 2 wasted bits.
    const auto frame = handFrame(16, false, 0, [](BitWriter& bw, unsigned) {
        bw.write(0, 1);
        bw.write(kSubframeFixedBase + 1, 6);
        bw.write(1, 1);  // wasted bits follow: 2 - 1 in unary
        bw.write(0, 1);
        bw.write(1, 1);
        bw.writeSigned(100, 14);  // warm-up, 16 - 2 bits
        bw.write(1, 2);           // coding method 1
        bw.write(1, 4);           // partition order 1: 8 samples each, the first 7
        bw.write(kRice2Escape, 5);
        bw.write(7, 5);
        for (int i = 0; i < 7; ++i) bw.writeSigned(i - 3, 7);
        bw.write(17, 5);
        std::vector<std::int32_t> r = {5, -6, 7, -8, 100000, -100000, 0, 1};
        bw.writeRice(r.data(), r.size(), 17);
    });
    FrameDecoder dec;
    ASSERT_TRUE(dec.init(1, 16, 256));
    std::size_t used = 0;
    ASSERT_EQ(dec.decode(frame.data(), frame.size(), 0, 0, used), kFrameOk);
    EXPECT_EQ(used, frame.size());
    std::vector<std::int32_t> want = {100};
    const std::int32_t res[15] = {-3, -2, -1, 0, 1, 2, 3, 5, -6, 7, -8, 100000, -100000, 0, 1};
    for (int r : res) want.push_back(want.back() + r);
    for (auto& v : want) v *= 4;
    EXPECT_EQ(std::vector<std::int32_t>(dec.channel(0), dec.channel(0) + 16), want);

    // An escape with 0 raw bits means all zero residuals.
    const auto zero = handFrame(8, false, 0, [](BitWriter& bw, unsigned) {
        bw.write(0, 1);
        bw.write(kSubframeFixedBase + 1, 6);
        bw.write(0, 1);
        bw.writeSigned(-7, 16);
        bw.write(0, 2);
        bw.write(0, 4);
        bw.write(kRiceEscape, 4);
        bw.write(0, 5);
    });
    ASSERT_EQ(dec.decode(zero.data(), zero.size(), 0, 0, used), kFrameOk);
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(dec.channel(0)[i], -7);
}

TEST(FlacDecoder, VariableBlocksizeFramesCarryTheSampleNumber) {
    auto constant = [](BitWriter& bw, unsigned) {
        bw.write(0, 1);
        bw.write(kSubframeConstant, 6);
        bw.write(0, 1);
        bw.writeSigned(42, 16);
    };
    FrameDecoder dec;
    ASSERT_TRUE(dec.init(1, 16, 256));
    std::size_t used = 0;
    // Frames of 100, 37 and 256 samples numbered by their first sample.
    std::uint64_t sample = 0, frameIndex = 0;
    for (unsigned n : {100u, 37u, 256u}) {
        const auto f = handFrame(n, true, static_cast<std::uint32_t>(sample), constant);
        ASSERT_EQ(dec.decode(f.data(), f.size(), frameIndex, sample, used), kFrameOk) << n;
        EXPECT_EQ(dec.blockSize(), n);
        sample += n;
        ++frameIndex;
    }
    // A variable-blocksize frame numbered as a fixed-blocksize one would be is out of place.
    const auto wrong = handFrame(100, true, 3, constant);
    EXPECT_EQ(dec.decode(wrong.data(), wrong.size(), 3, sample, used), kFrameReserved);
    // Larger than STREAMINFO's maximum block size.
    FrameDecoder small;
    ASSERT_TRUE(small.init(1, 16, 64));
    const auto big = handFrame(100, true, 0, constant);
    EXPECT_EQ(small.decode(big.data(), big.size(), 0, 0, used), kFrameBadHeader);
}

// Stereo frames built by hand with a subframe of any kind on each channel: LPC of every order
// (the two channels of the same order or not, with 32- and with 64-bit sums), fixed and
// verbatim; decoded against the samples they were made from.
TEST(FlacDecoder, LpcSubframesOfEveryOrderOnEitherChannel) {
    std::mt19937 rng(3);
    constexpr std::int32_t kFixed[5][4] = {{}, {1}, {2, -1}, {3, -3, 1}, {4, -6, 4, -1}};
    for (const unsigned bits : {16u, 24u}) {
        for (int round = 0; round < 120; ++round) {
            SCOPED_TRACE(::testing::Message() << bits << "-bit round " << round);
            const unsigned n = 33 + rng() % 1200;
            std::vector<std::uint8_t> buf(1 << 16);
            BitWriter bw(buf.data(), buf.size());
            bw.write(kSyncCode, kSyncBits);
            bw.write(0, 2);
            bw.write(7, 4);  // 16-bit block size - 1 follows
            bw.write(9, 4);
            bw.write(1, 4);  // two independent channels
            bw.write(bits == 16 ? 4 : 6, 3);
            bw.write(0, 1);
            bw.write(0, 8);  // frame 0
            bw.write(n - 1, 16);
            const std::size_t header = bw.flush();
            bw.write(crc8(buf.data(), header), 8);
            std::vector<std::int32_t> want[2];
            const std::int32_t top = (1 << (bits - 1)) - 1;
            for (unsigned c = 0; c < 2; ++c) {
                // A random walk that stays in range.
                std::vector<std::int32_t>& x = want[c];
                std::int32_t v = static_cast<std::int32_t>(rng() % 2001) - 1000;
                const std::int32_t step = 1 << (bits - 5);
                for (unsigned i = 0; i < n; ++i) {
                    v += static_cast<std::int32_t>(rng() % (2 * step + 1)) - step;
                    v = std::clamp(v, -top - 1, top);
                    x.push_back(v);
                }
                const unsigned pick = rng() % 10;  // mostly LPC, sometimes fixed or verbatim
                if (pick == 9) {
                    bw.write(0, 1);
                    bw.write(kSubframeVerbatim, 6);
                    bw.write(0, 1);
                    for (std::int32_t s : x) bw.writeSigned(s, bits);
                    continue;
                }
                const bool fixed = pick == 8;
                const unsigned order = fixed ? rng() % 5 : 1 + rng() % 32;
                const unsigned precision = 5 + rng() % 11;
                const unsigned shift = fixed ? 0 : precision - 3 + rng() % (19 - precision);
                std::vector<std::int32_t> coef(order);
                for (unsigned j = 0; j < order; ++j)
                    coef[j] = fixed ? kFixed[order][j]
                                    : static_cast<std::int32_t>(rng() % (1u << precision)) - (1 << (precision - 1));
                bw.write(0, 1);
                bw.write(fixed ? kSubframeFixedBase + order : kSubframeLpcBase + order - 1, 6);
                bw.write(0, 1);
                for (unsigned i = 0; i < order; ++i) bw.writeSigned(x[i], bits);
                if (!fixed) {
                    bw.write(precision - 1, 4);
                    bw.writeSigned(static_cast<std::int32_t>(shift), 5);
                    for (std::int32_t k : coef) bw.writeSigned(k, precision);
                }
                std::vector<std::int32_t> residual;
                std::uint32_t widest = 0;
                for (unsigned i = order; i < n; ++i) {
                    std::int64_t sum = 0;
                    for (unsigned j = 0; j < order; ++j) sum += std::int64_t{coef[j]} * x[i - 1 - j];
                    residual.push_back(static_cast<std::int32_t>(x[i] - (sum >> shift)));
                    widest = std::max(widest, static_cast<std::uint32_t>(std::abs(residual.back())));
                }
                const unsigned k = std::min(30u, static_cast<unsigned>(std::bit_width(widest)) + 1);
                bw.write(1, 2);  // 5-bit parameters
                bw.write(0, 4);
                bw.write(k, 5);
                bw.writeRice(residual.data(), residual.size(), k);
            }
            const auto frame = finish(bw, buf);
            ASSERT_FALSE(bw.overflow());
            FrameDecoder dec;
            ASSERT_TRUE(dec.init(2, bits, 4096));
            std::size_t used = 0;
            ASSERT_EQ(dec.decode(frame.data(), frame.size(), 0, 0, used), kFrameOk);
            EXPECT_EQ(used, frame.size());
            for (unsigned c = 0; c < 2; ++c)
                EXPECT_EQ(std::vector<std::int32_t>(dec.channel(c), dec.channel(c) + n), want[c]) << "channel " << c;
        }
    }
}

TEST(FlacDecoder, ImpossiblePartitionsAndReservedCoding) {
    // Partition order 4 over 8 samples cannot be.
    const auto parts = handFrame(8, false, 0, [](BitWriter& bw, unsigned) {
        bw.write(0, 1);
        bw.write(kSubframeFixedBase, 6);
        bw.write(0, 1);
        bw.write(0, 2);
        bw.write(4, 4);
        for (int i = 0; i < 24; ++i) bw.write(0xFF, 8);
    });
    const auto coding = handFrame(8, false, 0, [](BitWriter& bw, unsigned) {
        bw.write(0, 1);
        bw.write(kSubframeFixedBase, 6);
        bw.write(0, 1);
        bw.write(2, 2);  // reserved coding method
        for (int i = 0; i < 8; ++i) bw.write(0xFF, 8);
    });
    FrameDecoder dec;
    ASSERT_TRUE(dec.init(1, 16, 256));
    std::size_t used = 0;
    EXPECT_EQ(dec.decode(parts.data(), parts.size(), 0, 0, used), kFrameBadResidual);
    EXPECT_EQ(dec.decode(coding.data(), coding.size(), 0, 0, used), kFrameReserved);
}

}  // namespace
}  // namespace velmora::flac

namespace velmora::flac {
namespace {

// Signals that make each stereo decorrelation the cheapest, encoded and decoded back.
TEST(FlacCodec, EveryChannelAssignmentIsChosenAndUndone) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> loud(-20000, 20000), quiet(-3, 3);
    struct Row {
        const char* name;
        unsigned assignment;
        std::int32_t (*left)(std::int32_t noise, std::int32_t small, unsigned i);
        std::int32_t (*right)(std::int32_t noise, std::int32_t small, unsigned i);
    } rows[] = {
        // Unrelated channels: left and right on their own.
        {"independent", 1, [](std::int32_t n, std::int32_t, unsigned) { return n; },
         [](std::int32_t, std::int32_t, unsigned i) { return static_cast<std::int32_t>(3000 * std::sin(i * 0.01)); }},
        // One channel is half the other: the side costs what the quieter one costs, so the
        // quieter channel and the side win.
        {"left-side", kLeftSide, [](std::int32_t n, std::int32_t, unsigned) { return n / 2; },
         [](std::int32_t n, std::int32_t, unsigned) { return n; }},
        {"right-side", kRightSide, [](std::int32_t n, std::int32_t, unsigned) { return n; },
         [](std::int32_t n, std::int32_t, unsigned) { return n / 2; }},
        // Nearly the same smooth signal twice: mid and side.
        {"mid-side", kMidSide,
         [](std::int32_t, std::int32_t s, unsigned i) {
             return static_cast<std::int32_t>(9000 * std::sin(i * 0.02)) + s;
         },
         [](std::int32_t, std::int32_t s, unsigned i) {
             return static_cast<std::int32_t>(9000 * std::sin(i * 0.02)) - s;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FrameEncoder enc;
        ASSERT_TRUE(enc.open(2, 16, 44100, 5));
        std::vector<std::int32_t> pcm;
        for (unsigned i = 0; i < enc.blockSize(); ++i) {
            const std::int32_t n = loud(rng), s = quiet(rng);
            enc.input(0)[i] = row.left(n, s, i);
            enc.input(1)[i] = row.right(n, s, i);
            pcm.push_back(enc.input(0)[i]);
            pcm.push_back(enc.input(1)[i]);
        }
        const std::size_t size = enc.encode(enc.blockSize(), false);
        ASSERT_GT(size, 0u);
        EXPECT_EQ(enc.lastChannelAssignment(), row.assignment);
        EXPECT_EQ(enc.frame()[3] >> 4, row.assignment);
        FrameDecoder dec;
        ASSERT_TRUE(dec.init(2, 16, enc.blockSize()));
        std::size_t used = 0;
        ASSERT_EQ(dec.decode(enc.frame(), size, 0, 0, used), kFrameOk);
        std::vector<std::int32_t> back;
        for (unsigned i = 0; i < dec.blockSize(); ++i)
            back.push_back(dec.channel(0)[i]), back.push_back(dec.channel(1)[i]);
        EXPECT_EQ(back, pcm);
    }
}

}  // namespace
}  // namespace velmora::flac

#include "audio/bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace velmora {
namespace {

TEST(BitReader, ReadPastTheEndFailsAndStaysFailed) {
    const std::uint8_t data[3] = {0xA5, 0x0F, 0xFF};
    BitReader br(data, sizeof data);
    std::uint32_t v;
    ASSERT_TRUE(br.read(4, v));
    EXPECT_EQ(v, 0xAu);
    ASSERT_TRUE(br.read(16, v));
    EXPECT_EQ(v, 0x50FFu);
    EXPECT_FALSE(br.read(5, v));
    EXPECT_TRUE(br.failed());
    EXPECT_TRUE(br.ended());
    EXPECT_FALSE(br.read(1, v));  // spent: even a bit that was there is refused now
}

TEST(BitReader, LimitCapsTheReader) {
    const std::uint8_t data[4] = {1, 2, 3, 4};
    BitReader br(data, sizeof data);
    br.limit(2);
    std::uint32_t v;
    EXPECT_TRUE(br.read(16, v));
    EXPECT_FALSE(br.read(1, v));
}

TEST(BitReader, UnaryRespectsItsBound) {
    const std::uint8_t data[8] = {0, 0, 0, 0, 0, 0x01, 0, 0};  // 47 zeros, then a one
    BitReader br(data, sizeof data);
    std::uint32_t zeros;
    EXPECT_FALSE(br.readUnary(zeros, 40));
    EXPECT_FALSE(br.ended());
    BitReader again(data, sizeof data);
    ASSERT_TRUE(again.readUnary(zeros));
    EXPECT_EQ(zeros, 47u);
}

// Everything written comes back, across every field width, sign and Rice parameter, for
// lengths that end at every bit position of the accumulator.
TEST(BitWriterReader, RandomFieldsRoundTrip) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint8_t> buf(1 << 20);
        BitWriter bw(buf.data(), buf.size());
        struct Field {
            int kind;
            unsigned n;
            std::int32_t v;
        };
        std::vector<Field> fields;
        for (int i = 0; i < 300 + round; ++i) {
            Field f{};
            f.kind = static_cast<int>(rng() % 3);
            if (f.kind == 0) {
                f.n = rng() % 33;
                f.v = static_cast<std::int32_t>(f.n == 32 ? rng() : (f.n ? rng() & ((1u << f.n) - 1) : 0));
                bw.write(static_cast<std::uint32_t>(f.v), f.n);
            } else if (f.kind == 1) {
                f.n = 1 + rng() % 32;
                const std::int64_t lo = -(std::int64_t{1} << (f.n - 1)), hi = (std::int64_t{1} << (f.n - 1)) - 1;
                f.v = static_cast<std::int32_t>(lo + static_cast<std::int64_t>(rng() % (hi - lo + 1)));
                bw.writeSigned(f.v, f.n);
            } else {
                f.n = rng() % 31;
                // Values up to 2^(k+8): quotients up to a few hundred bits, past the fast path.
                const std::int64_t span = std::int64_t{1} << std::min(f.n + 8, 31u);
                f.v = static_cast<std::int32_t>(static_cast<std::int64_t>(rng() % span) - span / 2);
                bw.writeRice(&f.v, 1, f.n);
            }
            fields.push_back(f);
        }
        bw.alignToByte();
        const std::size_t size = bw.flush();
        ASSERT_FALSE(bw.overflow());
        BitReader br(buf.data(), size);
        for (const Field& f : fields) {
            if (f.kind == 0) {
                std::uint32_t v;
                ASSERT_TRUE(br.read(f.n, v));
                EXPECT_EQ(v, static_cast<std::uint32_t>(f.v));
            } else if (f.kind == 1) {
                std::int32_t v;
                ASSERT_TRUE(br.readSigned(f.n, v));
                EXPECT_EQ(v, f.v);
            } else {
                std::int32_t v;
                ASSERT_TRUE(br.readRice(&v, 1, f.n));
                EXPECT_EQ(v, f.v);
            }
        }
    }
}

// Whole partitions in one call, as the FLAC decoder reads them: every parameter, runs of every
// length from any bit offset, mostly short codes with a long quotient now and then, and the
// last bytes of the data (where no 8-byte load fits) included.
TEST(BitReader, RiceRunsMatchWhatWasWritten) {
    std::mt19937 rng(11);
    for (unsigned k = 0; k <= 30; ++k) {
        for (int round = 0; round < 12; ++round) {
            const unsigned lead = rng() % 64;
            const std::size_t count = 1 + rng() % 700;
            std::vector<std::int32_t> values(count);
            for (std::int32_t& v : values) {
                // Around 2^k, with one in 50 far larger (a quotient of up to a few hundred).
                const unsigned width = std::min(rng() % 50 == 0 ? k + 8 : k + 1, 31u);
                const std::int64_t span = std::int64_t{1} << width;
                v = static_cast<std::int32_t>(static_cast<std::int64_t>(rng() % span) - span / 2);
            }
            std::vector<std::uint8_t> buf(count * 40 + 64);
            BitWriter bw(buf.data(), buf.size());
            bw.writeZeros(lead);
            bw.writeRice(values.data(), values.size(), k);
            bw.alignToByte();
            const std::size_t size = bw.flush();
            ASSERT_FALSE(bw.overflow());
            BitReader br(buf.data(), size);
            ASSERT_TRUE(br.skip(lead));
            std::vector<std::int32_t> got(count);
            ASSERT_TRUE(br.readRice(got.data(), got.size(), k)) << "k " << k << " round " << round;
            EXPECT_EQ(got, values) << "k " << k << " round " << round;
            EXPECT_LT(br.bitsLeft(), 8u);  // only the padding is left
        }
    }
}

// A quotient whose value would not fit in 32 bits is an error in a run as well as alone, even
// when the whole code is in the reader's cache.
TEST(BitReader, RiceQuotientOverflowFailsInARun) {
    for (unsigned k = 26; k <= 30; ++k) {
        std::vector<std::uint8_t> buf(64);
        BitWriter bw(buf.data(), buf.size());
        std::int32_t small[3] = {1, -2, 3};
        bw.writeRice(small, 3, k);
        const unsigned q = 1u << (32 - k);  // (q << k) is 2^32
        bw.writeZeros(q);
        bw.write(1, 1);
        bw.write(0, k);
        bw.writeRice(small, 3, k);
        bw.alignToByte();
        const std::size_t size = bw.flush();
        BitReader br(buf.data(), size);
        std::int32_t out[7];
        EXPECT_FALSE(br.readRice(out, 7, k)) << "k " << k;
    }
}

TEST(BitWriter, OverflowIsFlaggedNotWritten) {
    std::vector<std::uint8_t> buf(4, 0xEE);
    BitWriter bw(buf.data(), 3);
    for (int i = 0; i < 8; ++i) bw.write(0xFF, 8);
    bw.flush();
    EXPECT_TRUE(bw.overflow());
    EXPECT_EQ(buf[3], 0xEE);
}

}  // namespace
}  // namespace velmora

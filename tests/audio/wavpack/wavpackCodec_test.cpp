// The pieces of the WavPack codec on their own: the logarithm form, the entropy coder, the
// packed term tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "audio/wavpack/wavpackCodec.h"
#include "audio/wavpack/wavpackEntropy.h"
#include "audio/wavpack/wavpackModes.h"

namespace velmora::wavpack {
namespace {

TEST(WavPackCodec, LogarithmFormKeepsValuesWithinItsPrecision) {
    for (std::int32_t v : {1, 2, 3, 255, 256, 1000, 32767, 65536, 1 << 20, 8388607, -1, -300, -8388608}) {
        const std::int32_t back = exp2s(log2s(v));
        EXPECT_LE(std::llabs(std::int64_t{back} - v), std::llabs(v) / 128 + 1) << v;
    }
    EXPECT_EQ(exp2s(log2s(0)), 0);
    // Forged logarithms (from a damaged file) give some value, never undefined arithmetic.
    for (std::int32_t l : {-32768, 32767, 65535, -65535}) (void)exp2s(l);
    for (std::int32_t w : {-1024, -1, 0, 1, 512, 1024, 2000}) {
        const std::int32_t back = restoreWeight(storeWeight(w));
        EXPECT_LE(std::abs(back - std::max(-1024, std::min(1024, w))), 8) << w;
    }
}

TEST(WavPackCodec, EntropyCoderRoundTripsEveryKindOfValue) {
    std::mt19937 rng(7);
    for (int channels : {1, 2}) {
        std::vector<std::int32_t> v;
        // Quiet stretches (the run mode), then small, large and huge values (the escape of
        // long unary codes), and a sudden jump after a long quiet run.
        for (int i = 0; i < 3000; ++i) v.push_back(i % 500 < 300 ? 0 : static_cast<std::int32_t>(rng() % 7) - 3);
        for (int i = 0; i < 3000; ++i) v.push_back(static_cast<std::int32_t>(rng() % 20001) - 10000);
        // Residuals of 24-bit audio reach a few bits beyond 24.
        for (int i = 0; i < 500; ++i) v.push_back(static_cast<std::int32_t>(rng()) >> (5 + rng() % 8));
        v.insert(v.end(), 4000, 0);
        v.push_back(0x7FFFFF);
        v.push_back(-0x800000);
        if (v.size() % 2) v.push_back(1);
        Medians start;
        scanMedians(start, channels, v.data(), v.size());
        Medians enc = start, dec = start;
        std::vector<std::uint8_t> bits;
        {
            LsbWriter w(bits);
            encodeResiduals(w, enc, channels, v.data(), v.size());
            w.finish();
        }
        EXPECT_EQ(bits.size() % 2, 0u);
        std::vector<std::int32_t> back(v.size());
        LsbReader r(bits.data(), bits.size());
        ASSERT_TRUE(decodeResiduals(r, dec, channels, back.data(), back.size())) << channels;
        EXPECT_EQ(back, v) << channels;

        // Cut short, the same stream runs out and says so.
        LsbReader cut(bits.data(), bits.size() / 2);
        Medians again = start;
        EXPECT_FALSE(decodeResiduals(cut, again, channels, back.data(), back.size()));
    }
    // All ones: unary codes longer than any limit.
    const std::vector<std::uint8_t> ones(64, 0xFF);
    LsbReader r(ones.data(), ones.size());
    Medians m;
    m.m[0][0] = m.m[1][0] = 100;
    std::vector<std::int32_t> out(100);
    EXPECT_FALSE(decodeResiduals(r, m, 2, out.data(), out.size()));
}

TEST(WavPackCodec, PackedTermTablesUnpackAndRefuseMalformedEntries) {
    std::vector<TermSet> sets;
    const unsigned char good[] = {0xA4, 0x00, 0x31, 0x40};  // joint, delta 2, terms 18 18 2 17 3
    ASSERT_TRUE(unpackTermTable(good, sizeof good, sets));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_TRUE(sets[0].joint);
    EXPECT_EQ(sets[0].delta, 2);
    EXPECT_EQ(std::vector<int>(sets[0].terms, sets[0].terms + sets[0].count), (std::vector<int>{18, 18, 2, 17, 3}));
    const unsigned char cut[] = {0x24, 0x00};      // five terms promised, two given
    const unsigned char unknown[] = {0x21, 0xD0};  // nibble 13 names no term
    EXPECT_FALSE(unpackTermTable(cut, sizeof cut, sets));
    EXPECT_FALSE(unpackTermTable(unknown, sizeof unknown, sets));
    for (unsigned level = 0; level <= 9; ++level) {
        const std::vector<TermSet> l = termSetsForLevel(level);
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l.size() > 1, level >= 4) << level;
    }
}

}  // namespace
}  // namespace velmora::wavpack

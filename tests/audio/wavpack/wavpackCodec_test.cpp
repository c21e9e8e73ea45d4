// The pieces of the WavPack codec on their own: the logarithm form, the entropy coder, the
// packed term tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "audio/wavpack/wavpackCodec.h"
#include "audio/wavpack/wavpackDecorr.h"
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

// The faster forms of the mono passes (the fused pair of the fast modes, the vector lanes)
// against the sample-by-sample form: the same residuals, the same samples back, and the same
// weights and history left for the next block, for every term, block lengths around the lanes'
// skew, and weights and samples beyond 16 bits.
TEST(WavPackCodec, MonoPassesInEveryFormMatchThePlainForm) {
    std::mt19937 rng(11);
    const int terms[] = {17, 18, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int n : {2, kWideMinPasses, 5, 8, 10, 15, 16}) {
        for (std::size_t length : {1u, 2u, 7u, 8u, 9u, 14u, 15u, 16u, 17u, 23u, 24u, 31u, 33u, 100u, 4099u}) {
            DecorrPass start[kMaxTerms];
            for (int k = 0; k < n; ++k) {
                DecorrPass& p = start[k];
                // Sets that look back at most 2, 3, 5 or 8 samples, each lane form once.
                const int kinds[] = {4, 5, 7, 10};
                p.term = terms[rng() % (n == 2 ? 2 : kinds[length % 4])];
                p.delta = static_cast<int>(rng() % 8);
                p.weightA = static_cast<std::int32_t>(rng() % 2049) - 1024;
                if (k == 1) p.weightA = 70000;  // beyond what a 32-bit product of 16-bit samples holds
                for (auto& h : p.samplesA) h = static_cast<std::int32_t>(rng() % 65536) - 32768;
            }
            std::vector<std::int32_t> in(length);
            const int shift = length % 2 ? 8 : 16;  // 16-bit and 24-bit sized signals
            for (std::size_t i = 0; i < length; ++i)
                in[i] = static_cast<std::int32_t>(rng()) >> (shift + static_cast<int>(rng() % 4));
            // The plain form, then each other form this machine has: the dispatching one, the
            // AVX-512 lanes, the AVX2 halves.
            DecorrPass plainApply[kMaxTerms], plainUndo[kMaxTerms];
            std::copy(start, start + n, plainApply);
            std::copy(start, start + n, plainUndo);
            std::vector<std::int32_t> residuals = in, back;
            applyPassesMonoPlain(plainApply, n, residuals.data(), length);
            back = residuals;
            undoPassesMonoPlain(plainUndo, n, back.data(), length);
            ASSERT_EQ(back, in) << n << " passes, " << length << " samples";
            const auto sameState = [&](const DecorrPass* a, const DecorrPass* b) {
                for (int k = 0; k < n; ++k) {
                    if (a[k].weightA != b[k].weightA) return false;
                    for (int j = 0; j < 8; ++j)
                        if (a[k].samplesA[j] != b[k].samplesA[j]) return false;
                }
                return true;
            };
            for (const char* form : {"dispatch", "avx512", "avx2"}) {
                const std::string f = form;
                const LaneForm lanes = f == "avx512" ? LaneForm::Avx512 : LaneForm::Avx2;
                if (f != "dispatch" && n < kWideMinPasses) continue;
                DecorrPass p[kMaxTerms];
                std::copy(start, start + n, p);
                std::vector<std::int32_t> v = in;
                if (f == "dispatch")
                    applyPassesMono(p, n, v.data(), length);
                else if (!applyPassesMonoWide(p, n, v.data(), length, lanes))
                    continue;  // not on this machine
                ASSERT_EQ(v, residuals) << form << ", " << n << " passes, " << length << " samples";
                ASSERT_TRUE(sameState(p, plainApply)) << form << ", " << n << " passes, " << length << " samples";
                std::copy(start, start + n, p);
                if (f == "dispatch")
                    undoPassesMono(p, n, v.data(), length);
                else
                    ASSERT_TRUE(undoPassesMonoWide(p, n, v.data(), length, lanes));
                ASSERT_EQ(v, in) << form << ", " << n << " passes, " << length << " samples";
                ASSERT_TRUE(sameState(p, plainUndo)) << form << ", " << n << " passes, " << length << " samples";
            }
        }
    }
    // Cross-channel terms and too few passes are left to the plain form.
    DecorrPass cross[3];
    cross[0].term = cross[1].term = 1;
    cross[2].term = -1;
    std::vector<std::int32_t> v(64, 5);
    EXPECT_FALSE(applyPassesMonoWide(cross, 3, v.data(), v.size()));
    EXPECT_FALSE(applyPassesMonoWide(cross, kWideMinPasses - 1, v.data(), v.size()));
    EXPECT_EQ(v, std::vector<std::int32_t>(64, 5));
}

// The fused pair of the fast modes in stereo against one pass after the other.
TEST(WavPackCodec, StereoPairOfPassesMatchesPassByPass) {
    std::mt19937 rng(5);
    for (int t0 : {17, 18})
        for (int t1 : {17, 18})
            for (std::size_t frames : {1u, 2u, 3u, 1000u}) {
                DecorrPass start[2];
                for (int k = 0; k < 2; ++k) {
                    start[k].term = k == 0 ? t0 : t1;
                    start[k].delta = static_cast<int>(rng() % 8);
                    start[k].weightA = static_cast<std::int32_t>(rng() % 2049) - 1024;
                    start[k].weightB = static_cast<std::int32_t>(rng() % 2049) - 1024;
                    for (int j = 0; j < 2; ++j) {
                        start[k].samplesA[j] = static_cast<std::int32_t>(rng()) >> 12;
                        start[k].samplesB[j] = static_cast<std::int32_t>(rng()) >> 12;
                    }
                }
                std::vector<std::int32_t> in(2 * frames);
                for (auto& v : in) v = static_cast<std::int32_t>(rng()) >> (8 + rng() % 8);
                for (bool undo : {false, true}) {
                    DecorrPass one[2] = {start[0], start[1]}, fused[2] = {start[0], start[1]};
                    std::vector<std::int32_t> a = in, b = in;
                    if (undo) {
                        for (int k = 1; k >= 0; --k) undoPass(one[k], a.data(), frames, true);
                        undoPassesStereo(fused, 2, b.data(), frames);
                    } else {
                        for (int k = 0; k < 2; ++k) applyPass(one[k], a.data(), frames, true);
                        applyPassesStereo(fused, 2, b.data(), frames);
                    }
                    ASSERT_EQ(a, b) << t0 << " " << t1 << " " << frames << " " << undo;
                    for (int k = 0; k < 2; ++k) {
                        EXPECT_EQ(one[k].weightA, fused[k].weightA);
                        EXPECT_EQ(one[k].weightB, fused[k].weightB);
                        for (int j = 0; j < 2; ++j) {
                            EXPECT_EQ(one[k].samplesA[j], fused[k].samplesA[j]);
                            EXPECT_EQ(one[k].samplesB[j], fused[k].samplesB[j]);
                        }
                    }
                }
            }
}

}  // namespace
}  // namespace velmora::wavpack

#include "audio/flac/flacEncoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

#include "audio/flac/flacFormat.h"
#include "runtime/runtime.h"

// ThreadSanitizer's runtime is not set up yet when the loader calls the clones' resolvers, so
// its builds keep one version of each.
#if defined(__SANITIZE_THREAD__)
#define VELMORA_AVX2_CLONES
#else
#define VELMORA_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace velmora::flac {
namespace {

constexpr LevelSettings kLevels[9] = {
    {false, false, 0, 0, false, false, 0, 3},  // 0
    {true, true, 0, 0, false, false, 0, 3},    // 1
    {true, false, 0, 0, false, false, 0, 3},   // 2
    {false, false, 6, 0, false, false, 0, 4},  // 3
    {true, true, 8, 0, false, false, 0, 4},    // 4
    {true, false, 8, 0, false, false, 0, 5},   // 5
    {true, false, 8, 0, false, false, 0, 6},   // 6
    {true, false, 8, 0, false, true, 0, 6},    // 7
    {true, false, 12, 0, false, true, 0, 6},   // 8
};

constexpr unsigned kSubframeHeaderBits = 8;  // zero pad, 6-bit type, wasted-bits flag
constexpr unsigned kResidualHeaderBits = kCodingMethodBits + kPartitionOrderBits;

unsigned ilog2(unsigned v) { return 31 - static_cast<unsigned>(std::countl_zero(v)); }

// Trailing zero bits common to every sample (0 for an all-zero block), and shifts them out.
unsigned removeWastedBits(std::int32_t* s, unsigned n) {
    std::uint32_t x = 0;
    for (unsigned i = 0; i < n && !(x & 1); ++i) x |= static_cast<std::uint32_t>(s[i]);
    if (x == 0) return 0;
    const unsigned shift = static_cast<unsigned>(std::countr_zero(x));
    if (shift)
        for (unsigned i = 0; i < n; ++i) s[i] >>= shift;
    return shift;
}

// Sums of absolute residuals of the fixed predictors 0..4 over s[4..n); returns the order
// with the smallest sum (ties go to the higher order, as the reference encoder does).
VELMORA_AVX2_CLONES
unsigned bestFixedOrder(const std::int32_t* s, unsigned n, double bitsPerSample[kMaxFixedOrder + 1]) {
    std::uint64_t e0 = 0, e1 = 0, e2 = 0, e3 = 0, e4 = 0;
    // Pointers per lag keep every load contiguous (an index like i - 1 on an unsigned i makes
    // the compiler fall back to gathers).
    const std::int32_t* a = s + 4;
    const std::int32_t* b = s + 3;
    const std::int32_t* c = s + 2;
    const std::int32_t* d = s + 1;
    const std::int32_t* e = s;
    const std::size_t m = n - 4;
#pragma omp simd reduction(+ : e0, e1, e2, e3, e4)
    for (std::size_t i = 0; i < m; ++i) {
        const std::int32_t r0 = a[i], r1 = a[i] - b[i], r2 = a[i] - 2 * b[i] + c[i];
        const std::int32_t r3 = a[i] - 3 * b[i] + 3 * c[i] - d[i];
        const std::int32_t r4 = a[i] - 4 * b[i] + 6 * c[i] - 4 * d[i] + e[i];
        e0 += static_cast<std::uint32_t>(r0 < 0 ? -r0 : r0);
        e1 += static_cast<std::uint32_t>(r1 < 0 ? -r1 : r1);
        e2 += static_cast<std::uint32_t>(r2 < 0 ? -r2 : r2);
        e3 += static_cast<std::uint32_t>(r3 < 0 ? -r3 : r3);
        e4 += static_cast<std::uint32_t>(r4 < 0 ? -r4 : r4);
    }
    unsigned order;
    if (e0 < std::min({e1, e2, e3, e4}))
        order = 0;
    else if (e1 < std::min({e2, e3, e4}))
        order = 1;
    else if (e2 < std::min(e3, e4))
        order = 2;
    else if (e3 < e4)
        order = 3;
    else
        order = 4;
    const std::uint64_t sums[5] = {e0, e1, e2, e3, e4};
    const double len = n - 4;
    for (unsigned i = 0; i <= kMaxFixedOrder; ++i)
        bitsPerSample[i] = sums[i] > 0 ? std::log2(M_LN2 * static_cast<double>(sums[i]) / len) : 0.0;
    return order;
}

VELMORA_AVX2_CLONES
void fixedResidual(const std::int32_t* s, unsigned n, unsigned order, std::int32_t* r) {
    const std::size_t m = n - order;
    const std::int32_t* a = s + order;
    switch (order) {
        case 0:
            for (std::size_t i = 0; i < m; ++i) r[i] = a[i];
            break;
        case 1:
            for (std::size_t i = 0; i < m; ++i) r[i] = a[i] - s[i];
            break;
        case 2:
            for (std::size_t i = 0; i < m; ++i) r[i] = a[i] - 2 * s[i + 1] + s[i];
            break;
        case 3:
            for (std::size_t i = 0; i < m; ++i) r[i] = a[i] - 3 * s[i + 2] + 3 * s[i + 1] - s[i];
            break;
        case 4:
            for (std::size_t i = 0; i < m; ++i) r[i] = a[i] - 4 * s[i + 3] + 6 * s[i + 2] - 4 * s[i + 1] + s[i];
            break;
    }
}

// The order is a compile-time constant here, so the coefficient loop unrolls and the sample
// loop becomes the vectorised one: each prediction stays in a register.
template <unsigned Order>
[[gnu::always_inline]] inline void lpcResidualOrder(const std::int32_t* s, std::size_t m, const std::int32_t* qlp,
                                                    int shift, std::int32_t* r) {
    std::int32_t c[Order];
    for (unsigned j = 0; j < Order; ++j) c[j] = qlp[j];
    const std::int32_t* base = s + Order;
    for (std::size_t i = 0; i < m; ++i) {
        const std::int32_t* x = base + i;
        std::int32_t sum = 0;
        for (unsigned j = 0; j < Order; ++j) sum += c[j] * x[-1 - static_cast<int>(j)];
        r[i] = x[0] - (sum >> shift);
    }
}

VELMORA_AVX2_CLONES
void lpcResidual32(const std::int32_t* s, unsigned n, const std::int32_t* qlp, unsigned order, int shift,
                   std::int32_t* r) {
    const std::size_t m = n - order;
    switch (order) {
#define VELMORA_LPC_CASE(o) \
    case o: lpcResidualOrder<o>(s, m, qlp, shift, r); break;
        VELMORA_LPC_CASE(1)
        VELMORA_LPC_CASE(2)
        VELMORA_LPC_CASE(3) VELMORA_LPC_CASE(4) VELMORA_LPC_CASE(5) VELMORA_LPC_CASE(6) VELMORA_LPC_CASE(7)
            VELMORA_LPC_CASE(8) VELMORA_LPC_CASE(9) VELMORA_LPC_CASE(10) VELMORA_LPC_CASE(11) VELMORA_LPC_CASE(12)
#undef VELMORA_LPC_CASE
                default : {
            // Orders above 12 (not used by any level): one coefficient at a time.
            const std::int32_t* base = s + order;
            for (std::size_t i = 0; i < m; ++i) {
                const std::int32_t* x = base + i;
                std::int32_t sum = 0;
                for (unsigned j = 0; j < order; ++j) sum += qlp[j] * x[-1 - static_cast<int>(j)];
                r[i] = x[0] - (sum >> shift);
            }
        }
    }
}

// Sums of absolute residuals per partition (RFC 9639 residuals fit 32 bits; the sums may not).
VELMORA_AVX2_CLONES
void partitionSums(const std::int32_t* residual, unsigned parts, unsigned per, unsigned order, std::uint64_t* out) {
    const std::int32_t* p = residual;
    for (unsigned part = 0; part < parts; ++part) {
        const std::size_t count = part == 0 ? per - order : per;
        std::uint64_t sum = 0;
#pragma omp simd reduction(+ : sum)
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t v = p[i];
            const std::uint32_t mask = static_cast<std::uint32_t>(v >> 31);
            sum += (static_cast<std::uint32_t>(v) ^ mask) - mask;
        }
        out[part] = sum;
        p += count;
    }
}

VELMORA_AVX2_CLONES
void lpcResidual64(const std::int32_t* s, unsigned n, const std::int32_t* qlp, unsigned order, int shift,
                   std::int32_t* r, std::int64_t* acc) {
    const unsigned m = n - order;
    const std::int32_t* base = s + order;
    for (unsigned i = 0; i < m; ++i) acc[i] = 0;
    for (unsigned j = 0; j < order; ++j) {
        const std::int64_t c = qlp[j];
        const std::int32_t* x = base - 1 - j;
        for (unsigned i = 0; i < m; ++i) acc[i] += c * x[i];
    }
    for (unsigned i = 0; i < m; ++i) r[i] = static_cast<std::int32_t>(base[i] - (acc[i] >> shift));
}

// Tukey window, ratio p: ones in the middle, raised-cosine tapers of p/2 of the length at
// each end.
void tukeyWindow(double* w, unsigned n, double p) {
    for (unsigned i = 0; i < n; ++i) w[i] = 1.0;
    const int np = static_cast<int>(p / 2.0 * n) - 1;
    if (np > 0) {
        for (int i = 0; i <= np; ++i) {
            w[i] = 0.5 - 0.5 * std::cos(M_PI * i / np);
            w[n - np - 1 + i] = 0.5 - 0.5 * std::cos(M_PI * (i + np) / np);
        }
    }
}

VELMORA_AVX2_CLONES
void autocorrelation(const double* x, unsigned n, unsigned lags, double* autoc) {
    for (unsigned lag = 0; lag < lags; ++lag) {
        double sum = 0.0;
        const double* y = x + lag;
        const std::size_t m = n - lag;
#pragma omp simd reduction(+ : sum)
        for (std::size_t i = 0; i < m; ++i) sum += y[i] * x[i];
        autoc[lag] = sum;
    }
}

// Levinson-Durbin recursion: predictor coefficients lp[order-1][0..order) and the prediction
// error for every order up to *maxOrder (lowered when the error reaches 0).
void levinsonDurbin(const double* autoc, unsigned& maxOrder, double lp[][kMaxLpcOrder], double* error) {
    double lpc[kMaxLpcOrder];
    double err = autoc[0];
    for (unsigned i = 0; i < maxOrder; ++i) {
        double r = -autoc[i + 1];
        for (unsigned j = 0; j < i; ++j) r -= lpc[j] * autoc[i - j];
        r /= err;
        lpc[i] = r;
        unsigned j = 0;
        for (; j < (i >> 1); ++j) {
            const double tmp = lpc[j];
            lpc[j] += r * lpc[i - 1 - j];
            lpc[i - 1 - j] += r * tmp;
        }
        if (i & 1) lpc[j] += lpc[j] * r;
        err *= (1.0 - r * r);
        for (j = 0; j <= i; ++j) lp[i][j] = -lpc[j];
        error[i] = err;
        if (err == 0.0) {
            maxOrder = i + 1;
            return;
        }
    }
}

// Quantises coefficients to `precision` bits with error feedback; false when it cannot be done
// (all zero, or a shift below the format's range).
bool quantize(const double* lp, unsigned order, unsigned precision, std::int32_t* q, int& shift) {
    const int qmax = (1 << (precision - 1)) - 1, qmin = -(1 << (precision - 1));
    double cmax = 0.0;
    for (unsigned i = 0; i < order; ++i) cmax = std::max(cmax, std::fabs(lp[i]));
    if (cmax <= 0.0) return false;
    int log2cmax;
    std::frexp(cmax, &log2cmax);
    --log2cmax;
    shift = static_cast<int>(precision) - 1 - log2cmax - 1;
    constexpr int kMaxShift = (1 << (kQlpShiftBits - 1)) - 1, kMinShift = -kMaxShift - 1;
    if (shift > kMaxShift)
        shift = kMaxShift;
    else if (shift < kMinShift)
        return false;
    double error = 0.0;
    // A negative shift cannot be written (the decoder only shifts right): scale down instead.
    const double scale = shift >= 0 ? static_cast<double>(1 << shift) : 1.0 / static_cast<double>(1 << -shift);
    for (unsigned i = 0; i < order; ++i) {
        error += lp[i] * scale;
        long v = std::lround(error);
        if (v > qmax)
            v = qmax;
        else if (v < qmin)
            v = qmin;
        error -= static_cast<double>(v);
        q[i] = static_cast<std::int32_t>(v);
    }
    if (shift < 0) shift = 0;
    return true;
}

double expectedBitsPerSample(double error, double scale) {
    if (error > 0.0) {
        const double bps = 0.5 * std::log2(scale * error);
        return bps >= 0.0 ? bps : 0.0;
    }
    return error < 0.0 ? 1e32 : 0.0;
}

unsigned riceBits(unsigned r, unsigned k, std::uint64_t sum) {
    const std::uint64_t body = r ? (sum >> (r - 1)) : (sum << 1);
    return static_cast<unsigned>(kRiceParameterBits + (1 + r) * static_cast<std::uint64_t>(k) + body - (k >> 1));
}

}  // namespace

const LevelSettings& levelSettings(unsigned level) { return kLevels[std::min(level, 8u)]; }

bool FrameEncoder::open(unsigned channels, unsigned bitsPerSample, unsigned sampleRate, unsigned level) {
    if (channels < 1 || channels > 2 || bitsPerSample < 4 || bitsPerSample > 24) return false;
    set_ = levelSettings(level);
    channels_ = channels;
    bits_ = bitsPerSample;
    rate_ = sampleRate;
    if (channels != 2) set_.midSide = set_.looseMidSide = false;
    blockSize_ = set_.maxLpcOrder == 0 ? 1152 : 4096;
    precision_ = set_.qlpPrecision;
    if (precision_ == 0) {
        if (bits_ < 16)
            precision_ = std::max(kMinQlpPrecision, 2 + bits_ / 2);
        else if (bits_ == 16)
            precision_ = blockSize_ <= 1152 ? 10 : 12;
        else
            precision_ = blockSize_ <= 1152 ? 14 : 15;
    }
    riceLimit_ = bits_ <= 16 ? kRiceEscape : kRice2Escape;
    looseFrames_ = static_cast<unsigned>(std::lround(sampleRate * 0.4 / blockSize_));
    if (looseFrames_ == 0) looseFrames_ = 1;
    looseCount_ = 0;
    lastAssignment_ = kIndependent;
    frameNumber_ = 0;
    return withMemory([&] {
        const unsigned signals = set_.midSide ? 4 : channels;
        for (unsigned c = 0; c < signals; ++c) {
            signal_[c].assign(blockSize_, 0);
            residual_[c][0].assign(blockSize_, 0);
            residual_[c][1].assign(blockSize_, 0);
        }
        if (signals < 2 && channels == 2) signal_[1].assign(blockSize_, 0);
        sums_.assign(2u << set_.maxPartitionOrder, 0);
        if (set_.maxLpcOrder > 0) {
            accum_.assign(blockSize_, 0);
            window_.assign(blockSize_, 0.0);
            windowed_.assign(blockSize_, 0.0);
            tukeyWindow(window_.data(), blockSize_, 0.5);
            windowSize_ = blockSize_;
        }
        // A chosen subframe is at most half a bit per sample above its estimate, and the
        // estimate is below the verbatim size: two bits per sample of slack cover it.
        frame_.assign(static_cast<std::size_t>(channels) * (blockSize_ * (bits_ + 3) / 8 + 64) + 64, 0);
    });
}

unsigned FrameEncoder::partition(Subframe& sub, std::int32_t* residual, unsigned n, unsigned rice, bool last) {
    const unsigned order = sub.order;
    const unsigned samples = n - order;
    unsigned maxOrder = last ? 0 : set_.maxPartitionOrder;
    while (maxOrder > 0 && ((n >> maxOrder) <= order || (n & ((1u << maxOrder) - 1)) != 0)) --maxOrder;
    const unsigned minOrder = std::min(set_.minPartitionOrder, maxOrder);

    // Sums at the finest order, then each coarser order from pairs of the finer one.
    std::uint64_t* level = sums_.data();
    const unsigned parts = 1u << maxOrder;
    const unsigned per = n >> maxOrder;
    partitionSums(residual, parts, per, order, level);
    {
        std::uint64_t* from = level;
        std::uint64_t* to = level + parts;
        for (unsigned o = maxOrder; o > minOrder; --o) {
            const unsigned count = 1u << (o - 1);
            for (unsigned p = 0; p < count; ++p) to[p] = from[2 * p] + from[2 * p + 1];
            from = to;
            to += count;
        }
    }

    unsigned bestBits = 0, bestOrder = maxOrder;
    unsigned params[1u << 8];
    std::uint64_t* sums = level;
    for (int po = static_cast<int>(maxOrder); po >= static_cast<int>(minOrder); --po) {
        const unsigned partitions = 1u << po;
        unsigned bits = kResidualHeaderBits;
        if (po == 0) {
            params[0] = rice;
            bits += riceBits(rice, samples, sums[0]);
        } else {
            for (unsigned p = 0; p < partitions; ++p) {
                const unsigned k = (n >> po) - (p == 0 ? order : 0);
                // The smallest r with k * 2^r >= sum.
                const std::uint64_t q = (sums[p] + k - 1) / k;
                unsigned r = q <= 1 ? 0 : static_cast<unsigned>(std::bit_width(q - 1));
                if (r >= riceLimit_) r = riceLimit_ - 1;
                params[p] = r;
                bits += riceBits(r, k, sums[p]);
            }
        }
        if (bestBits == 0 || bits < bestBits) {
            bestBits = bits;
            bestOrder = static_cast<unsigned>(po);
            std::copy(params, params + partitions, sub.params);
        }
        sums += partitions;
    }
    sub.partitionOrder = bestOrder;
    sub.method = 0;
    for (unsigned p = 0; p < (1u << bestOrder); ++p)
        if (sub.params[p] >= kRiceEscape) sub.method = 1;
    sub.residual = residual;
    return bestBits;
}

unsigned FrameEncoder::tryFixed(Channel& ch, const std::int32_t* s, unsigned n, unsigned order, unsigned rice,
                                bool last) {
    const unsigned slot = !ch.best;
    Subframe& sub = ch.sub[slot];
    std::int32_t* res = residual_[&ch - chan_][slot].data();
    fixedResidual(s, n, order, res);
    sub.type = kSubframeFixedBase;
    sub.order = order;
    sub.signal = s;
    const unsigned bits = kSubframeHeaderBits + sub.wasted + order * sub.bps + partition(sub, res, n, rice, last);
    if (bits < ch.bits) {
        ch.bits = bits;
        ch.best = slot;
    }
    return bits;
}

unsigned FrameEncoder::tryLpc(Channel& ch, const std::int32_t* s, unsigned n, unsigned order, const double* lp,
                              unsigned rice, bool last) {
    const unsigned slot = !ch.best;
    Subframe& sub = ch.sub[slot];
    unsigned precision = precision_;
    if (sub.bps <= 16) precision = std::min(precision, 32 - sub.bps - ilog2(order));
    if (!quantize(lp, order, precision, sub.qlp, sub.shift)) return 0;
    std::int32_t* res = residual_[&ch - chan_][slot].data();
    if (sub.bps + precision + ilog2(order) <= 32)
        lpcResidual32(s, n, sub.qlp, order, sub.shift, res);
    else
        lpcResidual64(s, n, sub.qlp, order, sub.shift, res, accum_.data());
    sub.type = kSubframeLpcBase;
    sub.order = order;
    sub.precision = precision;
    sub.signal = s;
    const unsigned bits = kSubframeHeaderBits + sub.wasted + kQlpPrecisionBits + kQlpShiftBits +
                          order * (precision + sub.bps) + partition(sub, res, n, rice, last);
    if (bits < ch.bits) {
        ch.bits = bits;
        ch.best = slot;
    }
    return bits;
}

// Chooses the subframe of one signal; returns its estimated size in bits.
unsigned FrameEncoder::encodeChannel(unsigned index, unsigned n, unsigned bps, bool last) {
    Channel& ch = chan_[index];
    std::int32_t* s = signal_[index].data();
    const unsigned wasted = removeWastedBits(s, n);
    bps -= wasted;
    for (Subframe& sub : ch.sub) {
        sub.wasted = wasted;
        sub.bps = bps;
        sub.signal = s;
    }
    ch.best = 0;
    ch.sub[0].type = kSubframeVerbatim;
    ch.sub[0].order = 0;
    ch.bits = kSubframeHeaderBits + wasted + n * bps;

    if (n <= kMaxFixedOrder) return ch.bits;
    double fixedBits[kMaxFixedOrder + 1];
    const unsigned guess = bestFixedOrder(s, n, fixedBits);
    // An order-1 sum of zero means every sample from the fifth on repeats its predecessor.
    if (fixedBits[1] == 0.0 && std::all_of(s + 1, s + n, [&](std::int32_t v) { return v == s[0]; })) {
        const unsigned bits = kSubframeHeaderBits + wasted + bps;
        if (bits < ch.bits) {
            Subframe& sub = ch.sub[!ch.best];
            sub.type = kSubframeConstant;
            sub.order = 0;
            ch.best = !ch.best;
            ch.bits = bits;
        }
        return ch.bits;
    }
    const unsigned minFixed = set_.exhaustive ? 0 : guess, maxFixed = set_.exhaustive ? kMaxFixedOrder : guess;
    for (unsigned order = minFixed; order <= maxFixed; ++order) {
        if (fixedBits[order] >= bps) continue;
        unsigned rice = fixedBits[order] > 0.0 ? static_cast<unsigned>(fixedBits[order] + 0.5) : 0;
        rice = std::min(rice + 1, riceLimit_ - 1);
        tryFixed(ch, s, n, order, rice, last);
    }

    unsigned maxLpc = std::min(set_.maxLpcOrder, n - 1);
    if (maxLpc == 0) return ch.bits;
    if (windowSize_ != n) {
        tukeyWindow(window_.data(), n, 0.5);
        windowSize_ = n;
    }
    double* x = windowed_.data();
    const double* w = window_.data();
    for (unsigned i = 0; i < n; ++i) x[i] = s[i] * w[i];
    double autoc[kMaxLpcOrder + 1];
    autocorrelation(x, n, maxLpc + 1, autoc);
    if (autoc[0] == 0.0) return ch.bits;
    double lp[kMaxLpcOrder][kMaxLpcOrder];
    double error[kMaxLpcOrder];
    levinsonDurbin(autoc, maxLpc, lp, error);
    unsigned minLpc = 1;
    if (!set_.exhaustive) {
        const double scale = 0.5 * M_LN2 * M_LN2 / n;
        const unsigned overhead = bps + (set_.precisionSearch ? kMinQlpPrecision : precision_);
        double best = 0.0;
        unsigned bestOrder = 1;
        for (unsigned order = 1; order <= maxLpc; ++order) {
            const double bits = expectedBitsPerSample(error[order - 1], scale) * (n - order) + order * overhead;
            if (order == 1 || bits < best) {
                best = bits;
                bestOrder = order;
            }
        }
        minLpc = maxLpc = bestOrder;
    }
    for (unsigned order = minLpc; order <= maxLpc; ++order) {
        const double rbps = expectedBitsPerSample(error[order - 1], 0.5 * M_LN2 * M_LN2 / (n - order));
        if (rbps >= bps) continue;
        unsigned rice = rbps > 0.0 ? static_cast<unsigned>(rbps + 0.5) : 0;
        rice = std::min(rice + 1, riceLimit_ - 1);
        tryLpc(ch, s, n, order, lp[order - 1], rice, last);
    }
    return ch.bits;
}

void FrameEncoder::writeSubframe(const Subframe& sub, unsigned n) {
    BitWriter& bw = bw_;
    unsigned typeCode = sub.type;
    if (sub.type == kSubframeFixedBase)
        typeCode = kSubframeFixedBase + sub.order;
    else if (sub.type == kSubframeLpcBase)
        typeCode = kSubframeLpcBase + sub.order - 1;
    bw.write(typeCode << 1 | (sub.wasted ? 1 : 0), 8);  // leading zero pad bit included
    if (sub.wasted) {
        bw.writeZeros(sub.wasted - 1);
        bw.write(1, 1);
    }
    const unsigned bps = sub.bps;
    if (sub.type == kSubframeConstant) {
        bw.writeSigned(sub.signal[0], bps);
        return;
    }
    if (sub.type == kSubframeVerbatim) {
        for (unsigned i = 0; i < n; ++i) bw.writeSigned(sub.signal[i], bps);
        return;
    }
    for (unsigned i = 0; i < sub.order; ++i) bw.writeSigned(sub.signal[i], bps);
    if (sub.type == kSubframeLpcBase) {
        bw.write(sub.precision - 1, kQlpPrecisionBits);
        bw.writeSigned(sub.shift, kQlpShiftBits);
        for (unsigned i = 0; i < sub.order; ++i) bw.writeSigned(sub.qlp[i], sub.precision);
    }
    bw.write(sub.method, kCodingMethodBits);
    bw.write(sub.partitionOrder, kPartitionOrderBits);
    const unsigned paramBits = sub.method ? kRice2ParameterBits : kRiceParameterBits;
    const std::int32_t* r = sub.residual;
    const unsigned parts = 1u << sub.partitionOrder;
    for (unsigned p = 0; p < parts; ++p) {
        const unsigned k = (n >> sub.partitionOrder) - (p == 0 ? sub.order : 0);
        bw.write(sub.params[p], paramBits);
        bw.writeRice(r, k, sub.params[p]);
        r += k;
    }
}

namespace {

unsigned blockSizeCode(unsigned n, unsigned& extraBits) {
    extraBits = 0;
    switch (n) {
        case 192: return 1;
        case 576: return 2;
        case 1152: return 3;
        case 2304: return 4;
        case 256: return 8;
        case 512: return 9;
        case 1024: return 10;
        case 2048: return 11;
        case 4096: return 12;
        default: break;
    }
    extraBits = n <= 256 ? 8 : 16;
    return n <= 256 ? 6 : 7;
}

unsigned sampleRateCode(unsigned rate, unsigned& extraBits, unsigned& extra) {
    extraBits = 0;
    switch (rate) {
        case 88200: return 1;
        case 176400: return 2;
        case 192000: return 3;
        case 8000: return 4;
        case 16000: return 5;
        case 22050: return 6;
        case 24000: return 7;
        case 32000: return 8;
        case 44100: return 9;
        case 48000: return 10;
        case 96000: return 11;
        default: break;
    }
    if (rate % 1000 == 0 && rate <= 255000) {
        extraBits = 8, extra = rate / 1000;
        return 12;
    }
    if (rate % 10 == 0 && rate / 10 <= 0xFFFF) {
        extraBits = 16, extra = rate / 10;
        return 14;
    }
    if (rate <= 0xFFFF) {
        extraBits = 16, extra = rate;
        return 13;
    }
    return 0;
}

unsigned sampleSizeCode(unsigned bits) {
    switch (bits) {
        case 8: return 1;
        case 12: return 2;
        case 16: return 4;
        case 20: return 5;
        case 24: return 6;
        default: return 0;
    }
}

// RFC 9639 9.1.5: the frame number in the UTF-8-like coding.
void writeCodedNumber(BitWriter& bw, std::uint32_t v) {
    if (v < 0x80) {
        bw.write(v, 8);
        return;
    }
    unsigned bytes = 2;
    while (bytes < 6 && v >= (1u << (5 * bytes + 1))) ++bytes;
    bw.write(((0xFFu << (8 - bytes)) & 0xFF) | (v >> (6 * (bytes - 1))), 8);
    for (unsigned i = bytes - 1; i-- > 0;) bw.write(0x80 | ((v >> (6 * i)) & 0x3F), 8);
}

}  // namespace

std::size_t FrameEncoder::encode(unsigned n, bool last) {
    if (n == 0 || n > blockSize_) return 0;
    bool doIndependent = true, doMidSide = false;
    if (set_.midSide) {
        if (set_.looseMidSide && looseCount_ > 0) {
            doIndependent = lastAssignment_ < kLeftSide;
            doMidSide = !doIndependent;
        } else {
            doMidSide = true;
        }
    }
    if (doMidSide) {
        const std::int32_t* l = signal_[0].data();
        const std::int32_t* r = signal_[1].data();
        std::int32_t* m = signal_[2].data();
        std::int32_t* sd = signal_[3].data();
        for (unsigned i = 0; i < n; ++i) {
            m[i] = (l[i] + r[i]) >> 1;
            sd[i] = l[i] - r[i];
        }
    }
    unsigned bits[4] = {};
    if (doIndependent)
        for (unsigned c = 0; c < channels_; ++c) bits[c] = encodeChannel(c, n, bits_, last);
    if (doMidSide) {
        bits[2] = encodeChannel(2, n, bits_, last);
        bits[3] = encodeChannel(3, n, bits_ + 1, last);
    }

    unsigned assignment = channels_ - 1;
    unsigned first = 0, second = 1;
    if (doMidSide) {
        if (!doIndependent) {
            assignment = kMidSide;
        } else {
            const unsigned candidates[4] = {bits[0] + bits[1], bits[0] + bits[3], bits[1] + bits[3], bits[2] + bits[3]};
            unsigned best = 0;
            for (unsigned c = 1; c < 4; ++c)
                if (candidates[c] < candidates[best]) best = c;
            assignment = best == 0 ? channels_ - 1 : kLeftSide + best - 1;
        }
        switch (assignment) {
            case kLeftSide: first = 0, second = 3; break;
            case kRightSide: first = 3, second = 1; break;
            case kMidSide: first = 2, second = 3; break;
            default: break;
        }
    }

    bw_.reset(frame_.data(), frame_.size());
    unsigned sizeBits, rateBits, rateExtra = 0;
    const unsigned sizeCode = blockSizeCode(n, sizeBits);
    const unsigned rateCode = sampleRateCode(rate_, rateBits, rateExtra);
    bw_.write(kSyncCode, kSyncBits);
    bw_.write(0, 2);  // reserved, fixed blocksize
    bw_.write(sizeCode, 4);
    bw_.write(rateCode, 4);
    bw_.write(assignment, 4);
    bw_.write(sampleSizeCode(bits_), 3);
    bw_.write(0, 1);
    writeCodedNumber(bw_, frameNumber_);
    if (sizeBits) bw_.write(n - 1, sizeBits);
    if (rateBits) bw_.write(rateExtra, rateBits);
    std::size_t pos = bw_.flush();
    bw_.write(crc8(frame_.data(), pos), 8);

    const Channel& a = chan_[first];
    writeSubframe(a.sub[a.best], n);
    if (channels_ == 2) {
        const Channel& b = chan_[second];
        writeSubframe(b.sub[b.best], n);
    }
    bw_.alignToByte();
    pos = bw_.flush();
    bw_.write(crc16(frame_.data(), pos), 16);
    pos = bw_.flush();
    if (bw_.overflow()) return 0;

    if (set_.looseMidSide && ++looseCount_ >= looseFrames_) looseCount_ = 0;
    lastAssignment_ = assignment;
    ++frameNumber_;
    return pos;
}

}  // namespace velmora::flac

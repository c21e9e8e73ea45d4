#include "audio/flac/flacDecoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include "audio/bits.h"
#include "audio/bytes.h"
#include "audio/flac/flacFormat.h"
#include "runtime/runtime.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_LPC_AVX2 1
#endif

namespace velmora::flac {
namespace {

// RFC 9639 9.1.1: block size codes 1..15 (0 is reserved; 6 and 7 read the size afterwards).
unsigned blockSizeOfCode(unsigned code) {
    if (code == 1) return 192;
    if (code >= 2 && code <= 5) return 576u << (code - 2);
    if (code >= 8) return 256u << (code - 8);
    return 0;
}

// RFC 9639 9.1.2: sample rate codes 1..11.
constexpr unsigned kRateOfCode[12] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};

// RFC 9639 9.1.3: sample size codes; 0 means "as STREAMINFO", 3 is reserved.
constexpr unsigned kBitsOfCode[8] = {0, 8, 12, 0, 16, 20, 24, 32};

// RFC 9639 9.1.5: the coded number, 1 to 7 bytes.
bool readCodedNumber(BitReader& br, std::uint64_t& value) {
    std::uint32_t first;
    if (!br.read(8, first)) return false;
    unsigned extra;
    if (first < 0x80) {
        value = first;
        return true;
    } else if ((first & 0xE0) == 0xC0) {
        extra = 1, value = first & 0x1F;
    } else if ((first & 0xF0) == 0xE0) {
        extra = 2, value = first & 0x0F;
    } else if ((first & 0xF8) == 0xF0) {
        extra = 3, value = first & 0x07;
    } else if ((first & 0xFC) == 0xF8) {
        extra = 4, value = first & 0x03;
    } else if ((first & 0xFE) == 0xFC) {
        extra = 5, value = first & 0x01;
    } else if (first == 0xFE) {
        extra = 6, value = 0;
    } else {
        return false;
    }
    for (unsigned i = 0; i < extra; ++i) {
        std::uint32_t b;
        if (!br.read(8, b) || (b & 0xC0) != 0x80) return false;
        value = (value << 6) | (b & 0x3F);
    }
    return true;
}

// Fixed predictors (RFC 9639 9.2.5). Wrapping unsigned arithmetic: a damaged residual may
// push samples out of range, which must not become undefined behaviour. Without multiplies
// their chains are short, so they stay apart from the LPC loops.
void restoreFixed(std::int32_t* s, unsigned n, unsigned order) {
    auto* u = reinterpret_cast<std::uint32_t*>(s);
    switch (order) {
        case 0: break;
        case 1:
            for (unsigned i = 1; i < n; ++i) u[i] += u[i - 1];
            break;
        case 2:
            for (unsigned i = 2; i < n; ++i) u[i] += 2 * u[i - 1] - u[i - 2];
            break;
        case 3:
            for (unsigned i = 3; i < n; ++i) u[i] += 3 * (u[i - 1] - u[i - 2]) + u[i - 3];
            break;
        case 4:
            for (unsigned i = 4; i < n; ++i) u[i] += 4 * (u[i - 1] + u[i - 3]) - 6 * u[i - 2] - u[i - 4];
            break;
    }
}

// Restoring is one chain per channel: each sample waits for the one before it (multiply, add,
// shift, add). Both loops keep the last samples in registers, since a sample stored and loaded
// again at once stalls on store forwarding, which made the earlier four-lane loop slower than
// plain code. 32-bit sums wrap; 64-bit ones are exact.

// One channel; the order is known at compile time so the loop unrolls.
template <unsigned Order, bool Wide>
void restoreOne(std::int32_t* s, unsigned n, const std::int32_t* coef, unsigned shift) {
    using Acc = std::conditional_t<Wide, std::int64_t, std::uint32_t>;
    Acc c[Order], h[Order];  // h[j]: sample i - 1 - j
    for (unsigned j = 0; j < Order; ++j) {
        c[j] = static_cast<Acc>(coef[j]);
        h[j] = static_cast<Acc>(s[Order - 1 - j]);
    }
    for (unsigned i = Order; i < n; ++i) {
        Acc sum = 0;
        for (unsigned j = Order - 1; j > 0; --j) sum += c[j] * h[j];
        sum += c[0] * h[0];
        std::uint32_t x;
        if constexpr (Wide)
            x = static_cast<std::uint32_t>(s[i]) + static_cast<std::uint32_t>(sum >> shift);
        else
            x = static_cast<std::uint32_t>(s[i]) + static_cast<std::uint32_t>(static_cast<std::int32_t>(sum) >> shift);
        s[i] = static_cast<std::int32_t>(x);
        for (unsigned j = Order - 1; j > 0; --j) h[j] = h[j - 1];
        h[0] = static_cast<Acc>(static_cast<std::int32_t>(x));
    }
}

// Samples [from, to) of one channel with the order known only at run time (the few samples a
// lower-order channel has before a pair can start).
void restoreRange(std::int32_t* s, unsigned from, unsigned to, const std::int32_t* coef, unsigned order, unsigned shift,
                  bool wide) {
    auto* u = reinterpret_cast<std::uint32_t*>(s);
    for (unsigned i = from; i < to; ++i) {
        if (wide) {
            std::int64_t sum = 0;
            for (unsigned j = 0; j < order; ++j) sum += std::int64_t{coef[j]} * s[i - 1 - j];
            u[i] += static_cast<std::uint32_t>(sum >> shift);
        } else {
            std::uint32_t sum = 0;
            for (unsigned j = 0; j < order; ++j) sum += static_cast<std::uint32_t>(coef[j]) * u[i - 1 - j];
            u[i] += static_cast<std::uint32_t>(static_cast<std::int32_t>(sum) >> shift);
        }
    }
}

#ifdef VELMORA_LPC_AVX2
// Both channels of a stereo frame at once: two chains in flight, and one multiply serves a term
// of each. Lanes hold [left, right] pairs. The newest sample's term (coefficient 1) is its own
// multiply, so the chain is just multiply, add, shift, add; the other terms come from J vectors,
// vector j holding the samples i-(j+2) and i-(j+2+J) of both channels, so coefficients 2..2J+1
// (zero past a channel's order) cost J multiplies and lag the chain by a sample. Channel
// coefficients are padded with zeros up to 2J+1.
inline std::int32_t sampleOrZero(const std::int32_t* s, int index) { return index >= 0 ? s[index] : 0; }

template <unsigned J>
__attribute__((target("avx2"))) void restorePair32(std::int32_t* a, std::int32_t* b, unsigned from, unsigned n,
                                                   const std::int32_t* ca, const std::int32_t* cb, unsigned sa,
                                                   unsigned sb) {
    constexpr unsigned kVectors = J ? J : 1;
    __m128i d[kVectors], v[kVectors];
    const int f = static_cast<int>(from);
    for (unsigned j = 0; j < J; ++j) {
        const unsigned k = j + 2;
        const int back = static_cast<int>(k), far = static_cast<int>(k + J);
        d[j] = _mm_setr_epi32(ca[k - 1], cb[k - 1], ca[k + J - 1], cb[k + J - 1]);
        v[j] = _mm_setr_epi32(sampleOrZero(a, f - back), sampleOrZero(b, f - back), sampleOrZero(a, f - far),
                              sampleOrZero(b, f - far));
    }
    const __m128i c1 = _mm_setr_epi32(ca[0], cb[0], 0, 0);
    const __m128i shifts = _mm_setr_epi32(static_cast<int>(sa), static_cast<int>(sb), 0, 0);
    __m128i prev = _mm_setr_epi32(a[from - 1], b[from - 1], 0, 0);
    for (unsigned i = from; i < n; ++i) {
        __m128i sum = _mm_mullo_epi32(c1, prev);
        if constexpr (J > 0) {
            __m128i rest = _mm_mullo_epi32(d[0], v[0]);
            for (unsigned j = 1; j < J; ++j) rest = _mm_add_epi32(rest, _mm_mullo_epi32(d[j], v[j]));
            rest = _mm_add_epi32(rest, _mm_shuffle_epi32(rest, _MM_SHUFFLE(3, 2, 3, 2)));
            sum = _mm_add_epi32(rest, sum);
        }
        const __m128i r = _mm_insert_epi32(_mm_cvtsi32_si128(a[i]), b[i], 1);
        const __m128i x = _mm_add_epi32(r, _mm_srav_epi32(sum, shifts));
        a[i] = _mm_cvtsi128_si32(x);
        b[i] = _mm_extract_epi32(x, 1);
        if constexpr (J > 0) {
            const __m128i last = v[J - 1];
            for (unsigned j = J - 1; j > 0; --j) v[j] = v[j - 1];
            v[0] = _mm_unpacklo_epi64(prev, last);
        }
        prev = x;
    }
}

// One channel of a high order: the four newest terms on the scalar chain as in restoreOne, the
// others from J vectors holding the samples i-(j+5), i-(j+5+J), i-(j+5+2J) and i-(j+5+3J)
// (coefficients 5..4J+4), which lag the chain by four samples. Plain code spends one multiply
// per coefficient and sample; at order 12 this takes a third less time.
template <unsigned J>
__attribute__((target("avx2"))) void restoreLong32(std::int32_t* s, unsigned from, unsigned n, const std::int32_t* coef,
                                                   unsigned shift) {
    constexpr unsigned kScalar = 4;
    __m128i d[J], v[J];
    const int f = static_cast<int>(from), step = static_cast<int>(J);
    for (unsigned j = 0; j < J; ++j) {
        const unsigned k = j + kScalar + 1;
        const int back = static_cast<int>(k);
        d[j] = _mm_setr_epi32(coef[k - 1], coef[k + J - 1], coef[k + 2 * J - 1], coef[k + 3 * J - 1]);
        v[j] = _mm_setr_epi32(sampleOrZero(s, f - back), sampleOrZero(s, f - back - step),
                              sampleOrZero(s, f - back - 2 * step), sampleOrZero(s, f - back - 3 * step));
    }
    std::uint32_t c[kScalar], h[kScalar];  // h[j]: sample i - 1 - j
    for (unsigned j = 0; j < kScalar; ++j) {
        c[j] = static_cast<std::uint32_t>(coef[j]);
        h[j] = static_cast<std::uint32_t>(s[from - 1 - j]);
    }
    for (unsigned i = from; i < n; ++i) {
        __m128i rest = _mm_mullo_epi32(d[0], v[0]);
        for (unsigned j = 1; j < J; ++j) rest = _mm_add_epi32(rest, _mm_mullo_epi32(d[j], v[j]));
        rest = _mm_add_epi32(rest, _mm_shuffle_epi32(rest, _MM_SHUFFLE(1, 0, 3, 2)));
        rest = _mm_add_epi32(rest, _mm_shuffle_epi32(rest, _MM_SHUFFLE(2, 3, 0, 1)));
        std::uint32_t sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(rest));
        for (unsigned j = kScalar - 1; j > 0; --j) sum += c[j] * h[j];
        sum += c[0] * h[0];
        const std::uint32_t x =
            static_cast<std::uint32_t>(s[i]) + static_cast<std::uint32_t>(static_cast<std::int32_t>(sum) >> shift);
        s[i] = static_cast<std::int32_t>(x);
        // Sample i-4 moves from the scalar window into the vectors.
        const __m128i last = v[J - 1];
        for (unsigned j = J - 1; j > 0; --j) v[j] = v[j - 1];
        v[0] = _mm_alignr_epi8(last, _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(h[kScalar - 1])), 12), 12);
        for (unsigned j = kScalar - 1; j > 0; --j) h[j] = h[j - 1];
        h[0] = x;
    }
}

// The same with exact 64-bit sums, four 64-bit lanes. Only the low 32 bits of a shifted sum are
// kept and the shift is below 32, so a logical shift gives them as the arithmetic one does.
template <unsigned J>
__attribute__((target("avx2"))) void restorePair64(std::int32_t* a, std::int32_t* b, unsigned from, unsigned n,
                                                   const std::int32_t* ca, const std::int32_t* cb, unsigned sa,
                                                   unsigned sb) {
    constexpr unsigned kVectors = J ? J : 1;
    __m256i d[kVectors], v[kVectors];
    const int f = static_cast<int>(from);
    for (unsigned j = 0; j < J; ++j) {
        const unsigned k = j + 2;
        const int back = static_cast<int>(k), far = static_cast<int>(k + J);
        d[j] = _mm256_setr_epi32(ca[k - 1], 0, cb[k - 1], 0, ca[k + J - 1], 0, cb[k + J - 1], 0);
        v[j] = _mm256_setr_epi32(sampleOrZero(a, f - back), 0, sampleOrZero(b, f - back), 0, sampleOrZero(a, f - far),
                                 0, sampleOrZero(b, f - far), 0);
    }
    const __m128i c1 = _mm_setr_epi32(ca[0], 0, cb[0], 0);
    const __m128i shifts = _mm_set_epi64x(sb, sa);
    __m128i prev = _mm_setr_epi32(a[from - 1], 0, b[from - 1], 0);
    for (unsigned i = from; i < n; ++i) {
        __m128i sum = _mm_mul_epi32(c1, prev);
        if constexpr (J > 0) {
            __m256i rest = _mm256_mul_epi32(d[0], v[0]);
            for (unsigned j = 1; j < J; ++j) rest = _mm256_add_epi64(rest, _mm256_mul_epi32(d[j], v[j]));
            sum = _mm_add_epi64(_mm_add_epi64(_mm256_castsi256_si128(rest), _mm256_extracti128_si256(rest, 1)), sum);
        }
        const __m128i r = _mm_insert_epi32(_mm_cvtsi32_si128(a[i]), b[i], 2);
        const __m128i x = _mm_add_epi32(r, _mm_srlv_epi64(sum, shifts));
        a[i] = _mm_cvtsi128_si32(x);
        b[i] = _mm_extract_epi32(x, 2);
        if constexpr (J > 0) {
            const __m256i last = v[J - 1];
            for (unsigned j = J - 1; j > 0; --j) v[j] = v[j - 1];
            v[0] = _mm256_inserti128_si256(_mm256_castsi128_si256(prev), _mm256_castsi256_si128(last), 1);
        }
        prev = x;
    }
}
#endif

using RestoreFn = void (*)(std::int32_t*, unsigned, const std::int32_t*, unsigned);
using PairFn = void (*)(std::int32_t*, std::int32_t*, unsigned, unsigned, const std::int32_t*, const std::int32_t*,
                        unsigned, unsigned);

template <bool Wide, std::size_t... I>
constexpr std::array<RestoreFn, sizeof...(I)> makeOneTable(std::index_sequence<I...>) {
    return {&restoreOne<I + 1, Wide>...};
}
const auto kRestore32 = makeOneTable<false>(std::make_index_sequence<kMaxLpcOrder>{});
const auto kRestore64 = makeOneTable<true>(std::make_index_sequence<kMaxLpcOrder>{});

using LongFn = void (*)(std::int32_t*, unsigned, unsigned, const std::int32_t*, unsigned);
// From this order on a single channel's 32-bit restore takes restoreLong32: below it, plain code
// has few enough multiplies.
constexpr unsigned kLongOrder = 5;

// Pairs by J = order / 2 (0..16), long single channels by J = (order - 1) / 4 (1..7); empty
// where the processor lacks AVX2.
constexpr unsigned kPairTables = kMaxLpcOrder / 2 + 1;
constexpr unsigned kLongTables = (kMaxLpcOrder - 1) / 4 + 1;
struct VectorTables {
    std::array<PairFn, kPairTables> narrow{}, wide{};
    std::array<LongFn, kLongTables> single{};
};
#ifdef VELMORA_LPC_AVX2
// J = 0 is never asked for (orders below kLongOrder); it gets J = 1, which would serve as well.
template <std::size_t L>
constexpr unsigned kLongVectors = L < 1 ? 1 : static_cast<unsigned>(L);
template <std::size_t... I, std::size_t... L>
VectorTables makeVectorTables(std::index_sequence<I...>, std::index_sequence<L...>) {
    return {{&restorePair32<I>...}, {&restorePair64<I>...}, {&restoreLong32<kLongVectors<L>>...}};
}
#endif
const VectorTables kVector = [] {
#ifdef VELMORA_LPC_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return makeVectorTables(std::make_index_sequence<kPairTables>{}, std::make_index_sequence<kLongTables>{});
#endif
    return VectorTables{};
}();

}  // namespace

bool FrameDecoder::init(unsigned channels, unsigned bitsPerSample, unsigned maxBlockSize, std::uint32_t sampleRate) {
    if (channels < 1 || channels > 2 || bitsPerSample < 4 || bitsPerSample > 32 || maxBlockSize < 1) return false;
    channels_ = channels;
    bits_ = bitsPerSample;
    rate_ = sampleRate;
    maxBlock_ = maxBlockSize;
    return withMemory([&] {
        for (unsigned c = 0; c < channels; ++c) samples_[c].assign(maxBlockSize, 0);
    });
}

FrameStatus FrameDecoder::decodeHeader(BitReader& br, const std::uint8_t* data, std::uint64_t expectedFrame,
                                       std::uint64_t expectedSample, unsigned& assignment) {
    std::uint32_t sync, reserved, variable, sizeCode, rateCode, chanCode, bitsCode, reserved2;
    if (!br.read(kSyncBits, sync)) return kFrameTruncated;
    if (sync != kSyncCode) return kFrameNoSync;
    br.read(1, reserved);
    br.read(1, variable);
    br.read(4, sizeCode);
    br.read(4, rateCode);
    br.read(4, chanCode);
    br.read(3, bitsCode);
    if (!br.read(1, reserved2)) return kFrameTruncated;
    if (reserved || reserved2 || rateCode == 15 || chanCode > kMidSide || bitsCode == 3) return kFrameReserved;
    if (sizeCode == 0) return kFrameBadHeader;

    std::uint64_t number;
    if (!readCodedNumber(br, number)) return br.failed() ? kFrameTruncated : kFrameReserved;
    unsigned blockSize = blockSizeOfCode(sizeCode);
    std::uint32_t v;
    if (sizeCode == 6 || sizeCode == 7) {
        if (!br.read(sizeCode == 6 ? 8 : 16, v)) return kFrameTruncated;
        blockSize = v + 1;
    }
    std::uint32_t rate = rateCode < 12 ? kRateOfCode[rateCode] : 0;
    if (rateCode >= 12) {
        if (!br.read(rateCode == 12 ? 8 : 16, v)) return kFrameTruncated;
        rate = rateCode == 12 ? v * 1000 : rateCode == 13 ? v : v * 10;
    }
    const std::size_t headerBytes = br.bytePosition();
    std::uint32_t crc;
    if (!br.read(8, crc)) return kFrameTruncated;
    if (crc != crc8(data, headerBytes)) return kFrameBadHeader;
    if (blockSize > maxBlock_) return kFrameBadHeader;

    const unsigned channels = chanCode <= 7 ? chanCode + 1 : 2;
    const unsigned bits = bitsCode == 0 ? bits_ : kBitsOfCode[bitsCode];
    // A frame that does not match the stream's format cannot be put into its blocks; one whose
    // rate differs would play at the wrong speed (rate code 0: "as STREAMINFO").
    if (channels != channels_ || bits != bits_) return kFrameReserved;
    if (rateCode != 0 && rate_ != 0 && rate != rate_) return kFrameReserved;
    if (number != (variable ? expectedSample : expectedFrame)) return kFrameReserved;
    blockSize_ = blockSize;
    assignment = chanCode;
    return kFrameOk;
}

FrameStatus FrameDecoder::decode(const std::uint8_t* data, std::size_t size, std::uint64_t expectedFrame,
                                 std::uint64_t expectedSample, std::size_t& used) {
    used = 0;
    if (size < 2) return size == 0 || data[0] == 0xFF ? kFrameTruncated : kFrameNoSync;
    if (data[0] != 0xFF || (data[1] & 0xFC) != 0xF8) return kFrameNoSync;
    BitReader br(data, size);
    unsigned assignment = 0;
    FrameStatus st = decodeHeader(br, data, expectedFrame, expectedSample, assignment);
    if (st != kFrameOk) return st;

    for (unsigned c = 0; c < channels_; ++c) {
        // The side channel carries one bit more (RFC 9639 9.2).
        const bool side = (assignment == kLeftSide && c == 1) || (assignment == kRightSide && c == 0) ||
                          (assignment == kMidSide && c == 1);
        st = decodeSubframe(br, c, bits_ + (side ? 1 : 0));
        if (st != kFrameOk) return st;
    }
    std::uint32_t padding;
    if (!br.alignToByte(padding)) return kFrameTruncated;
    if (padding != 0) return kFrameBadResidual;
    const std::size_t frameBytes = br.bytePosition();
    std::uint32_t crc;
    if (!br.read(16, crc)) return kFrameTruncated;
    if (crc != crc16(data, frameBytes)) return kFrameBadCrc;
    used = frameBytes + 2;
    restore();

    const unsigned n = blockSize_;
    if (assignment >= kLeftSide) {
        auto* a = reinterpret_cast<std::uint32_t*>(samples_[0].data());
        auto* b = reinterpret_cast<std::uint32_t*>(samples_[1].data());
        if (assignment == kLeftSide) {
            for (unsigned i = 0; i < n; ++i) b[i] = a[i] - b[i];
        } else if (assignment == kRightSide) {
            for (unsigned i = 0; i < n; ++i) a[i] += b[i];
        } else {
            for (unsigned i = 0; i < n; ++i) {
                const std::uint32_t side = b[i];
                const std::uint32_t mid = (a[i] << 1) | (side & 1);
                a[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>(mid + side) >> 1);
                b[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>(mid - side) >> 1);
            }
        }
    }
    return kFrameOk;
}

FrameStatus FrameDecoder::decodeSubframe(BitReader& br, unsigned channel, unsigned bps) {
    std::int32_t* out = samples_[channel].data();
    Prediction& pred = pred_[channel];
    pred.order = 0;
    pred.fixed = false;
    pred.shift = 0;
    pred.wide = false;
    pred.wasted = 0;
    const unsigned n = blockSize_;
    std::uint32_t pad, type, wastedFlag;
    br.read(1, pad);
    br.read(6, type);
    if (!br.read(1, wastedFlag)) return kFrameTruncated;
    if (pad) return kFrameReserved;
    unsigned wasted = 0;
    if (wastedFlag) {
        std::uint32_t zeros;
        if (!br.readUnary(zeros, 32)) return br.ended() ? kFrameTruncated : kFrameReserved;
        wasted = zeros + 1;
        if (wasted >= bps) return kFrameReserved;
        bps -= wasted;
    }
    if (bps > 32) return kFrameReserved;

    if (type == kSubframeConstant) {
        std::int32_t v;
        if (!br.readSigned(bps, v)) return kFrameTruncated;
        for (unsigned i = 0; i < n; ++i) out[i] = v;
    } else if (type == kSubframeVerbatim) {
        for (unsigned i = 0; i < n; ++i) br.readSigned(bps, out[i]);
        if (br.failed()) return kFrameTruncated;
    } else if (type >= kSubframeFixedBase && type <= kSubframeFixedBase + kMaxFixedOrder) {
        const unsigned order = type - kSubframeFixedBase;
        if (order > n) return kFrameBadResidual;
        for (unsigned i = 0; i < order; ++i) br.readSigned(bps, out[i]);
        if (br.failed()) return kFrameTruncated;
        const FrameStatus st = decodeResidual(br, out, order);
        if (st != kFrameOk) return st;
        pred.fixed = true;
        pred.order = order;
    } else if (type >= kSubframeLpcBase) {
        const unsigned order = type - kSubframeLpcBase + 1;
        if (order > n) return kFrameBadResidual;
        for (unsigned i = 0; i < order; ++i) br.readSigned(bps, out[i]);
        std::uint32_t precision;
        std::int32_t shift;
        br.read(kQlpPrecisionBits, precision);
        if (!br.readSigned(kQlpShiftBits, shift)) return kFrameTruncated;
        if (precision == 15 || shift < 0) return kFrameReserved;
        precision += 1;
        std::fill(pred.coef, pred.coef + std::size(pred.coef), 0);
        for (unsigned i = 0; i < order; ++i) br.readSigned(precision, pred.coef[i]);
        if (br.failed()) return kFrameTruncated;
        const FrameStatus st = decodeResidual(br, out, order);
        if (st != kFrameOk) return st;
        const unsigned ilog2 = 31 - static_cast<unsigned>(std::countl_zero(order));
        pred.order = order;
        pred.shift = static_cast<unsigned>(shift);
        pred.wide = bps + precision + ilog2 > 32;
    } else {
        return kFrameReserved;
    }
    pred.wasted = wasted;
    return kFrameOk;
}

void FrameDecoder::restore() {
    const unsigned n = blockSize_;
    Prediction& p0 = pred_[0];
    Prediction& p1 = pred_[1];
    const unsigned top = std::max(p0.order, p1.order);
    const PairFn pair = channels_ == 2 && p0.order && p1.order && !p0.fixed && !p1.fixed && p0.wide == p1.wide
                            ? (p0.wide ? kVector.wide : kVector.narrow)[top / 2]
                            : nullptr;
    if (pair) {
        // The lower-order channel first catches up to where both have their warm-up samples.
        for (unsigned c = 0; c < 2; ++c) {
            const Prediction& p = pred_[c];
            if (p.order < top) restoreRange(samples_[c].data(), p.order, top, p.coef, p.order, p.shift, p.wide);
        }
        pair(samples_[0].data(), samples_[1].data(), top, n, p0.coef, p1.coef, p0.shift, p1.shift);
    } else {
        for (unsigned c = 0; c < channels_; ++c) {
            const Prediction& p = pred_[c];
            const LongFn longer = p.order >= kLongOrder && !p.wide ? kVector.single[(p.order - 1) / 4] : nullptr;
            if (p.fixed)
                restoreFixed(samples_[c].data(), n, p.order);
            else if (longer)
                longer(samples_[c].data(), p.order, n, p.coef, p.shift);
            else if (p.order)
                (p.wide ? kRestore64 : kRestore32)[p.order - 1](samples_[c].data(), n, p.coef, p.shift);
        }
    }
    for (unsigned c = 0; c < channels_; ++c) {
        if (const unsigned wasted = pred_[c].wasted) {
            auto* u = reinterpret_cast<std::uint32_t*>(samples_[c].data());
            for (unsigned i = 0; i < n; ++i) u[i] <<= wasted;
        }
    }
}

FrameStatus FrameDecoder::decodeResidual(BitReader& br, std::int32_t* out, unsigned order) {
    std::uint32_t method, partOrder;
    br.read(kCodingMethodBits, method);
    if (!br.read(kPartitionOrderBits, partOrder)) return kFrameTruncated;
    if (method > 1) return kFrameReserved;
    const unsigned n = blockSize_;
    const unsigned paramBits = method == 0 ? kRiceParameterBits : kRice2ParameterBits;
    const unsigned escape = method == 0 ? kRiceEscape : kRice2Escape;
    const unsigned partitions = 1u << partOrder;
    const unsigned perPartition = n >> partOrder;
    if ((n & (partitions - 1)) != 0 || perPartition < order) return kFrameBadResidual;

    std::int32_t* p = out + order;
    for (unsigned part = 0; part < partitions; ++part) {
        const unsigned count = part == 0 ? perPartition - order : perPartition;
        std::uint32_t param;
        if (!br.read(paramBits, param)) return kFrameTruncated;
        if (param == escape) {
            std::uint32_t raw;
            if (!br.read(kEscapeBitsBits, raw)) return kFrameTruncated;
            if (raw == 0) {
                for (unsigned i = 0; i < count; ++i) p[i] = 0;
            } else {
                for (unsigned i = 0; i < count; ++i) br.readSigned(raw, p[i]);
                if (br.failed()) return kFrameTruncated;
            }
        } else if (!br.readRice(p, count, param)) {
            return br.ended() ? kFrameTruncated : kFrameBadResidual;
        }
        p += count;
    }
    return kFrameOk;
}

void FrameDecoder::interleave(std::uint8_t* out, unsigned first, unsigned count) const {
    const std::int32_t* l = samples_[0].data() + first;
    const std::int32_t* r = channels_ == 2 ? samples_[1].data() + first : nullptr;
    const unsigned bytes = (bits_ + 7) / 8;
    if (bytes == 2 && r) {
        for (unsigned i = 0; i < count; ++i, out += 4) {
            const auto a = static_cast<std::uint32_t>(l[i]);
            const auto b = static_cast<std::uint32_t>(r[i]);
            storeLe(out, (a & 0xFFFF) | (b << 16), 4);
        }
        return;
    }
    // The other layouts with the sample size known to the compiler.
    auto put = [&](auto bytesConstant) {
        constexpr unsigned kBytes = decltype(bytesConstant)::value;
        for (unsigned i = 0; i < count; ++i) {
            storeLe(out, static_cast<std::uint32_t>(l[i]), kBytes);
            out += kBytes;
            if (r) {
                storeLe(out, static_cast<std::uint32_t>(r[i]), kBytes);
                out += kBytes;
            }
        }
    };
    switch (bytes) {
        case 1: put(std::integral_constant<unsigned, 1>{}); break;
        case 2: put(std::integral_constant<unsigned, 2>{}); break;
        case 3: put(std::integral_constant<unsigned, 3>{}); break;
        default: put(std::integral_constant<unsigned, 4>{}); break;
    }
}

}  // namespace velmora::flac

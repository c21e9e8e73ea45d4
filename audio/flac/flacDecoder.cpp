#include "audio/flac/flacDecoder.h"

#include <array>
#include <bit>
#include <new>
#include <type_traits>
#include <utility>

#include "audio/bits.h"
#include "audio/flac/flacFormat.h"
#include "runtime/runtime.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_LPC_SSE41 1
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
// push samples out of range, which must not become undefined behaviour.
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

// LPC restoration with the order known at compile time so the inner loop unrolls.
template <unsigned Order>
void restoreLpc32(std::int32_t* s, unsigned n, const std::int32_t* coef, unsigned shift) {
    std::uint32_t c[Order];
    for (unsigned j = 0; j < Order; ++j) c[j] = static_cast<std::uint32_t>(coef[j]);
    auto* u = reinterpret_cast<std::uint32_t*>(s);
    for (unsigned i = Order; i < n; ++i) {
        std::uint32_t sum = 0;
        for (unsigned j = 0; j < Order; ++j) sum += c[j] * u[i - 1 - j];
        u[i] += static_cast<std::uint32_t>(static_cast<std::int32_t>(sum) >> shift);
    }
}

template <unsigned Order>
void restoreLpc64(std::int32_t* s, unsigned n, const std::int32_t* coef, unsigned shift) {
    std::int64_t c[Order];
    for (unsigned j = 0; j < Order; ++j) c[j] = coef[j];
    auto* u = reinterpret_cast<std::uint32_t*>(s);
    for (unsigned i = Order; i < n; ++i) {
        std::int64_t sum = 0;
        for (unsigned j = 0; j < Order; ++j) sum += c[j] * s[i - 1 - j];
        u[i] += static_cast<std::uint32_t>(sum >> shift);
    }
}

#ifdef VELMORA_LPC_SSE41
// Four samples at a time. Of the prediction of sample i + k, the terms of order j > k read only
// samples restored before i, so for all four they are one multiply per order over four lanes
// (lanes whose term would read a sample not restored yet get a zero coefficient); the terms
// j <= k are added one by one as the four samples are restored. All sums wrap at 32 bits, as the
// plain loop's do, so the result is the same bit for bit.
template <unsigned Order>
__attribute__((target("sse4.1"))) void restoreLpc32Sse41(std::int32_t* s, unsigned n, const std::int32_t* coef,
                                                         unsigned shift) {
    __m128i c[Order];
    for (unsigned j = 1; j <= Order; ++j) {
        const int v = coef[j - 1];
        // lane k keeps c_j when k < j
        c[j - 1] = _mm_setr_epi32(v, j > 1 ? v : 0, j > 2 ? v : 0, j > 3 ? v : 0);
    }
    const auto c1 = static_cast<std::uint32_t>(coef[0]);
    const auto c2 = Order > 1 ? static_cast<std::uint32_t>(coef[1]) : 0u;
    const auto c3 = Order > 2 ? static_cast<std::uint32_t>(coef[2]) : 0u;
    auto* u = reinterpret_cast<std::uint32_t*>(s);
    unsigned i = Order;
    for (; i + 4 <= n; i += 4) {
        __m128i acc = _mm_setzero_si128();
        for (unsigned j = 1; j <= Order; ++j)
            acc = _mm_add_epi32(
                acc, _mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i - j)), c[j - 1]));
        alignas(16) std::uint32_t p[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(p), acc);
        u[i] += static_cast<std::uint32_t>(static_cast<std::int32_t>(p[0]) >> shift);
        u[i + 1] += static_cast<std::uint32_t>(static_cast<std::int32_t>(p[1] + c1 * u[i]) >> shift);
        u[i + 2] += static_cast<std::uint32_t>(static_cast<std::int32_t>(p[2] + c1 * u[i + 1] + c2 * u[i]) >> shift);
        u[i + 3] += static_cast<std::uint32_t>(
            static_cast<std::int32_t>(p[3] + c1 * u[i + 2] + c2 * u[i + 1] + c3 * u[i]) >> shift);
    }
    for (; i < n; ++i) {
        std::uint32_t sum = 0;
        for (unsigned j = 0; j < Order; ++j) sum += static_cast<std::uint32_t>(coef[j]) * u[i - 1 - j];
        u[i] += static_cast<std::uint32_t>(static_cast<std::int32_t>(sum) >> shift);
    }
}

// The same for sums that need 64 bits (24-bit audio): two lanes of 64 bits hold the even and
// two more the odd ones of the four samples.
template <unsigned Order>
__attribute__((target("sse4.1"))) void restoreLpc64Sse41(std::int32_t* s, unsigned n, const std::int32_t* coef,
                                                         unsigned shift) {
    __m128i even[Order], odd[Order];
    for (unsigned j = 1; j <= Order; ++j) {
        const int v = coef[j - 1];
        // 64-bit lanes: samples 0 and 2 (even), 1 and 3 (odd); sample k keeps c_j when k < j
        even[j - 1] = _mm_setr_epi32(v, 0, j > 2 ? v : 0, 0);
        odd[j - 1] = _mm_setr_epi32(j > 1 ? v : 0, 0, j > 3 ? v : 0, 0);
    }
    const std::int64_t c1 = coef[0], c2 = Order > 1 ? coef[1] : 0, c3 = Order > 2 ? coef[2] : 0;
    auto* u = reinterpret_cast<std::uint32_t*>(s);
    unsigned i = Order;
    for (; i + 4 <= n; i += 4) {
        __m128i accEven = _mm_setzero_si128(), accOdd = _mm_setzero_si128();
        for (unsigned j = 1; j <= Order; ++j) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i - j));
            accEven = _mm_add_epi64(accEven, _mm_mul_epi32(v, even[j - 1]));
            accOdd = _mm_add_epi64(accOdd, _mm_mul_epi32(_mm_srli_epi64(v, 32), odd[j - 1]));
        }
        alignas(16) std::int64_t pe[2], po[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(pe), accEven);
        _mm_store_si128(reinterpret_cast<__m128i*>(po), accOdd);
        u[i] += static_cast<std::uint32_t>(pe[0] >> shift);
        u[i + 1] += static_cast<std::uint32_t>((po[0] + c1 * s[i]) >> shift);
        u[i + 2] += static_cast<std::uint32_t>((pe[1] + c1 * s[i + 1] + c2 * s[i]) >> shift);
        u[i + 3] += static_cast<std::uint32_t>((po[1] + c1 * s[i + 2] + c2 * s[i + 1] + c3 * s[i]) >> shift);
    }
    for (; i < n; ++i) {
        std::int64_t sum = 0;
        for (unsigned j = 0; j < Order; ++j) sum += std::int64_t{coef[j]} * s[i - 1 - j];
        u[i] += static_cast<std::uint32_t>(sum >> shift);
    }
}
#endif

using RestoreFn = void (*)(std::int32_t*, unsigned, const std::int32_t*, unsigned);

template <std::size_t... I>
constexpr std::array<RestoreFn, sizeof...(I)> makeTable32(std::index_sequence<I...>) {
    return {&restoreLpc32<I + 1>...};
}
#ifdef VELMORA_LPC_SSE41
template <std::size_t... I>
constexpr std::array<RestoreFn, sizeof...(I)> makeTableSse41(std::index_sequence<I...>) {
    return {&restoreLpc32Sse41<I + 1>...};
}
template <std::size_t... I>
constexpr std::array<RestoreFn, sizeof...(I)> makeTable64Sse41(std::index_sequence<I...>) {
    return {&restoreLpc64Sse41<I + 1>...};
}
#endif
template <std::size_t... I>
constexpr std::array<RestoreFn, sizeof...(I)> makeTable64(std::index_sequence<I...>) {
    return {&restoreLpc64<I + 1>...};
}
// The 32-bit restore for this processor: four lanes at a time where it has SSE4.1.
const std::array<RestoreFn, kMaxLpcOrder> kRestore32 = [] {
#ifdef VELMORA_LPC_SSE41
    if (__builtin_cpu_supports("sse4.1")) return makeTableSse41(std::make_index_sequence<kMaxLpcOrder>{});
#endif
    return makeTable32(std::make_index_sequence<kMaxLpcOrder>{});
}();
const std::array<RestoreFn, kMaxLpcOrder> kRestore64 = [] {
#ifdef VELMORA_LPC_SSE41
    if (__builtin_cpu_supports("sse4.1")) return makeTable64Sse41(std::make_index_sequence<kMaxLpcOrder>{});
#endif
    return makeTable64(std::make_index_sequence<kMaxLpcOrder>{});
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
        restoreFixed(out, n, order);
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
        std::int32_t coef[kMaxLpcOrder];
        for (unsigned i = 0; i < order; ++i) br.readSigned(precision, coef[i]);
        if (br.failed()) return kFrameTruncated;
        const FrameStatus st = decodeResidual(br, out, order);
        if (st != kFrameOk) return st;
        const unsigned ilog2 = 31 - static_cast<unsigned>(std::countl_zero(order));
        if (bps + precision + ilog2 <= 32)
            kRestore32[order - 1](out, n, coef, static_cast<unsigned>(shift));
        else
            kRestore64[order - 1](out, n, coef, static_cast<unsigned>(shift));
    } else {
        return kFrameReserved;
    }
    if (wasted) {
        auto* u = reinterpret_cast<std::uint32_t*>(out);
        for (unsigned i = 0; i < n; ++i) u[i] <<= wasted;
    }
    return kFrameOk;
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
            const std::uint32_t w = (a & 0xFFFF) | (b << 16);
            out[0] = static_cast<std::uint8_t>(w);
            out[1] = static_cast<std::uint8_t>(w >> 8);
            out[2] = static_cast<std::uint8_t>(w >> 16);
            out[3] = static_cast<std::uint8_t>(w >> 24);
        }
        return;
    }
    // The other layouts with the sample size known to the compiler.
    auto put = [&](auto bytesConstant) {
        constexpr unsigned kBytes = decltype(bytesConstant)::value;
        for (unsigned i = 0; i < count; ++i) {
            const auto a = static_cast<std::uint32_t>(l[i]);
            for (unsigned b = 0; b < kBytes; ++b) *out++ = static_cast<std::uint8_t>(a >> (8 * b));
            if (r) {
                const auto v = static_cast<std::uint32_t>(r[i]);
                for (unsigned b = 0; b < kBytes; ++b) *out++ = static_cast<std::uint8_t>(v >> (8 * b));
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

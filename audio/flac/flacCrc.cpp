#include "audio/flac/flacFormat.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_CRC16_CLMUL 1
#endif

namespace velmora::flac {
namespace {

constexpr std::array<std::uint8_t, 256> makeCrc8() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        for (int b = 0; b < 8; ++b) c = (c & 0x80) ? ((c << 1) ^ 0x07) : (c << 1);
        t[i] = static_cast<std::uint8_t>(c);
    }
    return t;
}

// Eight tables so the frame checksum takes eight bytes per step; frames are checked on every
// decode and written on every encode, and a byte-wise loop showed in profiles.
constexpr std::array<std::array<std::uint16_t, 256>, 8> makeCrc16() {
    std::array<std::array<std::uint16_t, 256>, 8> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i << 8;
        for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? ((c << 1) ^ 0x8005) : (c << 1);
        t[0][i] = static_cast<std::uint16_t>(c);
    }
    for (unsigned k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
    return t;
}

constexpr auto kCrc8 = makeCrc8();
constexpr auto kCrc16 = makeCrc16();

std::uint16_t crc16Tables(const std::uint8_t* data, std::size_t size, std::uint16_t reg) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const unsigned hi = (reg >> 8) ^ data[i];
        const unsigned lo = (reg & 0xFF) ^ data[i + 1];
        reg = static_cast<std::uint16_t>(kCrc16[7][hi] ^ kCrc16[6][lo] ^ kCrc16[5][data[i + 2]] ^
                                         kCrc16[4][data[i + 3]] ^ kCrc16[3][data[i + 4]] ^ kCrc16[2][data[i + 5]] ^
                                         kCrc16[1][data[i + 6]] ^ kCrc16[0][data[i + 7]]);
    }
    for (; i < size; ++i) reg = static_cast<std::uint16_t>((reg << 8) ^ kCrc16[0][(reg >> 8) ^ data[i]]);
    return reg;
}

#ifdef VELMORA_CRC16_CLMUL
// x^n mod P for P = x^16 + 0x8005, coefficients in the natural order.
constexpr std::uint64_t xPowerModP(unsigned n) {
    std::uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x18005;
    }
    return r;
}

// The frame checksum is linear and starts at 0, so the message may be replaced by any with the
// same remainder and length: the leading 16 bytes X, as a polynomial, times x^128 equal
// X_high * (x^192 mod P) + X_low * (x^128 mod P), which is folded into the next 16 bytes. What
// is left, 16 bytes and the tail, goes through the tables. Four folds per 64 bytes keep the
// carry-less multiplies in flight; frames are checked on every decode, so this showed.
__attribute__((target("pclmul,ssse3"))) inline __m128i reversed(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}
__attribute__((target("pclmul,ssse3"))) inline __m128i load(const std::uint8_t* q) {
    return reversed(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
}
__attribute__((target("pclmul,ssse3"))) inline __m128i foldBy(__m128i acc, __m128i k, __m128i next) {
    return _mm_xor_si128(next, _mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x11), _mm_clmulepi64_si128(acc, k, 0x00)));
}
__attribute__((target("pclmul,ssse3"))) std::uint16_t crc16Clmul(const std::uint8_t* p, std::size_t size,
                                                                 std::uint16_t reg) {
    // Bit 127 is the message's first bit; a starting register is the same as one XOR-ed into the
    // message's first 16 bits.
    __m128i x = _mm_xor_si128(load(p), _mm_set_epi64x(static_cast<long long>(std::uint64_t{reg} << 48), 0));
    p += 16;
    size -= 16;
    if (size >= 64) {
        // Four lanes 64 bytes apart: one fold by 512 bits each per 64 bytes, then into one.
        const __m128i k512 =
            _mm_set_epi64x(static_cast<long long>(xPowerModP(512 + 64)), static_cast<long long>(xPowerModP(512)));
        __m128i x1 = load(p), x2 = load(p + 16), x3 = load(p + 32);
        p += 48;
        size -= 48;
        while (size >= 64) {
            x = foldBy(x, k512, load(p));
            x1 = foldBy(x1, k512, load(p + 16));
            x2 = foldBy(x2, k512, load(p + 32));
            x3 = foldBy(x3, k512, load(p + 48));
            p += 64;
            size -= 64;
        }
        const __m128i k128 =
            _mm_set_epi64x(static_cast<long long>(xPowerModP(128 + 64)), static_cast<long long>(xPowerModP(128)));
        x = foldBy(x, k128, x1);
        x = foldBy(x, k128, x2);
        x = foldBy(x, k128, x3);
    }
    const __m128i k128 =
        _mm_set_epi64x(static_cast<long long>(xPowerModP(128 + 64)), static_cast<long long>(xPowerModP(128)));
    for (; size >= 16; p += 16, size -= 16) x = foldBy(x, k128, load(p));
    alignas(16) std::uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), reversed(x));
    return crc16Tables(p, size, crc16Tables(rest, 16, 0));
}

const bool kCrc16Clmul = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
}();
#endif

}  // namespace

std::uint8_t crc8(const std::uint8_t* data, std::size_t size) {
    std::uint8_t reg = 0;
    for (std::size_t i = 0; i < size; ++i) reg = kCrc8[reg ^ data[i]];
    return reg;
}

std::uint16_t crc16(const std::uint8_t* data, std::size_t size, std::uint16_t reg) {
#ifdef VELMORA_CRC16_CLMUL
    if (kCrc16Clmul && size >= 32) return crc16Clmul(data, size, reg);
#endif
    return crc16Tables(data, size, reg);
}

}  // namespace velmora::flac

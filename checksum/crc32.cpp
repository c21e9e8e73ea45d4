#include "checksum/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_CRC_CLMUL 1
#endif

namespace velmora {
namespace {

// kTables[0] is the published byte table; kTables[k][i] is byte i followed by k zero bytes,
// which lets 16 bytes be folded in with 16 independent look-ups (slicing-by-16).
constexpr std::array<std::array<std::uint32_t, 256>, 16> makeTables() {
    std::array<std::array<std::uint32_t, 256>, 16> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i;
        for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        t[0][i] = r;
    }
    for (std::size_t k = 1; k < 16; ++k)
        for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr auto kTables = makeTables();

std::uint32_t load32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

std::uint32_t bytewise(const unsigned char* p, std::size_t n, std::uint32_t r) {
    for (std::size_t i = 0; i < n; ++i) r = kTables[0][(r ^ p[i]) & 0xFF] ^ (r >> 8);
    return r;
}

std::uint32_t slicing16(const unsigned char* p, std::size_t n, std::uint32_t r) {
    const auto& t = kTables;
    while (n >= 16) {
        const std::uint32_t a = load32(p) ^ r, b = load32(p + 4), c = load32(p + 8), d = load32(p + 12);
        r = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^ t[11][b & 0xFF] ^
            t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^ t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^
            t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^ t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^
            t[0][d >> 24];
        p += 16;
        n -= 16;
    }
    return bytewise(p, n, r);
}

#ifdef VELMORA_CRC_CLMUL
// Folding with carry-less multiplication, after Intel's "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ Instruction" (2009): four 128-bit lanes are folded 64 bytes ahead,
// merged into one, folded 16 bytes at a time, then reduced to 32 bits (Barrett). The constants
// are x^n mod P for the reflected polynomial, as the paper lists them for CRC-32.
__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i acc, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// n >= 64 and a multiple of 16.
__attribute__((target("pclmul,sse2"))) std::uint32_t clmulBlocks(const unsigned char* p, std::size_t n,
                                                                 std::uint32_t r) {
    alignas(16) static const std::uint64_t k64[2] = {0x0154442bd4u, 0x01c6e41596u};  // fold by 512 bits
    alignas(16) static const std::uint64_t k16[2] = {0x01751997d0u, 0x00ccaa009eu};  // fold by 128 bits
    alignas(16) static const std::uint64_t k5[2] = {0x0163cd6124u, 0};               // 64 -> 32 bits
    alignas(16) static const std::uint64_t mu[2] = {0x01db710641u, 0x01f7011641u};   // P', mu

    auto load = [](const unsigned char* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(r)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    n -= 64;
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k64));
    while (n >= 64) {
        x1 = fold(x1, k, load(p));
        x2 = fold(x2, k, load(p + 16));
        x3 = fold(x3, k, load(p + 32));
        x4 = fold(x4, k, load(p + 48));
        p += 64;
        n -= 64;
    }
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(k16));
    x1 = fold(x1, k, x2);
    x1 = fold(x1, k, x3);
    x1 = fold(x1, k, x4);
    while (n >= 16) {
        x1 = fold(x1, k, load(p));
        p += 16;
        n -= 16;
    }
    // 128 -> 64 bits.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    // 64 -> 32 bits.
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5)), 0x00);
    x1 = _mm_xor_si128(x1, x2);
    // Barrett reduction.
    const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(mu));
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), m, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), m, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

bool haveClmul() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has;
}
#endif

}  // namespace

void crc32UpdateBytewise(const void* data, std::size_t length, std::uint32_t& reg) {
    reg = bytewise(static_cast<const unsigned char*>(data), length, reg);
}

void crc32UpdateSlicing(const void* data, std::size_t length, std::uint32_t& reg) {
    reg = slicing16(static_cast<const unsigned char*>(data), length, reg);
}

const std::uint32_t* crc32Table() { return kTables[0].data(); }

bool crc32UsesFolding() {
#ifdef VELMORA_CRC_CLMUL
    return haveClmul();
#else
    return false;
#endif
}

void crc32Update(const void* data, std::size_t length, std::uint32_t& reg) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t r = reg;
#ifdef VELMORA_CRC_CLMUL
    if (length >= 64 && haveClmul()) {
        const std::size_t whole = length & ~std::size_t{15};
        r = clmulBlocks(p, whole, r);
        p += whole;
        length -= whole;
    }
#endif
    reg = slicing16(p, length, r);
}

std::uint32_t crc32Final(std::uint32_t& reg, char* text) {
    reg = ~reg;
    if (text) {
        static const char* hex = "0123456789ABCDEF";
        for (int i = 0; i < 8; ++i) text[i] = hex[(reg >> (28 - 4 * i)) & 0xF];
        text[8] = '\0';
    }
    return reg;
}

std::uint32_t crc32Of(const void* data, std::size_t length, char* text) {
    std::uint32_t reg = kCrc32Start;
    crc32Update(data, length, reg);
    return crc32Final(reg, text);
}

}  // namespace velmora

#pragma once
// Rijndael from first principles (Daemen & Rijmen, "AES Proposal: Rijndael", sections 4 and 5):
// the S-box from the inverse in GF(2^8) and the affine map, the round-function table, and the
// key schedule for any key of 4-8 words with a 256-bit block. Only the table generator and the
// tests use this; the program carries the results as constants.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::rijndael_math {

inline constexpr int kBlockWords = 8;  // Nb for a 256-bit block

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr std::uint8_t gfMul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t p = 0;
    while (b) {
        if (b & 1) p ^= a;
        a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
        b >>= 1;
    }
    return p;
}

constexpr std::uint8_t gfInverse(std::uint8_t a) {
    if (a == 0) return 0;
    for (int b = 1; b < 256; ++b)
        if (gfMul(a, static_cast<std::uint8_t>(b)) == 1) return static_cast<std::uint8_t>(b);
    return 0;
}

constexpr std::uint8_t rotl8(std::uint8_t x, int n) { return static_cast<std::uint8_t>((x << n) | (x >> (8 - n))); }

constexpr std::uint8_t sboxEntry(std::uint8_t x) {
    const std::uint8_t b = gfInverse(x);
    return static_cast<std::uint8_t>(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
}

inline std::array<std::uint8_t, 256> makeSbox() {
    std::array<std::uint8_t, 256> s{};
    for (int x = 0; x < 256; ++x) s[x] = sboxEntry(static_cast<std::uint8_t>(x));
    return s;
}

// A column is a 32-bit word with row 0 in the low byte. The table entry for byte x is the
// MixColumn image of the column (S[x], 0, 0, 0): rows 0-3 get 2·S, S, S, 3·S. Row r of a
// round uses the entry rotated left by 8·r bits.
inline std::array<std::uint32_t, 256> makeRoundTable() {
    const auto s = makeSbox();
    std::array<std::uint32_t, 256> t{};
    for (int x = 0; x < 256; ++x) {
        const std::uint32_t v = s[x];
        t[x] = gfMul(s[x], 2) | (v << 8) | (v << 16) | (std::uint32_t{gfMul(s[x], 3)} << 24);
    }
    return t;
}

inline std::uint32_t subWord(std::uint32_t w, const std::array<std::uint8_t, 256>& s) {
    return s[w & 0xFF] | (std::uint32_t{s[(w >> 8) & 0xFF]} << 8) | (std::uint32_t{s[(w >> 16) & 0xFF]} << 16) |
           (std::uint32_t{s[w >> 24]} << 24);
}

// Round count for a 256-bit block: max(Nk, Nb) + 6 = 14 for every key length.
inline constexpr int kRounds = 14;

// The expanded key: (kRounds + 1) · Nb column words. `key` holds 4 · nk bytes, nk in 4..8.
inline std::vector<std::uint32_t> expandKey(const std::uint8_t* key, int nk) {
    const auto s = makeSbox();
    const int total = kBlockWords * (kRounds + 1);
    std::vector<std::uint32_t> w(total);
    for (int i = 0; i < nk; ++i)
        w[i] = key[4 * i] | (std::uint32_t{key[4 * i + 1]} << 8) | (std::uint32_t{key[4 * i + 2]} << 16) |
               (std::uint32_t{key[4 * i + 3]} << 24);
    std::uint8_t rcon = 1;
    for (int i = nk; i < total; ++i) {
        std::uint32_t t = w[i - 1];
        if (i % nk == 0) {
            t = subWord((t >> 8) | (t << 24), s) ^ rcon;  // RotWord moves byte 1 to row 0
            rcon = gfMul(rcon, 2);
        } else if (nk > 6 && i % nk == 4) {
            t = subWord(t, s);
        }
        w[i] = w[i - nk] ^ t;
    }
    return w;
}

}  // namespace velmora::rijndael_math

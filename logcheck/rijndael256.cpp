#include "logcheck/rijndael256.h"

#include "logcheck/rijndaelTables.h"

namespace velmora {
namespace {

using rijndael_tables::kRoundTable;
using rijndael_tables::kSbox;

constexpr std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// ShiftRow for Nb = 8 moves rows 1-3 left by 1, 3 and 4 columns: output column c takes row r
// from column (c + shift[r]) mod 8.
constexpr int kShift[4] = {0, 1, 3, 4};
constexpr int sourceColumn(int row, int c) { return (c + kShift[row]) & 7; }

inline std::uint32_t byteAt(std::uint32_t w, int row) { return (w >> (8 * row)) & 0xFF; }

}  // namespace

void rijndael256EncryptWords(const std::uint32_t* rk, std::uint32_t* state) {
    std::uint32_t s[8], t[8];
    for (int c = 0; c < 8; ++c) s[c] = state[c] ^ rk[c];
    for (int round = 1; round < kRijndael256Rounds; ++round) {
        const std::uint32_t* k = rk + 8 * round;
#pragma GCC unroll 8
        for (int c = 0; c < 8; ++c)
            t[c] = kRoundTable[byteAt(s[c], 0)] ^ rotl(kRoundTable[byteAt(s[sourceColumn(1, c)], 1)], 8) ^
                   rotl(kRoundTable[byteAt(s[sourceColumn(2, c)], 2)], 16) ^
                   rotl(kRoundTable[byteAt(s[sourceColumn(3, c)], 3)], 24) ^ k[c];
        for (int c = 0; c < 8; ++c) s[c] = t[c];
    }
    // The last round has no MixColumn.
    const std::uint32_t* k = rk + 8 * kRijndael256Rounds;
    for (int c = 0; c < 8; ++c)
        state[c] =
            (std::uint32_t{kSbox[byteAt(s[c], 0)]} | (std::uint32_t{kSbox[byteAt(s[sourceColumn(1, c)], 1)]} << 8) |
             (std::uint32_t{kSbox[byteAt(s[sourceColumn(2, c)], 2)]} << 16) |
             (std::uint32_t{kSbox[byteAt(s[sourceColumn(3, c)], 3)]} << 24)) ^
            k[c];
}

void rijndael256Encrypt(const std::uint32_t* roundKeys, std::uint8_t* block) {
    std::uint32_t w[8];
    for (int c = 0; c < 8; ++c)
        w[c] = block[4 * c] | (std::uint32_t{block[4 * c + 1]} << 8) | (std::uint32_t{block[4 * c + 2]} << 16) |
               (std::uint32_t{block[4 * c + 3]} << 24);
    rijndael256EncryptWords(roundKeys, w);
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 4; ++r) block[4 * c + r] = static_cast<std::uint8_t>(w[c] >> (8 * r));
}

}  // namespace velmora

#pragma once
// Rijndael with a 256-bit block (Nb = 8, 14 rounds), encryption only: the block cipher of the
// log checksum. Not AES: AES fixes the block at 128 bits.
#include <cstdint>

namespace velmora {

inline constexpr int kRijndael256BlockBytes = 32;
inline constexpr int kRijndael256Rounds = 14;
inline constexpr int kRijndael256KeyWords = 8 * (kRijndael256Rounds + 1);

// `roundKeys`: the expanded key, kRijndael256KeyWords column words (row 0 in the low byte).
// Encrypts the 32 bytes of `block` in place (bytes in column order, as the cipher defines).
void rijndael256Encrypt(const std::uint32_t* roundKeys, std::uint8_t* block);

// The same on a block already held as 8 column words.
void rijndael256EncryptWords(const std::uint32_t* roundKeys, std::uint32_t* state);

}  // namespace velmora

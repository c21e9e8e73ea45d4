#pragma once
// The key of the log checksum: the one the ripping program itself uses, so that its logs verify.
// It is public (every verifier of these logs carries it) and protects nothing of ours. The
// program carries it only as expanded round keys (rijndaelTables.h); this is the input of the
// table generator and of the test that keeps the two in step.
#include <array>
#include <cstdint>

namespace velmora {

inline constexpr std::array<std::uint8_t, 32> kLogChecksumKey = {
    0x93, 0x78, 0x71, 0x6c, 0xf1, 0x3e, 0x42, 0x65, 0xae, 0x55, 0x33, 0x8e, 0x94, 0x0b, 0x37, 0x61,
    0x84, 0xda, 0x38, 0x9e, 0x50, 0x64, 0x77, 0x26, 0xb3, 0x5f, 0x6f, 0x34, 0x1e, 0xe3, 0xef, 0xd9};

}  // namespace velmora

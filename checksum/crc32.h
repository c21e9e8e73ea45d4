#pragma once
// CRC-32 as SFV files use it: reflected IEEE 802.3 (0xEDB88320), register started at
// 0xFFFFFFFF, complemented at the end.
#include <cstddef>
#include <cstdint>

namespace velmora {

inline constexpr std::uint32_t kCrc32Start = 0xFFFFFFFFu;

// Feeds `length` bytes into `reg`. Folds with carry-less multiplication where the processor has
// it and slices over 16 tables otherwise; every result equals the byte-by-byte table method.
void crc32Update(const void* data, std::size_t length, std::uint32_t& reg);
// The two table methods on their own (for tests and benchmarks): one look-up per byte, and
// slicing-by-16.
void crc32UpdateBytewise(const void* data, std::size_t length, std::uint32_t& reg);
void crc32UpdateSlicing(const void* data, std::size_t length, std::uint32_t& reg);
// The published 256-entry table (entry i: byte i shifted through eight rounds).
const std::uint32_t* crc32Table();
// Whether crc32Update folds with carry-less multiplication on this processor.
bool crc32UsesFolding();
// Complements `reg` (and stores the complement back), returns it, and writes 8 upper-case
// hexadecimal digits and a NUL into `text` when it is given (9 bytes).
std::uint32_t crc32Final(std::uint32_t& reg, char* text = nullptr);
// Start, update and final in one call.
std::uint32_t crc32Of(const void* data, std::size_t length, char* text = nullptr);

}  // namespace velmora

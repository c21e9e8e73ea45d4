#pragma once
// The two CRCs of decoded audio that rip logs print: the wave CRC over every byte of every block
// the stream library delivers, and the skip-zero CRC that leaves out samples whose value is 0.
// Both use the CRC-32 register of checksum/crc32.h (start kCrc32Start, end crc32Final).
#include <cstddef>
#include <cstdint>

namespace velmora {

struct AudioStream;

// crc32Update over the current block: frames in the block x block align bytes.
void waveCrcUpdate(const AudioStream& stream, std::uint32_t& reg);

// Feeds each channel sample (1, 2 or 3 bytes by the layout code 0..5) unless all its bytes are
// 0. The layout is chosen once per call; other codes feed nothing.
void skipZeroCrcUpdate(const std::uint8_t* data, std::size_t frames, int layout, std::uint32_t& reg);
// The same, one table look-up per byte (for tests and benchmarks).
void skipZeroCrcUpdateBytewise(const std::uint8_t* data, std::size_t frames, int layout, std::uint32_t& reg);

}  // namespace velmora

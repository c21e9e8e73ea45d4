#pragma once
// FLAC bitstream constants (RFC 9639) and the two frame checksums.
#include <cstddef>
#include <cstdint>

namespace velmora::flac {

// RFC 9639 8: the stream marker and the metadata block header.
inline constexpr std::uint8_t kMarker[4] = {'f', 'L', 'a', 'C'};
inline constexpr unsigned kBlockHeaderSize = 4;
inline constexpr unsigned kStreamInfoSize = 34;
inline constexpr unsigned kBlockLengthBytes = 3;

// RFC 9639 8.2: STREAMINFO field widths in bits, in stream order (the MD5 of 16 bytes follows).
inline constexpr unsigned kMinBlockSizeBits = 16;
inline constexpr unsigned kMaxBlockSizeBits = 16;
inline constexpr unsigned kMinFrameSizeBits = 24;
inline constexpr unsigned kMaxFrameSizeBits = 24;
inline constexpr unsigned kSampleRateBits = 20;
inline constexpr unsigned kChannelsBits = 3;       // channels - 1
inline constexpr unsigned kBitsPerSampleBits = 5;  // bits per sample - 1
inline constexpr unsigned kTotalSamplesBits = 36;
inline constexpr unsigned kMd5Bytes = 16;

enum BlockType : unsigned {
    kStreamInfo = 0,
    kPadding = 1,
    kApplication = 2,
    kSeekTable = 3,
    kVorbisComment = 4,
    kCueSheet = 5,
    kPicture = 6,
};

// RFC 9639 9.1: frame header.
inline constexpr unsigned kSyncCode = 0x3FFE;  // 14 bits
inline constexpr unsigned kSyncBits = 14;

// RFC 9639 9.1.4: channel assignment codes.
enum ChannelAssignment : unsigned {
    kIndependent = 0,  // 0..7: channels - 1
    kLeftSide = 8,
    kRightSide = 9,  // the RFC's side-right: side first, then right
    kMidSide = 10,
};

// RFC 9639 9.2: subframe types and field widths.
inline constexpr unsigned kSubframeConstant = 0;
inline constexpr unsigned kSubframeVerbatim = 1;
inline constexpr unsigned kSubframeFixedBase = 8;  // 0b001xxx
inline constexpr unsigned kSubframeLpcBase = 32;   // 0b1xxxxx, order - 1
inline constexpr unsigned kMaxFixedOrder = 4;
inline constexpr unsigned kMaxLpcOrder = 32;
inline constexpr unsigned kQlpPrecisionBits = 4;
inline constexpr unsigned kQlpShiftBits = 5;
inline constexpr unsigned kMinQlpPrecision = 5;
inline constexpr unsigned kMaxQlpPrecision = 15;

// RFC 9639 9.2.7: residual coding.
inline constexpr unsigned kCodingMethodBits = 2;
inline constexpr unsigned kPartitionOrderBits = 4;
inline constexpr unsigned kRiceParameterBits = 4;   // coding method 0
inline constexpr unsigned kRice2ParameterBits = 5;  // coding method 1
inline constexpr unsigned kRiceEscape = 15;
inline constexpr unsigned kRice2Escape = 31;
inline constexpr unsigned kEscapeBitsBits = 5;

// CRC-8 of the frame header (polynomial 0x07, register started at 0).
std::uint8_t crc8(const std::uint8_t* data, std::size_t size);
// CRC-16 of the whole frame (polynomial 0x8005, register started at 0), resumable.
std::uint16_t crc16(const std::uint8_t* data, std::size_t size, std::uint16_t reg = 0);

}  // namespace velmora::flac

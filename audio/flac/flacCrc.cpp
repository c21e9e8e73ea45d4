#include "audio/flac/flacFormat.h"

#include <array>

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

}  // namespace

std::uint8_t crc8(const std::uint8_t* data, std::size_t size) {
    std::uint8_t reg = 0;
    for (std::size_t i = 0; i < size; ++i) reg = kCrc8[reg ^ data[i]];
    return reg;
}

std::uint16_t crc16(const std::uint8_t* data, std::size_t size, std::uint16_t reg) {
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

}  // namespace velmora::flac

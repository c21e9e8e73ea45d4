#include "checksum/crc32.h"

#include <array>

namespace velmora {
namespace {

constexpr std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i;
        for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        t[i] = r;
    }
    return t;
}

constexpr auto kTable = makeTable();

}  // namespace

void crc32Update(const void* data, std::size_t length, std::uint32_t& reg) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t r = reg;
    for (std::size_t i = 0; i < length; ++i) r = kTable[(r ^ p[i]) & 0xFF] ^ (r >> 8);
    reg = r;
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

#pragma once
// MD5 as RFC 1321 defines it, fed in pieces of any size.
#include <cstddef>
#include <cstdint>

namespace velmora {

struct Md5Context {
    std::uint64_t bits = 0;  // count of bits fed
    std::uint32_t state[4] = {};
    std::uint8_t buffer[64] = {};  // a partial block
    std::uint32_t fill = 0;        // bytes in buffer
};

void md5Init(Md5Context& ctx);
// Full 64-byte blocks are transformed straight from `data`; only a remainder is copied.
void md5Update(Md5Context& ctx, const void* data, std::size_t length);
// Writes the 16-byte digest, or with `asText` 32 lower-case hex digits and a NUL (33 bytes).
void md5Final(Md5Context& ctx, std::uint8_t* output, bool asText = false);

// The additive constant of step i (0-63) of RFC 1321 3.4, floor(2^32 * |sin(i + 1)|).
std::uint32_t md5Constant(int i);

}  // namespace velmora

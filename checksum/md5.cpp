#include "checksum/md5.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmora {

namespace {

constexpr std::uint32_t T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

constexpr int wordIndex(int i) {
    switch (i / 16) {
        case 0: return i;
        case 1: return (1 + 5 * i) % 16;
        case 2: return (5 + 3 * i) % 16;
        default: return (7 * i) % 16;
    }
}

inline std::uint32_t rotl(std::uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

inline std::uint32_t word(const std::uint8_t* p, int k) {
    std::uint32_t v;
    std::memcpy(&v, p + 4 * k, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// One of the 64 steps, its indices known at compile time. The state lives in four locals passed
// by reference, so nothing goes through memory between steps.
template <int i>
__attribute__((always_inline)) inline void step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                                const std::uint8_t* p) {
    // The message word and constant do not depend on the previous step; adding them first keeps
    // the chain through b short.
    std::uint32_t t = a + word(p, wordIndex(i)) + T[i];
    if constexpr (i < 16) {
        t += d ^ (b & (c ^ d));
    } else if constexpr (i < 32) {
        // (b & d) | (c & ~d): the halves share no bits, so they can be added one by one, and
        // the one without b goes first.
        t += c & ~d;
        t += b & d;
    } else if constexpr (i < 48) {
        t += b ^ (c ^ d);
    } else {
        t += c ^ (b | ~d);
    }
    a = b + rotl(t, kShift[i / 16][i % 4]);
}

// Steps i..i+3 update a, d, c, b in turn.
template <int i>
__attribute__((always_inline)) inline void fourSteps(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c,
                                                     std::uint32_t& d, const std::uint8_t* p) {
    step<i>(a, b, c, d, p);
    step<i + 1>(d, a, b, c, p);
    step<i + 2>(c, d, a, b, p);
    step<i + 3>(b, c, d, a, p);
}

template <int... Q>
__attribute__((always_inline)) inline void allSteps(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c,
                                                    std::uint32_t& d, const std::uint8_t* p,
                                                    std::integer_sequence<int, Q...>) {
    (fourSteps<4 * Q>(a, b, c, d, p), ...);
}

void transform(std::uint32_t* state, const std::uint8_t* p, std::size_t blocks) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks; --blocks, p += 64) {
        std::uint32_t aa = a, bb = b, cc = c, dd = d;
        allSteps(aa, bb, cc, dd, p, std::make_integer_sequence<int, 16>{});
        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

}  // namespace

std::uint32_t md5Constant(int i) { return T[i & 63]; }

void md5Init(Md5Context& ctx) {
    ctx = Md5Context{};
    ctx.state[0] = 0x67452301;
    ctx.state[1] = 0xefcdab89;
    ctx.state[2] = 0x98badcfe;
    ctx.state[3] = 0x10325476;
}

void md5Update(Md5Context& ctx, const void* data, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    ctx.bits += static_cast<std::uint64_t>(length) << 3;
    if (ctx.fill) {
        const std::size_t take = std::min<std::size_t>(64 - ctx.fill, length);
        std::memcpy(ctx.buffer + ctx.fill, p, take);
        ctx.fill += static_cast<std::uint32_t>(take);
        p += take;
        length -= take;
        if (ctx.fill < 64) return;
        transform(ctx.state, ctx.buffer, 1);
        ctx.fill = 0;
    }
    if (length >= 64) {
        transform(ctx.state, p, length / 64);
        p += length & ~std::size_t{63};
        length &= 63;
    }
    if (length) {
        std::memcpy(ctx.buffer, p, length);
        ctx.fill = static_cast<std::uint32_t>(length);
    }
}

void md5Final(Md5Context& ctx, std::uint8_t* output, bool asText) {
    const std::uint64_t bits = ctx.bits;
    std::uint8_t pad[72] = {0x80};
    // Up to 56 bytes in the block, a further block when fewer than 9 bytes are free.
    const std::size_t padLength = ctx.fill < 56 ? 56 - ctx.fill : 120 - ctx.fill;
    std::uint8_t count[8];
    for (int i = 0; i < 8; ++i) count[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    md5Update(ctx, pad, padLength);
    md5Update(ctx, count, 8);
    std::uint8_t digest[16];
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>(ctx.state[i / 4] >> (8 * (i % 4)));
    if (asText) {
        static const char* hex = "0123456789abcdef";
        for (int i = 0; i < 16; ++i) {
            output[2 * i] = static_cast<std::uint8_t>(hex[digest[i] >> 4]);
            output[2 * i + 1] = static_cast<std::uint8_t>(hex[digest[i] & 15]);
        }
        output[32] = 0;
    } else {
        std::memcpy(output, digest, 16);
    }
}

}  // namespace velmora

#include "logcheck/xldSignature.h"

#include <cstdint>
#include <cstring>

namespace velmora {
namespace {

inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr std::uint32_t kRound[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
};

// XLD's start values in place of the standard ones; everything else is plain SHA-256.
constexpr std::uint32_t kStart[8] = {0x1D95E3A4, 0x06520EF5, 0x3A9CFB75, 0x6104BCAE,
                                     0x09CEDA82, 0xBA55E60B, 0xEAEC16C6, 0xEB19AF15};

class Sha256 {
public:
    void update(const unsigned char* p, std::size_t n) {
        total_ += n;
        if (fill_ > 0) {
            const std::size_t take = n < 64 - fill_ ? n : 64 - fill_;
            std::memcpy(block_ + fill_, p, take);
            fill_ += take;
            p += take;
            n -= take;
            if (fill_ < 64) return;
            compress(block_);
            fill_ = 0;
        }
        for (; n >= 64; p += 64, n -= 64) compress(p);
        std::memcpy(block_, p, n);
        fill_ = n;
    }

    // The digest as 64 lower-case hexadecimal digits.
    void finishHex(char* out) {
        const std::uint64_t bits = total_ * 8;
        const unsigned char one = 0x80, zero = 0;
        update(&one, 1);
        while (fill_ != 56) update(&zero, 1);
        unsigned char length[8];
        for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
        update(length, 8);
        static constexpr char kHex[] = "0123456789abcdef";
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) out[8 * i + j] = kHex[(h_[i] >> (28 - 4 * j)) & 0xF];
    }

private:
    void compress(const unsigned char* p) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t(p[4 * i]) << 24 | std::uint32_t(p[4 * i + 1]) << 16 |
                   std::uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t v[8];
        std::memcpy(v, h_, sizeof v);
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 = v[7] + (rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25)) +
                                     ((v[4] & v[5]) ^ (~v[4] & v[6])) + kRound[i] + w[i];
            const std::uint32_t t2 =
                (rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22)) + ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
            std::memmove(v + 1, v, 7 * sizeof v[0]);
            v[4] += t1;
            v[0] = t1 + t2;
        }
        for (int i = 0; i < 8; ++i) h_[i] += v[i];
    }

    std::uint32_t h_[8] = {kStart[0], kStart[1], kStart[2], kStart[3], kStart[4], kStart[5], kStart[6], kStart[7]};
    unsigned char block_[64] = {};
    std::size_t fill_ = 0;
    std::uint64_t total_ = 0;
};

// The scrambler works on a 64-bit state held as two halves; each block goes through four
// double rounds keyed by these words.
constexpr std::uint32_t kMix[8] = {0x99036946, 0xE99DB8E7, 0xE3AE2FA7, 0x0A339740,
                                   0xF06EB6A9, 0x92FF9B65, 0x028F7873, 0x9070E316};
constexpr std::uint32_t kScrambleHigh = 0x48853AFC, kScrambleLow = 0x6479B873;

void mix(std::uint32_t& hi, std::uint32_t& lo) {
    for (int round = 0; round < 4; ++round) {
        for (int half = 0; half < 2; ++half) {
            const std::uint32_t* k = kMix + 4 * half;
            hi ^= lo;
            std::uint32_t t = k[0] + hi;
            t = t - 1 + rotl(t, 1);
            lo ^= t ^ rotl(t, 4);
            t = k[1] + lo;
            t = t + 1 + rotl(t, 2);
            t = k[2] + (t ^ rotl(t, 8));
            t = rotl(t, 1) - t;
            hi ^= (lo | t) ^ rotl(t, 16);
            t = k[3] + hi;
            lo ^= t + 1 + rotl(t, 2);
        }
    }
}

inline std::uint32_t loadBig(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

inline void storeBig(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

constexpr char kSuffix[] = "\nVersion=0001";
constexpr std::size_t kMessageLength = 64 + sizeof kSuffix - 1;  // 77

// Each 8-byte block is folded into the state, mixed, and the state written out in its place; the
// tail shorter than a block is masked with the state mixed once more.
void scramble(unsigned char* m) {
    std::uint32_t hi = kScrambleHigh, lo = kScrambleLow;
    std::size_t i = 0;
    unsigned char key[8];
    for (; i + 8 <= kMessageLength; i += 8) {
        lo ^= loadBig(m + i);
        hi ^= loadBig(m + i + 4);
        mix(hi, lo);
        storeBig(m + i, lo);
        storeBig(m + i + 4, hi);
    }
    mix(hi, lo);
    storeBig(key, lo);
    storeBig(key + 4, hi);
    for (std::size_t j = 0; i + j < kMessageLength; ++j) m[i + j] ^= key[j];
}

XldSignature encode(const unsigned char* m) {
    static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz._";
    XldSignature s;
    std::size_t out = 0;
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < kMessageLength; ++i) {
        acc = (acc << 8) | m[i];
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            s.chars[out++] = kAlphabet[(acc >> bits) & 0x3F];
        }
    }
    if (bits > 0) s.chars[out++] = kAlphabet[(acc << (6 - bits)) & 0x3F];
    return s;
}

XldSignature finish(Sha256& hash) {
    unsigned char m[kMessageLength];
    hash.finishHex(reinterpret_cast<char*>(m));
    std::memcpy(m + 64, kSuffix, sizeof kSuffix - 1);
    scramble(m);
    return encode(m);
}

}  // namespace

XldSignature computeXldSignature(const unsigned char* text, std::size_t size) {
    Sha256 hash;
    if (size > 0) hash.update(text, size);
    return finish(hash);
}

XldSignature computeXldSignature(const char16_t* units, std::size_t count) {
    Sha256 hash;
    unsigned char buffer[4096];
    std::size_t fill = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (fill + 4 > sizeof buffer) {
            hash.update(buffer, fill);
            fill = 0;
        }
        if (c < 0x80) {
            buffer[fill++] = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            buffer[fill++] = static_cast<unsigned char>(0xC0 | (c >> 6));
            buffer[fill++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            buffer[fill++] = static_cast<unsigned char>(0xE0 | (c >> 12));
            buffer[fill++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            buffer[fill++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            buffer[fill++] = static_cast<unsigned char>(0xF0 | (c >> 18));
            buffer[fill++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            buffer[fill++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            buffer[fill++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    hash.update(buffer, fill);
    return finish(hash);
}

}  // namespace velmora

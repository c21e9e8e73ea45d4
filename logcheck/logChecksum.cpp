#include "logcheck/logChecksum.h"

#include "logcheck/rijndael256.h"
#include "logcheck/rijndaelTables.h"

#include <cstdint>

namespace velmora {
namespace {

// Collects 16-bit units into 32-byte blocks and chains them through the cipher.
class ChecksumChain {
public:
    void add(std::uint32_t unit) {
        if (fill_ & 1)
            block_[fill_ >> 1] |= unit << 16;
        else
            block_[fill_ >> 1] = unit;
        if (++fill_ == 16) flush();
    }

    LogChecksum finish() {
        if (fill_ != 0) {
            for (int i = (fill_ + 1) >> 1; i < 8; ++i) block_[i] = 0;
            flush();
        }
        static constexpr char kHex[] = "0123456789ABCDEF";
        LogChecksum sum;
        for (int i = 0; i < 32; ++i) {
            const unsigned byte = (chain_[i >> 2] >> (8 * (i & 3))) & 0xFF;
            sum.digits[2 * i] = kHex[byte >> 4];
            sum.digits[2 * i + 1] = kHex[byte & 15];
        }
        return sum;
    }

private:
    void flush() {
        for (int i = 0; i < 8; ++i) chain_[i] ^= block_[i];
        rijndael256EncryptWords(rijndael_tables::kLogChecksumRoundKeys, chain_);
        fill_ = 0;
    }

    std::uint32_t chain_[8] = {};
    std::uint32_t block_[8] = {};
    int fill_ = 0;  // units in block_
};

constexpr bool isLineBreak(std::uint32_t u) { return u == 0x0D || u == 0x0A; }
constexpr bool isDroppedUtf16(std::uint32_t u) { return isLineBreak(u) || u == 0xFEFF || u == 0xFFFE; }

constexpr bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at p (RFC 3629 section 4), or 0.
std::size_t utf8SequenceLength(const unsigned char* p, std::size_t left) {
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;  // overlong
        if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;  // overlong
        if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (left < n || p[1] < lo || p[1] > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (!isContinuation(p[i])) return 0;
    return n;
}

std::uint32_t utf8Decode(const unsigned char* p, std::size_t n) {
    switch (n) {
        case 1: return p[0];
        case 2: return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        case 3: return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        default: return ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    }
}

}  // namespace

LogChecksum computeLogChecksum(const unsigned char* base, std::size_t count, bool isUtf16) {
    ChecksumChain chain;
    if (isUtf16) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t u = base[2 * i] | (std::uint32_t{base[2 * i + 1]} << 8);
            if (!isDroppedUtf16(u)) chain.add(u);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i)
            if (!isLineBreak(base[i])) chain.add(base[i]);
    }
    return chain.finish();
}

LogChecksum computeLogChecksum(const char16_t* units, std::size_t count) {
    ChecksumChain chain;
    for (std::size_t i = 0; i < count; ++i)
        if (!isDroppedUtf16(units[i])) chain.add(units[i]);
    return chain.finish();
}

std::optional<LogChecksum> computeLogChecksumUtf8(const unsigned char* base, std::size_t count) {
    bool wide = false;
    for (std::size_t i = 0; i < count;) {
        const std::size_t n = utf8SequenceLength(base + i, count - i);
        if (n == 0) return std::nullopt;
        wide |= n > 1;
        i += n;
    }
    if (!wide) return std::nullopt;
    ChecksumChain chain;
    for (std::size_t i = 0; i < count;) {
        const std::size_t n = utf8SequenceLength(base + i, count - i);
        const std::uint32_t cp = utf8Decode(base + i, n);
        i += n;
        if (cp >= 0x10000) {
            chain.add(0xD800 + ((cp - 0x10000) >> 10));
            chain.add(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else if (!isDroppedUtf16(cp)) {
            chain.add(cp);
        }
    }
    return chain.finish();
}

}  // namespace velmora

#include "audio/wavpack/wavpackCodec.h"

#include <array>
#include <cmath>
#include <cstring>

#include "audio/bytes.h"

namespace velmora::wavpack {
namespace {

// 8.8 fixed-point logarithms: the fraction tables hold 256 * log2(1 + i/256) and
// 256 * (2^(i/256) - 1), rounded; the format stores every logarithm in this form.
struct LogTables {
    std::array<std::uint8_t, 256> log2, exp2;
    LogTables() {
        for (int i = 0; i < 256; ++i) {
            log2[i] = static_cast<std::uint8_t>(std::lround(256.0 * std::log2(1.0 + i / 256.0)));
            const long e = std::lround(256.0 * (std::exp2(i / 256.0) - 1.0));
            exp2[i] = static_cast<std::uint8_t>(e > 255 ? 255 : e);
        }
    }
};
const LogTables& tables() {
    static const LogTables t;
    return t;
}

}  // namespace

int rateIndex(std::uint32_t rate) {
    for (int i = 0; i < 15; ++i)
        if (kRateTable[i] == rate) return i;
    return 15;
}

void parseHeader(const std::uint8_t* p, BlockHeader& h) {
    ByteReader r(p, kHeaderSize);
    r.skip(4);  // "wvpk"
    h.size = r.u32le();
    h.version = r.u16le();
    r.skip(2);  // the upper bytes of the index and total, which lengths under 2 GiB never use
    h.totalSamples = r.u32le();
    h.blockIndex = r.u32le();
    h.blockSamples = r.u32le();
    h.flags = r.u32le();
    h.crc = r.u32le();
}

void storeHeader(const BlockHeader& h, std::uint8_t* p) {
    std::memcpy(p, "wvpk", 4);
    storeLe(p + 4, h.size, 4);
    storeLe(p + 8, h.version, 2);
    storeLe(p + 10, 0, 2);
    storeLe(p + 12, h.totalSamples, 4);
    storeLe(p + 16, h.blockIndex, 4);
    storeLe(p + 20, h.blockSamples, 4);
    storeLe(p + 24, h.flags, 4);
    storeLe(p + 28, h.crc, 4);
}

HeaderFault checkHeader(const std::uint8_t* p) {
    if (std::memcmp(p, "wvpk", 4) != 0) return HeaderFault::NoMarker;
    BlockHeader h;
    parseHeader(p, h);
    if (h.version < 0x402 || h.version > 0x410) return HeaderFault::Version;
    if ((h.size & 1) || h.size < 24 || h.size > kMaxBlockSize) return HeaderFault::Other;
    if ((h.flags & kMono) && (h.flags & kFalseStereo)) return HeaderFault::Other;
    if (h.blockSamples >= kMaxBlockSamples) return HeaderFault::Other;
    return HeaderFault::None;
}

bool SubBlockWalker::next(SubBlock& sb) {
    if (end_ - p_ < 2) {
        if (p_ != end_) bad_ = true;
        return false;
    }
    ByteReader r(p_, static_cast<std::size_t>(end_ - p_));
    const std::uint8_t id = r.u8();
    const std::size_t bytes = 2 * std::size_t{(id & kIdLarge) ? r.u24le() : r.u8()};
    const std::uint8_t* data = r.bytes(bytes);
    if (!data || ((id & kIdOddSize) && bytes == 0)) return bad_ = true, false;
    sb.id = id & kIdMask;
    sb.data = data;
    sb.length = static_cast<std::uint32_t>(bytes - ((id & kIdOddSize) ? 1 : 0));
    p_ += r.position();
    return true;
}

void appendSubBlock(std::vector<std::uint8_t>& out, std::uint8_t id, const std::uint8_t* data, std::size_t length) {
    const std::size_t words = (length + 1) / 2;
    if (length & 1) id |= kIdOddSize;
    if (words > 255) {
        out.push_back(id | kIdLarge);
        appendLe(out, words, 3);
    } else {
        out.push_back(id);
        out.push_back(static_cast<std::uint8_t>(words));
    }
    out.insert(out.end(), data, data + length);
    if (length & 1) out.push_back(0);
}

namespace {
std::uint32_t checksumOf(std::uint32_t sum, const std::uint8_t* p, std::size_t length) {
    for (std::size_t i = 0; i + 1 < length; i += 2) sum = sum * 3 + (p[i] | (std::uint32_t{p[i + 1]} << 8));
    return sum;
}
}  // namespace

bool blockChecksumOk(const std::uint8_t* head, const std::uint8_t* body, std::size_t length) {
    SubBlockWalker walk(body, length);
    SubBlock sb;
    while (walk.next(sb)) {
        if (sb.id != kIdBlockChecksum) continue;
        const std::size_t headerBytes = (sb.length + 1) / 2 > 255 ? 4 : 2;
        const std::size_t at = static_cast<std::size_t>(sb.data - body) - headerBytes;
        std::uint32_t sum = checksumOf(checksumOf(0xFFFFFFFFu, head, kHeaderSize), body, at);
        ByteReader stored(sb.data, sb.length);
        if (sb.length == 4) return sum == stored.u32le();
        if (sb.length == 2) {
            sum ^= sum >> 16;
            return (sum & 0xFFFF) == stored.u16le();
        }
        return false;
    }
    return true;
}

void appendBlockChecksum(std::vector<std::uint8_t>& block) {
    storeLe(block.data() + 4, block.size() + 6 - 8, 4);
    const std::uint32_t sum = checksumOf(0xFFFFFFFFu, block.data(), block.size());
    std::uint8_t v[4];
    storeLe(v, sum, 4);
    appendSubBlock(block, kIdBlockChecksum, v, 4);
}

std::uint32_t log2u(std::uint32_t value) {
    // A small upward bias so that exp2s(log2u(v)) lands on the nearest value.
    value += value >> 9;
    if (value == 0) return 0;
    const int bitsUsed = 32 - __builtin_clz(value);
    const std::uint32_t mantissa = bitsUsed >= 9 ? value >> (bitsUsed - 9) : value << (9 - bitsUsed);
    return (static_cast<std::uint32_t>(bitsUsed) << 8) + tables().log2[mantissa & 0xFF];
}

std::int32_t log2s(std::int32_t value) {
    if (value < 0) return -static_cast<std::int32_t>(log2u(0u - static_cast<std::uint32_t>(value)));
    return static_cast<std::int32_t>(log2u(static_cast<std::uint32_t>(value)));
}

std::int32_t exp2s(std::int32_t log) {
    // Negated through unsigned: a forged logarithm may give the most negative value.
    if (log < 0) return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(exp2s(-log)));
    const std::uint32_t value = tables().exp2[log & 0xFF] | 0x100u;
    const int e = log >> 8;
    if (e <= 9) return static_cast<std::int32_t>(value >> (9 - e));
    return static_cast<std::int32_t>(value << ((e - 9) & 31));
}

std::int8_t storeWeight(std::int32_t weight) {
    if (weight > 1024) weight = 1024;
    if (weight < -1024) weight = -1024;
    if (weight > 0) weight -= (weight + 64) >> 7;
    return static_cast<std::int8_t>((weight + 4) >> 3);
}

std::int32_t restoreWeight(std::int8_t weight) {
    std::int32_t r = std::int32_t{weight} * 8;
    if (r > 0) r += (r + 64) >> 7;
    return r;
}

}  // namespace velmora::wavpack

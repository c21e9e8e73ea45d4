// The byte reader and the least-significant-bit-first bit reader that the parsers build on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "audio/bits.h"
#include "audio/bytes.h"

namespace velmora {
namespace {

TEST(ByteReader, IntegersOfEveryWidthInBothOrders) {
    const std::uint8_t data[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    for (unsigned width = 1; width <= 8; ++width) {
        std::uint64_t little = 0, big = 0;
        for (unsigned i = 0; i < width; ++i) {
            little |= std::uint64_t{data[i]} << (8 * i);
            big = (big << 8) | data[i];
        }
        ByteReader a(data, sizeof data), b(data, sizeof data);
        EXPECT_EQ(a.le(width), little) << width;
        EXPECT_EQ(b.be(width), big) << width;
        EXPECT_EQ(a.position(), width);
    }
    ByteReader r(data, sizeof data);
    EXPECT_EQ(r.u16le(), 0x0201u);
    EXPECT_EQ(r.u24be(), 0x030405u);
    EXPECT_EQ(r.u24le(), 0x080706u);
    EXPECT_TRUE(r.usedUp());
    ByteReader w(data, sizeof data);
    EXPECT_EQ(w.u32be(), 0x01020304u);
    EXPECT_EQ(w.u32le(), 0x08070605u);
    ByteReader q(data, sizeof data);
    EXPECT_EQ(q.u64be(), 0x0102030405060708ull);
    ByteReader l(data, sizeof data);
    EXPECT_EQ(l.u64le(), 0x0807060504030201ull);
}

TEST(ByteReader, ReadPastTheEndFailsAndStaysFailed) {
    const std::uint8_t data[5] = {'R', 'I', 'F', 'F', 0x7F};
    ByteReader r(data, sizeof data);
    EXPECT_TRUE(r.startsWith("RIFF"));
    EXPECT_TRUE(r.expect("RIFF"));
    EXPECT_EQ(r.u16le(), 0u);  // one byte left: fails and gives 0
    EXPECT_TRUE(r.failed());
    EXPECT_FALSE(r.usedUp());
    EXPECT_EQ(r.u8(), 0u);  // spent: even the byte that was there is refused now
    EXPECT_EQ(r.bytes(0), nullptr);
    EXPECT_FALSE(r.skip(0));
    ByteReader wrong(data, sizeof data);
    EXPECT_FALSE(wrong.expect("RIFX"));
    EXPECT_TRUE(wrong.failed());
    ByteReader none(static_cast<const std::uint8_t*>(nullptr), 10);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.u8(), 0u);
    EXPECT_TRUE(none.failed());
}

TEST(ByteReader, SubViewsBoundAChunkAndSayWhetherItWasUsedUp) {
    // A chunk of 6 stated bytes, then 2 more bytes.
    const std::uint8_t data[] = {6, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22};
    ByteReader file(data, sizeof data);
    ByteReader chunk = file.sub(file.u32le());
    EXPECT_EQ(chunk.size(), 6u);
    EXPECT_EQ(chunk.u32be(), 0xAABBCCDDu);
    EXPECT_FALSE(chunk.usedUp());
    EXPECT_EQ(chunk.u16be(), 0xEEFFu);
    EXPECT_TRUE(chunk.usedUp());
    EXPECT_EQ(chunk.u8(), 0u);  // the chunk ends where it says, though the data goes on
    EXPECT_TRUE(chunk.failed());
    EXPECT_FALSE(file.failed());
    EXPECT_EQ(file.u16le(), 0x2211u);
    EXPECT_TRUE(file.usedUp());

    ByteReader shortFile(data, 8);
    ByteReader cut = shortFile.sub(shortFile.u32le() + 1);  // states more than there is
    EXPECT_TRUE(cut.failed());
    EXPECT_TRUE(shortFile.failed());
    EXPECT_EQ(cut.u8(), 0u);

    ByteReader rest(data, sizeof data);
    rest.skip(10);
    ByteReader tail = rest.rest();
    EXPECT_EQ(tail.u16be(), 0x1122u);
    EXPECT_TRUE(rest.usedUp());
    EXPECT_TRUE(rest.seek(4));
    EXPECT_EQ(rest.u8(), 0xAAu);
    EXPECT_FALSE(rest.seek(13));
    EXPECT_TRUE(rest.failed());
}

TEST(ByteStores, WriteWhatTheReaderReads) {
    std::uint8_t buf[8];
    storeLe(buf, 0x0A0B0C, 3);
    storeBe(buf + 3, 0x01020304, 4);
    std::vector<std::uint8_t> out;
    appendLe(out, 0x1234, 2);
    appendBe(out, 0x1234, 2);
    ByteReader r(buf, 7);
    EXPECT_EQ(r.u24le(), 0x0A0B0Cu);
    EXPECT_EQ(r.u32be(), 0x01020304u);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x34, 0x12, 0x12, 0x34}));

    // Signed samples: the top bit of the last byte is the sign.
    const std::uint8_t pcm[4] = {0xFE, 0xFF, 0x7F, 0x80};
    EXPECT_EQ(loadSignedLe<1>(pcm), -2);
    EXPECT_EQ(loadSignedLe<1>(pcm + 2), 127);
    EXPECT_EQ(loadSignedLe<2>(pcm), -2);
    EXPECT_EQ(loadSignedLe<2>(pcm + 2), -32641);
    EXPECT_EQ(loadSignedLe<3>(pcm), 0x7FFFFE);
    EXPECT_EQ(loadSignedLe<3>(pcm + 1), -8355841);
    EXPECT_EQ(loadSignedLe<4>(pcm), static_cast<std::int32_t>(0x807FFFFEu));
}

TEST(ByteWriter, WritesWhatTheReaderReadsAndStopsAtTheEnd) {
    std::uint8_t buf[28];
    std::memset(buf, 0xEE, sizeof buf);
    ByteWriter w(buf, sizeof buf);
    EXPECT_TRUE(w.text("RIFF"));
    EXPECT_TRUE(w.skip(4));  // patched below
    EXPECT_TRUE(w.u16le(0x0201));
    EXPECT_TRUE(w.u24be(0x030405));
    EXPECT_TRUE(w.u32be(0x06070809));
    EXPECT_TRUE(w.u64le(0x1112131415161718ull));
    ByteWriter body = w.sub(3);
    EXPECT_TRUE(body.u8(0x7F));
    EXPECT_TRUE(body.zeros(2));
    EXPECT_FALSE(body.u8(1));  // the sub-view ends where it says, though the buffer goes on
    EXPECT_TRUE(body.failed());
    EXPECT_FALSE(w.failed());
    EXPECT_EQ(w.left(), 0u);
    EXPECT_TRUE(w.usedUp());
    EXPECT_TRUE(w.seek(4));
    EXPECT_TRUE(w.u32le(sizeof buf - 8));

    ByteReader r(buf, sizeof buf);
    EXPECT_TRUE(r.expect("RIFF"));
    EXPECT_EQ(r.u32le(), sizeof buf - 8);
    EXPECT_EQ(r.u16le(), 0x0201u);
    EXPECT_EQ(r.u24be(), 0x030405u);
    EXPECT_EQ(r.u32be(), 0x06070809u);
    EXPECT_EQ(r.u64le(), 0x1112131415161718ull);
    EXPECT_EQ(r.u24be(), 0x7F0000u);
    EXPECT_TRUE(r.usedUp());

    // A write that does not fit writes none of its bytes, and the writer stays spent.
    std::uint8_t small[3] = {0xAA, 0xBB, 0xCC};
    ByteWriter s(small, sizeof small);
    EXPECT_TRUE(s.u8(1));
    EXPECT_FALSE(s.u32le(0x12345678));
    EXPECT_TRUE(s.failed());
    EXPECT_FALSE(s.u8(2));
    EXPECT_FALSE(s.seek(0));
    EXPECT_FALSE(s.usedUp());
    EXPECT_EQ(small[1], 0xBB);
    EXPECT_EQ(small[2], 0xCC);
    ByteWriter none(nullptr, 10);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_FALSE(none.u8(0));
}

// Bit i of the data is bit (i % 8) of byte i / 8; a field's first bit is its lowest.
std::uint32_t lsbField(const std::vector<std::uint8_t>& data, std::uint64_t at, unsigned width) {
    std::uint32_t v = 0;
    for (unsigned j = 0; j < width; ++j, ++at) v |= std::uint32_t{(data[at / 8] >> (at % 8)) & 1u} << j;
    return v;
}

TEST(BitReaderLsb, FieldsTakeTheLowBitsFirst) {
    const std::uint8_t data[2] = {0xB5, 0x3C};  // 1011'0101 0011'1100
    BitReaderLsb br(data, sizeof data);
    std::uint32_t v;
    ASSERT_TRUE(br.read(3, v));
    EXPECT_EQ(v, 5u);
    ASSERT_TRUE(br.read(9, v));  // across the byte boundary: 10110 from the first, 1100 from the second
    EXPECT_EQ(v, 0b110010110u);
    std::int32_t s;
    ASSERT_TRUE(br.readSigned(4, s));
    EXPECT_EQ(s, 3);
    EXPECT_FALSE(br.read(1, v));
    EXPECT_TRUE(br.ended());
    EXPECT_FALSE(br.read(0, v));  // spent
}

TEST(BitReaderLsb, ReadsEveryWidthAtEveryOffsetAndStopsAtTheLimit) {
    std::mt19937 rng(11);
    std::vector<std::uint8_t> data(40);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    BitReaderLsb br(data.data(), data.size());
    br.limit(37);
    std::uint64_t at = 0;
    const std::uint64_t end = 37 * 8;
    for (;;) {
        const unsigned width = static_cast<unsigned>(rng() % 33);
        std::uint32_t v;
        if (at + width > end) {
            EXPECT_FALSE(br.read(width, v));
            break;
        }
        ASSERT_TRUE(br.read(width, v)) << at;
        ASSERT_EQ(v, lsbField(data, at, width)) << "at " << at << " width " << width;
        at += width;
        EXPECT_EQ(br.bitPosition(), at);
    }
    EXPECT_TRUE(br.failed());
    EXPECT_EQ(br.bitsLeft(), 0u);
}

TEST(BitReaderLsb, UnaryCountsZerosFromTheLowBitAndRespectsItsBound) {
    std::vector<std::uint8_t> data(12, 0);
    data[6] = 0x04;  // 50 zeros, then a one
    data[11] = 0x80;
    BitReaderLsb bounded(data.data(), data.size());
    std::uint32_t zeros;
    EXPECT_FALSE(bounded.readUnary(zeros, 40));
    EXPECT_FALSE(bounded.ended());
    BitReaderLsb br(data.data(), data.size());
    ASSERT_TRUE(br.readUnary(zeros));
    EXPECT_EQ(zeros, 50u);
    ASSERT_TRUE(br.readUnary(zeros));
    EXPECT_EQ(zeros, 44u);
    EXPECT_FALSE(br.readUnary(zeros));
    EXPECT_TRUE(br.ended());
}

}  // namespace
}  // namespace velmora

#include "checksum/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Bit by bit, straight from the polynomial: the reference the table method must match.
std::uint32_t slowCrc32(const std::vector<unsigned char>& data, std::size_t n) {
    std::uint32_t r = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        r ^= data[i];
        for (int k = 0; k < 8; ++k) r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1u)));
    }
    return ~r;
}

TEST(Crc32, PublishedCheckValueAndText) {
    char text[9];
    EXPECT_EQ(crc32Of("123456789", 9, text), 0xCBF43926u);
    EXPECT_STREQ(text, "CBF43926");
    EXPECT_EQ(crc32Of("", 0, text), 0u);
    EXPECT_STREQ(text, "00000000");
}

TEST(Crc32, MatchesBitwiseReferenceAtEveryPrefixAndSplit) {
    std::vector<unsigned char> data(300);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 151 + 7);
    for (std::size_t n = 0; n <= data.size(); ++n) {
        ASSERT_EQ(crc32Of(data.data(), n), slowCrc32(data, n)) << "prefix " << n;
        std::uint32_t reg = kCrc32Start;
        crc32Update(data.data(), n / 3, reg);
        crc32Update(data.data() + n / 3, n - n / 3, reg);
        ASSERT_EQ(crc32Final(reg), slowCrc32(data, n)) << "split prefix " << n;
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(Crc32, EveryMethodAgreesOnLongAndUnalignedInput) {
    std::vector<unsigned char> data(70000);
    std::uint32_t x = 12345;
    for (auto& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    // Lengths around the 16- and 64-byte steps of the fast methods, at every start offset mod 16.
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n < 300; ++n) lengths.push_back(n);
    for (std::size_t n : {1023u, 1024u, 1025u, 4095u, 16384u, 65536u, 69983u}) lengths.push_back(n);
    for (std::size_t offset = 0; offset < 16; ++offset)
        for (std::size_t n : lengths) {
            if (offset + n > data.size()) continue;
            std::uint32_t ref = 0x12345678u, slice = ref, fast = ref;
            crc32UpdateBytewise(data.data() + offset, n, ref);
            crc32UpdateSlicing(data.data() + offset, n, slice);
            crc32Update(data.data() + offset, n, fast);
            ASSERT_EQ(slice, ref) << "slicing, offset " << offset << " length " << n;
            ASSERT_EQ(fast, ref) << "fast, offset " << offset << " length " << n;
        }
    // The whole buffer against the bitwise reference.
    EXPECT_EQ(crc32Of(data.data(), data.size()), slowCrc32(data, data.size()));
}

}  // namespace
}  // namespace velmora

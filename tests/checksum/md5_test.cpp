#include "checksum/md5.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velmora {
namespace {

std::string md5Hex(const std::string& s, std::size_t piece = 0) {
    Md5Context ctx;
    md5Init(ctx);
    if (piece == 0) {
        md5Update(ctx, s.data(), s.size());
    } else {
        for (std::size_t i = 0; i < s.size(); i += piece) md5Update(ctx, s.data() + i, std::min(piece, s.size() - i));
    }
    std::uint8_t text[33];
    md5Final(ctx, text, true);
    return reinterpret_cast<const char*>(text);
}

TEST(Md5, Rfc1321TestSuite) {
    struct Row {
        std::string input;
        const char* digest;
    };
    const Row rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(md5Hex(r.input), r.digest) << r.input;
        for (std::size_t piece : {1u, 3u, 63u, 64u, 65u}) EXPECT_EQ(md5Hex(r.input, piece), r.digest) << r.input;
    }
}

TEST(Md5, PaddingAtEveryLengthAroundABlockAgreesWithPiecewiseFeeding) {
    // 55/56/63/64 are where the length no longer fits the last block; feeding byte by byte must
    // give the same digest as one call at every length.
    std::string data;
    for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>(i * 37 + 11));
    for (std::size_t n = 0; n <= data.size(); ++n) {
        const std::string part = data.substr(0, n);
        ASSERT_EQ(md5Hex(part), md5Hex(part, 1)) << n;
        ASSERT_EQ(md5Hex(part), md5Hex(part, 7)) << n;
    }
    EXPECT_EQ(md5Hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(md5Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

TEST(Md5, BinaryDigestAndConstants) {
    Md5Context ctx;
    md5Init(ctx);
    md5Update(ctx, "abc", 3);
    std::uint8_t digest[16];
    md5Final(ctx, digest);
    const std::uint8_t expected[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                       0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    EXPECT_EQ(std::vector<std::uint8_t>(digest, digest + 16), std::vector<std::uint8_t>(expected, expected + 16));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(md5Constant(i), static_cast<std::uint32_t>(std::floor(4294967296.0 * std::fabs(std::sin(i + 1.0)))))
            << i;
}

}  // namespace
}  // namespace velmora

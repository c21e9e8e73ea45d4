#include "logcheck/logChecksum.h"
#include "logcheck/rijndael256.h"
#include "logcheck/rijndaelTables.h"
#include "logcheck/tools/logChecksumKey.h"
#include "logcheck/tools/rijndaelMath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace rm = rijndael_math;

std::vector<std::uint8_t> fromHex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Little-endian byte pairs as units.
std::vector<char16_t> unitsOf(const std::vector<unsigned char>& le, std::size_t from) {
    std::vector<char16_t> units;
    for (std::size_t i = from; i + 1 < le.size(); i += 2)
        units.push_back(static_cast<char16_t>(le[i] | (le[i + 1] << 8)));
    return units;
}

std::vector<unsigned char> readCorpus(const std::string& name) {
    const std::string path = std::string(VELMORA_SHARED_DIR) + "/corpus/logs/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "missing fixture " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Published Rijndael vectors with a 256-bit block for every key length (Brian Gladman's set,
// as carried by the Bouncy Castle test suite).
TEST(Rijndael256, PublishedVectorsForEveryKeyLength) {
    const std::string plain = "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8";
    const std::string key = "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe";
    struct Row {
        int keyWords;
        const char* cipher;
    } rows[] = {
        {4, "7d15479076b69a46ffb3b3beae97ad8313f622f67fedb487de9f06b9ed9c8f19"},
        {5, "514f93fb296b5ad16aa7df8b577abcbd484decacccc7fb1f18dc567309ceeffd"},
        {6, "5d7101727bb25781bf6715b0e6955282b9610e23a43c2eb062699f0ebf5887b2"},
        {7, "d56c5a63627432579e1dd308b2c8f157b40a4bfb56fea1377b25d3ed3d6dbf80"},
        {8, "a49406115dfb30a40418aafa4869b7c6a886ff31602a7dd19c889dc64f7e4e7a"},
    };
    for (const Row& row : rows) {
        const auto k = fromHex(key.substr(0, 8 * row.keyWords));
        const auto rk = rm::expandKey(k.data(), row.keyWords);
        auto block = fromHex(plain);
        rijndael256Encrypt(rk.data(), block.data());
        EXPECT_EQ(block, fromHex(row.cipher)) << "key of " << row.keyWords << " words";
    }
}

TEST(Rijndael256, CommittedTablesMatchTheirDerivation) {
    const auto sbox = rm::makeSbox();
    const auto table = rm::makeRoundTable();
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(rijndael_tables::kSbox[i], sbox[i]) << i;
        ASSERT_EQ(rijndael_tables::kRoundTable[i], table[i]) << i;
    }
    EXPECT_EQ(sbox[0x00], 0x63);  // FIPS 197 figure 7
    EXPECT_EQ(sbox[0x53], 0xED);
    const auto keys = rm::expandKey(kLogChecksumKey.data(), 8);
    ASSERT_EQ(keys.size(), std::size_t{kRijndael256KeyWords});
    for (int i = 0; i < kRijndael256KeyWords; ++i)
        ASSERT_EQ(rijndael_tables::kLogChecksumRoundKeys[i], keys[i])
            << "round key word " << i << ": regenerate rijndaelTables.h";
}

// Cipher block chaining done the obvious way, byte block by byte block.
std::string slowChecksum(const std::vector<std::uint16_t>& units) {
    std::uint8_t chain[32] = {};
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t u : units) {
        bytes.push_back(static_cast<std::uint8_t>(u));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    while (bytes.size() % 32) bytes.push_back(0);
    for (std::size_t b = 0; b < bytes.size(); b += 32) {
        for (int i = 0; i < 32; ++i) chain[i] ^= bytes[b + i];
        rijndael256Encrypt(rijndael_tables::kLogChecksumRoundKeys, chain);
    }
    std::string hex;
    for (std::uint8_t c : chain) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", c);
        hex += two;
    }
    return hex;
}

TEST(LogChecksum, MatchesPlainChainingAtEveryLengthAroundBlocks) {
    EXPECT_EQ(computeLogChecksum(static_cast<const unsigned char*>(nullptr), 0, false).text(), std::string(64, '0'));
    std::vector<unsigned char> text;
    std::vector<std::uint16_t> widened;
    std::vector<char16_t> wide;
    std::vector<std::uint16_t> wideUnits;
    for (int n = 0; n <= 50; ++n) {
        ASSERT_EQ(computeLogChecksum(text.data(), text.size(), false).text(), slowChecksum(widened)) << n;
        ASSERT_EQ(computeLogChecksum(wide.data(), wide.size()).text(), slowChecksum(wideUnits)) << n;
        std::vector<unsigned char> le;
        for (char16_t u : wide)
            le.insert(le.end(), {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8)});
        ASSERT_EQ(computeLogChecksum(le.data(), wide.size(), true).text(), slowChecksum(wideUnits)) << n;
        const unsigned char c = static_cast<unsigned char>(n % 7 == 3 ? 0xE9 : 'a' + n % 26);
        const char16_t u = n % 5 == 1 ? u'\u0151' : c;  // a unit with a high byte
        text.push_back(c);
        widened.push_back(c);
        wide.push_back(u);
        wideUnits.push_back(u);
    }
}

TEST(LogChecksum, LeavesOutLineBreaksAndByteOrderMarks) {
    const std::string flat = "Exact Audio Copy V1.0Used drive  : X";
    const std::string crlf = "Exact Audio Copy V1.0\r\n\r\nUsed drive  : X\n";
    const auto* f = reinterpret_cast<const unsigned char*>(flat.data());
    const auto* c = reinterpret_cast<const unsigned char*>(crlf.data());
    const std::string expected(computeLogChecksum(f, flat.size(), false).text());
    EXPECT_EQ(computeLogChecksum(c, crlf.size(), false).text(), expected);
    std::vector<unsigned char> wide = {0xFF, 0xFE};  // a stray mark inside UTF-16 text
    for (char ch : crlf) wide.insert(wide.end(), {static_cast<unsigned char>(ch), 0});
    wide.insert(wide.end(), {0xFE, 0xFF});
    EXPECT_EQ(computeLogChecksum(unitsOf(wide, 0).data(), wide.size() / 2).text(), expected);
    // One changed character is a different checksum.
    std::string changed = flat;
    changed[5] = 'x';
    EXPECT_NE(computeLogChecksum(reinterpret_cast<const unsigned char*>(changed.data()), changed.size(), false).text(),
              expected);
}

// The units before the first checksum line of a UTF-16 corpus log, and the value on that line.
struct SignedPart {
    std::size_t units = 0;
    std::string stored;
};

SignedPart findChecksumLine(const std::vector<unsigned char>& file) {
    const std::string key = "==== Log checksum ";
    std::string narrow;  // one char per unit from after the mark
    for (std::size_t i = 2; i + 1 < file.size(); i += 2)
        narrow.push_back(file[i + 1] ? '?' : static_cast<char>(file[i]));
    const std::size_t at = narrow.find("\n" + key);
    if (at == std::string::npos) return {};
    return {at + 1, narrow.substr(at + 1 + key.size(), 64)};
}

TEST(LogChecksum, Utf16CorpusLogsVerifyWithTheKey) {
    for (const char* name : {"eac/1.3-good.log", "eac/inconsistent-accuraterip.log",
                             "edited/eac-unrecognized-not-all-tracks.log", "edited/eac-wrong-date.log"}) {
        const auto file = readCorpus(name);
        const SignedPart part = findChecksumLine(file);
        ASSERT_EQ(part.stored.size(), 64u) << name;
        EXPECT_EQ(computeLogChecksum(unitsOf(file, 2).data(), part.units).text(), part.stored) << name;
    }
}

// UTF-16 units to UTF-8 bytes (surrogate pairs joined).
std::vector<unsigned char> toUtf8(const std::vector<unsigned char>& le, std::size_t from, std::size_t units) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t u = le[from + 2 * i] | (le[from + 2 * i + 1] << 8);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            const std::uint32_t lo = le[from + 2 * i + 2] | (le[from + 2 * i + 3] << 8);
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            ++i;
        }
        if (u < 0x80) {
            out.push_back(static_cast<unsigned char>(u));
        } else if (u < 0x800) {
            out.insert(out.end(),
                       {static_cast<unsigned char>(0xC0 | (u >> 6)), static_cast<unsigned char>(0x80 | (u & 0x3F))});
        } else if (u < 0x10000) {
            out.insert(out.end(), {static_cast<unsigned char>(0xE0 | (u >> 12)),
                                   static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F)),
                                   static_cast<unsigned char>(0x80 | (u & 0x3F))});
        } else {
            out.insert(
                out.end(),
                {static_cast<unsigned char>(0xF0 | (u >> 18)), static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F)),
                 static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F)), static_cast<unsigned char>(0x80 | (u & 0x3F))});
        }
    }
    return out;
}

TEST(LogChecksum, Utf8ReadingRecoversALogResavedAsUtf8) {
    // Hungarian letters in a file name: widening the UTF-8 bytes one by one cannot match.
    const auto file = readCorpus("eac/1.3-good.log");
    const SignedPart part = findChecksumLine(file);
    const auto utf8 = toUtf8(file, 2, part.units);
    ASSERT_GT(utf8.size(), part.units);
    EXPECT_NE(computeLogChecksum(utf8.data(), utf8.size(), false).text(), part.stored);
    const auto again = computeLogChecksumUtf8(utf8.data(), utf8.size());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->text(), part.stored);
}

TEST(LogChecksum, Utf8ReadingTakesOnlyWellFormedNonAsciiText) {
    struct Row {
        std::vector<unsigned char> bytes;
        std::vector<std::uint16_t> units;  // empty: no UTF-8 reading
    } rows[] = {
        {{'a', 'b'}, {}},                              // ASCII reads as widened bytes
        {{'a', 0xC3, 0xA9, '\r', '\n'}, {'a', 0xE9}},  // é
        {{0xE2, 0x82, 0xAC}, {0x20AC}},                // €
        {{0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},  // beyond the BMP: a surrogate pair
        {{0xEF, 0xBB, 0xBF, 'x'}, {'x'}},              // U+FEFF is left out as in UTF-16
        {{'a', 0xE9, 'b'}, {}},                        // a Windows-1252 byte
        {{0xC0, 0xAF}, {}},                            // overlong
        {{0xED, 0xA0, 0x80}, {}},                      // an encoded surrogate
        {{0xF4, 0x90, 0x80, 0x80}, {}},                // above U+10FFFF
        {{'a', 0xC3}, {}},                             // cut short at the end of the range
    };
    for (const Row& row : rows) {
        const auto got = computeLogChecksumUtf8(row.bytes.data(), row.bytes.size());
        if (row.units.empty()) {
            EXPECT_FALSE(got.has_value()) << row.bytes.size();
        } else {
            ASSERT_TRUE(got.has_value()) << row.bytes.size();
            EXPECT_EQ(got->text(), slowChecksum(row.units));
        }
    }
}

}  // namespace
}  // namespace velmora

#include "resources/text.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(CompareNoCase, FoldsAsciiAndHighLettersPrefixFirst) {
    EXPECT_EQ(compareNoCase("Used Drive", "used drive"), 0);
    EXPECT_EQ(compareNoCase("\xE9t\xE9", "\xC9T\xC9"), 0);  // Latin-1 é/É fold
    EXPECT_NE(compareNoCase("\xFF", "\xDF"), 0);            // 0xFF is outside the fold range
    EXPECT_EQ(compareNoCase("\xF7", "\xD7"), 0);            // the fold takes the whole range, 0xF7 too
    EXPECT_LT(compareNoCase("abc", "abcd"), 0);
    EXPECT_GT(compareNoCase("abd", "ABC"), 0);
    EXPECT_LT(compareNoCase("a", "\x80"), 0);  // unsigned bytes
    EXPECT_TRUE(startsWithNoCase("Read offset correction", "READ OFFSET"));
    EXPECT_FALSE(startsWithNoCase("Read", "Read offset"));
}

TEST(ParseNumber, ReportsHowFarItGot) {
    struct Row {
        const char* text;
        bool hex;
        std::int64_t value;
        std::size_t used;
        bool overflow;
    } rows[] = {
        {"42", false, 42, 2, false},
        {"  -24 samples", false, -24, 5, false},
        {"+667", false, 667, 4, false},
        {"\t7", false, 7, 2, false},
        {"abc", false, 0, 0, false},
        {"-", false, 0, 0, false},
        {"9223372036854775807", false, INT64_MAX, 19, false},
        {"-9223372036854775808", false, INT64_MIN, 20, false},
        {"9223372036854775808", false, INT64_MAX, 19, true},
        {"CBF43926", true, 0xCBF43926, 8, false},
        {"-1", true, 0, 0, false},  // no sign in hexadecimal
        {"ff zz", true, 255, 2, false},
    };
    for (const auto& r : rows) {
        const ParsedNumber n = parseNumber(r.text, r.hex);
        EXPECT_EQ(n.used, r.used) << r.text;
        EXPECT_EQ(n.overflow, r.overflow) << r.text;
        if (n.used) {
            EXPECT_EQ(n.value, r.value) << r.text;
        }
    }
}

TEST(ParseNumber, WholeFieldOnly) {
    EXPECT_EQ(parseWholeNumber("102"), 102);
    EXPECT_EQ(parseWholeNumber("-472"), -472);
    EXPECT_FALSE(parseWholeNumber("102 "));
    EXPECT_FALSE(parseWholeNumber(""));
    EXPECT_FALSE(parseWholeNumber("99999999999999999999"));
    EXPECT_EQ(parseWholeNumber("0000FFFF", true), 0xFFFF);
}

}  // namespace
}  // namespace velmora

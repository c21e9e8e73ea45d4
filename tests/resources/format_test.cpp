#include "resources/format.h"
#include "resources/strings.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Format, IntegersTextAndPadding) {
    struct Row {
        std::string got, want;
    } rows[] = {
        {formatText("%d", 42), "42"},
        {formatText("%5d : ", 25), "   25 : "},
        {formatText("%-4d|", 7), "7   |"},
        {formatText("%05d", -42), "-0042"},
        {formatText("%+d", 3), "+3"},
        {formatText("%08X", 0xCBF43926u), "CBF43926"},
        {formatText("%08x", 0xABCu), "00000abc"},
        {formatText("%I64d", 12345678901234LL), "12345678901234"},
        {formatText("%u", -1), "18446744073709551615"},
        {formatText("%s/%s", "a", std::string("b")), "a/b"},
        {formatText("%.2s", "abc"), "ab"},
        {formatText("%5s|%-5s|", "ab", "cd"), "   ab|cd   |"},
        {formatText("100%%"), "100%"},
        {formatText("%c%c", 'o', 'k'), "ok"},
        {formatText("[%*c]", 3, '-'), "[---]"},
        {formatText("[%*c]", 0, '-'), "[]"},
        {formatText("%d %d", 1), "1 "},  // a missing argument writes nothing
    };
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
}

TEST(Format, PrecisionMakesFixedPoint) {
    EXPECT_EQ(formatText("Time: %0.1d", 123), "Time: 12.3");
    EXPECT_EQ(formatText("%0.1d", 0), "0.0");
    EXPECT_EQ(formatText("%0.1d", 5), "0.5");
    EXPECT_EQ(formatText("%.2d", -5), "-0.05");
    EXPECT_EQ(formatText("%.3d", 1234567), "1234.567");
}

TEST(Format, DatesAndTimes) {
    EXPECT_EQ(formatText("%D", FormatDate{2026, 3, 7}), "2026.03.07");
    EXPECT_EQ(formatText("%T", FormatTime{9, 5, 3, 456}), "09:05:03");
    EXPECT_EQ(formatText("%.1T", FormatTime{9, 5, 3, 456}), "09:05:03.4");
    EXPECT_EQ(formatText("%.2T", FormatTime{23, 59, 59, 990}), "23:59:59.99");
    EXPECT_EQ(formatText("%.3T", FormatTime{0, 0, 0, 7}), "00:00:00.007");
}

TEST(Format, StringIdsAreLookedUp) {
    // An id without a row gives an empty text rather than garbage.
    EXPECT_EQ(formatText("<%s>", 65000), "<>");
    // Numbers at or past the id range are not ids.
    EXPECT_EQ(formatText("<%s>", 70000), "<>");
}

}  // namespace
}  // namespace velmora

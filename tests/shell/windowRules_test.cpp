// Rules of the desktop program's windows that need no window: pane geometry, progress texts,
// text kinds.
#include <gtest/gtest.h>

#include <string>

#include "shell/paneLayout.h"
#include "shell/progressText.h"
#include "shell/textKind.h"

namespace velmora {
namespace {

TEST(PaneLayout, StartsWithQuarterTreeAndHalfList) {
    const PaneLayout l = initialPaneLayout(801, 601);
    EXPECT_EQ(l.treeWidth, 200);
    EXPECT_EQ(l.listHeight, 300);
}

TEST(PaneLayout, ResizeKeepsSharesRoundedThenClamps) {
    struct Row {
        PaneLayout old;
        int width, height;
        int tree, list;
    } rows[] = {
        {{800, 600, 200, 300}, 1000, 600, 250, 300},  // share kept
        {{800, 600, 200, 300}, 800, 900, 200, 450},
        {{800, 600, 201, 300}, 400, 600, 101, 300},  // (400*201+400)/800 = 101
        {{800, 600, 100, 75}, 100, 80, 13, 10},      // 12.5 rounds up; 10 is the lower limit
        {{800, 600, 600, 525}, 800, 600, 600, 525},  // at both upper limits
        {{800, 600, 700, 590}, 800, 600, 600, 525},  // above them: clamped
        {{800, 600, 10, 10}, 800, 600, 100, 75},     // below the lower limits
        {{0, 0, 0, 0}, 1000, 400, 250, 200},         // no old size: initial layout
    };
    for (const Row& r : rows) {
        const PaneLayout l = resizePaneLayout(r.old, r.width, r.height);
        EXPECT_EQ(l.treeWidth, r.tree) << r.old.treeWidth << " in " << r.old.width << " -> " << r.width;
        EXPECT_EQ(l.listHeight, r.list) << r.old.listHeight << " in " << r.old.height << " -> " << r.height;
        EXPECT_EQ(l.width, r.width);
        EXPECT_EQ(l.height, r.height);
    }
}

TEST(PaneLayout, VeryNarrowPanesStayWithinEighths) {
    PaneLayout l{800, 600, 200, 300};
    for (int w = 790; w >= 8; w -= 7) {
        l = resizePaneLayout(l, w, w);
        EXPECT_GE(l.treeWidth, w / 8);
        EXPECT_LE(l.treeWidth, w * 3 / 4);
        EXPECT_GE(l.listHeight, w / 8);
        EXPECT_LE(l.listHeight, w * 7 / 8);
    }
}

TEST(ProgressText, DurationTexts) {
    struct Row {
        long long ms;
        const char* text;
    } rows[] = {
        {0, "0.5"},
        {449, "0.9"},
        {73400, "73.9"},
        {72900, "73.4"},
        {100000, "100.5"},
        {100499, "100.9"},
        {100500, "01:41.0"},
        {725300, "12:05.8"},
        {3599400, "59:59.9"},
        {3599500, "01:00:00.0"},
        {3723000, "01:02:03.5"},
        {86399000, "23:59:59.5"},
        {86399500, ">23:59:59.9"},
        {90000000, ">23:59:59.9"},
    };
    for (const Row& r : rows) EXPECT_EQ(durationText(r.ms), r.text) << r.ms;
}

TEST(ProgressText, PercentAndWidth) {
    EXPECT_EQ(percentText(0.5), "50.0 %");
    EXPECT_EQ(percentText(0.0), "0.0 %");
    EXPECT_EQ(percentText(1.0), "100.0 %");
    EXPECT_EQ(percentText(0.12345), "12.3 %");
    EXPECT_EQ(progressClientWidth(0, true, 1000, 1600), 500);
    EXPECT_EQ(progressClientWidth(503, true, 1000, 1600), 510);
    EXPECT_EQ(progressClientWidth(510, true, 1000, 1600), 510);
    EXPECT_EQ(progressClientWidth(9, false, 1000, 1621), 410);  // a quarter of the desktop, rounded up
    EXPECT_EQ(progressClientWidth(10, true, 1000, 1600), 10);
}

TEST(ProgressText, TimeLineEstimatesOnlyAfterASecondWithWorkDone) {
    TimeLineTexts t = timeLineTexts(999, 100, 50);
    EXPECT_EQ(t.elapsed, "Elapsed time: 1.4");
    EXPECT_EQ(t.remaining, "");
    t = timeLineTexts(2000, 100, 0);
    EXPECT_EQ(t.remaining, "");
    t = timeLineTexts(2000, 100, 25);
    EXPECT_EQ(t.elapsed, "Elapsed time: 2.5");
    EXPECT_EQ(t.remaining, "Estimated remaining time: 6.5");
}

TextKind kindOf(const std::string& bytes, std::size_t fileSize) {
    return textKind(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), fileSize);
}

TEST(TextKind, ControlCharactersAndMarks) {
    using namespace std::string_literals;
    struct Row {
        std::string bytes;
        std::size_t fileSize;  // 0: the bytes are the whole file
        TextKind kind;
    } rows[] = {
        {"", 0, TextKind::Text8},
        {"plain\ttext\r\nline\n", 0, TextKind::Text8},
        {"caf\xc3\xa9 \xe9", 0, TextKind::Text8},  // bytes above 127 are text
        {"text\x1a", 0, TextKind::Text8},          // final end-of-file mark
        {"te\x1axt", 0, TextKind::NotText},        // one in the middle
        {"text\x1a", 5000, TextKind::NotText},     // last of the buffer, not of the file
        {"text\x01", 0, TextKind::NotText},
        {"a\0b"s, 0, TextKind::NotText},
        {"\xff\xfe"s, 0, TextKind::Utf16},  // only the mark
        {"\xff\xfeh\0i\0\r\0\n\0"s, 0, TextKind::Utf16},
        {"\xfe\xff\0h\0i"s, 0, TextKind::Utf16},       // big endian
        {"\xff\xfeh\0\x1a\0"s, 0, TextKind::NotText},  // no end-of-file exception in UTF-16
        {"\xfe\xff\x30\x01"s, 0, TextKind::Utf16},     // U+3001: no control character
        {"h\0i\0"s, 0, TextKind::NotText},             // UTF-16 without a mark is binary
    };
    for (const Row& r : rows) {
        EXPECT_EQ(kindOf(r.bytes, r.fileSize ? r.fileSize : r.bytes.size()), r.kind) << r.bytes;
    }
}

}  // namespace
}  // namespace velmora

// DVD Decrypter logs assembled line by line.
#include <gtest/gtest.h>

#include "logTestKit.h"
#include "logcheck/rules.h"

namespace velmora {
namespace {

using namespace testkit;

const Lines kGood = {
    "I 23:05:46 DVD Decrypter Version 3.5.4.0 started!",
    "I 23:05:46 Microsoft Windows XP Professional (5.1, Build 2600 : Service Pack 2)",
    "I 23:06:00 Operation Started!",
    "I 23:06:00 Source Device: [0:0:0] HL-DT-ST DVDRAM GSA-4160B A302 (D:) (ATA)",
    "I 23:06:00 Destination File: C:\\Rips\\MOVIE.ISO",
    "I 23:06:00 Read Retries: 20",
    "I 23:06:00 Detect Mastering Errors: No",
    "I 23:06:00 Remove Macrovision Protection: Yes",
    "I 23:18:10 Operation Successfully Completed! - Duration: 00:12:10",
    "I 23:18:10 Average Speed: 7,681 KB/s (5.7x)",
    "I 23:20:00 DVD Decrypter closed!",
};

Lines with(const std::string& start, std::optional<std::string> text) { return withLine(kGood, start, text); }

TEST(DvdRules, Rows) {
    Lines blank = withLineBefore(kGood, "I 23:06:00 Read Retries", "");
    Lines cutOff(kGood.begin(), kGood.begin() + 6);
    const LogRow rows[] = {
        {"a clean log", kGood, {}, LogVerdict::Perfect},
        {"the log may end before its closing line", Lines(kGood.begin(), kGood.end() - 1), {}, LogVerdict::Perfect},
        {"another version",
         with("I 23:05:46 DVD", "I 23:05:46 DVD Decrypter Version 3.6.0.0 started!"),
         {{3104, "I 23:05:46 DVD"}},
         LogVerdict::Warnings},
        {"file mode",
         with("I 23:06:00 Destination File", "I 23:06:00 Destination Folder: C:\\Rips\\MOVIE\\"),
         {{3181, "I 23:18:10 Operation Successfully"}},
         LogVerdict::Warnings},
        {"no destination",
         with("I 23:06:00 Destination File", std::nullopt),
         {{3175, "I 23:18:10 Operation Successfully"}},
         LogVerdict::Errors},
        {"mastering errors detected",
         with("I 23:06:00 Detect", "I 23:06:00 Detect Mastering Errors: Yes"),
         {{3176, "I 23:06:00 Detect"}},
         LogVerdict::Errors},
        {"mastering setting without value",
         with("I 23:06:00 Detect", "I 23:06:00 Detect Mastering Errors:"),
         {{3102, "I 23:06:00 Detect"}},
         LogVerdict::Errors},
        {"macrovision kept",
         with("I 23:06:00 Remove", "I 23:06:00 Remove Macrovision Protection: No"),
         {{3178, "I 23:06:00 Remove"}},
         LogVerdict::Errors},
        {"a setting missing",
         with("I 23:06:00 Remove", std::nullopt),
         {{3179, "I 23:18:10 Operation Successfully"}},
         LogVerdict::Errors},
        {"nothing but the version line and a blank",
         {"I 23:05:46 DVD Decrypter Version 3.5.4.0 started!", ""},
         {{3174, "#2"}, {3175, "#2"}, {3177, "#2"}, {3179, "#2"}, {3180, "#2"}},
         LogVerdict::Errors},
        {"a warning line",
         withLineBefore(kGood, "I 23:06:00 Read Retries", "W 23:06:01 Drive speed could not be set"),
         {},
         LogVerdict::Perfect},
        {"each error line",
         withLineBefore(withLineBefore(kGood, "I 23:06:00 Read Retries", "E 23:07:00 Read error"),
                        "I 23:06:00 Read Retries", "E 23:07:01 Read error"),
         {{3173, "E 23:07:00"}, {3173, "E 23:07:01"}},
         LogVerdict::Errors},
        {"a setting twice",
         withLineBefore(kGood, "I 23:18:10 Operation", "I 23:06:00 Destination File: again"),
         {{3103, "I 23:06:00 Destination File: again"}},
         LogVerdict::Errors},
        {"a blank line ends the log",
         blank,
         {{3177, "#6"}, {3179, "#6"}, {3180, "#6"}, {3102, "I 23:06:00 Read Retries"}},
         LogVerdict::Errors},
        {"cut off before completion",
         cutOff,
         {{3177, "<end>"}, {3179, "<end>"}, {3180, "<end>"}, {3182, "<end>"}},
         LogVerdict::Errors},
        {"an information line outside a log",
         {"I 23:05:46 Operation Started!"},
         {{3102, "I 23:05:46"}},
         LogVerdict::Unknown},
        {"a line after the closing line",
         [] {
             Lines l = kGood;
             l.push_back("I 23:20:01 Operation Started!");
             return l;
         }(),
         {{3102, "I 23:20:01"}},
         LogVerdict::Errors},
    };
    checkRows(rows);
}

// Two operations in one session: each is a log of its own, and the text is combined.
TEST(DvdRules, OperationStartedAgainStartsASecondLog) {
    Lines both(kGood.begin(), kGood.end() - 1);
    both.insert(both.end(), kGood.begin() + 2, kGood.end());
    Outcome out = checkLines(both);
    EXPECT_EQ(findings(out.check), (std::vector<std::pair<unsigned, std::uint32_t>>{}));
    EXPECT_EQ(out.verdict, LogVerdict::Perfect);
    EXPECT_EQ(out.check.kind, LogKind::Combined);
    EXPECT_EQ(out.check.logCount, 2);
    EXPECT_EQ(out.check.messages[1].id, 3085u);  // "Log is combined."

    // The first one cut short before completion reports what it lacked at the second start.
    Lines cut(kGood.begin(), kGood.begin() + 6);
    cut.insert(cut.end(), kGood.begin() + 2, kGood.end());
    out = checkLines(cut);
    EXPECT_EQ(findings(out.check), expected(cut, {{3177, "I 23:06:00 Operation Started!", 2},
                                                  {3179, "I 23:06:00 Operation Started!", 2},
                                                  {3180, "I 23:06:00 Operation Started!", 2}}));
    EXPECT_EQ(out.verdict, LogVerdict::Errors);
    EXPECT_EQ(out.check.kind, LogKind::Combined);
}

TEST(DvdRules, LinesAreColouredByOutcome) {
    const ColourCase cases[] = {
        {kGood, "I 23:05:46 DVD", "DVD Decrypter Version 3.5.4.0 ", HighlightColour::Green},
        {with("I 23:05:46 DVD", "I 23:05:46 DVD Decrypter Version 3.6.0.0 started!"), "I 23:05:46 DVD",
         "DVD Decrypter Version 3.6.0.0 ", HighlightColour::Orange},
        {with("I 23:05:46 DVD", "I 23:05:46 DVD Decrypter Version 3.5.4.0"), "I 23:05:46 DVD",
         "DVD Decrypter Version 3.5.4.0", HighlightColour::Green},
        {kGood, "I 23:06:00 Operation Started!", "Operation Started!", HighlightColour::Green},
        {kGood, "I 23:06:00 Detect", "Detect Mastering Errors: No", HighlightColour::Green},
        {with("I 23:06:00 Remove", "I 23:06:00 Remove Macrovision Protection: No"), "I 23:06:00 Remove",
         "Remove Macrovision Protection: No", HighlightColour::Red},
        {with("I 23:06:00 Destination File", "I 23:06:00 Destination Folder: C:\\Rips"),
         "I 23:06:00 Destination Folder", "Destination Folder: C:\\Rips", HighlightColour::Orange},
        {withLineBefore(kGood, "I 23:06:00 Read", "W 23:06:01 Slow"), "W 23:06:01", "W 23:06:01 Slow",
         HighlightColour::Orange},
        {withLineBefore(kGood, "I 23:06:00 Read", "E 23:06:01 Bad"), "E 23:06:01", "E 23:06:01 Bad",
         HighlightColour::Red},
    };
    checkColours(cases);
}

TEST(DvdRules, EventLineForm) {
    struct Case {
        const char* line;
        DvdMark mark;
    } cases[] = {
        {"I 12:34:56 x", DvdMark::Information}, {"i 12:34:56", DvdMark::Information}, {"W 00:00:00", DvdMark::Warning},
        {"e 99:99:99 x", DvdMark::Error},       {"X 12:34:56 x", DvdMark::None},      {"I 12:34:5", DvdMark::None},
        {"I 12-34:56 x", DvdMark::None},        {"I 1a:34:56 x", DvdMark::None},      {"", DvdMark::None},
    };
    for (const Case& c : cases) {
        LogLine line{c.line, std::char_traits<char>::length(c.line)};
        EXPECT_EQ(classifyDvdLine(line), c.mark) << c.line;
    }
}

}  // namespace
}  // namespace velmora

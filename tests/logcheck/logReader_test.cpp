// Reading texts (encodings, line ends, limits), the parser's headers and the closing of a check.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "logTestSupport.h"
#include "logcheck/rules.h"

namespace velmora::test {
namespace {

TEST(DetectTextEncoding, ClassifiesTheFirstBytes) {
    struct Row {
        std::string bytes;
        std::size_t total;  // 0: the size of `bytes`
        TextEncoding expected;
    } rows[] = {
        {"", 0, TextEncoding::Ansi},
        {"Exact Audio Copy\r\n\tx", 0, TextEncoding::Ansi},
        {"abc\x01", 0, TextEncoding::NotText},
        {"abc\x1A", 0, TextEncoding::Ansi},  // end-of-file mark as the very last byte
        {"ab\x1A"
         "cd",
         0, TextEncoding::NotText},                // anywhere else it is not text
        {"abc\x1A", 5000, TextEncoding::NotText},  // the window does not reach the end of the file
        {"\xFF\xFE", 0, TextEncoding::Utf16},
        {std::string("\xFF\xFE"
                     "a\0b\0",
                     6),
         0, TextEncoding::Utf16},
        {std::string("\xFE\xFF\0a\0b", 6), 0, TextEncoding::Utf16},
        {std::string("\xFF\xFE"
                     "a\0\x01\0",
                     6),
         0, TextEncoding::NotText},
        {std::string("\xFF\xFE"
                     "a\0\x1A\0",
                     6),
         0, TextEncoding::Utf16},
        {"\xEF\xBB\xBF"
         "Exact",
         0, TextEncoding::Utf8},
        {"caf\xE9", 0, TextEncoding::Ansi},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        const std::size_t total = row.total ? row.total : row.bytes.size();
        EXPECT_EQ(detectTextEncoding(row.bytes.data(), row.bytes.size(), total), row.expected);
    }
}

TEST(DetectTextEncoding, LooksAtTheFirst1024BytesOnly) {
    std::string text(1024, 'a');
    text += '\x01';
    EXPECT_EQ(detectTextEncoding(text.data(), text.size(), text.size()), TextEncoding::Ansi);
}

// One fault in the clean log, read through every line-end convention and encoding.
TEST(LogReader, LineEndsAndEncodingsReadAlike) {
    const DriveList drives = knownDrive();
    const auto lines = edited(eacLog(), {replaceLine(40, "     Copy CRC 0DDFDEF4")});
    const std::vector<Found> expected = {error(3165, 40)};
    struct Row {
        const char* name;
        std::string text;
    } rows[] = {
        {"CR LF", joinLines(lines)},
        {"LF", joinLines(lines, "\n")},
        {"CR", joinLines(lines, "\r")},
        {"no final line end", joinLines(lines).substr(0, joinLines(lines).size() - 2)},
        {"UTF-16 little endian", toUtf16(joinLines(lines))},
        {"UTF-16 big endian", toUtf16(joinLines(lines), true)},
        {"UTF-8 with byte order mark", "\xEF\xBB\xBF" + joinLines(lines)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCheck c;
        EXPECT_EQ(check(row.text, c, &drives), LogVerdict::Errors);
        EXPECT_EQ(messagesOf(c), expected);
    }
}

// LF CR ends two lines, the second one blank (an LF directly after a CR would belong to it, so the
// log here has no blank lines of its own).
TEST(LogReader, LfCrEndsTwoLines) {
    const DriveList drives = knownDrive();
    std::vector<std::string> lines;
    for (const std::string& l : edited(eacLog(), {replaceLine(40, "     Copy CRC 0DDFDEF4")}))
        if (!l.empty()) lines.push_back(l);
    const int bad =
        static_cast<int>(std::find(lines.begin(), lines.end(), "     Copy CRC 0DDFDEF4") - lines.begin()) + 1;
    LogCheck c;
    check(joinLines(lines, "\n\r"), c, &drives);
    EXPECT_EQ(messagesOf(c), (std::vector<Found>{error(3165, 2 * bad - 1)}));
}

TEST(LogReader, TextEndingInTabLosesItsLastLine) {
    const DriveList drives = knownDrive();
    std::string text = joinLines(eacLog());
    text.replace(text.size() - 2, 2, "\t");
    LogCheck c;
    EXPECT_EQ(check(text, c, &drives), LogVerdict::Errors);
    EXPECT_EQ(messagesOf(c), (std::vector<Found>{error(3182, 54)}));
}

TEST(LogReader, EndOfFileMarkInASmallFileIsAnInvalidCharacter) {
    const DriveList drives = knownDrive();
    // The first 20 lines, then the mark: all of it within the detection window.
    const auto lines = edited(eacLog(), std::vector<Edit>(34, eraseLine(21)));
    const std::string text = joinLines(lines) + "\x1A";
    ASSERT_LE(text.size(), 1024u);
    LogCheck c;
    EXPECT_EQ(check(text, c, &drives), LogVerdict::Errors);
    EXPECT_EQ(messagesOf(c), (std::vector<Found>{error(3100, 21)}));
}

TEST(LogReader, TextsWithoutALogAreUnknownAndGetNoResultBlock) {
    const std::string rows[] = {"", std::string("\x01\x02\x03", 3), "\r\n\r\n   \r\n", "Hello\r\n",
                                std::string("\xFF\xFE", 2)};
    for (const std::string& text : rows) {
        SCOPED_TRACE(text);
        PlainTextDisplay display;
        LogCheck c;
        EXPECT_EQ(check(text, c, nullptr, &display), LogVerdict::Unknown);
        EXPECT_EQ(c.kind, LogKind::Unknown);
        EXPECT_EQ(c.logCount, 0);
        EXPECT_EQ(display.text().find("****"), std::string::npos);
    }
}

TEST(LogReader, UnmarkedUtf16IsNoText) {
    const std::string utf16 = toUtf16(joinLines(eacLog())).substr(2);
    LogCheck c;
    EXPECT_EQ(check(utf16, c, nullptr), LogVerdict::Unknown);
}

TEST(ValueHelpers, KeywordValueAndCrc) {
    LogCheck c;
    auto lineOf = [](const std::string& s) { return LogLine{s.data(), s.size()}; };

    const std::string spaced = "   Copy CRC 1234ABCD";
    const std::string tabbed = "\tCopy CRC 1234ABCD";
    EXPECT_EQ(matchKeyword(c, lineOf(spaced), "copy crc", true), 3);
    EXPECT_EQ(c.keywordLength, 8u);
    EXPECT_EQ(matchKeyword(c, lineOf(spaced), "Copy CRC", false), -1);
    EXPECT_EQ(matchKeyword(c, lineOf(tabbed), "Copy CRC", true), -1);

    struct ColonRow {
        std::string text;
        std::size_t length;
        std::string value;
    } colonRows[] = {
        {"Read mode   :   Secure", 6, "Secure"},
        {"Read mode:Secure", 6, "Secure"},
        {"Read mode : ", 0, "Read mode : "},  // an empty value is the whole line
        {"Read mode Secure", 0, "Read mode Secure"},
    };
    for (const ColonRow& row : colonRows) {
        SCOPED_TRACE(row.text);
        LogLine line = lineOf(row.text);
        c.valueStart = 0;
        c.valueEnd = line.length;
        const int column = matchKeyword(c, line, "Read mode", false);
        EXPECT_EQ(valueAfterColon(c, line, column), row.length);
        EXPECT_EQ(valueText(c, line), row.value);
    }

    struct CrcRow {
        std::string value;
        std::uint32_t crc;
    } crcRows[] = {{"1234abcd", 0x1234ABCD}, {"00000000", 0}, {"1234ABCDX", 0}, {"-1234", 0}, {"123456789", 0}};
    for (const CrcRow& row : crcRows) {
        SCOPED_TRACE(row.value);
        const std::string text = "Copy CRC " + row.value;
        LogCheck k;
        k.valueStart = 9;
        k.valueEnd = text.size();
        EXPECT_EQ(parseHexCrc(k, lineOf(text), row.value.size(), 3149), row.crc);
        EXPECT_EQ(k.messages.empty(), row.crc != 0);
    }

    EXPECT_EQ(parseDecimal("+30"), 30);
    EXPECT_EQ(parseDecimal("-24"), -24);
    EXPECT_EQ(parseDecimal("30 samples"), std::nullopt);
    EXPECT_EQ(parseDecimal(" 30"), std::nullopt);
    EXPECT_EQ(parseDecimal(""), std::nullopt);
}

// Versions come from the decimal digits; through a binary float 0.99 would give 98 and 154.2 15419.
TEST(LogParser, VersionsAreExactDecimals) {
    struct Row {
        std::string line;
        LogKind kind;
        int version;
    } rows[] = {
        {"Exact Audio Copy V0.99 prebeta 5 from 4. May 2009", LogKind::Eac, 99},
        {"Exact Audio Copy V1.0 beta 3 from 29. August 2011", LogKind::Eac, 100},
        {"Exact Audio Copy V1.3 from 2. September 2016", LogKind::Eac, 130},
        {"Exact Audio Copy V0.951", LogKind::Eac, 95},  // just above 0.95
        {"X Lossless Decoder version 20110329 (154.2)", LogKind::Xld, 15420},
        {"X Lossless Decoder version 20090320 (105.1)", LogKind::Xld, 10510},
        {"X Lossless Decoder version 20080812 (80.01)", LogKind::Xld, 8001},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        LogCheck c;
        check(row.line + "\r\n", c, nullptr);
        EXPECT_EQ(c.kind, row.kind);
        EXPECT_EQ(c.version, row.version);
        EXPECT_EQ(c.fatal, 0u);
    }
    const std::string rejected[] = {"Exact Audio Copy V0.95 prebeta 4", "Exact Audio Copy Vx",
                                    "X Lossless Decoder version 20080812 (80.0)", "X Lossless Decoder version 1",
                                    "Exact Audio Copy V99999999999999999999"};
    for (const std::string& line : rejected) {
        SCOPED_TRACE(line);
        LogCheck c;
        EXPECT_EQ(check(line + "\r\n", c, nullptr), LogVerdict::Unknown);
        EXPECT_EQ(c.fatal, 3104u);
    }
}

std::vector<std::string> twoLogs(const std::vector<std::string>& first, const std::vector<std::string>& second) {
    auto lines = first;
    lines.push_back("");
    lines.push_back(std::string(60, '-'));
    lines.push_back("");
    lines.insert(lines.end(), second.begin(), second.end());
    return lines;
}

TEST(LogResult, DuplicatedAndCombinedTexts) {
    const DriveList drives = knownDrive();
    const auto log = eacLog();
    const auto otherDate = edited(log, {replaceLine(3, "EAC extraction logfile from 16. May 2009, 10:00")});
    const auto otherRip =
        edited(log, {replaceLine(40, "     Copy CRC 0DDFDEF4"), replaceLine(39, "     Test CRC 0DDFDEF4")});
    const auto warned = edited(log, {replaceLine(14, "Read offset correction : 6"), eraseLine(7)});
    struct Row {
        const char* name;
        std::vector<std::string> lines;
        LogVerdict verdict;
        LogKind kind;
        std::vector<Found> expected;
        unsigned verdictLine;
        std::size_t crcs;
    } rows[] = {
        {"same log twice", twoLogs(log, log), LogVerdict::Duplicated, LogKind::Eac, {}, 3084, 2},
        {"same rip, another date", twoLogs(log, otherDate), LogVerdict::Duplicated, LogKind::Eac, {}, 3084, 2},
        {"two rips", twoLogs(log, otherRip), LogVerdict::Perfect, LogKind::Combined, {}, 3085, 4},
        {"three logs", twoLogs(twoLogs(log, log), log), LogVerdict::Perfect, LogKind::Combined, {}, 3085, 6},
        {"duplicated with a warning",
         twoLogs(log, warned),
         LogVerdict::Errors,
         LogKind::Eac,
         {warning(3112, 57 + 13), error(3107, 57 + 24), summary(3084, 57 + 54)},
         3082,
         4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCheck c;
        EXPECT_EQ(check(joinLines(row.lines), c, &drives), row.verdict);
        EXPECT_EQ(c.kind, row.kind);
        EXPECT_EQ(messagesOf(c), row.expected);
        ASSERT_GE(c.messages.size(), 2u);
        EXPECT_EQ(c.messages[1].id, row.verdictLine);
        EXPECT_EQ(c.crcs.size(), row.crcs);
    }
}

// The report under a log with an invalid track number on line 25 and unequal CRCs on line 60.
TEST(LogResult, ExampleReportComesOutCharacterForCharacter) {
    std::vector<std::string> lines = {
        "Exact Audio Copy V0.99 prebeta 5 from 4. May 2009",
        "EAC extraction logfile from 15. May 2009, 22:21",
        "Used drive  : Optiarc DVD RW AD-7191A   Adapter: 1  ID: 1",
        "Read mode               : Secure",
        "Utilize accurate stream : Yes",
        "Defeat audio cache      : Yes",
        "Make use of C2 pointers : No",
        "Read offset correction                      : 6",
        "Fill up missing offset samples with silence : Yes",
        "Delete leading and trailing silent blocks   : No",
        "Null samples used in CRC calculations       : Yes",
        "Gap handling                                : Appended to previous track",
        "TOC of the extracted CD",
        "        1  |  0:00.00 |  7:20.28 |         0    |    33027   ",
        "        2  |  7:20.28 |  8:14.72 |     33028    |    70149   ",
        "        3  | 15:35.25 | 10:02.07 |     70150    |   115306   ",
    };
    while (lines.size() < 24) lines.push_back("");
    lines.push_back("Track  2");  // line 25: the first block must be track 1
    for (const char* l : {"     Filename C:\\Rips\\02.wav", "     Test CRC EE2A86D2", "     Copy CRC EE2A86D2",
                          "     Copy OK", "", "Track  3", "     Filename C:\\Rips\\03.wav", "     Test CRC 12345678"})
        lines.push_back(l);
    while (lines.size() < 59) lines.push_back("     Peak level 99.9 %");
    lines.push_back("     Copy CRC 12345679");  // line 60
    lines.push_back("     Copy OK");
    lines.push_back("");
    lines.push_back("No errors occurred");
    lines.push_back("End of status report");
    const DriveList drives = knownDrive();
    PlainTextDisplay display;
    LogCheck c;
    EXPECT_EQ(check(joinLines(lines), c, &drives, &display), LogVerdict::Errors);
    const std::string expectedTail =
        "End of status report\n"
        "\n"
        "**** Velmora result ****\n"
        "Log has error(s).\n"
        "   25 : Invalid track number!\n"
        "   60 : Test & Copy CRCs are not equal!\n";
    ASSERT_GE(display.text().size(), expectedTail.size());
    EXPECT_EQ(display.text().substr(display.text().size() - expectedTail.size()), expectedTail);
    EXPECT_EQ(display.text().substr(0, display.text().size() - expectedTail.size() + 21), joinLines(lines, "\n"));
}

// A display receives the original characters and maps the highlighted 8-bit columns onto them.
TEST(LogDisplay, HighlightsLandOnTheOriginalCharacters) {
    const DriveList drives = knownDrive();
    const std::string utf8 = joinLines(edited(eacLog(), {replaceLine(9,
                                                                     "Read mode               : S\xC3\xA9"
                                                                     "cure"),
                                                         replaceLine(5, "\xE3\x82\xB8\xE3\x83\xA3 / Caf\xC3\xA9")}));
    const std::string latin1 = joinLines(edited(eacLog(), {replaceLine(9,
                                                                       "Read mode               : S\xE9"
                                                                       "cure"),
                                                           replaceLine(5, "Caf\xE9 / Caf\xE9")}));
    const std::string red = "\x1b[1;38;5;196m", green = "\x1b[1;38;5;46m", reset = "\x1b[0m";
    struct Row {
        const char* name;
        std::string text;
        std::string title;
    } rows[] = {
        {"UTF-16", toUtf16(utf8), "\xE3\x82\xB8\xE3\x83\xA3 / Caf\xC3\xA9\n"},
        {"UTF-8 without a mark", utf8, "\xE3\x82\xB8\xE3\x83\xA3 / Caf\xC3\xA9\n"},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + utf8, "\xE3\x82\xB8\xE3\x83\xA3 / Caf\xC3\xA9\n"},
        {"Windows-1252", latin1, "Caf\xC3\xA9 / Caf\xC3\xA9\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string out;
        AnsiTerminalDisplay display(out);
        LogCheck c;
        EXPECT_EQ(check(row.text, c, &drives, &display), LogVerdict::Errors);
        EXPECT_NE(out.find("\nRead mode               : " + red +
                           "S\xC3\xA9"
                           "cure" +
                           reset + "\n"),
                  std::string::npos);
        EXPECT_NE(out.find("\n" + row.title), std::string::npos);
        EXPECT_NE(out.find("\nUtilize accurate stream : " + green + "Yes" + reset + "\n"), std::string::npos);
        EXPECT_NE(out.find("\n    9 : Setting of \"Read mode\" is bad!\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

// What follows the end line of a log.
TEST(LogParser, AfterTheEndLine) {
    const DriveList drives = knownDrive();
    auto eac10 = edited(eacLog(), {replaceLine(1, "Exact Audio Copy V1.0 beta 3 from 29. August 2011")});
    auto withTail = [](std::vector<std::string> lines, const std::vector<std::string>& tail) {
        lines.insert(lines.end(), tail.begin(), tail.end());
        return lines;
    };
    const std::string dashes(60, '-');
    struct Row {
        const char* name;
        std::vector<std::string> lines;
        std::vector<Found> expected;
        LogVerdict verdict;
    } rows[] = {
        {"a 0.99 log allows one separator", withTail(eacLog(), {"", dashes, ""}), {}, LogVerdict::Perfect},
        {"a second separator is an invalid line",
         withTail(eacLog(), {dashes, "", dashes}),
         {error(3102, 57)},
         LogVerdict::Errors},
        {"other text after a 0.99 log is an invalid line",
         withTail(eacLog(), {"", "---- CUETools DB Plugin V2.1.3"}),
         {error(3102, 56)},
         LogVerdict::Errors},
        {"other text while the checksum is awaited is tolerated",
         withTail(eac10, {"", "---- CUETools DB Plugin V2.1.3", "", "[CTDB TOCID: x] found"}),
         {warning(3172, 59)},
         LogVerdict::Warnings},
        {"a new log while the checksum is awaited",
         withTail(eac10, {"", eac10[0]}),
         {warning(3172, 56), error(3182, 57), summary(3085, 57)},
         LogVerdict::Errors},
        {"a separator while the checksum is awaited",
         withTail(eac10, {"", dashes}),
         {warning(3172, 56), warning(3172, 57)},
         LogVerdict::Warnings},
        {"a marker line", withTail(eacLog(), {"", "AUDIOCHECKER v2"}), {}, LogVerdict::Perfect},
        {"an old-style log after a log",
         withTail(eacLog(), {"", dashes, "EAC extraction logfile from 1. May 2005"}),
         {error(3107, 58), error(3109, 58), error(3117, 58), error(3125, 58), error(3127, 58), error(3182, 58),
          summary(3085, 58)},
         LogVerdict::Errors},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCheck c;
        EXPECT_EQ(check(joinLines(row.lines), c, &drives), row.verdict);
        EXPECT_EQ(messagesOf(c), row.expected);
    }
    LogCheck marked;
    check(joinLines(withTail(eacLog(), {"", "True Audio Marker"})), marked, &drives);
    EXPECT_EQ(marked.kind, LogKind::TrueAudioMarker);
}

// A fatal problem stops the rules but not the display; a line that is too long stops both.
TEST(LogDisplay, ShowsTheTextAfterAnInvalidCharacterButNotAfterALongLine) {
    const DriveList drives = knownDrive();
    const auto invalid = edited(eacLog(), {replaceLine(45, "     Filename C:\\Rips\\02\x01.wav")});
    PlainTextDisplay shown;
    LogCheck c;
    check(joinLines(invalid), c, &drives, &shown);
    EXPECT_EQ(shown.text(), joinLines(invalid, "\n") +
                                "\n**** Velmora result ****\nLog has error(s).\n"
                                "   45 : Invalid character!\n");
    auto longLine = edited(eacLog(), {replaceLine(45, std::string(1100, 'x'))});
    PlainTextDisplay cut;
    LogCheck d;
    check(joinLines(longLine), d, &drives, &cut);
    longLine.resize(44);
    EXPECT_EQ(cut.text(), joinLines(longLine, "\n") +
                              "\n**** Velmora result ****\nLog has error(s).\n"
                              "   45 : Line is too long!\n");
}

}  // namespace
}  // namespace velmora::test

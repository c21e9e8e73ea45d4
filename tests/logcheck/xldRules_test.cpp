// X Lossless Decoder logs assembled line by line: settings, track blocks, the signature block.
#include <gtest/gtest.h>

#include "drives/driveList.h"
#include "logTestKit.h"
#include "logcheck/xldSignature.h"

namespace velmora {
namespace {

using namespace testkit;

// A clean log of a recent build: two tracks, test and copy CRCs equal, signed.
const Lines kModern = {
    "X Lossless Decoder version 20170729 (150.3)",
    "",
    "XLD extraction logfile from 2017-08-28 03:03:05 +0100",
    "",
    "Artist / Album",
    "",
    "Used drive : TSSTcorp CDDVDW SE-S084C (revision TS01)",
    "Media type : Pressed CD",
    "",
    "Ripper mode             : XLD Secure Ripper",
    "Disable audio cache     : OK for the drive with a cache less than 1375KiB",
    "Make use of C2 pointers : NO",
    "Read offset correction  : 6",
    "Max retry count         : 20",
    "Gap status              : Analyzed, Appended",
    "",
    "TOC of the extracted CD",
    "     Track |   Start  |  Length  | Start sector | End sector ",
    "    ---------------------------------------------------------",
    "        1  | 00:00:00 | 03:48:58 |         0    |    17157   ",
    "        2  | 03:48:58 | 04:27:22 |     17158    |    37204   ",
    "",
    "AccurateRip Summary (DiscID: 000455df-00138492-40044105)",
    "    Track 01 : OK (v1, confidence 1/2)",
    "        ->All tracks accurately ripped.",
    "",
    "All Tracks",
    "    Statistics",
    "        Read error                           : 0",
    "",
    "Track 01",
    "    Filename : /rips/01 - One.flac",
    "    Pre-gap length : 00:02:00",
    "",
    "    CRC32 hash (test run)    : 7AEE75EC",
    "    CRC32 hash               : 7AEE75EC",
    "    CRC32 hash (skip zero)   : FA6488BC",
    "    AccurateRip v1 signature : 7F906C67",
    "        ->Accurately ripped (v1, confidence 1/2)",
    "    Statistics",
    "        Read error                           : 0",
    "        Jitter error (maybe fixed)           : 0",
    "        Retry sector count                   : 0",
    "        Damaged sector count                 : 0",
    "",
    "Track 02",
    "    Filename : /rips/02 - Two.flac",
    "    CRC32 hash (test run)    : 1234ABCD",
    "    CRC32 hash               : 1234ABCD",
    "    CRC32 hash (skip zero)   : 2345BCDE",
    "    Statistics",
    "        Read error                           : 0",
    "",
    "No errors occurred",
    "",
    "End of status report",
    "",
    "-----BEGIN XLD SIGNATURE-----",
    "1wzdA1lWBzTfsDeL6AHIRV5sF.wWMjtFSNR_NAn172OFxMJTyc7P7ns0oSToGxA1bTXZcOJruRXqkid.PtKaEjoHVfhsjla64FKsDV0",
    "-----END XLD SIGNATURE-----",
};

// The same rip logged by an older build (before "Ripper mode" and "Gap status").
Lines olderBuild(const std::string& version = "X Lossless Decoder version 20101010 (123.3)") {
    Lines l = withLine(kModern, "X Lossless Decoder version", version);
    l = withLine(l, "Ripper mode", "Use cdparanoia mode     : YES (CDParanoia III 10.2 engine)");
    l = withLine(l, "Gap status", std::nullopt);
    l = withLine(l, "-----BEGIN", std::nullopt);
    l = withLine(l, "1wzd", std::nullopt);
    return withLine(l, "-----END", std::nullopt);
}

constexpr const char* kBegin = "-----BEGIN XLD SIGNATURE-----";

// The rows edit a signed log; each edited text is signed again, so that only the rule under test
// speaks (the signature itself is checked on real logs). Every signature block gets the signature
// of the text from its log's version line up to the line break before the block.
Lines signedAgain(Lines l) {
    std::size_t start = 0;
    bool ended = false;
    for (std::size_t i = 0; i + 1 < l.size(); ++i) {
        if (l[i].rfind("X Lossless Decoder version", 0) == 0) start = i, ended = false;
        if (l[i] == "End of status report") ended = true;
        if (!ended || l[i] != kBegin || l[i + 1].rfind("-----END", 0) == 0) continue;
        std::string text = test::joinLines(
            Lines(l.begin() + static_cast<std::ptrdiff_t>(start), l.begin() + static_cast<std::ptrdiff_t>(i)));
        text.pop_back();
        l[i + 1] =
            std::string(computeXldSignature(reinterpret_cast<const unsigned char*>(text.data()), text.size()).text());
    }
    return l;
}

void checkSignedRows(std::span<const LogRow> rows, const DriveList* drives,
                     std::optional<LogKind> kind = std::nullopt) {
    std::vector<LogRow> again(rows.begin(), rows.end());
    for (LogRow& row : again) row.lines = signedAgain(row.lines);
    checkRows(again, drives, kind);
}

DriveList testDrives() { return test::ardbDrives({{"TSSTcorp CDDVDW SE-S084C", 6}}); }

Lines setting(const std::string& start, std::optional<std::string> text) { return withLine(kModern, start, text); }
Lines trackLine(const std::string& start, std::optional<std::string> text, int nth = 1) {
    return withLine(kModern, start, text, nth);
}

TEST(XldRules, SettingsRows) {
    const LogRow rows[] = {
        {"clean recent log with its signature block", kModern, {}, LogVerdict::Perfect},
        {"signature block left out",
         withLine(withLine(withLine(kModern, "-----BEGIN", std::nullopt), "1wzd", std::nullopt), "-----END",
                  std::nullopt),
         {{3184, "<end>"}},
         LogVerdict::Warnings},
        {"ripper mode CDParanoia",
         setting("Ripper mode", "Ripper mode             : CDParanoia III 10.2"),
         {},
         LogVerdict::Perfect},
        {"ripper mode other",
         setting("Ripper mode", "Ripper mode             : Burst"),
         {{3135, "Ripper mode"}},
         LogVerdict::Errors},
        {"ripper mode missing",
         setting("Ripper mode", std::nullopt),
         {{3136, "TOC of the extracted CD"}},
         LogVerdict::Errors},
        {"cache setting Yes", setting("Disable audio cache", "Disable audio cache     : YES"), {}, LogVerdict::Perfect},
        {"cache setting No",
         setting("Disable audio cache", "Disable audio cache     : No"),
         {{3137, "Disable audio cache"}},
         LogVerdict::Errors},
        {"cache setting missing",
         setting("Disable audio cache", std::nullopt),
         {{3138, "TOC of the extracted CD"}},
         LogVerdict::Errors},
        {"C2 pointers used",
         setting("Make use of C2", "Make use of C2 pointers : YES"),
         {{3122, "Make use of C2"}},
         LogVerdict::Errors},
        {"C2 pointers missing",
         setting("Make use of C2", std::nullopt),
         {{3123, "TOC of the extracted CD"}},
         LogVerdict::Errors},
        {"gap status not analyzed",
         setting("Gap status", "Gap status              : Not analyzed"),
         {{3139, "Gap status"}},
         LogVerdict::Errors},
        {"gap status missing",
         setting("Gap status", std::nullopt),
         {{3140, "TOC of the extracted CD"}},
         LogVerdict::Errors},
        {"gap status without a value", setting("Gap status", "Gap status"), {{3102, "Gap status"}}, LogVerdict::Errors},
        {"setting twice",
         withLineBefore(kModern, "Gap status", "Make use of C2 pointers : NO"),
         {{3103, "Make use of C2", 2}},
         LogVerdict::Errors},
        {"keyword not at column 0 is no setting",
         setting("Gap status", " Gap status             : Analyzed, Appended"),
         {{3140, "TOC of the extracted CD"}},
         LogVerdict::Errors},
        {"drive without revision",
         setting("Used drive", "Used drive : TSSTcorp CDDVDW SE-S084C"),
         {{3105, "Used drive"}, {3112, "Read offset correction"}},
         LogVerdict::Errors},
        {"unknown drive",
         setting("Used drive", "Used drive : NOBODY NODRIVE 1 (revision 1.0)"),
         {{3106, "Used drive"}, {3112, "Read offset correction"}},
         LogVerdict::Warnings},
        {"bad offset",
         setting("Read offset correction", "Read offset correction  : 30"),
         {{3111, "Read offset correction"}},
         LogVerdict::Errors},
        {"offset not a number",
         setting("Read offset correction", "Read offset correction  : six"),
         {{3110, "Read offset correction"}},
         LogVerdict::Errors},
        {"drive missing",
         setting("Used drive", std::nullopt),
         {{3112, "Read offset correction"}, {3107, "TOC of the extracted CD"}},
         LogVerdict::Errors},
        {"offset missing",
         setting("Read offset correction", std::nullopt),
         {{3117, "TOC of the extracted CD"}},
         LogVerdict::Errors},
        {"older build", olderBuild(), {}, LogVerdict::Perfect},
        {"older build, cdparanoia upper case yes",
         withLine(olderBuild(), "Use cdparanoia", "Use cdparanoia mode : YES"),
         {},
         LogVerdict::Perfect},
        {"older build, cdparanoia off",
         withLine(olderBuild(), "Use cdparanoia", "Use cdparanoia mode : NO"),
         {{3133, "Use cdparanoia"}},
         LogVerdict::Errors},
        {"older build, cdparanoia missing",
         withLine(olderBuild(), "Use cdparanoia", std::nullopt),
         {{3134, "TOC of the extracted CD"}},
         LogVerdict::Errors},
        {"older build, ripper mode only coloured",
         withLineBefore(olderBuild(), "Disable audio cache", "Ripper mode : Anything"),
         {},
         LogVerdict::Perfect},
        {"recent build, cdparanoia only coloured",
         withLineBefore(kModern, "Disable audio cache", "Use cdparanoia mode : NO"),
         {},
         LogVerdict::Perfect},
        {"build 92 needs no C2 line",
         withLine(olderBuild("X Lossless Decoder version 20090101 (92.0)"), "Make use of C2", std::nullopt),
         {},
         LogVerdict::Perfect},
        {"build 93 needs the C2 line",
         withLine(olderBuild("X Lossless Decoder version 20090101 (93.0)"), "Make use of C2", std::nullopt),
         {{3123, "TOC of the extracted CD"}},
         LogVerdict::Errors},
    };
    const DriveList drives = testDrives();
    checkSignedRows(rows, &drives, LogKind::Xld);
}

TEST(XldRules, SettingValuesAreColouredByOutcome) {
    const DriveList drives = testDrives();
    const ColourCase cases[] = {
        {kModern, "Used drive", "TSSTcorp CDDVDW SE-S084C", HighlightColour::Green},
        {kModern, "Ripper mode", "XLD Secure Ripper", HighlightColour::Green},
        {kModern, "Read offset correction", "6", HighlightColour::Green},
        {kModern, "Gap status", "Analyzed, Appended", HighlightColour::Green},
        {setting("Ripper mode", "Ripper mode : Burst"), "Ripper mode", "Burst", HighlightColour::Red},
        {withLineBefore(kModern, "Disable audio cache", "Use cdparanoia mode : NO"), "Use cdparanoia",
         "Use cdparanoia mode : NO", HighlightColour::Red},
    };
    checkColours(cases, &drives);
}

TEST(XldRules, TrackRows) {
    const LogRow rows[] = {
        {"read error",
         trackLine("Read error", "        Read error : 2", 2),
         {{3166, "Read error", 2}},
         LogVerdict::Errors},
        {"read error in the whole-disc statistics is not a track's",
         trackLine("Read error", "        Read error : 2"),
         {},
         LogVerdict::Perfect},
        {"skipped sectors",
         withLineBefore(kModern, "Jitter error", "        Skipped (treated as error) : 1"),
         {{3167, "Skipped"}},
         LogVerdict::Errors},
        {"inconsistency",
         withLineBefore(kModern, "Jitter error", "        Inconsistency in error sectors : 4"),
         {{3168, "Inconsistency"}},
         LogVerdict::Errors},
        {"damaged sectors",
         trackLine("Damaged sector count", "        Damaged sector count : 724"),
         {{3169, "Damaged sector count"}},
         LogVerdict::Errors},
        {"jitter only orange",
         trackLine("Jitter error", "        Jitter error (maybe fixed) : 3"),
         {},
         LogVerdict::Perfect},
        {"retries only orange",
         trackLine("Retry sector count", "        Retry sector count : 38"),
         {},
         LogVerdict::Perfect},
        {"count not a number says nothing",
         trackLine("Damaged sector count", "        Damaged sector count : many"),
         {},
         LogVerdict::Perfect},
        {"test and copy differ",
         trackLine("CRC32 hash               : 7AEE75EC", "    CRC32 hash               : 7AEE75ED"),
         {{3165, "CRC32 hash               : 7AEE75ED"}},
         LogVerdict::Errors},
        {"no test run: reported at the CRC line only",
         trackLine("CRC32 hash (test run)    : 7AEE75EC", std::nullopt),
         {{3160, "CRC32 hash               : 7AEE75EC"}},
         LogVerdict::Errors},
        {"neither CRC: reported at the close",
         withLine(trackLine("CRC32 hash               : 7AEE75EC", std::nullopt), "CRC32 hash (test run)    : 7AEE75EC",
                  std::nullopt),
         {{3160, "Track 02"}, {3162, "Track 02"}},
         LogVerdict::Errors},
        {"CRC missing, test run there",
         trackLine("CRC32 hash               : 7AEE75EC", std::nullopt),
         {{3162, "Track 02"}},
         LogVerdict::Errors},
        {"second CRC line ignored",
         withLineBefore(kModern, "CRC32 hash (skip zero)   : FA6488BC", "    CRC32 hash               : 99999999"),
         {},
         LogVerdict::Perfect},
        {"invalid CRC",
         trackLine("CRC32 hash               : 7AEE75EC", "    CRC32 hash               : 7AEE75EX"),
         {{3161, "CRC32 hash               : 7AEE75EX"}, {3165, "CRC32 hash               : 7AEE75EX"}},
         LogVerdict::Errors},
        {"zero test CRC",
         trackLine("CRC32 hash (test run)    : 7AEE75EC", "    CRC32 hash (test run)    : 00000000"),
         {{3159, "CRC32 hash (test run)"}, {3165, "CRC32 hash               : 7AEE75EC"}},
         LogVerdict::Errors},
        {"invalid skip-zero CRC",
         trackLine("CRC32 hash (skip zero)   : FA6488BC", "    CRC32 hash (skip zero)   : -1"),
         {{3163, "CRC32 hash (skip zero)"}},
         LogVerdict::Errors},
        {"skip-zero CRC missing",
         trackLine("CRC32 hash (skip zero)   : FA6488BC", std::nullopt),
         {{3164, "Track 02"}},
         LogVerdict::Errors},
        {"file name missing",
         trackLine("Filename : /rips/02", std::nullopt),
         {{3145, "No errors occurred"}},
         LogVerdict::Errors},
        {"file name twice",
         withLineBefore(kModern, "Pre-gap length", "    Filename : again.flac"),
         {{3103, "Filename : again.flac"}},
         LogVerdict::Errors},
        {"file name without value",
         trackLine("Filename : /rips/02", "    Filename :"),
         {{3102, "Filename :", 2}},
         LogVerdict::Errors},
        {"old accurate line",
         withLineBefore(kModern, "Statistics", "        ->Accurately ripped! (confidence 5)  [7F906C67]", 2),
         {},
         LogVerdict::Perfect},
        {"old accurate line twice",
         withLineBefore(withLineBefore(kModern, "Statistics", "    ->Accurately ripped! (confidence 5)", 2),
                        "Statistics", "    ->Accurately ripped! (confidence 5)", 2),
         {{3103, "->Accurately ripped!", 2}},
         LogVerdict::Errors},
        {"inconsistencies found",
         withLine(kModern, "No errors occurred", "Some inconsistencies found"),
         {{3142, "Some inconsistencies found"}},
         LogVerdict::Errors},
    };
    const DriveList drives = testDrives();
    checkSignedRows(rows, &drives);
}

TEST(XldRules, CountsAndCrcsAreColouredByOutcome) {
    const DriveList drives = testDrives();
    struct Case {
        Lines lines;
        const char* line;
        HighlightColour colour;
        int nth = 1;
    } cases[] = {
        {kModern, "Read error", HighlightColour::Green, 2},
        {trackLine("Jitter error", "        Jitter error (maybe fixed) : 3"), "Jitter error", HighlightColour::Orange},
        {trackLine("Read error", "        Read error : 2", 2), "Read error : 2", HighlightColour::Red},
        {trackLine("Damaged sector count", "        Damaged sector count : many"), "Damaged sector count",
         HighlightColour::Red},
        {kModern, "CRC32 hash               : 7AEE75EC", HighlightColour::Green},
        {trackLine("CRC32 hash (test run)    : 7AEE75EC", std::nullopt), "CRC32 hash               : 7AEE75EC",
         HighlightColour::Red},
        {withLineBefore(kModern, "Statistics", "    ->Accurately ripped! (confidence 5)", 2), "->Accurately ripped!",
         HighlightColour::Green},
    };
    for (const Case& c : cases) {
        const Outcome out = checkLines(c.lines, &drives);
        const auto h = highlightOn(out, c.lines, c.line, c.nth);
        ASSERT_TRUE(h.has_value()) << c.line;
        EXPECT_EQ(h->colour, c.colour) << c.line;
    }
}

TEST(XldRules, CopyCrcsGoToTheCrcListWithTheirTracks) {
    const DriveList drives = testDrives();
    const Outcome out = checkLines(
        withLineBefore(kModern, "CRC32 hash (skip zero)   : FA6488BC", "    CRC32 hash : 99999999"), &drives);
    ASSERT_EQ(out.check.crcs.size(), 2u);
    EXPECT_EQ(out.check.crcs[0].track, 1u);
    EXPECT_EQ(out.check.crcs[0].crc, 0x7AEE75ECu);
    EXPECT_EQ(out.check.crcs[1].track, 2u);
    EXPECT_EQ(out.check.crcs[1].crc, 0x1234ABCDu);
    EXPECT_EQ(out.check.version, 15030);
}

// Every XLD log since 2012 ends with a signature block; it must not make the log fail.
TEST(XldRules, SignatureBlockRows) {
    Lines twoBlocks = kModern;
    twoBlocks.insert(twoBlocks.end(), {"-----BEGIN XLD SIGNATURE-----", "abc", "-----END XLD SIGNATURE-----"});
    Lines unclosed = withLine(kModern, "-----END", std::nullopt);
    Lines afterSeparator =
        withLineBefore(kModern, "-----BEGIN", "------------------------------------------------------------");
    Lines twoLogs = withLine(kModern, "-----END", "-----END XLD SIGNATURE-----");
    twoLogs.insert(twoLogs.end(), kModern.begin(), kModern.end());
    Lines beforeEnd =
        withLineBefore(withLine(withLine(withLine(kModern, "-----BEGIN", std::nullopt), "1wzd", std::nullopt),
                                "-----END", std::nullopt),
                       "End of status report", "-----BEGIN XLD SIGNATURE-----");
    const LogRow rows[] = {
        {"a second block", twoBlocks, {{3102, "-----BEGIN", 2}}, LogVerdict::Errors},
        {"a block without its end line", unclosed, {{3182, "<end>"}}, LogVerdict::Errors},
        {"a separator before the block", afterSeparator, {}, LogVerdict::Perfect},
        {"each of two logs signed", twoLogs, {}, LogVerdict::Duplicated},
        {"inside the status section it is just a line", beforeEnd, {{3184, "<end>"}}, LogVerdict::Warnings},
    };
    const DriveList drives = testDrives();
    checkSignedRows(rows, &drives);
}

// What the block says about the text before it, as it stands (not signed again).
TEST(XldRules, SignatureRows) {
    const Lines good = signedAgain(kModern);
    Lines changed = good;
    changed[4] = "Artist / Albun";
    Lines noSignatureLine = good;
    noSignatureLine.erase(noSignatureLine.end() - 2);
    const Lines unsignedFirst = [&] {
        Lines l = withLine(withLine(withLine(kModern, "-----BEGIN", std::nullopt), "1wzd", std::nullopt), "-----END",
                           std::nullopt);
        l.insert(l.end(), good.begin(), good.end());
        return l;
    }();
    const Lines signedLf = [&] {
        // XLD writes LF line ends; a signature of the LF text does not fit the CR LF copy.
        Lines l = good;
        std::string text = test::joinLines(Lines(l.begin(), l.end() - 3), "\n");
        text.pop_back();
        l[l.size() - 2] =
            std::string(computeXldSignature(reinterpret_cast<const unsigned char*>(text.data()), text.size()).text());
        return l;
    }();
    const LogRow rows[] = {
        {"signed as it stands", good, {}, LogVerdict::Perfect},
        {"one character changed", changed, {{3183, "#" + std::to_string(good.size() - 1)}}, LogVerdict::Errors},
        {"the signature of another text",
         kModern,
         {{3183, "#" + std::to_string(kModern.size() - 1)}},
         LogVerdict::Errors},
        {"a block without its signature line", noSignatureLine, {{3183, "-----END"}}, LogVerdict::Errors},
        {"a second line in the block", withLineBefore(good, "-----END", "more"), {{3183, "more"}}, LogVerdict::Errors},
        {"the next log follows an unsigned one",
         unsignedFirst,
         {{3184, "X Lossless Decoder version", 2}},
         LogVerdict::Warnings},
        {"line ends changed after signing",
         signedLf,
         {{3183, "#" + std::to_string(good.size() - 1)}},
         LogVerdict::Errors},
    };
    const DriveList drives = testDrives();
    checkRows(rows, &drives);
}

TEST(XldRules, GoodSignatureTurnsGreenBadOneRed) {
    const DriveList drives = testDrives();
    const Lines good = signedAgain(kModern);
    Outcome out = checkLines(good, &drives);
    auto h = highlightOn(out, good, "#" + std::to_string(good.size() - 1));
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->colour, HighlightColour::Green);
    out = checkLines(kModern, &drives);
    h = highlightOn(out, kModern, "#" + std::to_string(kModern.size() - 1));
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->colour, HighlightColour::Red);
}

TEST(XldRules, SignatureBlockOutsideAnXldLogIsAnInvalidLine) {
    const Lines bare = {"-----BEGIN XLD SIGNATURE-----", "abc", "-----END XLD SIGNATURE-----"};
    const Outcome out = checkLines(bare);
    EXPECT_EQ(out.check.fatal, 3102u);
    EXPECT_EQ(out.verdict, LogVerdict::Unknown);
}

}  // namespace
}  // namespace velmora

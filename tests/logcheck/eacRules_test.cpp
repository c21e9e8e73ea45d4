// EAC logs assembled from lines: each row edits the clean log and names every message it must give.
#include <functional>

#include "logTestSupport.h"

namespace velmora::test {
namespace {

DriveList noDrives() { return {}; }

DriveList driveWith(std::vector<std::pair<int, DriveType>> records, bool disabled = false) {
    DriveList list;
    for (const auto& [offset, type] : records) {
        DriveEntry e;
        e.name = "Optiarc DVD RW AD-7191A";
        e.offset = offset;
        e.type = type;
        if (disabled) e.state = DriveState::Disabled;
        addDrive(list, e, DriveMergeMode::Load);
    }
    recountDrives(list);
    return list;
}

DriveList doubleDrive() { return driveWith({{6, DriveType::Ardb}, {12, DriveType::Ardb}}); }
DriveList purgedDrive() { return driveWith({{6, DriveType::Purged}}); }
DriveList disabledDrive() { return driveWith({{6, DriveType::Ardb}}, true); }

struct Row {
    const char* name;
    std::vector<Edit> edits;
    std::vector<Found> expected;
    LogVerdict verdict;
    std::function<DriveList()> drives = knownDrive;
};

const std::string kOffset = "Read offset correction                      : ";
const std::string kDrive = "Used drive  : Optiarc DVD RW AD-7191A   Adapter: 1  ID: 1";

std::vector<Edit> eraseLines(int line, int count) { return std::vector<Edit>(count, eraseLine(line)); }

std::vector<Edit> concat(std::vector<Edit> a, const std::vector<Edit>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Row kRows[] = {
    {"clean log", {}, {}, LogVerdict::Perfect},
    {"read mode in lower case", {replaceLine(9, "Read mode               : secure")}, {}, LogVerdict::Perfect},
    {"overread Yes only colours",
     {replaceLine(15, "Overread into Lead-In and Lead-Out          : Yes")},
     {},
     LogVerdict::Perfect},
    {"normalize with a value",
     {insertLine(24, "Normalize to                    : 98 %")},
     {error(3132, 24)},
     LogVerdict::Errors},
    {"normalize without a colon", {insertLine(24, "Normalize to 98 %")}, {error(3102, 24)}, LogVerdict::Errors},
    {"bad settings",
     {replaceLine(10, "Utilize accurate stream : No"),
      replaceLine(16, "Fill up missing offset samples with silence : No"),
      replaceLine(20, "Gap handling                                : Left out")},
     {error(3118, 10), error(3124, 16), error(3130, 20)},
     LogVerdict::Errors},
    {"missing setting reported where the block ends", {eraseLine(10)}, {error(3119, 24)}, LogVerdict::Errors},
    {"missing drive", {eraseLine(7)}, {warning(3112, 13), error(3107, 24)}, LogVerdict::Errors},
    {"duplicated setting", {insertLine(10, "Read mode               : Secure")}, {error(3103, 10)}, LogVerdict::Errors},
    {"setting without a value still counts",
     {replaceLine(11, "Defeat audio cache      :")},
     {error(3102, 11)},
     LogVerdict::Errors},
    {"offset bad", {replaceLine(14, kOffset + "48")}, {error(3111, 14)}, LogVerdict::Errors},
    {"offset not a number", {replaceLine(14, kOffset + "six")}, {error(3110, 14)}, LogVerdict::Errors},
    {"offset before the drive", {eraseLine(7), insertLine(20, kDrive)}, {warning(3112, 13)}, LogVerdict::Warnings},
    {"unknown drive", {}, {warning(3106, 7), warning(3112, 14)}, LogVerdict::Warnings, noDrives},
    {"drive line without Adapter",
     {replaceLine(7, "Used drive  : Optiarc DVD RW AD-7191A")},
     {error(3105, 7), warning(3112, 14)},
     LogVerdict::Errors},
    {"drive with Adapter glued to it",
     {replaceLine(7, "Used drive  : Optiarc DVD RW AD-7191AAdapter: 1")},
     {error(3105, 7), warning(3112, 14)},
     LogVerdict::Errors},
    {"combined offset line",
     {insertLine(15, "Combined read/write offset correction       : 0")},
     {error(3116, 15)},
     LogVerdict::Errors},
    {"double drive, its offset", {}, {warning(3113, 14)}, LogVerdict::Warnings, doubleDrive},
    {"double drive, another offset is only noted",
     {replaceLine(14, kOffset + "30")},
     {summary(3111, 14)},
     LogVerdict::Perfect,
     doubleDrive},
    {"purged drive, its offset", {}, {warning(3114, 14)}, LogVerdict::Warnings, purgedDrive},
    {"purged drive, another offset is only noted",
     {replaceLine(14, kOffset + "30")},
     {summary(3115, 14)},
     LogVerdict::Perfect,
     purgedDrive},
    {"every record of the drive disabled", {}, {error(3111, 14)}, LogVerdict::Errors, disabledDrive},
    {"copy CRC zero",
     {replaceLine(40, "     Copy CRC 00000000")},
     {error(3149, 40), error(3165, 40)},
     LogVerdict::Errors},
    {"copy CRC not hexadecimal",
     {replaceLine(40, "     Copy CRC 0DDFDEFG")},
     {error(3149, 40), error(3165, 40)},
     LogVerdict::Errors},
    {"copy CRC without test CRC reported once", {eraseLine(39)}, {error(3148, 39)}, LogVerdict::Errors},
    {"test and copy CRC differ", {replaceLine(40, "     Copy CRC 0DDFDEF4")}, {error(3165, 40)}, LogVerdict::Errors},
    {"missing Copy OK reported at the next Track line", {eraseLine(41)}, {error(3158, 42)}, LogVerdict::Errors},
    {"missing Copy OK reported at the status line", {eraseLine(50)}, {error(3158, 51)}, LogVerdict::Errors},
    {"missing pre-gap of track 1", {eraseLine(36)}, {error(3146, 42)}, LogVerdict::Errors},
    {"empty track 2",
     eraseLines(45, 6),
     {error(3145, 46), error(3148, 46), error(3150, 46), error(3158, 46)},
     LogVerdict::Errors},
    {"repeated event lines each report",
     {insertLine(39, "     Suspicious position 0:01:45"), insertLine(40, "     Suspicious position 0:02:53"),
      insertLine(41, "     Timing problem 0:03:00")},
     {error(3152, 39), error(3152, 40), error(3151, 41)},
     LogVerdict::Errors},
    {"filename twice", {insertLine(35, "     Filename C:\\Rips\\01b.wav")}, {error(3103, 35)}, LogVerdict::Errors},
    {"filename without a value", {replaceLine(34, "     Filename")}, {error(3102, 34)}, LogVerdict::Errors},
    {"copy finished", {replaceLine(41, "     Copy finished")}, {error(3156, 41), error(3158, 43)}, LogVerdict::Errors},
    {"skipped track number",
     {insertLine(31, "        3  | 15:35.25 | 10:02.07 |     70150    |   115306   "), replaceLine(44, "Track  3")},
     {error(3144, 44)},
     LogVerdict::Errors},
    {"track number beyond the table is ignored",
     {replaceLine(43, "Track  3")},
     {error(3103, 45), error(3103, 48), error(3103, 49), error(3103, 50)},
     LogVerdict::Errors},
    {"second status line", {insertLine(53, "No errors occurred")}, {error(3103, 53)}, LogVerdict::Errors},
    {"there were errors", {replaceLine(52, "There were errors")}, {error(3142, 52)}, LogVerdict::Errors},
    {"range rip",
     concat({replaceLine(32, "Selected range")}, eraseLines(42, 9)),
     {error(3141, 32)},
     LogVerdict::Errors},
    {"version 0.95 is invalid and starts no log",
     {replaceLine(1, "Exact Audio Copy V0.95 prebeta 4")},
     {error(3104, 1)},
     LogVerdict::Unknown},
    {"text before the header", {insertLine(1, "Hello")}, {error(3102, 1)}, LogVerdict::Unknown},
    {"other line between version and logfile line", {replaceLine(2, "Hello")}, {error(3102, 2)}, LogVerdict::Errors},
    // Beyond the first 1024 bytes, where the encoding detection does not look.
    {"invalid character stops the rules",
     {replaceLine(45, "     Filename C:\\Rips\\02\x01.wav"), eraseLine(50)},
     {error(3100, 45)},
     LogVerdict::Errors},
    {"line too long", {replaceLine(5, std::string(1023, 'a')), eraseLine(10)}, {warning(3101, 5)}, LogVerdict::Errors},
    {"longest line", {replaceLine(5, std::string(1022, 'a'))}, {}, LogVerdict::Perfect},
    {"cut off inside a track", eraseLines(41, 14), {error(3158, 41), error(3182, 41)}, LogVerdict::Errors},
    {"cut off in the settings",
     eraseLines(16, 39),
     {error(3125, 16), error(3127, 16), error(3129, 16), error(3131, 16), error(3182, 16)},
     LogVerdict::Errors},
    {"1.0 log without its checksum",
     {replaceLine(1, "Exact Audio Copy V1.0 beta 3 from 29. August 2011")},
     {warning(3172, 55)},
     LogVerdict::Warnings},
    {"old log",
     concat(eraseLines(1, 2), {replaceLine(7, "Read mode : Secure with NO C2, accurate stream, disable cache"),
                               eraseLine(8), eraseLine(8), eraseLine(8)}),
     {},
     LogVerdict::Perfect},
    {"old log in plain secure mode", eraseLines(1, 2), {error(3108, 7)}, LogVerdict::Errors},
    {"old log: settings after leading spaces",
     concat(eraseLines(1, 2), {replaceLine(7, "Read mode : Secure with NO C2, accurate stream, disable cache"),
                               replaceLine(14, "  Fill up missing offset samples with silence : Yes")}),
     {},
     LogVerdict::Perfect},
    {"new log: settings after leading spaces are no settings",
     {replaceLine(16, "  Fill up missing offset samples with silence : Yes")},
     {error(3125, 25)},
     LogVerdict::Errors},
};

TEST(EacRules, EachRowGivesItsMessagesAndVerdict) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const DriveList drives = row.drives();
        LogCheck c;
        const LogVerdict verdict = check(joinLines(edited(eacLog(), row.edits)), c, &drives);
        EXPECT_EQ(messagesOf(c), row.expected);
        EXPECT_EQ(verdict, row.verdict);
    }
}

TEST(EacRules, CleanLogGivesKindVersionAndCopyCrcs) {
    const DriveList drives = knownDrive();
    LogCheck c;
    ASSERT_EQ(check(joinLines(eacLog()), c, &drives), LogVerdict::Perfect);
    EXPECT_EQ(c.kind, LogKind::Eac);
    EXPECT_EQ(c.version, 99);
    EXPECT_EQ(c.logCount, 1);
    ASSERT_EQ(c.crcs.size(), 2u);
    EXPECT_EQ(c.crcs[0].crc, 0x0DDFDEF3u);
    EXPECT_EQ(c.crcs[0].track, 1u);
    EXPECT_EQ(c.crcs[1].crc, 0xEE2A86D2u);
    EXPECT_EQ(c.crcs[1].track, 2u);
    EXPECT_EQ(c.crcs[1].log, 1u);
    ASSERT_GE(c.messages.size(), 2u);
    EXPECT_EQ(c.messages[0].id, 3080);
    EXPECT_EQ(c.messages[1].id, 3081);
}

TEST(EacRules, RangeRipCrcsCarryTrackZero) {
    const DriveList drives = knownDrive();
    LogCheck c;
    auto lines = edited(eacLog(), concat({replaceLine(32, "Selected range")}, eraseLines(42, 9)));
    check(joinLines(lines), c, &drives);
    ASSERT_EQ(c.crcs.size(), 1u);
    EXPECT_EQ(c.crcs[0].track, 0u);
}

// A second log must not check its offset against the drive of the first one.
TEST(EacRules, NewLogForgetsTheDriveOfTheLogBefore) {
    const DriveList drives = knownDrive();
    // The second log names no drive: its offset cannot be checked.
    const auto second = edited(eacLog(), {eraseLine(7)});
    auto lines = eacLog();
    lines.push_back("");
    lines.push_back(std::string(60, '-'));
    lines.push_back("");
    const int base = static_cast<int>(lines.size());
    lines.insert(lines.end(), second.begin(), second.end());
    LogCheck c;
    check(joinLines(lines), c, &drives);
    // Same copy CRCs in both: the text is one rip logged twice.
    const int end = base + static_cast<int>(second.size()) + 1;
    EXPECT_EQ(messagesOf(c),
              (std::vector<Found>{warning(3112, base + 13), error(3107, base + 24), summary(3084, end)}));
}

}  // namespace
}  // namespace velmora::test

// Exact Audio Copy: the settings block and the track blocks, and the drive and offset rules that the
// XLD rules share.
#include <cstdint>

#include "drives/driveList.h"
#include "logcheck/rules.h"
#include "resources/stringIds.h"
#include "resources/text.h"

namespace velmora {
namespace {

constexpr int kOldEacVersion = 95;

enum EacSetting {
    kUsedDrive,
    kReadMode,
    kAccurateStream,
    kDefeatCache,
    kOverread,
    kC2Pointers,
    kReadOffset,
    kCombinedOffset,
    kFillUpMissing,
    kDeleteSilent,
    kNullSamples,
    kGapHandling,
    kAddId3,
    kNormalize,
    kSettingCount
};

constexpr std::string_view kSettingKeywords[kSettingCount] = {
    "Used drive",
    "Read mode",
    "Utilize accurate stream",
    "Defeat audio cache",
    "Overread into Lead-In and Lead-Out",
    "Make use of C2 pointers",
    "Read offset correction",
    "Combined read/write offset correction",
    "Fill up missing offset samples with silence",
    "Delete leading and trailing silent blocks",
    "Null samples used in CRC calculations",
    "Gap handling",
    "Add ID3 tag",
    "Normalize to",
};

// A setting whose value must equal a text; message 0 only colours a mismatch orange.
struct ExpectedSetting {
    std::string_view value;
    unsigned message;
};

ExpectedSetting expectedSetting(int index) {
    switch (index) {
        case kAccurateStream: return {"Yes", sid::LogSettingOfUtilizeAccurateStream};
        case kDefeatCache: return {"Yes", sid::LogSettingOfDefeatAudioCache};
        case kOverread: return {"No", 0};
        case kC2Pointers: return {"No", sid::LogSettingOfMakeUseOf};
        case kFillUpMissing: return {"Yes", sid::LogSettingOfFillUpMissing};
        case kDeleteSilent: return {"No", sid::LogSettingOfDeleteLeadingAnd};
        case kNullSamples: return {"Yes", sid::LogSettingOfNullSamplesUsed};
        case kGapHandling: return {"Appended to previous track", sid::LogSettingOfGapHandlingIs};
        case kAddId3: return {"No", 0};
        default: return {"", 0};
    }
}

struct MissingRow {
    int index;
    unsigned message;
    bool newerOnly;  // reported only for versions above 95
};

constexpr MissingRow kMissingSettings[] = {
    {kUsedDrive, sid::LogUsedDriveIsMissing, false},
    {kReadMode, sid::LogReadModeIsMissing, false},
    {kAccurateStream, sid::LogUtilizeAccurateStreamIsMissing, true},
    {kDefeatCache, sid::LogDefeatAudioCacheIsMissing, true},
    {kC2Pointers, sid::LogMakeUseOfC2Pointers, true},
    {kReadOffset, sid::LogReadOffsetCorrectionIsMissing, false},
    {kFillUpMissing, sid::LogFillUpMissingOffsetSamples, false},
    {kDeleteSilent, sid::LogDeleteLeadingAndTrailingSilent, false},
    {kNullSamples, sid::LogNullSamplesUsedInCRC, true},
    {kGapHandling, sid::LogGapHandlingIsMissing, true},
};

enum EacTrackField {
    kFilename,
    kPreGap,
    kTestCrc,
    kCopyCrc,
    kCopyOk,
    kAccurate,
    // From here on each keyword is an event that EAC writes once per occurrence.
    kTiming,
    kSuspicious,
    kMissingSamples,
    kTooMany,
    kWriteError,
    kCopyFinished,
    kCopyAborted,
    kTrackFieldCount
};

constexpr std::string_view kTrackKeywords[kTrackFieldCount] = {
    "Filename",         "Pre-gap length",
    "Test CRC",         "Copy CRC",
    "Copy OK",          "Accurately ripped (confidence",
    "Timing problem",   "Suspicious position",
    "Missing samples",  "Too many samples",
    "File write error", "Copy finished",
    "Copy aborted",
};

constexpr unsigned kEventMessages[kTrackFieldCount] = {0,
                                                       0,
                                                       0,
                                                       0,
                                                       0,
                                                       0,
                                                       sid::LogTimingProblem,
                                                       sid::LogSuspiciousPosition,
                                                       sid::LogMissingSamples,
                                                       sid::LogTooManySamples,
                                                       sid::LogFileWriteError,
                                                       sid::LogCopyFinishedInsteadOfCopy,
                                                       sid::LogCopyAbortedInsteadOfCopy};

void wholeLine(LogCheck& check, const LogLine& line, HighlightColour colour) {
    highlightRange(check, 0, line.length, colour);
}

bool runHasEnabledDouble(const DriveList& list, DriveRun run) {
    for (int i = run.first; run.found() && i <= run.last; ++i) {
        const DriveEntry* e = list.at(static_cast<std::size_t>(i));
        if (e && !e->disabled() && (e->state & DriveState::Double)) return true;
    }
    return false;
}

}  // namespace

void eacSettingsLine(LogLine& line, LogCheck& check) {
    // Old versions indent these two settings.
    const std::uint32_t blanks = check.version <= kOldEacVersion ? (1u << kFillUpMissing) | (1u << kDeleteSilent) : 0;
    const KeywordHit hit = matchKeywordTable(check, line, kSettingKeywords, blanks);
    if (hit.index < 0) return;
    const int index = hit.index;
    if (!takeSettingValue(check, line, index, hit.column)) return;
    switch (index) {
        case kUsedDrive: driveRule(line, check, "Adapter"); break;
        case kReadMode:
            expectValue(check, line,
                        check.version > kOldEacVersion ? "Secure" : "Secure with NO C2, accurate stream, disable cache",
                        true, sid::LogSettingOfReadModeIs, MessageSeverity::Error);
            break;
        case kReadOffset: offsetRule(line, check); break;
        case kCombinedOffset:
            wholeLine(check, line, HighlightColour::Red);
            addMessage(check, sid::LogCombinedReadWriteOffsetCorrection, MessageSeverity::Error);
            break;
        case kNormalize:
            wholeLine(check, line, HighlightColour::Red);
            addMessage(check, sid::LogNormalizeIsChecked, MessageSeverity::Error);
            break;
        default: {
            const ExpectedSetting expected = expectedSetting(index);
            expectValue(check, line, expected.value, true, expected.message,
                        expected.message ? MessageSeverity::Error : MessageSeverity::Warning);
            break;
        }
    }
}

void eacMissingSettings(LogCheck& check) {
    for (const MissingRow& row : kMissingSettings) {
        if (hasBit(check.settingsSeen, row.index)) continue;
        if (row.newerOnly && check.version <= kOldEacVersion) continue;
        addMessage(check, row.message, MessageSeverity::Error);
    }
}

void eacTrackLine(LogLine& line, LogCheck& check) {
    const KeywordHit hit = matchKeywordTable(check, line, kTrackKeywords, kSkipAllBlanks);
    if (hit.index < 0) return;
    const int index = hit.index;
    const int column = hit.column;
    std::size_t length = 0;
    if (index <= kCopyCrc) {
        check.valueStart = static_cast<std::size_t>(column) + check.keywordLength;
        check.valueEnd = line.length;
        length = trimValue(check, line);
    } else {
        check.valueStart = static_cast<std::size_t>(column);
        check.valueEnd = line.length;
    }
    const std::uint32_t bit = 1u << index;
    const bool repeated = (check.trackFieldsSeen & bit) != 0;
    check.trackFieldsSeen |= bit;
    // Events (timing problems, suspicious positions, ...) stand once per occurrence, so a repeat is
    // no duplicate; the field lines may appear once per track.
    if (index < kTiming && (repeated || (index <= kCopyCrc && length == 0))) {
        wholeLine(check, line, HighlightColour::Red);
        addMessage(check, repeated ? sid::LogDuplicatedLine : sid::LogInvalidLine, MessageSeverity::Error);
        return;
    }
    switch (index) {
        case kFilename:
        case kPreGap: break;
        case kTestCrc: check.testCrc = parseHexCrc(check, line, length, sid::LogInvalidTestCRC); break;
        case kCopyCrc:
            finalCrcRule(check, line, length, hasBit(check.trackFieldsSeen, kTestCrc), sid::LogInvalidCopyCRC,
                         sid::LogTestCRCIsMissing);
            break;
        case kCopyOk:
        case kAccurate:
            check.highlight = true;
            check.colour = HighlightColour::Green;
            break;
        default:
            check.highlight = true;
            check.colour = HighlightColour::Red;
            addMessage(check, kEventMessages[index], MessageSeverity::Error);
            break;
    }
}

void eacMissingTrackFields(LogCheck& check) {
    const std::uint32_t s = check.trackFieldsSeen;
    if (!hasBit(s, kFilename)) addMessage(check, sid::LogFilenameIsMissing, MessageSeverity::Error);
    if (!hasBit(s, kPreGap) && check.trackNumber == 1)
        addMessage(check, sid::LogPreGapLengthIsMissing, MessageSeverity::Error);
    if (!hasBit(s, kTestCrc) && !hasBit(s, kCopyCrc))
        addMessage(check, sid::LogTestCRCIsMissing, MessageSeverity::Error);
    if (!hasBit(s, kCopyCrc)) addMessage(check, sid::LogCopyCRCIsMissing, MessageSeverity::Error);
    if (!hasBit(s, kCopyOk)) addMessage(check, sid::LogCopyOKIsMissing, MessageSeverity::Error);
}

void driveRule(LogLine& line, LogCheck& check, std::string_view cutWord) {
    check.highlight = true;
    check.colour = HighlightColour::Red;
    check.driveFirst = check.driveLast = -1;
    const std::string_view value = valueText(check, line);
    std::size_t cut = std::string_view::npos;
    for (std::size_t i = 1; i + cutWord.size() <= value.size(); ++i) {
        if (startsWithNoCase(value.substr(i), cutWord)) {
            cut = i;
            break;
        }
    }
    if (cut == std::string_view::npos || value[cut - 1] != ' ') {
        addMessage(check, sid::LogUsedDriveLineIsInvalid, MessageSeverity::Error);
        return;
    }
    std::size_t begin = 0, end = cut;
    while (begin < end && value[begin] == ' ') ++begin;
    while (end > begin && value[end - 1] == ' ') --end;
    if (begin == end) {
        addMessage(check, sid::LogUsedDriveLineIsInvalid, MessageSeverity::Error);
        return;
    }
    const std::size_t nameStart = check.valueStart + begin;
    check.valueEnd = check.valueStart + end;
    check.valueStart = nameStart;
    const DriveRun run = check.drives ? findDriveRun(*check.drives, value.substr(begin, end - begin)) : DriveRun{};
    if (!run.found()) {
        addMessage(check, sid::LogUsedDriveIsUnknown, MessageSeverity::Warning);
        return;
    }
    check.driveFirst = run.first;
    check.driveLast = run.last;
    check.colour = driveRunWarns(*check.drives, run) ? HighlightColour::Orange : HighlightColour::Green;
}

void offsetRule(LogLine& line, LogCheck& check) {
    check.highlight = true;
    check.colour = HighlightColour::Red;
    const auto offset = parseDecimal(valueText(check, line));
    if (!offset) {
        addMessage(check, sid::LogReadOffsetCorrectionIsInvalid, MessageSeverity::Error);
        return;
    }
    const DriveRun run{check.driveFirst, check.driveLast};
    if (!run.found() || !check.drives) {
        check.colour = HighlightColour::Orange;
        addMessage(check, sid::LogReadOffsetCorrectionOfUnknown, MessageSeverity::Warning);
        return;
    }
    if (*offset < INT32_MIN || *offset > INT32_MAX) {  // no drive has such an offset
        addMessage(check, sid::LogReadOffsetCorrectionIsBad, MessageSeverity::Error);
        return;
    }
    switch (checkDriveOffset(*check.drives, run, static_cast<std::int32_t>(*offset))) {
        case DriveOffsetCheck::UnknownDrive:
            check.colour = HighlightColour::Orange;
            addMessage(check, sid::LogReadOffsetCorrectionOfUnknown, MessageSeverity::Warning);
            break;
        case DriveOffsetCheck::Good: check.colour = HighlightColour::Green; break;
        case DriveOffsetCheck::GoodDouble:
            check.colour = HighlightColour::Orange;
            addMessage(check, sid::LogDriveHasMoreThanOne, MessageSeverity::Warning);
            break;
        case DriveOffsetCheck::GoodPurged:
            check.colour = HighlightColour::Orange;
            addMessage(check, sid::LogDrivePurgedOffsetOk, MessageSeverity::Warning);
            break;
        case DriveOffsetCheck::BadPurged:
            check.colour = HighlightColour::Green;
            addMessage(check, sid::LogDrivePurgedOffsetBad, MessageSeverity::Summary);
            break;
        case DriveOffsetCheck::Bad:
            // A drive with several offsets may have been read with yet another one: only noted.
            if (runHasEnabledDouble(*check.drives, run)) {
                check.colour = HighlightColour::Green;
                addMessage(check, sid::LogReadOffsetCorrectionIsBad, MessageSeverity::Summary);
            } else {
                addMessage(check, sid::LogReadOffsetCorrectionIsBad, MessageSeverity::Error);
            }
            break;
    }
}

}  // namespace velmora

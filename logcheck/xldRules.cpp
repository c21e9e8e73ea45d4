// X Lossless Decoder: the settings block, the track blocks and the signature block after the end line.
#include <cstdint>

#include "logcheck/rules.h"
#include "logcheck/xldSignature.h"
#include "resources/stringIds.h"
#include "resources/text.h"

namespace velmora {
namespace {

// Builds that changed what a log must say: 93 added "Make use of C2 pointers", 125 replaced
// "Use cdparanoia mode" by "Ripper mode" and added "Gap status".
constexpr int kC2Version = 9300;
constexpr int kRipperModeVersion = 12500;

enum XldSetting {
    kUsedDrive,
    kCdparanoia,
    kRipperMode,
    kDisableCache,
    kC2Pointers,
    kReadOffset,
    kGapStatus,
    kSettingCount
};

constexpr std::string_view kSettingKeywords[kSettingCount] = {
    "Used drive",          "Use cdparanoia mode",     "Ripper mode",
    "Disable audio cache", "Make use of C2 pointers", "Read offset correction",
    "Gap status",
};

enum class Versions { All, Below125, From93, From125 };

struct MissingRow {
    int index;
    unsigned message;
    Versions when;
};

constexpr MissingRow kMissingSettings[] = {
    {kUsedDrive, sid::LogUsedDriveIsMissing, Versions::All},
    {kCdparanoia, sid::LogUseCdparanoiaModeIsMissing, Versions::Below125},
    {kRipperMode, sid::LogRipperModeIsMissing, Versions::From125},
    {kDisableCache, sid::LogDisableAudioCacheIsMissing, Versions::All},
    {kC2Pointers, sid::LogMakeUseOfC2Pointers, Versions::From93},
    {kReadOffset, sid::LogReadOffsetCorrectionIsMissing, Versions::All},
    {kGapStatus, sid::LogGapStatusIsMissing, Versions::From125},
};

bool applies(Versions when, int version) {
    switch (when) {
        case Versions::Below125: return version < kRipperModeVersion;
        case Versions::From93: return version >= kC2Version;
        case Versions::From125: return version >= kRipperModeVersion;
        default: return true;
    }
}

enum XldTrackField {
    kFilename,
    kTestCrc,
    kSkipZeroCrc,
    kCrc,  // after the two longer "CRC32 hash" keywords, which it begins
    kAccurate,
    kReadError,
    kSkipped,
    kInconsistency,
    kDamaged,
    // From here on a count above zero only turns orange.
    kEdgeJitter,
    kAtomJitter,
    kDrift,
    kDroppedBytes,
    kDuplicatedBytes,
    kJitter,
    kRetry,
    kTrackFieldCount
};

constexpr std::string_view kTrackKeywords[kTrackFieldCount] = {
    "Filename",
    "CRC32 hash (test run)",
    "CRC32 hash (skip zero)",
    "CRC32 hash",
    "->Accurately ripped! (confidence",
    "Read error",
    "Skipped (treated as error)",
    "Inconsistency in error sectors",
    "Damaged sector count",
    "Edge jitter error (maybe fixed)",
    "Atom jitter error (maybe fixed)",
    "Drift error (maybe fixed)",
    "Dropped bytes error (maybe fixed)",
    "Duplicated bytes error (maybe fixed)",
    "Jitter error (maybe fixed)",
    "Retry sector count",
};

// Error of a count above zero, by track field; 0: orange only.
constexpr unsigned countMessage(int index) {
    switch (index) {
        case kReadError: return sid::LogReadError0;
        case kSkipped: return sid::LogSkippedTreatedAsError0;
        case kInconsistency: return sid::LogInconsistencyInErrorSectors0;
        case kDamaged: return sid::LogDamagedSectorCount0;
        default: return 0;
    }
}

constexpr std::string_view kSignatureBegin = "-----BEGIN XLD SIGNATURE-----";
constexpr std::string_view kSignatureEnd = "-----END XLD SIGNATURE-----";

// Where a signature block after the end line stands (LogCheck::xldSignature).
enum SignatureState {
    kNoSignature = 0,
    kSignatureMayFollow = 1,
    kAwaitSignature = 2,  // after the begin line
    kAfterSignature = 3,  // after the signature line, before the end line
    kSignatureDone = 4,
};

void wholeLineRed(LogCheck& check, const LogLine& line) { highlightRange(check, 0, line.length, HighlightColour::Red); }

void settingRule(LogLine& line, LogCheck& check, int index) {
    switch (index) {
        case kUsedDrive: driveRule(line, check, "(revision"); break;
        case kCdparanoia:
            if (check.version >= kRipperModeVersion)
                wholeLineRed(check, line);
            else
                expectValue(check, line, "Yes", false, sid::LogSettingOfUseCdparanoiaMode, MessageSeverity::Error);
            break;
        case kRipperMode:
            if (check.version < kRipperModeVersion)
                wholeLineRed(check, line);
            else if (!expectValue(check, line, "XLD Secure Ripper", true, 0, MessageSeverity::Error))
                expectValue(check, line, "CDParanoia", false, sid::LogSettingOfRipperModeIs, MessageSeverity::Error);
            break;
        case kDisableCache:
            if (!expectValue(check, line, "Yes", true, 0, MessageSeverity::Error))
                expectValue(check, line, "OK", false, sid::LogSettingOfDisableAudioCache, MessageSeverity::Error);
            break;
        case kC2Pointers:
            expectValue(check, line, "No", true, sid::LogSettingOfMakeUseOf, MessageSeverity::Error);
            break;
        case kReadOffset: offsetRule(line, check); break;
        case kGapStatus:
            expectValue(check, line, "Analyzed, Appended", false, sid::LogSettingOfGapStatusIs, MessageSeverity::Error);
            break;
    }
}

// A count that is not a whole decimal number stays red and says nothing.
void countRule(const LogLine& line, LogCheck& check, int index) {
    check.highlight = true;
    const auto n = parseDecimal(valueText(check, line));
    if (!n) return;
    if (*n == 0) {
        check.colour = HighlightColour::Green;
        return;
    }
    const unsigned message = countMessage(index);
    if (message)
        addMessage(check, message, MessageSeverity::Error);
    else
        check.colour = HighlightColour::Orange;
}

}  // namespace

void xldSettingsLine(LogLine& line, LogCheck& check) {
    const KeywordHit hit = matchKeywordTable(check, line, kSettingKeywords, 0);
    if (hit.index < 0) return;
    if (takeSettingValue(check, line, hit.index, hit.column)) settingRule(line, check, hit.index);
}

void xldMissingSettings(LogCheck& check) {
    for (const MissingRow& row : kMissingSettings)
        if (!hasBit(check.settingsSeen, row.index) && applies(row.when, check.version))
            addMessage(check, row.message, MessageSeverity::Error);
}

void xldTrackLine(LogLine& line, LogCheck& check) {
    const KeywordHit hit = matchKeywordTable(check, line, kTrackKeywords, kSkipAllBlanks);
    if (hit.index < 0) return;
    const int index = hit.index;
    const int column = hit.column;
    const std::uint32_t bit = 1u << index;
    const bool again = hasBit(check.trackFieldsSeen, index);
    check.trackFieldsSeen |= bit;
    if (index == kAccurate) {
        if (again) {
            wholeLineRed(check, line);
            addMessage(check, sid::LogDuplicatedLine, MessageSeverity::Error);
        } else {
            highlightRange(check, static_cast<std::size_t>(column), line.length, HighlightColour::Green);
        }
        return;
    }
    const std::size_t length = valueAfterColon(check, line, column);
    if (again || length == 0) {
        // XLD may repeat the plain CRC line (one per output file); only the first counts.
        if (index == kCrc) return;
        wholeLineRed(check, line);
        addMessage(check, again ? sid::LogDuplicatedLine : sid::LogInvalidLine, MessageSeverity::Error);
        return;
    }
    switch (index) {
        case kFilename: break;
        case kTestCrc: check.testCrc = parseHexCrc(check, line, length, sid::LogInvalidCrc32HashTestRun); break;
        case kSkipZeroCrc: parseHexCrc(check, line, length, sid::LogInvalidCrc32HashSkipZero); break;
        case kCrc:
            finalCrcRule(check, line, length, hasBit(check.trackFieldsSeen, kTestCrc), sid::LogInvalidCrc32Hash,
                         sid::LogCrc32HashTestRunIs);
            break;
        default: countRule(line, check, index); break;
    }
}

void xldMissingTrackFields(LogCheck& check) {
    const std::uint32_t f = check.trackFieldsSeen;
    if (!hasBit(f, kFilename)) addMessage(check, sid::LogFilenameIsMissing, MessageSeverity::Error);
    if (!hasBit(f, kTestCrc) && !hasBit(f, kCrc)) addMessage(check, sid::LogCrc32HashTestRunIs, MessageSeverity::Error);
    if (!hasBit(f, kSkipZeroCrc)) addMessage(check, sid::LogCrc32HashSkipZeroIs, MessageSeverity::Error);
    if (!hasBit(f, kCrc)) addMessage(check, sid::LogCrc32HashIsMissing, MessageSeverity::Error);
}

// Since 2012 XLD ends a log with a signature block after the end line: the begin line, the
// signature of everything before the line break that precedes the begin line, the end line. The
// block's lines are no log lines; one block per log.
bool xldSignatureLine(LogLine& line, LogCheck& check) {
    switch (check.xldSignature) {
        case kSignatureMayFollow:
            if (!equalNoCase(line.view(), kSignatureBegin)) return false;
            check.xldSignature = kAwaitSignature;
            check.xldSignedLength = check.position;
            if (check.xldSignedLength > 0) {
                const std::size_t before = check.logStart + check.xldSignedLength - 1;
                const char16_t c = check.units ? check.units[before] : check.text[before];
                if (c == '\n') --check.xldSignedLength;
            }
            return true;
        case kAwaitSignature:
        case kAfterSignature: {
            if (equalNoCase(line.view(), kSignatureEnd)) {
                // A block without its signature line signs nothing.
                if (check.xldSignature == kAwaitSignature) {
                    wholeLineRed(check, line);
                    addMessage(check, sid::LogSignatureBad, MessageSeverity::Error);
                }
                check.xldSignature = kSignatureDone;
                return true;
            }
            // A second line inside the block is text the signature does not account for.
            bool good = check.xldSignature == kAwaitSignature;
            check.xldSignature = kAfterSignature;
            if (good) {
                good = !check.skipChecksum &&
                       line.view() == (check.units
                                           ? computeXldSignature(check.units + check.logStart, check.xldSignedLength)
                                           : computeXldSignature(check.text + check.logStart, check.xldSignedLength))
                                          .text();
            }
            highlightRange(check, 0, line.length, good ? HighlightColour::Green : HighlightColour::Red);
            if (!good) addMessage(check, sid::LogSignatureBad, MessageSeverity::Error);
            return true;
        }
        default: return false;
    }
}

bool xldSignatureOpen(const LogCheck& check) {
    return check.xldSignature == kAwaitSignature || check.xldSignature == kAfterSignature;
}

void xldSignatureMissingIfAwaited(LogCheck& check) {
    if (check.xldSignature != kSignatureMayFollow) return;
    check.xldSignature = kNoSignature;
    if (check.xldSigns) addMessage(check, sid::LogSignatureMissing, MessageSeverity::Warning);
}

}  // namespace velmora

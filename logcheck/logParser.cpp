// The parser: where we are inside a log, header recognition, the table of contents and the status
// section that EAC and XLD logs share.
#include <climits>

#include "logcheck/eacLanguages.h"
#include "logcheck/logChecksum.h"
#include "logcheck/logInternal.h"
#include "resources/stringIds.h"
#include "resources/text.h"

namespace velmora {
namespace {

constexpr std::string_view kEacVersionLine = "Exact Audio Copy V";
constexpr std::string_view kXldVersionLine = "X Lossless Decoder version";
constexpr std::string_view kEacExtractionLine = "EAC extraction logfile";
constexpr std::string_view kXldExtractionLine = "XLD extraction logfile";

// EAC logs of version 95 and below name no track count in a form we read; they may hold up to 99.
constexpr int kOldEacVersion = 95;
constexpr int kOldEacTrackCount = 99;
// From this version on an EAC log ends with a checksum line.
constexpr int kEacChecksumVersion = 100;
constexpr int kXldMinimumVersion = 8000;
// XLD signs its logs in the builds dated after this one.
constexpr long kXldLastUnsignedDate = 20121027;

// Status keywords by index; an empty text is no keyword for that kind.
enum StatusIndex {
    kStatusToc,
    kStatusRange,
    kStatusTrack,
    kStatusNoErrors,
    kStatusErrors,
    kStatusAllAccurate,
    kStatusEnd
};
constexpr std::string_view kEacStatus[] = {
    "TOC of the extracted CD",      "Selected range",      "Track", "No errors occur", "There were errors",
    "All tracks accurately ripped", "End of status report"};
constexpr std::string_view kXldStatus[] = {
    "TOC of the extracted CD", "", "Track", "No errors occur", "Some inconsistencies found", "",
    "End of status report"};

// A decimal number with an optional fraction, read exactly as hundredths. `more` tells whether
// digits beyond the hundredths were not zero (so that the number lies above `hundredths`).
struct DecimalHundredths {
    std::size_t used = 0;  // 0: no number
    long long hundredths = 0;
    bool more = false;
};

DecimalHundredths readHundredths(std::string_view s) {
    DecimalHundredths r;
    std::size_t i = 0;
    long long whole = 0;
    bool digits = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        digits = true;
        if (whole > INT_MAX) continue;  // stays out of range; rejected below
        whole = whole * 10 + (s[i] - '0');
    }
    int fraction = 0;
    if (i < s.size() && s[i] == '.') {
        std::size_t j = i + 1;
        int place = 0;
        for (; j < s.size() && s[j] >= '0' && s[j] <= '9'; ++j, ++place) {
            digits = true;
            if (place == 0)
                fraction += (s[j] - '0') * 10;
            else if (place == 1)
                fraction += s[j] - '0';
            else if (s[j] != '0')
                r.more = true;
        }
        if (j > i + 1 || digits) i = j;
    }
    if (!digits) return r;
    r.used = i;
    r.hundredths = whole * 100 + fraction;
    return r;
}

// Accepted versions fit an int; anything else is rejected like a version that is too low.
bool versionAbove(const DecimalHundredths& v, int minimum) {
    if (v.used == 0 || v.hundredths > INT_MAX) return false;
    return v.hundredths > minimum || (v.hundredths == minimum && v.more);
}

// "20130407" in "X Lossless Decoder version 20130407 (143.0)", or 0.
long xldBuildDate(std::string_view rest) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    long date = 0;
    std::size_t i = 0;
    for (; i < rest.size() && i < 8 && rest[i] >= '0' && rest[i] <= '9'; ++i) date = date * 10 + (rest[i] - '0');
    return i == 8 && (i == rest.size() || rest[i] < '0' || rest[i] > '9') ? date : 0;
}

bool isSeparator(const LogLine& line) {
    const char c = line.at(0);
    if (c != '-' && c != '=' && c != '*') return false;
    for (std::size_t i = 1; i < line.length; ++i)
        if (line.text[i] != c) return false;
    return true;
}

void wholeLineRed(LogCheck& check, const LogLine& line) { highlightRange(check, 0, line.length, HighlightColour::Red); }

void checksumMissingIfAwaited(LogCheck& check) {
    if (check.state == ParserState::AwaitChecksum) addMessage(check, sid::LogChecksumMissing, MessageSeverity::Warning);
}

// "Exact Audio Copy V0.99 prebeta 5 ..." or "X Lossless Decoder version 20130407 (143.0)". Returns false
// when the line is no version line.
bool versionLine(LogLine& line, LogCheck& check) {
    const bool eac = matchKeyword(check, line, kEacVersionLine, false) == 0;
    const bool xld = !eac && matchKeyword(check, line, kXldVersionLine, false) == 0;
    if (!eac && !xld) return false;
    checksumMissingIfAwaited(check);
    const std::string_view text = line.view();
    if (eac) {
        const std::size_t at = kEacVersionLine.size();
        const DecimalHundredths v = readHundredths(text.substr(at));
        if (versionAbove(v, kOldEacVersion)) {
            highlightRange(check, at - 1, at + v.used, HighlightColour::Green);
            startLog(check, LogKind::Eac, static_cast<int>(v.hundredths), ParserState::AfterVersion);
            return true;
        }
    } else {
        const std::size_t open = text.find('(', kXldVersionLine.size());
        if (open != std::string_view::npos) {
            const DecimalHundredths v = readHundredths(text.substr(open + 1));
            if (versionAbove(v, kXldMinimumVersion)) {
                highlightRange(check, open + 1, open + 1 + v.used, HighlightColour::Green);
                startLog(check, LogKind::Xld, static_cast<int>(v.hundredths), ParserState::AfterVersion);
                check.xldSigns = xldBuildDate(text.substr(kXldVersionLine.size())) > kXldLastUnsignedDate;
                return true;
            }
        }
    }
    wholeLineRed(check, line);
    recordFatal(check, sid::LogInvalidVersion);
    return true;
}

bool markerLine(LogLine& line, LogCheck& check) {
    LogKind marker;
    if (matchKeyword(check, line, "AUDIOCHECKER", false) == 0)
        marker = LogKind::AudioCheckerMarker;
    else if (matchKeyword(check, line, "True Audio Marker", false) == 0)
        marker = LogKind::TrueAudioMarker;
    else
        return false;
    checksumMissingIfAwaited(check);
    check.kind = marker;
    return true;
}

// "EAC extraction logfile ..." / "XLD extraction logfile ...": the settings block follows. Outside a
// log it starts an old-style log, which has no version line.
void extractionLine(LogLine& line, LogCheck& check) {
    LogKind kind = LogKind::Unknown;
    int language = 0;
    if (matchKeyword(check, line, kEacExtractionLine, false) == 0) {
        kind = LogKind::Eac;
        // In a translated log this may be the next log's title put into English.
        if (check.language != 0) language = detectEacLanguage(check, check.logStart + check.position, check.lineLength);
    } else if (matchKeyword(check, line, kXldExtractionLine, false) == 0) {
        kind = LogKind::Xld;
    } else if ((language = detectEacLanguage(check, check.logStart + check.position, check.lineLength)) != 0) {
        kind = LogKind::Eac;
    }
    const bool anyKind = check.state == ParserState::Searching;
    if (kind != LogKind::Unknown && (anyKind || kind == check.kind)) {
        if (check.inLog && check.state == ParserState::AfterVersion)
            check.state = ParserState::Settings;
        else
            startLog(check, kind, kind == LogKind::Eac ? kOldEacVersion : 0, ParserState::Settings);
        check.settingsPending = true;
        // The lines from here on are read in English.
        check.language = language;
        return;
    }
    // Outside a log every line must be a header; after an EAC log that awaits its checksum anything
    // may stand (plug-in reports and the like).
    if (!check.settingsPending && check.state != ParserState::AwaitChecksum) recordFatal(check, sid::LogInvalidLine);
}

void searchingLine(LogLine& line, LogCheck& check) {
    if (check.expectSeparator && isSeparator(line)) {
        check.expectSeparator = false;
        checksumMissingIfAwaited(check);
        return;
    }
    recogniseHeader(line, check);
}

void tocLine(LogLine& line, LogCheck& check) {
    if (line.text[0] != ' ') {
        check.state = ParserState::AfterToc;
        handleStatusLine(false, &line, check);
        return;
    }
    const std::size_t bar = line.view().find('|');
    if (bar == std::string_view::npos) return;
    std::string_view number = line.view().substr(0, bar);
    while (!number.empty() && (number.front() == ' ' || number.front() == '\t')) number.remove_prefix(1);
    while (!number.empty() && (number.back() == ' ' || number.back() == '\t')) number.remove_suffix(1);
    const auto n = parseDecimal(number);
    if (n && *n == check.trackCount + 1) ++check.trackCount;
}

// "Track  5": the next track block. Returns the accepted number, or 0 when the line is ignored.
int trackNumberRule(LogLine& line, LogCheck& check) {
    std::string_view rest = line.view().substr(check.keywordLength);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    const auto n = parseDecimal(rest);
    if (!n || *n < check.trackNumber + 1 || *n > check.trackCount) return 0;
    if (*n != check.trackNumber + 1) {
        wholeLineRed(check, line);
        addMessage(check, sid::LogInvalidTrackNumber, MessageSeverity::Error);
    }
    return static_cast<int>(*n);
}

void endOfLog(LogCheck& check) {
    check.inLog = false;
    check.expectSeparator = true;
    check.state = check.kind == LogKind::Eac && check.version >= kEacChecksumVersion ? ParserState::AwaitChecksum
                                                                                     : ParserState::Searching;
    if (check.kind == LogKind::Xld) check.xldSignature = 1;
    // Over the line as the text holds it, not as a translated log's rules read it.
    fingerprintLog(check, check.lineLength);
}

}  // namespace

void startLog(LogCheck& check, LogKind kind, int version, ParserState state) {
    if (check.logCount > 0) {
        check.combined = true;
        check.duplicated = false;
    }
    ++check.logCount;
    check.logStart += check.position;
    check.position = 0;
    check.inLog = true;
    check.kind = kind;
    check.version = version;
    check.state = state;
    check.expectSeparator = false;
    check.trackPending = false;
    check.settingsPending = false;
    check.trackNumber = 0;
    check.trackFieldsSeen = 0;
    check.statusSeen = 0;
    check.settingsSeen = 0;
    check.testCrc = 0;
    // A new log forgets the drive of the log before it: its offset is checked against its own drive.
    check.driveFirst = -1;
    check.driveLast = -1;
    check.xldSignature = 0;
    check.xldSigns = false;
    check.xldSignedLength = 0;
    check.language = 0;
    check.trackCount = kind == LogKind::Eac && version <= kOldEacVersion ? kOldEacTrackCount : 0;
}

void recogniseHeader(LogLine& line, LogCheck& check) {
    xldSignatureMissingIfAwaited(check);
    if (classifyDvdLine(line) == DvdMark::Information) {
        dvdStartRule(line, check);
        return;
    }
    if (versionLine(line, check)) return;
    if (markerLine(line, check)) return;
    extractionLine(line, check);
}

bool handleStatusLine(bool closing, LogLine* line, LogCheck& check) {
    const ParserState before = check.state;
    int accepted = 0;
    if (closing || line == nullptr) {
        check.state = ParserState::Searching;
    } else {
        const std::string_view* table = check.kind == LogKind::Eac ? kEacStatus : kXldStatus;
        int index = -1;
        for (int i = 0; i <= kStatusEnd; ++i) {
            if (!table[i].empty() && matchKeyword(check, *line, table[i], false) == 0) {
                index = i;
                break;
            }
        }
        const std::uint32_t bit = index >= 0 ? 1u << index : 0;
        if (index < 0) {
            // Not a status line: nothing to say about it.
        } else if (check.statusSeen & bit) {
            wholeLineRed(check, *line);
            addMessage(check, sid::LogDuplicatedLine, MessageSeverity::Error);
        } else {
            check.statusSeen |= bit;
            switch (index) {
                case kStatusToc: check.state = ParserState::Toc; break;
                case kStatusRange:
                    wholeLineRed(check, *line);
                    addMessage(check, sid::LogSelectedRangeRipped, MessageSeverity::Error);
                    check.state = ParserState::Tracks;
                    break;
                case kStatusTrack:
                    accepted = trackNumberRule(*line, check);
                    if (accepted) {
                        check.statusSeen &= ~bit;
                        check.state = ParserState::Tracks;
                    }
                    break;
                case kStatusNoErrors:
                case kStatusAllAccurate:
                    highlightRange(check, 0, line->length, HighlightColour::Green);
                    check.state = ParserState::Status;
                    break;
                case kStatusErrors:
                    wholeLineRed(check, *line);
                    addMessage(check, sid::LogContainsErrors, MessageSeverity::Error);
                    check.state = ParserState::Status;
                    break;
                case kStatusEnd: endOfLog(check); break;
            }
        }
    }
    if (check.settingsPending && check.state != ParserState::Settings) {
        if (check.kind == LogKind::Eac)
            eacMissingSettings(check);
        else
            xldMissingSettings(check);
        check.settingsPending = false;
    }
    if (accepted || (check.trackPending && check.state != ParserState::Tracks)) {
        if (check.trackNumber != 0) {
            if (check.kind == LogKind::Eac)
                eacMissingTrackFields(check);
            else
                xldMissingTrackFields(check);
        }
        check.testCrc = 0;
        check.trackFieldsSeen = 0;
        if (accepted) {
            check.trackNumber = accepted;
            check.trackPending = true;
        } else {
            check.trackPending = false;
        }
    }
    return check.state != before;
}

void parseLine(LogLine& line, LogCheck& check) {
    if (line.length == 0 && check.state != ParserState::DvdLog) return;
    switch (check.state) {
        case ParserState::Searching:
            if (check.xldSignature != 0 && xldSignatureLine(line, check)) return;
            searchingLine(line, check);
            break;
        case ParserState::AfterVersion: extractionLine(line, check); break;
        case ParserState::Settings:
            if (check.kind == LogKind::Eac)
                eacSettingsLine(line, check);
            else
                xldSettingsLine(line, check);
            break;
        case ParserState::Toc: tocLine(line, check); break;
        case ParserState::AfterToc:
        case ParserState::Status: handleStatusLine(false, &line, check); break;
        case ParserState::Tracks:
            if (check.kind == LogKind::Eac)
                eacTrackLine(line, check);
            else
                xldTrackLine(line, check);
            break;
        case ParserState::AwaitChecksum:
            if (!handleChecksumLine(line, check)) searchingLine(line, check);
            break;
        case ParserState::DvdLog: dvdLine(line, check); break;
    }
}

}  // namespace velmora

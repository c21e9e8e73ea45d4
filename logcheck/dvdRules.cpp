// DVD Decrypter: a list of time-stamped event lines.
#include <cstdint>

#include "logcheck/rules.h"
#include "resources/stringIds.h"
#include "resources/text.h"

namespace velmora {
namespace {

constexpr std::string_view kVersionKeyword = "DVD Decrypter Version";
constexpr std::string_view kStarted = "started!";
constexpr std::string_view kAcceptedVersion = "3.5";

enum DvdEvent {
    kOperationStarted,
    kDestinationFile,
    kDestinationFolder,
    kMasteringErrors,
    kMacrovision,
    kCompleted,
    kClosed,
    kEventCount
};

constexpr std::string_view kEventKeywords[kEventCount] = {
    "Operation Started!",
    "Destination File",
    "Destination Folder",
    "Detect Mastering Errors",
    "Remove Macrovision Protection",
    "Operation Successfully Completed!",
    "DVD Decrypter closed!",
};

bool twoDigits(const LogLine& line, std::size_t at) {
    return line.text[at] >= '0' && line.text[at] <= '9' && line.text[at + 1] >= '0' && line.text[at + 1] <= '9';
}

bool seen(std::uint32_t bits, int index) { return (bits & (1u << index)) != 0; }

// Column of `keyword` after column 0, ignoring case, or npos.
std::size_t findAfterMark(std::string_view text, std::string_view keyword, std::size_t from = 1) {
    for (std::size_t i = from; i + keyword.size() <= text.size(); ++i)
        if (startsWithNoCase(text.substr(i), keyword)) return i;
    return std::string_view::npos;
}

// The events a finished log lacks, stamped with the line that finished it.
void reportMissingEvents(LogCheck& check) {
    if (!check.settingsPending || check.inLog) return;
    check.expectSeparator = true;
    check.settingsPending = false;
    const std::uint32_t s = check.settingsSeen;
    if (!seen(s, kOperationStarted)) addMessage(check, sid::LogOperationStartedIsMissing, MessageSeverity::Error);
    if (!seen(s, kDestinationFile)) {
        // Written in file mode: the log names a folder and no image file.
        if (seen(s, kDestinationFolder))
            addMessage(check, sid::LogDecryptedInFileModeInstead, MessageSeverity::Warning);
        else
            addMessage(check, sid::LogDestinationFileIsMissing, MessageSeverity::Error);
    }
    if (!seen(s, kMasteringErrors)) addMessage(check, sid::LogDetectMasteringErrorsIsMissing, MessageSeverity::Error);
    if (!seen(s, kMacrovision)) addMessage(check, sid::LogRemoveMacrovisionProtectionIsMissing, MessageSeverity::Error);
    if (!seen(s, kCompleted))
        addMessage(check, sid::LogOperationSuccessfullyCompletedIsMissing, MessageSeverity::Error);
}

void settingEvent(LogLine& line, LogCheck& check, std::size_t column, std::string_view expected, unsigned message) {
    if (valueAfterColon(check, line, static_cast<int>(column)) == 0) {
        addMessage(check, sid::LogInvalidLine, MessageSeverity::Error);
        highlightRange(check, column, line.length, HighlightColour::Red);
        return;
    }
    expectValue(check, line, expected, true, message, MessageSeverity::Error);
    check.valueStart = column;
}

void informationLine(LogLine& line, LogCheck& check) {
    const std::string_view text = line.view();
    int index = 0;
    std::size_t column = std::string_view::npos;
    for (; index < kEventCount; ++index) {
        column = findAfterMark(text, kEventKeywords[index]);
        if (column != std::string_view::npos) break;
    }
    if (column == std::string_view::npos) return;
    check.keywordLength = kEventKeywords[index].size();
    highlightRange(check, column, line.length, HighlightColour::Green);
    if (seen(check.settingsSeen, index)) {
        if (index != kOperationStarted) {
            check.colour = HighlightColour::Red;
            addMessage(check, sid::LogDuplicatedLine, MessageSeverity::Error);
            return;
        }
        // A second operation in the same session: the log so far is one log, a new one starts here.
        dvdClose(check);
        startLog(check, LogKind::DvdDecrypter, 0, ParserState::DvdLog);
        check.settingsPending = true;
        highlightRange(check, column, line.length, HighlightColour::Green);
    }
    check.settingsSeen |= 1u << index;
    switch (index) {
        case kDestinationFolder: check.colour = HighlightColour::Orange; break;
        case kMasteringErrors: settingEvent(line, check, column, "No", sid::LogSettingOfDetectMasteringErrors); break;
        case kMacrovision:
            settingEvent(line, check, column, "Yes", sid::LogSettingOfRemoveMacrovisionProtection);
            break;
        case kCompleted: check.inLog = false; break;
        case kClosed:
            check.state = ParserState::Searching;
            check.inLog = false;
            break;
        default: break;
    }
}

}  // namespace

// "I 12:34:56 text": mark letter, then hours, minutes and seconds.
DvdMark classifyDvdLine(const LogLine& line) {
    if (line.length < 10 || line.text[4] != ':' || line.text[7] != ':') return DvdMark::None;
    if (!twoDigits(line, 2) || !twoDigits(line, 5) || !twoDigits(line, 8)) return DvdMark::None;
    switch (foldCase(static_cast<unsigned char>(line.text[0]))) {
        case 'I': return DvdMark::Information;
        case 'W': return DvdMark::Warning;
        case 'E': return DvdMark::Error;
        default: return DvdMark::None;
    }
}

void dvdStartRule(LogLine& line, LogCheck& check) {
    if (check.state == ParserState::AwaitChecksum) addMessage(check, sid::LogChecksumMissing, MessageSeverity::Warning);
    const std::string_view text = line.view();
    const std::size_t at = findAfterMark(text, kVersionKeyword);
    if (at == std::string_view::npos) {
        recordFatal(check, sid::LogInvalidLine);
        return;
    }
    startLog(check, LogKind::DvdDecrypter, 0, ParserState::DvdLog);
    const std::size_t started = findAfterMark(text, kStarted, at + kVersionKeyword.size());
    const std::size_t end = started == std::string_view::npos ? line.length : started;
    const std::string_view version = text.substr(at + kVersionKeyword.size(), end - at - kVersionKeyword.size());
    if (version.find(kAcceptedVersion) != std::string_view::npos) {
        highlightRange(check, at, end, HighlightColour::Green);
    } else {
        highlightRange(check, at, end, HighlightColour::Orange);
        addMessage(check, sid::LogInvalidVersion, MessageSeverity::Warning);
    }
    check.settingsPending = true;
}

bool dvdLine(LogLine& line, LogCheck& check) {
    const ParserState before = check.state;
    switch (classifyDvdLine(line)) {
        case DvdMark::None:
            check.state = ParserState::Searching;
            check.inLog = false;
            break;
        case DvdMark::Warning: highlightRange(check, 0, line.length, HighlightColour::Orange); break;
        case DvdMark::Error:
            highlightRange(check, 0, line.length, HighlightColour::Red);
            addMessage(check, sid::LogThereAreLinesWithE, MessageSeverity::Error);
            break;
        case DvdMark::Information: informationLine(line, check); break;
    }
    reportMissingEvents(check);
    return check.state != before;
}

void dvdClose(LogCheck& check) {
    check.state = ParserState::Searching;
    check.inLog = false;
    reportMissingEvents(check);
}

}  // namespace velmora

#pragma once
// Who owns what in logcheck/:
//   logCheck.h, logReader.cpp     the record, encodings, the line loop            (log checker framework)
//   logDisplay.*                  the display interface and the plain/ANSI displays (framework)
//   rules.h, valueHelpers.cpp     this interface: value helpers, messages, CRCs     (framework)
//   logParser.cpp                 parser states, headers, startLog, status section (framework)
//   logResult.cpp                 duplicates, closing, verdicts, result block, file check (framework)
//   eacRules.cpp                  EAC settings and track rules, drive and offset rules (framework)
//   xldRules.cpp                  XLD settings and track rules, the signature block (XLD/DVD/checksum rules)
//   dvdRules.cpp                  DVD Decrypter rules                               (XLD/DVD/checksum rules)
//   logChecksum.*, rijndael*      the log checksum                                 (XLD/DVD/checksum rules)
//   checksumLine.cpp              the checksum line handler                        (XLD/DVD/checksum rules)
//
// How a rule handler is called: the parser (logParser.cpp) calls it with the current line after the
// reader has cut its trailing blanks, set the value range to the whole line, cleared the highlight
// request and set its colour to red. Blank lines never reach a handler except the DVD Decrypter line
// rule. A handler is never called once `check.fatal` is set.
//
// What a handler may touch: the line's length (to cut it), the value range, keywordLength and the
// highlight request (the reader colours the value range after the handler returns when `highlight` is
// set); its kind's bits in settingsSeen / trackFieldsSeen; testCrc, trackNumber through
// handleStatusLine, driveFirst/driveLast through the drive rule; xldSignature (XLD rules only). It adds
// messages with addMessage / recordFatal and CRCs with addCrc, and changes the parser state only by
// assigning `check.state`, calling startLog or calling handleStatusLine. The reader fields (text,
// units, logStart, position, lineNumber) are read-only for it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "logcheck/logCheck.h"

namespace velmora {

// The current line: 8-bit characters, trailing blanks already cut. Rules may shorten `length`.
struct LogLine {
    const char* text = nullptr;
    std::size_t length = 0;

    std::string_view view() const { return {text, length}; }
    char at(std::size_t i) const { return i < length ? text[i] : '\0'; }
};

// ---- Messages and CRCs.

// Appends (severity, id, current line number); id 0 adds nothing. Error and Warning set the flags.
void addMessage(LogCheck& check, unsigned id, MessageSeverity severity);
// Records the first fatal problem (later ones are ignored) and lists it as an Error.
void recordFatal(LogCheck& check, unsigned id);
// Appends (log count, current track number, crc).
void addCrc(LogCheck& check, std::uint32_t crc);

// ---- Value helpers. Comparisons fold case (compareNoCase).

// Optionally skips leading spaces (not TABs); the keyword must begin there. Gives its column or -1
// and stores its length in keywordLength.
int matchKeyword(LogCheck& check, const LogLine& line, std::string_view keyword, bool skipBlanks);
// After the keyword at `keywordColumn`, skips spaces; a ":" must follow (else 0). The value after it is
// trimmed; when it is not empty, the line is cut after it. Gives the value length.
std::size_t valueAfterColon(LogCheck& check, LogLine& line, int keywordColumn);
// Trims the value range of spaces; an empty value makes the range the whole line. Gives its length.
std::size_t trimValue(LogCheck& check, const LogLine& line);
// Requests a highlight; the value must equal `expected` (whole) or begin with it. Match: green, true.
// Else orange for a Warning (red otherwise), the message (unless 0) is added, false.
bool expectValue(LogCheck& check, const LogLine& line, std::string_view expected, bool whole, unsigned message,
                 MessageSeverity severity);
// Requests a highlight and reads a hexadecimal CRC filling the whole value. Not zero and valid: green,
// the CRC. Otherwise the message as an Error and 0.
std::uint32_t parseHexCrc(LogCheck& check, const LogLine& line, std::size_t valueLength, unsigned message);
// A decimal integer with optional sign that takes up the whole of `text`.
std::optional<std::int64_t> parseDecimal(std::string_view text);
// The current value range as text.
inline std::string_view valueText(const LogCheck& check, const LogLine& line) {
    return line.view().substr(check.valueStart, check.valueEnd - check.valueStart);
}
// Requests a highlight of `begin`..`end` in `colour`.
void highlightRange(LogCheck& check, std::size_t begin, std::size_t end, HighlightColour colour);

// ---- Shared by the EAC and XLD rules: keyword tables, seen bits, the final CRC.

// Whether bit `index` of a settingsSeen / trackFieldsSeen word is set.
inline bool hasBit(std::uint32_t bits, int index) { return (bits & (1u << index)) != 0; }
// Where a line matched a keyword table: the keyword's index and column, or index -1.
struct KeywordHit {
    int index = -1;
    int column = -1;
};
constexpr std::uint32_t kSkipAllBlanks = 0xFFFFFFFFu;
// The first keyword of the table that begins the line (matchKeyword, in table order); keyword i
// skips leading spaces when bit i of `skipBlanks` is set. A line that begins with none of them goes
// to handleStatusLine, and the hit's index is -1.
KeywordHit matchKeywordTable(LogCheck& check, LogLine& line, std::span<const std::string_view> keywords,
                             std::uint32_t skipBlanks);
// A settings line: the value after its keyword (valueAfterColon) and its bit in settingsSeen. A
// repeated setting (3103) or one without a value (3102) is an Error and gives false.
bool takeSettingValue(LogCheck& check, LogLine& line, int index, int keywordColumn);
// A track's final CRC (parseHexCrc with `invalidMessage`, then addCrc) against its test CRC: 3165
// when they differ, `noTestMessage` when the track had none; either turns it red.
void finalCrcRule(LogCheck& check, const LogLine& line, std::size_t valueLength, bool testSeen, unsigned invalidMessage,
                  unsigned noTestMessage);

// ---- Parser services (logParser.cpp).

// Begins a new log at the current line.
void startLog(LogCheck& check, LogKind kind, int version, ParserState state);
// The status section shared by EAC and XLD logs. Returns whether the state changed. The closing form
// (end of the text inside a log) passes `closing` and no line.
bool handleStatusLine(bool closing, LogLine* line, LogCheck& check);
// Header recognition, as in the state Searching (used after a non-checksum line in AwaitChecksum).
void recogniseHeader(LogLine& line, LogCheck& check);

// ---- EAC rules (eacRules.cpp).
void eacSettingsLine(LogLine& line, LogCheck& check);
void eacTrackLine(LogLine& line, LogCheck& check);
void eacMissingSettings(LogCheck& check);
void eacMissingTrackFields(LogCheck& check);
// "Used drive": the drive name is the value up to `cutWord` ("Adapter" for EAC, "(revision" for XLD).
void driveRule(LogLine& line, LogCheck& check, std::string_view cutWord);
// "Read offset correction" against the drive run found by driveRule.
void offsetRule(LogLine& line, LogCheck& check);

// ---- XLD rules (xldRules.cpp): called for every log whose kind is not EAC.
void xldSettingsLine(LogLine& line, LogCheck& check);
void xldTrackLine(LogLine& line, LogCheck& check);
void xldMissingSettings(LogCheck& check);
void xldMissingTrackFields(LogCheck& check);
// Called for every non-blank line in the state Searching while xldSignature is not 0, before anything else; returns
// true when the line belongs to the signature block after an XLD log's end line and is consumed.
// handleStatusLine sets xldSignature to 1 at the end line of an XLD log; startLog clears it.
bool xldSignatureLine(LogLine& line, LogCheck& check);
// Whether the text ended inside a signature block (its end line never came).
bool xldSignatureOpen(const LogCheck& check);
// Something other than the signature block followed an XLD log's end line (a new header, or the
// end of the text): a log of a version that signs misses its signature (Warning 3184).
void xldSignatureMissingIfAwaited(LogCheck& check);

// ---- The checksum line (checksumLine.cpp). Every line in the state AwaitChecksum: a blank line is
// consumed; a checksum line is verified against the current log (check.logStart, check.position
// characters), consumed, and the state becomes Searching; any other line is not consumed (false) and
// is then read as in the state Searching.
bool handleChecksumLine(LogLine& line, LogCheck& check);

// ---- DVD Decrypter rules (dvdRules.cpp).
enum class DvdMark : int { None = 0, Information = 1, Warning = 2, Error = 3 };
DvdMark classifyDvdLine(const LogLine& line);
// Header recognition met an information line (outside a DVD Decrypter log).
void dvdStartRule(LogLine& line, LogCheck& check);
// Every line, blank ones included, in the state DvdLog. Returns whether the state changed.
bool dvdLine(LogLine& line, LogCheck& check);
// The end of the text inside a DVD Decrypter log.
void dvdClose(LogCheck& check);

}  // namespace velmora

#pragma once
// The log checker's record and entry points.
//
// Lifecycle of one check: the caller makes a LogCheck, calls checkLogText (or checkLogFile) once, then
// reads verdict, kind, version, messages and CRCs from the record. Everything else in the record is the
// checker's own working state; rules reach it through logcheck/rules.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "resources/stringIds.h"

namespace velmora {

class DriveList;
class LogDisplay;

enum class TextEncoding : int {
    NotText = 0,
    Ansi = 1,   // 8-bit text, byte for byte
    Utf16 = 2,  // UTF-16 with a byte order mark (either byte order)
    Utf8 = 3,   // UTF-8 with the byte order mark EF BB BF: read like UTF-16, one character per 16-bit unit
};

// Values are fixed: file lists store them, and the display text of a kind is string 3000 + kind.
enum class LogKind : int {
    Unknown = 0,
    Missing = 1,
    Combined = 2,
    Eac = 3,
    Xld = 4,
    DvdDecrypter = 5,
    AudioCheckerMarker = 6,  // no display text
    TrueAudioMarker = 7,     // no display text
};

// A verdict is carried as the string id of its text.
enum class LogVerdict : unsigned {
    Unknown = sid::LogKindUnknown,  // no log found, or the file could not be read
    Perfect = sid::LogVerdictPerfect,
    Duplicated = sid::LogVerdictDuplicated,
    Warnings = sid::LogVerdictWarnings,
    Errors = sid::LogVerdictErrors,
};

// String id of a kind's display text, or 0 for the marker kinds (they have none).
unsigned logKindTextId(LogKind kind);

enum class MessageSeverity : std::uint8_t {
    Summary = 0,  // listed without a line number; does not count toward the verdict
    Error = 1,
    Warning = 2,
};

struct LogMessage {
    MessageSeverity severity = MessageSeverity::Summary;
    std::uint16_t id = 0;    // string id of the text
    std::uint32_t line = 0;  // the check's line number when the message was added
};

struct TrackCrc {
    std::uint32_t log = 0;    // 1 for the first log of the text, 2 for the second, ...
    std::uint32_t track = 0;  // 0 for a range rip
    std::uint32_t crc = 0;    // 0 when the CRC text was invalid
};

enum class ParserState : std::uint8_t {
    Searching = 0,
    AfterVersion = 1,
    Settings = 2,
    Toc = 3,
    AfterToc = 5,
    Tracks = 6,
    Status = 7,
    AwaitChecksum = 8,
    DvdLog = 9,
};

enum class HighlightColour : std::uint8_t { Red, Green, Orange };

// The record of one check. Plain fields, zero at the start of each check.
struct LogCheck {
    // ---- What callers read after the check.
    LogVerdict verdict = LogVerdict::Unknown;
    LogKind kind = LogKind::Unknown;  // of the last log; Combined when the text held different logs
    int version = 0;                  // of the last log, times 100 (EAC 0.99 -> 99, XLD (154.2) -> 15420)
    int logCount = 0;
    bool hasErrors = false;
    bool hasWarnings = false;
    bool duplicated = false;
    bool combined = false;
    unsigned fatal = 0;  // message id of the first fatal problem
    std::vector<LogMessage> messages;
    std::vector<TrackCrc> crcs;

    // ---- Inputs, kept over the clearing at the start of the check.
    const DriveList* drives = nullptr;  // drive offsets for "Used drive" / "Read offset correction"; may be null
    bool skipChecksum = false;          // for measurements only: checksum lines are read, never verified

    // ---- Reader. The text is held as 8-bit characters (one byte per character, `text`), and for texts
    // read from 16-bit units also as those units (`units`, native byte order, one per character).
    const unsigned char* text = nullptr;
    std::size_t textSize = 0;
    const char16_t* units = nullptr;  // null for 8-bit texts
    bool isUtf16 = false;             // the file itself was UTF-16 (not a UTF-8 text read as units)
    // How translated logs read the original characters of `text`: 0 not settled yet, 1 the units,
    // 2 UTF-8 (an 8-bit text that is valid UTF-8), 3 the code page of the log's language.
    std::uint8_t textForm = 0;
    std::size_t lineLength = 0;     // trimmed length of the current line as the text holds it
    std::size_t logStart = 0;       // the text base: character index where the current log starts
    std::size_t position = 0;       // characters from logStart to the start of the current line
    std::uint32_t lineNumber = 0;   // of the current line, counted from 1
    std::size_t keywordLength = 0;  // of the keyword just matched
    std::size_t valueStart = 0;     // value range in the current line
    std::size_t valueEnd = 0;
    bool highlight = false;  // colour the value range of this line
    HighlightColour colour = HighlightColour::Red;

    // ---- Parser.
    ParserState state = ParserState::Searching;
    std::uint32_t settingsSeen = 0;     // bits by index in the kind's settings table
    std::uint32_t trackFieldsSeen = 0;  // bits by index in the kind's track table
    std::uint32_t statusSeen = 0;       // bits by index in the status table
    int trackCount = 0;                 // tracks in the table of contents (99 for old EAC logs)
    int trackNumber = 0;                // current track block, 0 before the first and for a range
    bool inLog = false;
    bool settingsPending = false;
    bool trackPending = false;
    bool expectSeparator = false;
    std::uint32_t testCrc = 0;
    int driveFirst = -1;  // drive run of the current log in `drives`, or -1
    int driveLast = -1;
    int xldSignature = 0;             // owned by the XLD rules: where a signature block after the end line stands
    bool xldSigns = false;            // the current XLD log's version signs its logs
    std::size_t xldSignedLength = 0;  // characters of the current log covered by its signature

    int language = 0;  // of the current log: 0 English (as it stands), else eacLanguageCode's number

    // ---- Result.
    std::uint32_t fingerprint = 0;  // CRC-32 of the last log's text, for the duplicate test

    void clear();  // zero everything except the inputs; room for 256 messages and CRCs
};

// Detects the encoding from the first `examine` bytes (at most 1024 are looked at) of a text of
// `totalSize` bytes.
TextEncoding detectTextEncoding(const void* bytes, std::size_t examine, std::size_t totalSize);

// Checks a whole text. `encoding` -1 detects it. With a display, the text is shown with its highlights
// and followed by the result block. The record is cleared first (its drive list pointer is kept).
LogVerdict checkLogText(int encoding, const void* bytes, std::size_t size, LogDisplay* display, LogCheck& check);

// Reads a whole regular file. False (and no bytes) when it cannot be opened or read whole.
bool readLogFile(const std::string& path, std::vector<unsigned char>& bytes);

// The silent check of a file: reads it whole and checks it without a display. A file that cannot be
// opened or read gives Unknown (and `readError` is set when given).
LogVerdict checkLogFile(const std::string& path, LogCheck& check, bool* readError = nullptr);

}  // namespace velmora

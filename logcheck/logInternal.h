#pragma once
// Framework internals shared by the reader, the parser and the closing; rules use rules.h.
#include "logcheck/rules.h"
#include "resources/text.h"

namespace velmora {

// Hands one line (trailing blanks cut) to the handler of the current parser state.
void parseLine(LogLine& line, LogCheck& check);
// The duplicate test at the end line of a log; `lineLength` is the trimmed length of that line.
void fingerprintLog(LogCheck& check, std::size_t lineLength);
// Opens the message list of a check: the two summary lines.
void openCheck(LogCheck& check);
// After the last line: end-of-text messages, verdict, and the result block when there is a display.
LogVerdict closeCheck(LogCheck& check, LogDisplay* display);

// Windows-1252: the Unicode character of a byte (the five unassigned bytes map to U+0081 etc.), and
// the byte of a 16-bit unit, or '?' when it has none.
char16_t windows1252ToUnicode(unsigned char byte);
unsigned char unicodeToWindows1252(char16_t unit);

// decodeUtf8 and isValidUtf8 are shared text helpers (resources/text.h).

}  // namespace velmora

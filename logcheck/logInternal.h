#pragma once
// Framework internals shared by the reader, the parser and the closing; rules use rules.h.
#include "logcheck/rules.h"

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

// Length of the UTF-8 sequence at `p` (1-4), or 0 when it is not a valid one (overlong forms,
// surrogates and values above U+10FFFF included). `value` receives the character.
std::size_t decodeUtf8(const unsigned char* p, std::size_t left, char32_t& value);
bool isValidUtf8(const unsigned char* p, std::size_t size);

}  // namespace velmora

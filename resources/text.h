#pragma once
// Small text helpers shared by every subsystem.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The program's case-insensitive byte fold: a-z and 0xE0-0xFE lose 32.
constexpr unsigned char foldCase(unsigned char c) {
    return ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE)) ? static_cast<unsigned char>(c - 32) : c;
}

// Case-insensitive compare: folded bytes as unsigned values, a prefix sorts first.
// Returns <0, 0 or >0.
int compareNoCase(std::string_view a, std::string_view b);
bool equalNoCase(std::string_view a, std::string_view b);
bool startsWithNoCase(std::string_view text, std::string_view prefix);

struct ParsedNumber {
    std::int64_t value = 0;
    std::size_t used = 0;   // characters consumed, including leading blanks and the sign
    bool overflow = false;  // the digits did not fit in 64 bits (value is then clamped)
};

// Skips leading blanks (space and TAB), then an optional sign (decimal only) and the digits.
// Hexadecimal takes no sign and no "0x" prefix. `used` is 0 when no digit was found.
ParsedNumber parseNumber(std::string_view text, bool hex = false);

// A field is a number only when it was consumed whole and fits.
std::optional<std::int64_t> parseWholeNumber(std::string_view field, bool hex = false);

// Length of the UTF-8 sequence at `p` (1-4), or 0 when it is not a valid one (overlong forms,
// surrogates and values above U+10FFFF included). `value` receives the character.
std::size_t decodeUtf8(const unsigned char* p, std::size_t left, char32_t& value);
bool isValidUtf8(const unsigned char* p, std::size_t size);
inline bool isValidUtf8(std::string_view s) {
    return isValidUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// A text fit for a terminal: control characters (C0, DEL, and U+0080-U+009F written in UTF-8)
// become "\xHH" per byte, so a name cannot move the cursor, colour the screen or forge a line
// of output such as "x.log: EAC V1.00, Perfect". With keepLines, LF and TAB stay as they are.
std::string terminalText(std::string_view text, bool keepLines = false);

}  // namespace velmora

#pragma once
// The checksum that Exact Audio Copy 1.0 and later write at the end of a log: Rijndael-256 in
// cipher block chaining with a zero start value over the log's UTF-16 units, line breaks left
// out; the checksum is the last cipher block.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace velmora {

// 64 upper-case hexadecimal digits, high nibble of each byte first.
struct LogChecksum {
    std::array<char, 64> digits{};
    std::string_view text() const { return {digits.data(), digits.size()}; }
};

// Checksum of the `count` characters that start at `base`. An 8-bit text (isUtf16 false) has
// each byte widened to a 16-bit unit, with no code page involved. A UTF-16 text holds `count`
// little-endian units (2·count bytes). CR and LF are left out, from UTF-16 also U+FEFF and
// U+FFFE. An empty range gives 64 zeros.
LogChecksum computeLogChecksum(const unsigned char* base, std::size_t count, bool isUtf16);

// The same over `count` 16-bit units in the machine's own order (a text held as char16_t).
LogChecksum computeLogChecksum(const char16_t* units, std::size_t count);

// The same range of an 8-bit text read as UTF-8: the checksum of the units of its UTF-16 form.
// For logs that were re-saved as UTF-8 after ripping. Nothing when the range is not valid UTF-8
// or is pure ASCII (which reads the same as the widened bytes).
std::optional<LogChecksum> computeLogChecksumUtf8(const unsigned char* base, std::size_t count);

}  // namespace velmora

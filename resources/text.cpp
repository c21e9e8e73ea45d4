#include "resources/text.h"

#include <string>

#include <limits>

namespace velmora {

int compareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = foldCase(static_cast<unsigned char>(a[i]));
        const int cb = foldCase(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca - cb;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool equalNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && compareNoCase(a, b) == 0; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && compareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

ParsedNumber parseNumber(std::string_view text, bool hex) {
    ParsedNumber r;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (!hex && i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const unsigned base = hex ? 16 : 10;
    // Accumulate as a magnitude so that INT64_MIN parses.
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    const std::size_t digitsStart = i;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        if (!r.overflow) {
            if (magnitude > (limit - digit) / base) {
                r.overflow = true;
                magnitude = limit;
            } else {
                magnitude = magnitude * base + digit;
            }
        }
    }
    if (i == digitsStart) return ParsedNumber{};
    r.used = i;
    if (hex) {
        // Hexadecimal fields are CRCs and the like: read them as unsigned 64-bit patterns.
        r.value = static_cast<std::int64_t>(magnitude);
    } else {
        r.value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    }
    return r;
}

std::optional<std::int64_t> parseWholeNumber(std::string_view field, bool hex) {
    const ParsedNumber n = parseNumber(field, hex);
    if (n.used == 0 || n.used != field.size() || n.overflow) return std::nullopt;
    return n.value;
}

// Length of the UTF-8 sequence at `p` (1-4), or 0 when it is not a valid one (overlong forms,
// surrogates and values above U+10FFFF included). `value` receives the character.
std::size_t decodeUtf8(const unsigned char* p, std::size_t left, char32_t& value) {
    const unsigned char b = p[0];
    if (b < 0x80) {
        value = b;
        return 1;
    }
    std::size_t n;
    char32_t c;
    if (b >= 0xC2 && b <= 0xDF)
        n = 2, c = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
        n = 3, c = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4)
        n = 4, c = b & 0x07;
    else
        return 0;
    if (left < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    if ((n == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (n == 4 && (c < 0x10000 || c > 0x10FFFF))) return 0;
    value = c;
    return n;
}

bool isValidUtf8(const unsigned char* p, std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t c;
        const std::size_t n = decodeUtf8(p + i, size - i, c);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string terminalText(std::string_view text, bool keepLines) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    auto escape = [&out](unsigned char c) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 || c == 0x7F) && !(keepLines && (c == '\n' || c == '\t'))) {
            escape(c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            escape(c);
            escape(static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace velmora

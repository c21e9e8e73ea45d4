// Reading a log text: encodings, the 8-bit character text the rules see, and the line loop.
#include <cstring>
#include <string>
#include <vector>

#include "logcheck/codePages.h"
#include "logcheck/eacLanguages.h"
#include "logcheck/logDisplay.h"
#include "logcheck/logInternal.h"
#include "resources/stringIds.h"
#include "resources/text.h"
#include "runtime/runtime.h"

namespace velmora {
namespace {

constexpr std::size_t kDetectWindow = 1024;
// A line holds at most this many characters before its terminator (the line buffer is 1024 long).
constexpr std::size_t kLineLimit = 1024;

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The converted forms of one text; the LogCheck points into them while the check runs.
struct TextBuffers {
    std::vector<char16_t> units;
    std::vector<unsigned char> text8;
};

// UTF-16 (either byte order, the mark at `bytes`): units up to the first zero unit, without the mark.
bool readUtf16(const unsigned char* bytes, std::size_t size, TextBuffers& buffers) {
    const bool bigEndian = bytes[0] == 0xFE;
    const std::size_t count = (size - 2) / 2;
    buffers.units.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char a = bytes[2 + 2 * i], b = bytes[3 + 2 * i];
        const char16_t unit = bigEndian ? static_cast<char16_t>(a << 8 | b) : static_cast<char16_t>(b << 8 | a);
        if (unit == 0) break;
        buffers.units.push_back(unit);
    }
    return true;
}

// UTF-8 after its mark, decoded into 16-bit units; a byte that starts no valid sequence becomes U+FFFD.
void readUtf8(const unsigned char* bytes, std::size_t size, TextBuffers& buffers) {
    buffers.units.reserve(size);
    std::size_t i = 0;
    while (i < size) {
        char32_t c;
        std::size_t n = decodeUtf8(bytes + i, size - i, c);
        if (n == 0) n = 1, c = 0xFFFD;
        if (c == 0) break;
        if (c >= 0x10000) {
            c -= 0x10000;
            buffers.units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            buffers.units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            buffers.units.push_back(static_cast<char16_t>(c));
        }
        i += n;
    }
}

void unitsToText8(TextBuffers& buffers) {
    buffers.text8.resize(buffers.units.size());
    for (std::size_t i = 0; i < buffers.units.size(); ++i) buffers.text8[i] = unicodeToWindows1252(buffers.units[i]);
}

// How the shown characters of a line are made for the display.
enum class ShownForm { Units, Utf8, Windows1252 };

class LineReader {
public:
    LineReader(LogCheck& check, LogDisplay* display) : check_(check), display_(display) {
        if (display_) {
            if (check.units)
                form_ = ShownForm::Units;
            else if (isValidUtf8(check.text, check.textSize))
                form_ = ShownForm::Utf8;
            else
                form_ = ShownForm::Windows1252;
        }
    }

    void run();

private:
    void lineEnd(std::size_t start, std::size_t end);
    void show(std::size_t start, std::size_t end);
    // Problems met inside a line carry the number of that line, which is not yet counted.
    void fatalInLine(unsigned id, MessageSeverity severity) {
        if (check_.fatal != 0) return;
        ++check_.lineNumber;
        check_.fatal = id;
        addMessage(check_, id, severity);
        --check_.lineNumber;
    }

    LogCheck& check_;
    LogDisplay* display_;
    ShownForm form_ = ShownForm::Windows1252;
    EacLineTranslator translator_;
    std::string shown_;
    std::vector<std::uint32_t> columns_;
};

void LineReader::run() {
    const unsigned char* t = check_.text;
    const std::size_t n = check_.textSize;
    std::size_t lineStart = 0;
    std::size_t i = 0;
    bool tooLong = false;
    while (i < n) {
        // Ordinary characters up to the line limit: the hot path.
        const std::size_t limit = lineStart + kLineLimit - 1 < n ? lineStart + kLineLimit - 1 : n;
        while (i < limit && (t[i] >= 0x20 || t[i] == '\t')) ++i;
        if (i >= n) break;
        if (i >= lineStart + kLineLimit - 1) {
            fatalInLine(sid::LogLineIsTooLong, MessageSeverity::Warning);
            tooLong = true;
            break;
        }
        const unsigned char c = t[i];
        if (c == '\n' && i > 0 && t[i - 1] == '\r') {
            check_.position += 1;
            lineStart = i + 1;
        } else if (c == '\r' || c == '\n') {
            lineEnd(lineStart, i);
            lineStart = i + 1;
        } else {
            fatalInLine(sid::LogInvalidCharacter, MessageSeverity::Error);
        }
        ++i;
    }
    // A text whose last character is ordinary text gets a terminator; one ending in a TAB or another
    // control character does not, and its last line is never processed.
    if (!tooLong && n > 0 && t[n - 1] >= 0x20) {
        if (n - lineStart + 1 >= kLineLimit)
            fatalInLine(sid::LogLineIsTooLong, MessageSeverity::Warning);
        else
            lineEnd(lineStart, n);
    }
    ++check_.lineNumber;
}

void LineReader::lineEnd(std::size_t start, std::size_t end) {
    ++check_.lineNumber;
    std::size_t b = 0, e = 0;
    if (check_.fatal == 0) {
        LogLine line{reinterpret_cast<const char*>(check_.text + start), end - start};
        while (line.length > 0 && (line.text[line.length - 1] == ' ' || line.text[line.length - 1] == '\t'))
            --line.length;
        check_.lineLength = line.length;
        // A translated log's rules read the line in English; what they highlight is mapped back.
        const bool translated = check_.language != 0 && translator_.translate(check_, start, line.length);
        if (translated) line = {translator_.text().data(), translator_.text().size()};
        check_.valueStart = 0;
        check_.valueEnd = line.length;
        check_.highlight = false;
        check_.colour = HighlightColour::Red;
        parseLine(line, check_);
        if (display_ && check_.highlight) {
            b = check_.valueStart;
            e = check_.valueEnd;
            if (translated) translator_.mapRange(b, e);
            const std::size_t length = end - start;
            if (b > length) b = length;
            if (e > length) e = length;
        }
    }
    // Shown after the rules ran, so that a title line that names the log's language is already
    // shown in that language's characters.
    if (display_) {
        show(start, end);
        if (b < e) display_->highlight(b, e, check_.colour);
    }
    check_.position += end - start + 1;
}

void LineReader::show(std::size_t start, std::size_t end) {
    const std::size_t length = end - start;
    shown_.clear();
    columns_.resize(length + 1);
    switch (form_) {
        case ShownForm::Units: {
            const char16_t* u = check_.units + start;
            for (std::size_t k = 0; k < length; ++k) {
                columns_[k] = static_cast<std::uint32_t>(shown_.size());
                const char16_t unit = u[k];
                if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < length && u[k + 1] >= 0xDC00 && u[k + 1] <= 0xDFFF) {
                    appendUtf8(shown_, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (u[k + 1] - 0xDC00));
                    columns_[++k] = static_cast<std::uint32_t>(shown_.size());
                } else if (unit >= 0xD800 && unit <= 0xDFFF) {
                    appendUtf8(shown_, 0xFFFD);
                } else {
                    appendUtf8(shown_, unit);
                }
            }
            break;
        }
        case ShownForm::Utf8: {
            const unsigned char* p = check_.text + start;
            std::size_t k = 0;
            while (k < length) {
                char32_t c;
                std::size_t n = decodeUtf8(p + k, length - k, c);
                if (n == 0) n = 1;  // cannot happen in a valid text; keeps the map whole regardless
                columns_[k] = static_cast<std::uint32_t>(k);
                for (std::size_t j = 1; j < n; ++j) columns_[k + j] = static_cast<std::uint32_t>(k + n);
                k += n;
            }
            shown_.assign(reinterpret_cast<const char*>(p), length);
            break;
        }
        case ShownForm::Windows1252: {
            // An 8-bit log in a language of another code page is shown in that one.
            const int codePage = check_.language != 0 ? eacLanguageCodePage(check_.language) : 1252;
            const unsigned char* p = check_.text + start;
            for (std::size_t k = 0; k < length; ++k) {
                columns_[k] = static_cast<std::uint32_t>(shown_.size());
                appendUtf8(shown_, codePageToUnicode(codePage, p[k]));
            }
            break;
        }
    }
    columns_[length] = static_cast<std::uint32_t>(shown_.size());
    DisplayLine line;
    line.text8 = std::string_view(reinterpret_cast<const char*>(check_.text + start), length);
    line.shown = shown_;
    line.columns = columns_.data();
    display_->appendLine(line);
}

}  // namespace

char16_t windows1252ToUnicode(unsigned char byte) { return codePageToUnicode(1252, byte); }

unsigned char unicodeToWindows1252(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<unsigned char>(unit);
    const int byte = unicodeToCodePage(1252, unit);
    return byte < 0 ? '?' : static_cast<unsigned char>(byte);
}

TextEncoding detectTextEncoding(const void* data, std::size_t examine, std::size_t totalSize) {
    if (totalSize == 0) return TextEncoding::Ansi;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (examine > kDetectWindow) examine = kDetectWindow;
    if (examine > totalSize) examine = totalSize;
    const bool wholeFile = examine == totalSize;
    if (examine >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool bigEndian = bytes[0] == 0xFE;
        const std::size_t count = (examine - 2) / 2;
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned a = bytes[2 + 2 * i], b = bytes[3 + 2 * i];
            const unsigned unit = bigEndian ? (a << 8 | b) : (b << 8 | a);
            if (unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\r' &&
                !(unit == 0x1A && i + 1 == count && wholeFile))
                return TextEncoding::NotText;
        }
        return TextEncoding::Utf16;
    }
    const bool utf8Mark = examine >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
    for (std::size_t i = 0; i < examine; ++i) {
        const unsigned char c = bytes[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && !(c == 0x1A && i + 1 == examine && wholeFile))
            return TextEncoding::NotText;
    }
    return utf8Mark ? TextEncoding::Utf8 : TextEncoding::Ansi;
}

LogVerdict checkLogText(int encoding, const void* data, std::size_t size, LogDisplay* display, LogCheck& check) {
    check.clear();
    openCheck(check);
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (size == 0) bytes = nullptr;
    TextEncoding enc = encoding < 0 ? detectTextEncoding(bytes, size < kDetectWindow ? size : kDetectWindow, size)
                                    : static_cast<TextEncoding>(encoding);
    TextBuffers buffers;
    const bool converted = withMemory([&] {
        switch (enc) {
            case TextEncoding::Utf16:
                if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
                    readUtf16(bytes, size, buffers);
                    check.isUtf16 = true;
                }
                break;
            case TextEncoding::Utf8:
                if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
                    readUtf8(bytes + 3, size - 3, buffers);
                else if (size > 0)
                    readUtf8(bytes, size, buffers);
                break;
            case TextEncoding::Ansi:
                // Taken byte for byte, in place.
                check.text = bytes;
                check.textSize = size;
                break;
            default: break;
        }
        if (enc == TextEncoding::Utf16 || enc == TextEncoding::Utf8) {
            unitsToText8(buffers);
            check.units = buffers.units.data();
            check.text = buffers.text8.data();
            check.textSize = buffers.text8.size();
        }
    });
    if (!converted) {
        // Too big to convert: checked as an empty text.
        check.text = nullptr;
        check.textSize = 0;
        check.units = nullptr;
    }
    if (check.textSize == 0) check.units = nullptr;
    if (display) display->begin();
    if (check.textSize > 0) {
        LineReader reader(check, display);
        reader.run();
    } else {
        ++check.lineNumber;
    }
    const LogVerdict verdict = closeCheck(check, display);
    // The buffers die here; nothing may point into them afterwards.
    check.text = nullptr;
    check.units = nullptr;
    check.textSize = 0;
    return verdict;
}

}  // namespace velmora

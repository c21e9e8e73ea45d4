#pragma once
// The English reading of a translated EAC log, made the plain way: every line put back into English
// with the language table (the label after the indentation and the whole value after the first
// colon behind it, ignoring case, longest text first), the title line's title replaced by the
// English one. Tests compare a translated log's check with the check of this text; the log checker's
// benchmark compares their costs.
#include <string>
#include <string_view>
#include <vector>

#include "logcheck/codePages.h"
#include "logcheck/eacLanguages.h"
#include "logcheck/logInternal.h"

namespace velmora::englishreading {

enum class Form { Utf16, Utf8, CodePage };

// The file's characters as 16-bit units, and back.
inline std::u16string decode(const std::string& file, Form form, int codePage) {
    if (form == Form::Utf16) {
        std::u16string units;
        for (std::size_t i = 2; i + 1 < file.size(); i += 2)
            units += static_cast<char16_t>(static_cast<unsigned char>(file[i]) |
                                           (static_cast<unsigned char>(file[i + 1]) << 8));
        return units;
    }
    std::u16string out;
    if (form == Form::CodePage) {
        for (char c : file) out += codePageToUnicode(codePage, static_cast<unsigned char>(c));
        return out;
    }
    for (std::size_t i = 0; i < file.size();) {
        const unsigned char b = static_cast<unsigned char>(file[i]);
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
        for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(file[i + k]) & 0x3F);
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += static_cast<std::size_t>(n);
    }
    return out;
}

inline std::string encode(const std::u16string& units, Form form, int codePage) {
    if (form == Form::Utf8) {
        std::string out;
        for (std::size_t i = 0; i < units.size(); ++i) {
            char32_t u = units[i];
            if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size())
                u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
            if (u < 0x80) {
                out += static_cast<char>(u);
            } else if (u < 0x800) {
                out += static_cast<char>(0xC0 | (u >> 6));
                out += static_cast<char>(0x80 | (u & 0x3F));
            } else if (u < 0x10000) {
                out += static_cast<char>(0xE0 | (u >> 12));
                out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (u & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (u >> 18));
                out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        return out;
    }
    std::string out = form == Form::Utf16 ? "\xFF\xFE" : "";
    for (char16_t u : units) {
        if (form == Form::Utf16) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        } else {
            const int b = unicodeToCodePage(codePage, u);
            out += static_cast<char>(b < 0 ? '?' : b);
        }
    }
    return out;
}

inline char16_t lower(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x410 && c <= 0x42F)) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x178 && c != 0x17F) {
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddUpper == ((c & 1) != 0)) return c + 1;
    }
    return c;
}

inline std::u16string lowered(std::u16string s) {
    for (char16_t& c : s) c = lower(c);
    return s;
}

inline std::u16string trimmed(std::u16string s) {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.erase(0, 1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.pop_back();
    return s;
}

// What the table says, in row order: each translation (lower case, blanks cut) and its English; a
// translation ending in a colon that its English lacks once more without the colon.
struct Row {
    std::u16string key;
    std::u16string english;
    bool colonKey;
};

inline std::vector<Row> tableRows(int language) {
    std::vector<Row> rows;
    for (const EacTextPair& p : eacLanguageTexts(language)) {
        const std::u16string key = lowered(trimmed(decode(std::string(p.translated), Form::Utf8, 0)));
        const std::u16string english = trimmed(decode(std::string(p.english), Form::Utf8, 0));
        if (key.empty() || english.empty()) continue;
        const bool colonKey = key.back() == u':' && english.back() != u':';
        rows.push_back({key, english, colonKey});
        if (key.back() == u':') {
            const std::u16string shortKey = trimmed(key.substr(0, key.size() - 1));
            std::u16string shortEnglish = english;
            if (shortEnglish.back() == u':') shortEnglish = trimmed(shortEnglish.substr(0, shortEnglish.size() - 1));
            if (!shortKey.empty()) rows.push_back({shortKey, shortEnglish, false});
        }
    }
    return rows;
}

// The first of the longest rows that `text` has at `at` (whole: that is all of the rest).
inline const Row* longestAt(const std::vector<Row>& rows, const std::u16string& text, std::size_t at, bool whole) {
    const Row* best = nullptr;
    for (const Row& r : rows) {
        if (lowered(text.substr(at, r.key.size())) != r.key) continue;
        if (whole && at + r.key.size() != text.size()) continue;
        if (!best || r.key.size() > best->key.size()) best = &r;
    }
    return best;
}

// One line (trailing blanks cut) in English: the label after the indentation (or after "==== "),
// and the value after the first colon behind it.
inline std::u16string englishLine(const std::vector<Row>& rows, std::u16string line) {
    while (!line.empty() && (line.back() == u' ' || line.back() == u'\t')) line.pop_back();
    std::size_t from = line.find_first_not_of(u' ');
    if (from == std::u16string::npos) return line;
    const Row* label = longestAt(rows, line, from, false);
    if (!label && line.compare(from, 5, u"==== ") == 0) label = longestAt(rows, line, from += 5, false);
    std::size_t labelEnd = label ? from + label->key.size() : 0;
    if (label && label->colonKey) {
        const std::size_t next = line.find_first_not_of(u' ', labelEnd);
        if (next == std::u16string::npos || line[next] != u':') {
            labelEnd = line.rfind(u':', labelEnd - 1);
            while (labelEnd > from && line[labelEnd - 1] == u' ') --labelEnd;
        }
    }
    const std::size_t colon = line.find(u':', labelEnd);
    std::size_t valueAt = colon == std::u16string::npos ? line.size() : line.find_first_not_of(u' ', colon + 1);
    if (valueAt == std::u16string::npos) valueAt = line.size();
    const Row* value = valueAt < line.size() ? longestAt(rows, line, valueAt, true) : nullptr;
    std::u16string out;
    if (label) out = line.substr(0, from) + label->english;
    const std::size_t rest = label ? labelEnd : 0;
    if (value)
        out += line.substr(rest, valueAt - rest) + value->english;
    else
        out += line.substr(rest);
    return out;
}

// The text from its title line on in English, line ends kept.
inline std::u16string englishReading(int language, const std::u16string& text) {
    const std::vector<Row> rows = tableRows(language);
    std::u16string out;
    bool titleSeen = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = text.find_first_of(u"\r\n", i);
        if (end == std::u16string::npos) end = text.size();
        const std::u16string line = text.substr(i, end - i);
        out += titleSeen ? englishLine(rows, line) : line;
        for (std::string_view title : eacLanguageTitles(language)) {
            std::u16string t = decode(std::string(title), Form::Utf8, 0);
            while (!t.empty() && t.back() == u' ') t.pop_back();
            if (!titleSeen && lowered(line.substr(0, t.size())) == lowered(t)) {
                titleSeen = true;
                out.replace(out.size() - line.size(), t.size(), u"EAC extraction logfile from");
            }
        }
        std::size_t next = end;
        if (next < text.size() && text[next] == u'\r') ++next;
        if (next < text.size() && text[next] == u'\n') ++next;
        out += text.substr(end, next - end);
        i = next;
    }
    return out;
}

// The English reading of a whole file in `language`, in the file's own encoding: UTF-16 with its
// mark, UTF-8, or else the language's code page.
inline std::string englishFile(int language, const std::string& file) {
    Form form = Form::CodePage;
    if (file.size() >= 2 && static_cast<unsigned char>(file[0]) == 0xFF && static_cast<unsigned char>(file[1]) == 0xFE)
        form = Form::Utf16;
    else if (isValidUtf8(reinterpret_cast<const unsigned char*>(file.data()), file.size()))
        form = Form::Utf8;
    const int codePage = eacLanguageCodePage(language);
    return encode(englishReading(language, decode(file, form, codePage)), form, codePage);
}

}  // namespace velmora::englishreading

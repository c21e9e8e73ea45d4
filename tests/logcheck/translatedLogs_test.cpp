// EAC logs written in other languages: each reads as its English reading does. The English
// reading is made here, the plain way: every line put back into English with the language table,
// then checked as an English log.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "logTestKit.h"
#include "logcheck/codePages.h"
#include "logcheck/eacLanguages.h"
#include "logcheck/logChecksum.h"

namespace velmora {
namespace {

using namespace testkit;

const std::string kTranslated = std::string(VELMORA_SHARED_DIR) + "/corpus/logs/translated/";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "missing fixture " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int languageNumber(std::string_view code) {
    for (int l = 1; l <= eacLanguageCount(); ++l)
        if (eacLanguageCode(l) == code) return l;
    return 0;
}

enum class Form { Utf16, Utf8, CodePage };

// The file's characters as 16-bit units, and back.
std::u16string decode(const std::string& file, Form form, int codePage) {
    if (form == Form::Utf16) return utf16Units(file);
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

std::string encode(const std::u16string& units, Form form, int codePage) {
    if (form == Form::Utf8) return toUtf8(units);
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

char16_t lower(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x410 && c <= 0x42F)) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x178 && c != 0x17F) {
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddUpper == ((c & 1) != 0)) return c + 1;
    }
    return c;
}

std::u16string lowered(std::u16string s) {
    for (char16_t& c : s) c = lower(c);
    return s;
}

std::u16string trimmed(std::u16string s) {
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

std::vector<Row> tableRows(int language) {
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
const Row* longestAt(const std::vector<Row>& rows, const std::u16string& text, std::size_t at, bool whole) {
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
std::u16string englishLine(const std::vector<Row>& rows, std::u16string line) {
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
    if (value) out += line.substr(rest, valueAt - rest) + value->english;
    else out += line.substr(rest);
    return out;
}

// The text from its title line on in English, line ends kept.
std::u16string englishReading(int language, const std::u16string& text) {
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

std::vector<std::vector<HighlightColour>> colours(const Outcome& out) {
    std::vector<std::vector<HighlightColour>> all;
    for (const auto& line : out.display.highlights) {
        all.emplace_back();
        for (const Highlight& h : line) all.back().push_back(h.colour);
    }
    return all;
}

struct Translated {
    const char* file;
    const char* language;
    Form form;
};

const Translated kLogs[] = {
    {"bad-russian-099.log", "ru", Form::CodePage},      {"french-big-calm.log", "fr", Form::CodePage},
    {"russian-range-rip-ar-issue.log", "ru", Form::CodePage}, {"spanish-099.log", "es", Form::CodePage},
    {"spanish-log-extra-colons.log", "es", Form::Utf16}, {"swedish-timing-problems.log", "se", Form::Utf8},
};

TEST(TranslatedLogs, EachReadsAsItsEnglishReading) {
    ASSERT_EQ(eacLanguageCount(), 15) << "language tables missing under " VELMORA_SHARED_DIR;
    const DriveList drives = test::knownDrive();
    for (const Translated& t : kLogs) {
        SCOPED_TRACE(t.file);
        const int language = languageNumber(t.language);
        ASSERT_NE(language, 0);
        const int codePage = eacLanguageCodePage(language);
        const std::string original = readFile(kTranslated + t.file);
        const std::string english = encode(englishReading(language, decode(original, t.form, codePage)), t.form, codePage);
        ASSERT_NE(english, original);

        const Outcome translated = checkText(original, &drives);
        const Outcome plain = checkText(english, &drives);
        EXPECT_EQ(eacLanguageCode(translated.check.language), t.language);
        EXPECT_EQ(plain.check.language, 0);
        EXPECT_EQ(translated.check.kind, LogKind::Eac);
        EXPECT_EQ(translated.verdict, plain.verdict);
        EXPECT_EQ(test::messagesOf(translated.check), test::messagesOf(plain.check));
        EXPECT_EQ(translated.check.crcs.size(), plain.check.crcs.size());
        // Line for line: the same lines, highlighted in the same colours.
        ASSERT_EQ(translated.display.lines.size(), plain.display.lines.size());
        const auto a = colours(translated), b = colours(plain);
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "line " << i + 1;
        // The rules read the settings: the drive line was found.
        for (const LogMessage& m : translated.check.messages) EXPECT_NE(m.id, 3107u);
    }
}

// A log in Russian as UTF-8: the values the rules look at are highlighted in the original
// characters, the line numbers are the log's, and the display shows the Russian text.
TEST(TranslatedLogs, HighlightsFallOnTheOriginalWords) {
    const Lines lines = {
        "Exact Audio Copy V0.99 prebeta 3 from 28. July 2007",
        "",
        "Отчёт EAC об извлечении, выполненном 9. февраля 2010, 21:01",
        "",
        "Дисковод: PLEXTOR CD-R   PREMIUM   Adapter: 3  ID: 1",
        "",
        "Режим чтения                 : Достоверность",
        "Использование точного потока : Да",
        "Отключение кэша аудио        : Нет",
        "Использование указателей C2  : Нет",
        "Коррекция смещения при чтении                     : 30",
    };
    const DriveList drives = test::ardbDrives({{"PLEXTOR CD-R   PREMIUM", 30}});
    const Outcome out = checkLines(lines, &drives);
    EXPECT_EQ(eacLanguageCode(out.check.language), "ru");
    const ColourCase cases[] = {
        {lines, "Режим чтения", "Достоверность", HighlightColour::Green},
        {lines, "Использование точного", "Да", HighlightColour::Green},
        {lines, "Отключение кэша", "Нет", HighlightColour::Red},
        {lines, "Использование указателей", "Нет", HighlightColour::Green},
        {lines, "Коррекция смещения", "30", HighlightColour::Green},
        {lines, "Дисковод", "PLEXTOR CD-R   PREMIUM", HighlightColour::Green},
    };
    checkColours(cases, &drives);
    const auto found = findings(out.check);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0], std::make_pair(3120u, lineNamed(lines, "Отключение кэша")));

    PlainTextDisplay shown;
    LogCheck check;
    check.drives = &drives;
    const std::string text = test::joinLines(lines);
    checkLogText(-1, text.data(), text.size(), &shown, check);
    EXPECT_NE(shown.text().find("Режим чтения                 : Достоверность\n"), std::string::npos);
}

// The Russian log as EAC 1.0 writes it, in UTF-16 and with its checksum line in Russian: the
// checksum covers the Russian text (which the 8-bit lines cannot hold) and verifies; one changed
// letter breaks it.
TEST(TranslatedLogs, Utf16LogWithItsChecksumVerifies) {
    const int language = languageNumber("ru");
    ASSERT_NE(language, 0);
    std::string label;
    for (const EacTextPair& p : eacLanguageTexts(language))
        if (p.english == "Log checksum") label = std::string(p.translated);
    ASSERT_FALSE(label.empty());
    std::u16string units = decode(readFile(kTranslated + "bad-russian-099.log"), Form::CodePage, 1251);
    const std::u16string oldVersion = u"V0.99 prebeta 3";
    units.replace(units.find(oldVersion), oldVersion.size(), u"V1.0 beta 3");
    const auto withChecksum = [&](const std::u16string& body) {
        std::u16string text = body;
        const LogChecksum sum = computeLogChecksum(text.data(), text.size());
        text += decode("==== " + label + " " + std::string(sum.text()) + " ====\r\n", Form::Utf8, 0);
        return encode(text, Form::Utf16, 0);
    };
    const DriveList drives = test::knownDrive();
    const Outcome good = checkText(withChecksum(units), &drives);
    // Altered after the checksum was made.
    std::string altered = withChecksum(units);
    const std::size_t at = altered.find(std::string("O\0p\0t\0i\0a\0r\0c", 13));
    ASSERT_NE(at, std::string::npos);
    altered[at] = 'Q';
    const Outcome bad = checkText(altered, &drives);
    const auto ids = [](const Outcome& o) {
        std::vector<unsigned> found;
        for (const LogMessage& m : o.check.messages)
            if (m.id >= 3170 && m.id <= 3172) found.push_back(m.id);
        return found;
    };
    const auto checksumColour = [](const Outcome& o) {
        for (std::size_t i = 0; i < o.display.lines.size(); ++i)
            if (o.display.lines[i].rfind("==== ", 0) == 0 && !o.display.highlights[i].empty())
                return std::optional<HighlightColour>(o.display.highlights[i].back().colour);
        return std::optional<HighlightColour>();
    };
    EXPECT_EQ(ids(good), std::vector<unsigned>{});
    EXPECT_EQ(checksumColour(good), HighlightColour::Green);
    EXPECT_EQ(ids(bad), std::vector<unsigned>{3170});
    EXPECT_EQ(checksumColour(bad), HighlightColour::Red);
}

// A title the table does not know reads as today: the line is no header.
TEST(TranslatedLogs, UnknownLanguageReadsAsBefore) {
    const Lines lines = {"Exact Audio Copy V0.99 prebeta 3 from 28. July 2007", "",
                         "Registo de extracção do EAC de 9. Fevereiro 2010", "", "Unidade usada : X  Adapter: 1"};
    const Outcome out = checkLines(lines);
    EXPECT_EQ(out.check.language, 0);
    EXPECT_EQ(out.check.fatal, 3102u);
    EXPECT_EQ(findings(out.check), (std::vector<std::pair<unsigned, std::uint32_t>>{{3102, 3}}));
}

}  // namespace
}  // namespace velmora

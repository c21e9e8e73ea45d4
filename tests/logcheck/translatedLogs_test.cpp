// EAC logs written in other languages: each reads as its English reading does. The English
// reading is made here, the plain way: every line put back into English with the language table,
// then checked as an English log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "englishReading.h"
#include "logTestKit.h"
#include "logcheck/codePages.h"
#include "logcheck/eacLanguages.h"
#include "logcheck/logChecksum.h"

namespace velmora {
namespace {

using namespace testkit;
using namespace englishreading;

const std::string kTranslated = std::string(VELMORA_SHARED_DIR) + "/corpus/logs/translated/";

int languageNumber(std::string_view code) {
    for (int l = 1; l <= eacLanguageCount(); ++l)
        if (eacLanguageCode(l) == code) return l;
    return 0;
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
    {"bad-russian-099.log", "ru", Form::CodePage},
    {"french-big-calm.log", "fr", Form::CodePage},
    {"russian-range-rip-ar-issue.log", "ru", Form::CodePage},
    {"spanish-099.log", "es", Form::CodePage},
    {"spanish-log-extra-colons.log", "es", Form::Utf16},
    {"swedish-timing-problems.log", "se", Form::Utf8},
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
        const std::string english =
            encode(englishReading(language, decode(original, t.form, codePage)), t.form, codePage);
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

// Two old-style French logs in one file: the second one's title, which the first one's language
// puts into English, starts the second log in French too.
TEST(TranslatedLogs, TheSecondOfTwoLogsIsTranslatedToo) {
    const int language = languageNumber("fr");
    const std::string once = readFile(kTranslated + "french-big-calm.log");
    const std::string twice = once + once;
    const DriveList drives = test::knownDrive();
    const Outcome translated = checkText(twice, &drives);
    const Outcome plain = checkText(englishFile(language, twice), &drives);
    EXPECT_EQ(translated.check.logCount, 2);
    EXPECT_EQ(eacLanguageCode(translated.check.language), "fr");
    EXPECT_EQ(translated.verdict, plain.verdict);
    EXPECT_EQ(test::messagesOf(translated.check), test::messagesOf(plain.check));
    EXPECT_EQ(colours(translated), colours(plain));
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

namespace velmora {
namespace {

// The build writes the table from the two language tables; without them it writes an empty one
// (every log then reads as English), and a broken table stops the build.
TEST(EacLanguageTable, GeneratedFromTheDataOrEmptyWithout) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("velmora-languages-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tool = std::string(VELMORA_TOOLS_DIR) + "/velmora_eac_languages_gen ";
    const std::string data = std::string(VELMORA_SHARED_DIR) + "/data/";
    const auto run = [&](const std::string& arguments) {
        return std::system((tool + arguments + " 2>/dev/null").c_str());
    };

    ASSERT_EQ(run((dir / "empty.inc").string()), 0);
    EXPECT_NE(testkit::readFile((dir / "empty.inc").string()).find("kGeneratedLanguageCount = 0;"), std::string::npos);

    ASSERT_EQ(run((dir / "full.inc").string() + " " + data + "eac-languages.tsv " + data + "eac-languages-detect.tsv"),
              0);
    const std::string full = testkit::readFile((dir / "full.inc").string());
    EXPECT_NE(full.find("kGeneratedLanguageCount = 15;"), std::string::npos);
    EXPECT_EQ(full, testkit::readFile(std::string(VELMORA_BINARY_DIR) + "/generated/logcheck/eacLanguageTable.inc"));

    std::ofstream(dir / "broken.tsv") << "language\tid\tenglish\ttranslated\nru\t15\tYes\n";
    EXPECT_NE(run((dir / "broken.inc").string() + " " + (dir / "broken.tsv").string() + " " + data +
                  "eac-languages-detect.tsv"),
              0);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora

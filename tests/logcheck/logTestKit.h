#pragma once
// Helpers for tests that check assembled logs: run a text through checkLogText with a display
// that records every line and its highlights, and name expected lines by their text.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drives/driveList.h"
#include "englishReading.h"
#include "logTestSupport.h"
#include "logcheck/logCheck.h"
#include "logcheck/logDisplay.h"

namespace velmora::testkit {

struct Highlight {
    std::string text;  // the highlighted columns of the 8-bit line
    HighlightColour colour;
};

class RecordingDisplay : public LogDisplay {
public:
    void appendLine(const DisplayLine& line) override {
        lines.emplace_back(line.text8);
        highlights.emplace_back();
    }
    void highlight(std::size_t begin, std::size_t end, HighlightColour colour) override {
        const std::string& line = lines.back();
        highlights.back().push_back({line.substr(begin, end - begin), colour});
    }
    std::vector<std::string> lines;
    std::vector<std::vector<Highlight>> highlights;
};

// A message as a test expects it: its id and the line it is stamped with, named by the text the
// line starts with (leading blanks ignored); the nth such line when `nth` > 1. "<end>" names the
// number after the last line, "#7" line 7.
struct Expect {
    unsigned id;
    std::string lineStart;
    int nth = 1;
};

using Lines = std::vector<std::string>;

// A row of a table of logs: the errors and warnings it gives (Expect) and its verdict.
struct LogRow {
    const char* what;
    Lines lines;
    std::vector<Expect> want;
    LogVerdict verdict;
};

struct Outcome {
    LogVerdict verdict = LogVerdict::Unknown;
    LogCheck check;
    RecordingDisplay display;
};

inline Outcome checkText(const std::string& text, const DriveList* drives = nullptr) {
    Outcome out;
    out.check.drives = drives;
    out.verdict = checkLogText(-1, text.data(), text.size(), &out.display, out.check);
    return out;
}

inline Outcome checkLines(const std::vector<std::string>& lines, const DriveList* drives = nullptr) {
    return checkText(test::joinLines(lines), drives);
}

// 1-based number of the line named by `start` (see Expect), or 0.
inline std::uint32_t lineNamed(const std::vector<std::string>& lines, const std::string& start, int nth = 1) {
    if (start == "<end>") return static_cast<std::uint32_t>(lines.size() + 1);
    if (!start.empty() && start[0] == '#') return static_cast<std::uint32_t>(std::stoul(start.substr(1)));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view l = lines[i];
        while (!l.empty() && l.front() == ' ') l.remove_prefix(1);
        if (l.substr(0, start.size()) == start && --nth == 0) return static_cast<std::uint32_t>(i + 1);
    }
    ADD_FAILURE() << "no line starts with \"" << start << "\"";
    return 0;
}

// Errors and warnings as (id, line), in order; summary lines left out.
inline std::vector<std::pair<unsigned, std::uint32_t>> findings(const LogCheck& check) {
    std::vector<std::pair<unsigned, std::uint32_t>> out;
    for (const LogMessage& m : check.messages)
        if (m.severity != MessageSeverity::Summary) out.emplace_back(m.id, m.line);
    return out;
}

inline std::vector<std::pair<unsigned, std::uint32_t>> expected(const std::vector<std::string>& lines,
                                                                const std::vector<Expect>& want) {
    std::vector<std::pair<unsigned, std::uint32_t>> out;
    for (const Expect& e : want) out.emplace_back(e.id, lineNamed(lines, e.lineStart, e.nth));
    return out;
}

// Checks every row's findings and verdict (and its kind, when `kind` is given).
inline void checkRows(std::span<const LogRow> rows, const DriveList* drives = nullptr,
                      std::optional<LogKind> kind = std::nullopt) {
    for (const LogRow& row : rows) {
        const Outcome out = checkLines(row.lines, drives);
        EXPECT_EQ(findings(out.check), expected(row.lines, row.want)) << row.what;
        EXPECT_EQ(out.verdict, row.verdict) << row.what;
        if (kind) {
            EXPECT_EQ(out.check.kind, *kind) << row.what;
        }
    }
}

// The last highlight of the line named by `start`.
inline std::optional<Highlight> highlightOn(const Outcome& out, const std::vector<std::string>& lines,
                                            const std::string& start, int nth = 1) {
    const std::uint32_t n = lineNamed(lines, start, nth);
    if (n == 0 || n > out.display.highlights.size() || out.display.highlights[n - 1].empty()) return std::nullopt;
    return out.display.highlights[n - 1].back();
}

// The last highlight a log must show on the line named by `line`: its text and colour.
struct ColourCase {
    Lines lines;
    const char* line;
    const char* text;
    HighlightColour colour;
};

inline void checkColours(std::span<const ColourCase> cases, const DriveList* drives = nullptr) {
    for (const ColourCase& c : cases) {
        const Outcome out = checkLines(c.lines, drives);
        const auto h = highlightOn(out, c.lines, c.line);
        ASSERT_TRUE(h.has_value()) << c.line;
        EXPECT_EQ(h->text, c.text) << c.line;
        EXPECT_EQ(h->colour, c.colour) << c.line;
    }
}

// A fixture file's bytes; a missing one fails the test.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "missing fixture " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 16-bit units as UTF-8 (surrogate pairs joined).
inline std::string toUtf8(const std::u16string& units) {
    return englishreading::encode(units, englishreading::Form::Utf8, 0);
}

// The units of a UTF-16 little-endian file after its byte order mark.
inline std::u16string utf16Units(const std::string& file) {
    return englishreading::decode(file, englishreading::Form::Utf16, 0);
}

// Replaces the (nth) line that starts with `start` (leading blanks ignored) by `text`, or removes it
// when `text` is empty.
inline std::vector<std::string> withLine(std::vector<std::string> lines, const std::string& start,
                                         std::optional<std::string> text, int nth = 1) {
    const std::uint32_t n = lineNamed(lines, start, nth);
    if (n == 0) return lines;
    if (text)
        lines[n - 1] = *text;
    else
        lines.erase(lines.begin() + (n - 1));
    return lines;
}

// Inserts `text` before the line named by `start`.
inline std::vector<std::string> withLineBefore(std::vector<std::string> lines, const std::string& start,
                                               const std::string& text, int nth = 1) {
    const std::uint32_t n = lineNamed(lines, start, nth);
    if (n != 0) lines.insert(lines.begin() + (n - 1), text);
    return lines;
}

}  // namespace velmora::testkit

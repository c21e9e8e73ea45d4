#pragma once
// Where a checked log is shown. The checker works on 8-bit lines; a person sees the original text.
//
// Calls, in this order, for one check:
//   begin()                      once, before the first line: clear the view, hold back redrawing
//   appendLine(line)             once per line of the log, then once per line of the result block
//   highlight(begin, end, c)     zero or more times after appendLine: columns [begin, end) of the 8-bit
//                                line just appended become bold and coloured
//   finish()                     once at the end: show the last line, redraw
//
// A displayed line carries both forms. `text8` is the line as the rules saw it (one byte per character).
// `shown` is the same line in its original characters as UTF-8: UTF-16 logs decoded as UTF-16, 8-bit
// logs as UTF-8 when the whole text is valid UTF-8, else as Windows-1252. `columns` maps 8-bit columns
// onto `shown`: column i starts at byte columns[i] of `shown`, and columns[text8.size()] ==
// shown.size(). A column that continues the character of the column before it (the second unit of a
// surrogate pair, a UTF-8 continuation byte) starts where that character ends, so a range of columns
// [b, e) is always the bytes [columns[b], columns[e]) of `shown`.
//
// The views are valid only during the call.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logcheck/logCheck.h"

namespace velmora {

struct DisplayLine {
    std::string_view text8;
    std::string_view shown;
    const std::uint32_t* columns = nullptr;  // text8.size() + 1 entries
};

class LogDisplay {
public:
    virtual ~LogDisplay() = default;
    virtual void begin() {}
    virtual void appendLine(const DisplayLine& line) = 0;
    virtual void highlight(std::size_t begin, std::size_t end, HighlightColour colour) = 0;
    virtual void finish() {}
};

// The result block as a check with a display ends: an empty line, then one line per message
// (Summary messages as their text, others as "%5d : " and the text).
void writeResultBlock(const LogCheck& check, LogDisplay& display);

// RGB of a highlight colour: red 255,0,0; green 0,255,0; orange 255,128,0.
std::uint32_t highlightRgb(HighlightColour colour);

// Collects the shown text, one line per appended line ending in "\n"; highlights are dropped.
class PlainTextDisplay : public LogDisplay {
public:
    void begin() override { text_.clear(); }
    void appendLine(const DisplayLine& line) override;
    void highlight(std::size_t, std::size_t, HighlightColour) override {}
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Writes each line to a terminal with ANSI bold and 24-bit colours on the highlighted ranges. A line
// is written when the next one arrives (or at finish), so that its highlights are known.
class AnsiTerminalDisplay : public LogDisplay {
public:
    explicit AnsiTerminalDisplay(std::string& out) : out_(out) {}
    void begin() override;
    void appendLine(const DisplayLine& line) override;
    void highlight(std::size_t begin, std::size_t end, HighlightColour colour) override;
    void finish() override;

private:
    struct Range {
        std::size_t begin, end;
        HighlightColour colour;
    };
    void flush();

    std::string& out_;
    std::string shown_;
    std::vector<std::uint32_t> columns_;
    std::vector<Range> ranges_;
    bool pending_ = false;
};

}  // namespace velmora

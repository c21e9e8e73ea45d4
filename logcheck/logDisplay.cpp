#include "logcheck/logDisplay.h"

#include "resources/text.h"

namespace velmora {
namespace {

// 256-colour palette entries nearest the highlight colours; understood by every common terminal.
const char* ansiStart(HighlightColour colour) {
    switch (colour) {
        case HighlightColour::Green: return "\x1b[1;38;5;46m";
        case HighlightColour::Orange: return "\x1b[1;38;5;208m";
        case HighlightColour::Red: break;
    }
    return "\x1b[1;38;5;196m";
}

constexpr const char* kAnsiReset = "\x1b[0m";

}  // namespace

std::uint32_t highlightRgb(HighlightColour colour) {
    switch (colour) {
        case HighlightColour::Green: return 0x00FF00;
        case HighlightColour::Orange: return 0xFF8000;
        case HighlightColour::Red: break;
    }
    return 0xFF0000;
}

void PlainTextDisplay::appendLine(const DisplayLine& line) {
    text_.append(line.shown);
    text_.push_back('\n');
}

void AnsiTerminalDisplay::begin() {
    pending_ = false;
    ranges_.clear();
}

void AnsiTerminalDisplay::appendLine(const DisplayLine& line) {
    flush();
    shown_.assign(line.shown);
    columns_.assign(line.columns, line.columns + line.text8.size() + 1);
    ranges_.clear();
    pending_ = true;
}

void AnsiTerminalDisplay::highlight(std::size_t begin, std::size_t end, HighlightColour colour) {
    if (!pending_) return;
    const std::size_t last = columns_.size() - 1;
    if (end > last) end = last;
    if (begin >= end) return;
    ranges_.push_back({columns_[begin], columns_[end], colour});
}

void AnsiTerminalDisplay::finish() { flush(); }

void AnsiTerminalDisplay::flush() {
    if (!pending_) return;
    pending_ = false;
    // The log's own control characters would act on the terminal (an ESC could forge colours
    // or lines); they are shown escaped.
    if (ranges_.empty()) {
        out_.append(terminalText(shown_, true));
        out_.push_back('\n');
        return;
    }
    // Byte by byte, the last range that covers a byte decides its style.
    int active = -1;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        int style = -1;
        for (std::size_t r = 0; r < ranges_.size(); ++r)
            if (i >= ranges_[r].begin && i < ranges_[r].end) style = static_cast<int>(r);
        const bool changed =
            style != active && (style < 0 || active < 0 || ranges_[style].colour != ranges_[active].colour);
        if (changed) {
            if (active >= 0) out_.append(kAnsiReset);
            if (style >= 0) out_.append(ansiStart(ranges_[style].colour));
        }
        active = style;
        const auto c = static_cast<unsigned char>(shown_[i]);
        if (c < 0x20 || c == 0x7F || c == 0xC2)
            out_.append(terminalText(shown_.substr(i, c == 0xC2 ? 2 : 1), true));
        else
            out_.push_back(shown_[i]);
        if (c == 0xC2 && i + 1 < shown_.size()) ++i;
    }
    if (active >= 0) out_.append(kAnsiReset);
    out_.push_back('\n');
}

}  // namespace velmora

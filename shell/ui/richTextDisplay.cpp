#include "shell/ui/richTextDisplay.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace velmora {

namespace {
// UTF-16 length of the first `bytes` bytes of a UTF-8 text (cut on a character boundary).
int utf16Length(const std::string& utf8, std::size_t bytes) {
    if (bytes > utf8.size()) bytes = utf8.size();
    return static_cast<int>(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(bytes)).size());
}

QColor colourOf(HighlightColour colour) {
    const std::uint32_t rgb = highlightRgb(colour);
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}
}  // namespace

void RichTextDisplay::begin() {
    // Caret moves while the report is written are not the user's.
    signalsWereBlocked_ = edit_->blockSignals(true);
    edit_->clear();
    text_.clear();
    ranges_.clear();
    lines_ = 0;
    begun_ = true;
}

void RichTextDisplay::appendLine(const DisplayLine& line) {
    if (lines_++ > 0) text_ += u'\n';
    lineStart_ = static_cast<int>(text_.size());
    shown_.assign(line.shown.data(), line.shown.size());
    columns_.assign(line.columns, line.columns + line.text8.size() + 1);
    text_ += QString::fromUtf8(shown_.data(), static_cast<qsizetype>(shown_.size()));
}

void RichTextDisplay::highlight(std::size_t begin, std::size_t end, HighlightColour colour) {
    const std::size_t last = columns_.empty() ? 0 : columns_.size() - 1;
    if (end > last) end = last;
    if (begin >= end) return;
    ranges_.push_back(
        {lineStart_ + utf16Length(shown_, columns_[begin]), lineStart_ + utf16Length(shown_, columns_[end]), colour});
}

void RichTextDisplay::finish() {
    if (!begun_) return;
    begun_ = false;
    edit_->setPlainText(text_);
    QTextCursor cursor(edit_->document());
    cursor.beginEditBlock();
    for (const Range& r : ranges_) {
        cursor.setPosition(r.from);
        cursor.setPosition(r.to, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setFontWeight(QFont::Bold);
        format.setForeground(colourOf(r.colour));
        cursor.mergeCharFormat(format);
    }
    cursor.endEditBlock();
    // The layout after so many format changes can keep a stale height, leaving the last lines
    // (the verdict) below the scroll range: lay the whole document out again.
    QTextDocument* doc = edit_->document();
    doc->markContentsDirty(0, doc->characterCount());
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock);
    edit_->setTextCursor(cursor);
    edit_->ensureCursorVisible();
    edit_->blockSignals(signalsWereBlocked_);
    text_.clear();
    ranges_.clear();
}

}  // namespace velmora

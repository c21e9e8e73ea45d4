#include "shell/ui/richTextDisplay.h"

#include <QTextCursor>
#include <QTextEdit>

namespace velmora {

namespace {
// UTF-16 length of the first `bytes` bytes of a UTF-8 text (cut on a character boundary).
int utf16Length(const std::string& utf8, std::size_t bytes) {
    if (bytes > utf8.size()) bytes = utf8.size();
    return static_cast<int>(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(bytes)).size());
}
}  // namespace

void RichTextDisplay::begin() {
    // Caret moves while the report is written are not the user's.
    signalsWereBlocked_ = edit_->blockSignals(true);
    edit_->setUpdatesEnabled(false);
    edit_->clear();
    first_ = true;
    begun_ = true;
}

void RichTextDisplay::appendLine(const DisplayLine& line) {
    QTextCursor cursor(edit_->document());
    cursor.movePosition(QTextCursor::End);
    if (!first_) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    first_ = false;
    lineStart_ = cursor.position();
    shown_.assign(line.shown.data(), line.shown.size());
    columns_.assign(line.columns, line.columns + line.text8.size() + 1);
    cursor.insertText(QString::fromUtf8(shown_.data(), static_cast<qsizetype>(shown_.size())), QTextCharFormat());
}

void RichTextDisplay::highlight(std::size_t begin, std::size_t end, HighlightColour colour) {
    const std::size_t last = columns_.empty() ? 0 : columns_.size() - 1;
    if (end > last) end = last;
    if (begin >= end) return;
    const int from = lineStart_ + utf16Length(shown_, columns_[begin]);
    const int to = lineStart_ + utf16Length(shown_, columns_[end]);
    QTextCursor cursor(edit_->document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    const std::uint32_t rgb = highlightRgb(colour);
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    format.setForeground(QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    cursor.mergeCharFormat(format);
}

void RichTextDisplay::finish() {
    if (!begun_) return;
    begun_ = false;
    QTextCursor cursor(edit_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock);
    edit_->setTextCursor(cursor);
    edit_->ensureCursorVisible();
    edit_->setUpdatesEnabled(true);
    edit_->blockSignals(signalsWereBlocked_);
}

}  // namespace velmora

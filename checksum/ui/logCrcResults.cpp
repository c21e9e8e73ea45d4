#include "checksum/ui/logCrcResults.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "checksum/logVerify.h"
#include "shell/ui/uiText.h"

namespace velmora::ui {

LogCrcResults::LogCrcResults(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("logCrcResults"));
    setWindowTitle(QStringLiteral("Log CRC results"));
    setSizeGripEnabled(true);
    pane_ = new QTextEdit(this);
    pane_->setObjectName(QStringLiteral("pane301"));
    pane_->setReadOnly(true);
    pane_->setLineWrapMode(QTextEdit::NoWrap);
    pane_->setFont(paneFont(9));
    pane_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pane_, 1);
    layout->addWidget(line);
    layout->addLayout(buttons);
    resize(560, 360);
}

void LogCrcResults::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // It cannot be made smaller than it opened.
    if (!sized_) setMinimumSize(size());
    sized_ = true;
}

int LogCrcResults::addLine(const QString& text) {
    QTextDocument* doc = pane_->document();
    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    const bool empty = doc->isEmpty();
    if (!empty) c.insertBlock();
    c.insertText(text, QTextCharFormat());
    pane_->setTextCursor(c);
    return doc->blockCount() - 1;
}

void LogCrcResults::mark(int line, bool ok) {
    const QTextBlock block = pane_->document()->findBlockByNumber(line);
    if (!block.isValid()) return;
    QTextCursor c(block);
    c.movePosition(QTextCursor::EndOfBlock);
    const QString text = toQString(markText(ok));  // " : OK." / " : Error."
    c.insertText(text.left(3), QTextCharFormat());
    QTextCharFormat word;
    word.setForeground(ok ? okColour() : errorColour());
    word.setFontWeight(QFont::Normal);
    c.insertText(text.mid(3, text.size() - 4), word);
    c.insertText(text.right(1), QTextCharFormat());
    pane_->setTextCursor(c);
}

void LogCrcResults::insertDetail(int line, const QString& text) {
    const QTextBlock block = pane_->document()->findBlockByNumber(line);
    if (!block.isValid()) return;
    QTextCursor c(block);
    c.movePosition(QTextCursor::EndOfBlock);
    QTextCharFormat red;
    red.setForeground(errorColour());
    c.insertBlock(QTextBlockFormat(), red);
    c.insertText(text, red);
}

QStringList LogCrcResults::lines() const {
    QStringList out;
    for (QTextBlock b = pane_->document()->begin(); b.isValid(); b = b.next()) out << b.text();
    if (out.size() == 1 && out[0].isEmpty()) out.clear();
    return out;
}

QColor LogCrcResults::colourAt(int line, int column) const {
    const QTextBlock block = pane_->document()->findBlockByNumber(line);
    if (!block.isValid() || column < 0 || column >= block.length() - 1) return {};
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const int from = f.position() - block.position();
        if (column >= from && column < from + f.length()) {
            const QBrush brush = f.charFormat().foreground();
            return brush.style() == Qt::NoBrush ? QColor() : brush.color();
        }
    }
    return {};
}

}  // namespace velmora::ui

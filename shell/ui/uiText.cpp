#include "shell/ui/uiText.h"

#include <QFontDatabase>
#include <QStringList>

namespace velmora {

QFont paneFont(int points) {
    static const bool hasLucida = QFontDatabase::families().contains(QStringLiteral("Lucida Console"));
    QFont font =
        hasLucida ? QFont(QStringLiteral("Lucida Console")) : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(points);
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

}  // namespace velmora

#include <QTextCursor>
#include <QTextEdit>

namespace velmora {

void applyPaneFont(QTextEdit* edit, int points) {
    const QFont font = paneFont(points);
    edit->setFont(font);
    edit->document()->setDefaultFont(font);
    QTextCursor all(edit->document());
    all.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setFontFamilies(font.families());
    format.setFontPointSize(points);
    all.mergeCharFormat(format);
}

}  // namespace velmora

#pragma once
// Small Qt helpers shared by the shell's windows.
#include <QFont>
#include <QString>

#include "resources/format.h"
#include "resources/strings.h"

namespace velmora {

// String-table text as a QString.
inline QString uiText(unsigned id) {
    const std::string_view text = stringText(id);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QString toQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string toStdString(const QString& text) { return text.toUtf8().toStdString(); }

// "Lucida Console" where it is installed, else the system's fixed-width font, at `points`.
QFont paneFont(int points);

}  // namespace velmora

class QTextEdit;
namespace velmora {
// Face and size for the whole text of a pane, keeping the bold and colour of its characters.
void applyPaneFont(QTextEdit* edit, int points);
}  // namespace velmora

#pragma once
// The program's message box: title and text as string-table ids or texts, an extra text
// appended to the text. Titles: 1100 "Velmora error", 1101 "Velmora warning", 1102 "Velmora
// information".
#include <QMessageBox>
#include <QString>

namespace velmora {

QMessageBox::StandardButton messageBox(QWidget* owner, unsigned titleId, const QString& text, const QString& extra = {},
                                       QMessageBox::Icon icon = QMessageBox::Information,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QMessageBox::StandardButton messageBox(QWidget* owner, unsigned titleId, unsigned textId, const QString& extra = {},
                                       QMessageBox::Icon icon = QMessageBox::Information,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok);

}  // namespace velmora

#include "shell/ui/messageBox.h"

#include "shell/ui/uiText.h"

namespace velmora {

QMessageBox::StandardButton messageBox(QWidget* owner, unsigned titleId, const QString& text, const QString& extra,
                                       QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, uiText(titleId), text + extra, buttons, owner);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QMessageBox::StandardButton messageBox(QWidget* owner, unsigned titleId, unsigned textId, const QString& extra,
                                       QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) {
    return messageBox(owner, titleId, uiText(textId), extra, icon, buttons);
}

}  // namespace velmora

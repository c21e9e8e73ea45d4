#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>

#include "updater/timedMessage.h"

namespace velmora::updater {

namespace {
QString fromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

bool showTimedMessage(std::string_view title, std::string_view text, MessageIcon icon) {
    // The same test for a display as the desktop program's.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) return false;
    static int argc = 1;
    static char name[] = "VelmoraUpdate";
    static char* argv[] = {name, nullptr};
    if (!qApp) new QApplication(argc, argv);  // lives until the helper ends
    QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Warning, fromUtf8(title),
                    fromUtf8(text), QMessageBox::Ok);
    QTimer::singleShot(kTimedMessageMs, &box, [&box] { box.done(QMessageBox::Ok); });
    box.exec();
    return true;
}

}  // namespace velmora::updater

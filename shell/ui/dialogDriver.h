#pragma once
// The hook through which tests click in the modal dialogs a command opens: the driver is called
// with the dialog once its own event loop runs, as a user would meet it. Without a driver the
// dialog is simply run.
#include <QDialog>
#include <QTimer>

#include <functional>

namespace velmora {

using DialogDriver = std::function<void(QDialog&)>;

// Schedules the driver for when `dialog` runs (call just before its exec()).
inline void driveWhenShown(QDialog& dialog, const DialogDriver& driver) {
    if (driver) QTimer::singleShot(0, &dialog, [&dialog, driver] { driver(dialog); });
}

inline int execDriven(QDialog& dialog, const DialogDriver& driver) {
    driveWhenShown(dialog, driver);
    return dialog.exec();
}

}  // namespace velmora

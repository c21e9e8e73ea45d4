#pragma once
// The conversion commands of the main window: "Convert" (600) for the focused file and "Convert
// all" (601) for every audio file of the current folder. Each collects the sources, reads the
// conversion settings, shows the convert dialog and, on OK, saves the settings and converts
// file after file on a worker thread under a progress window with Cancel, writing the runner's
// lines to the activity log (the same lines velmora-cli convert prints).
//
// Cancel asks "Are you sure?" with the clock stopped; Yes ends the current file as cancelled
// (its partial output removed) and starts no other, No goes on.
//
// Owned by the main window, on which it installs the handlers of 600 and 601 when made.
#include <QObject>

#include <atomic>
#include <functional>

#include "convert/conversionSettings.h"
#include "convert/runner.h"

class QDialog;

namespace velmora {
class ActivityLog;
class MainWindow;
class ProgressWindow;
class SettingsFile;
}  // namespace velmora

namespace velmora::ui {

class ConvertDialog;

class ConvertCommands : public QObject {
    Q_OBJECT
public:
    ConvertCommands(MainWindow* main, ActivityLog* activity, SettingsFile* settings,
                    const CodecTable& codecs = codecTable());

    void convert(bool all);  // 600 (false) and 601 (true)

    bool running() const { return running_; }
    ProgressWindow* progressWindow() const { return progress_.load(); }
    const ConversionSummary& lastSummary() const { return summary_; }

    // Tests: called with each dialog once it is shown (the convert dialog, MP3 options, the
    // cancel question) to click in it; and with the convert dialog before it is shown, to give
    // it file and folder pickers.
    void setDialogDriver(std::function<void(QDialog&)> driver) { driver_ = std::move(driver); }
    void setDialogSetup(std::function<void(ConvertDialog&)> setup) { setup_ = std::move(setup); }

private:
    int execDialog(QDialog& dialog);
    void run(ConversionSettings& settings);
    // On the worker: the cancel question, asked on the GUI thread while the worker waits.
    bool confirmCancel();

    friend struct ConvertHooks;

    MainWindow* main_;
    ActivityLog* activity_;
    SettingsFile* settings_;
    CodecTable codecs_;
    bool running_ = false;
    std::atomic<ProgressWindow*> progress_{nullptr};
    ConversionSummary summary_;
    std::function<void(QDialog&)> driver_;
    std::function<void(ConvertDialog&)> setup_;
};

}  // namespace velmora::ui

#pragma once
// "Calculate CRC": MD5 and Sfv of a file's bytes, wave CRC and skip-zero CRC of its audio, for
// comparison with SFV and MD5 files or a rip log's CRCs. The file is read once whatever is asked;
// the run goes on a worker thread under a progress window with Cancel.
#include <QDialog>
#include <QString>

#include <memory>
#include <string>

#include "audio/stream.h"
#include "checksum/calcCrc.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace velmora {
class ProgressWindow;
}

namespace velmora::ui {

class CalculateCrcDialog : public QDialog {
    Q_OBJECT
public:
    // `path` is the file system's bytes; `format` None for a file that is not audio (the wave
    // boxes are then disabled). The progress window takes half of `mainWindow`'s width (may be null).
    CalculateCrcDialog(QWidget* mainWindow, const std::string& path, AudioFormat format);
    ~CalculateCrcDialog() override;

    // Controls by their numbers: 282-285 the boxes, 286-289 the results, 290 the time.
    QCheckBox* box(int id) const;
    QLabel* result(int id) const;
    QLabel* timeLabel() const { return time_; }
    QPushButton* doItButton() const { return doIt_; }

    // "Do it": one run with the boxes as they are.
    void run();
    // The engine of the last run (what it read, its values).
    const CalculateCrc& tool() const { return *tool_; }
    // While a run is on: its progress window (null otherwise). Tests use it to cancel.
    ProgressWindow* progressWindow() const { return progress_; }

private:
    void updateDoIt();
    static void onProgress(void* self, std::uint64_t done, std::uint64_t total);

    std::string path_;
    AudioFormat format_;
    QWidget* main_;
    std::unique_ptr<CalculateCrc> tool_;
    QCheckBox* boxes_[4] = {};
    QLabel* results_[4] = {};
    QLabel* time_ = nullptr;
    QPushButton* doIt_ = nullptr;
    ProgressWindow* progress_ = nullptr;
};

}  // namespace velmora::ui

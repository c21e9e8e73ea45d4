#pragma once
// "MP3 options": mode, bitrate, quality and channel mode of the MP3 writer, and its four flag
// bits (CRC, original, copyright, private). The dialog edits a working copy of the MP3 codec
// settings; the caller takes settings() when it ends with OK and drops it otherwise.
#include <QDialog>

#include "convert/conversionSettings.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace velmora::ui {

class Mp3OptionsDialog : public QDialog {
    Q_OBJECT
public:
    Mp3OptionsDialog(QWidget* owner, const CodecSettings& mp3);

    const CodecSettings& settings() const { return copy_; }

    QComboBox* modeCombo() const { return mode_; }
    QComboBox* bitrateCombo() const { return bitrate_; }
    QLabel* bitrateLabel() const { return bitrateLabel_; }
    QComboBox* qualityCombo() const { return quality_; }
    QComboBox* channelCombo() const { return channel_; }
    // The boxes of flag bits 0x01, 0x02, 0x04 and 0x08, by bit position 0-3.
    QCheckBox* flagBox(int bit) const { return flags_[bit]; }

private:
    // Fills the controls from the copy; VBR has no bitrate.
    void rebuild();

    CodecSettings copy_;
    QComboBox* mode_ = nullptr;
    QComboBox* bitrate_ = nullptr;
    QLabel* bitrateLabel_ = nullptr;
    QComboBox* quality_ = nullptr;
    QComboBox* channel_ = nullptr;
    QCheckBox* flags_[4] = {};
    bool rebuilding_ = false;
};

}  // namespace velmora::ui

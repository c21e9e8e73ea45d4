#include "convert/ui/mp3OptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "resources/stringIds.h"
#include "shell/ui/uiText.h"

namespace velmora::ui {

namespace {
// The boxes of flag bits 0x01-0x08, in bit order.
constexpr const char* kFlagTexts[4] = {"Write &CRC", "&Original", "Cop&yright", "&Private"};
}  // namespace

Mp3OptionsDialog::Mp3OptionsDialog(QWidget* owner, const CodecSettings& mp3) : QDialog(owner), copy_(mp3) {
    setObjectName(QStringLiteral("mp3OptionsDialog"));
    setWindowTitle(uiText(sid::ConvertMp3OptionsTitle));
    setModal(true);
    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("mode221"));
    for (int m = 0; m < kMp3ModeCount; ++m) mode_->addItem(uiText(mp3ModeLongText(m)));
    bitrateLabel_ = new QLabel(QStringLiteral("&Bitrate:"), this);
    bitrateLabel_->setObjectName(QStringLiteral("label222"));
    bitrate_ = new QComboBox(this);
    bitrate_->setObjectName(QStringLiteral("bitrate223"));
    bitrateLabel_->setBuddy(bitrate_);
    quality_ = new QComboBox(this);
    quality_->setObjectName(QStringLiteral("quality224"));
    const CodecInfo& info = codecInfo(kCodecMp3);
    for (int q = 0; q <= info.levelMax; ++q) quality_->addItem(uiText(levelText(info, q)));
    channel_ = new QComboBox(this);
    channel_->setObjectName(QStringLiteral("channel225"));
    for (int c = 0; c < kMp3ChannelCount; ++c) channel_->addItem(uiText(mp3ChannelText(c)));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Mode:"), mode_);
    form->addRow(bitrateLabel_, bitrate_);
    form->addRow(QStringLiteral("&Quality:"), quality_);
    form->addRow(QStringLiteral("C&hannels:"), channel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    for (int bit = 0; bit < 4; ++bit) {
        flags_[bit] = new QCheckBox(QString::fromUtf8(kFlagTexts[bit]), this);
        flags_[bit]->setObjectName(QStringLiteral("flag%1").arg(226 + bit));
        layout->addWidget(flags_[bit]);
        connect(flags_[bit], &QCheckBox::toggled, this, [this, bit](bool on) {
            if (rebuilding_) return;
            const unsigned mask = 1u << bit;
            copy_.setMp3Flags(on ? (copy_.mp3Flags() | mask) : (copy_.mp3Flags() & ~mask));
        });
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(mode_, &QComboBox::activated, this, [this](int index) {
        copy_.setMp3Mode(index);
        rebuild();
    });
    connect(bitrate_, &QComboBox::activated, this,
            [this](int index) { copy_.setMp3Bitrate(mp3BitrateOfText(toStdString(bitrate_->itemText(index)))); });
    connect(quality_, &QComboBox::activated, this, [this](int index) { copy_.setLevel(index); });
    connect(channel_, &QComboBox::activated, this, [this](int index) { copy_.setMp3Channel(index); });
    rebuild();
}

void Mp3OptionsDialog::rebuild() {
    rebuilding_ = true;
    mode_->setCurrentIndex(std::clamp(copy_.mp3Mode(), 0, kMp3ModeCount - 1));
    bitrate_->clear();
    const bool vbr = copy_.mp3Mode() == kMp3Vbr;
    if (!vbr) {
        for (int i = 0; i < static_cast<int>(std::size(kMp3Bitrates)); ++i) {
            bitrate_->addItem(uiText(mp3BitrateText(i)));
            if (kMp3Bitrates[i] == copy_.mp3Bitrate()) bitrate_->setCurrentIndex(i);
        }
    }
    bitrate_->setEnabled(!vbr);
    bitrateLabel_->setEnabled(!vbr);
    quality_->setCurrentIndex(std::clamp(copy_.level(), 0, quality_->count() - 1));
    channel_->setCurrentIndex(std::clamp(copy_.mp3Channel(), 0, kMp3ChannelCount - 1));
    for (int bit = 0; bit < 4; ++bit) flags_[bit]->setChecked((copy_.mp3Flags() & (1u << bit)) != 0);
    rebuilding_ = false;
}

}  // namespace velmora::ui

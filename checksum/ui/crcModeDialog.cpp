#include "checksum/ui/crcModeDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace velmora::ui {

CrcModeDialog::CrcModeDialog(QWidget* owner, VerifyMode& remembered) : QDialog(owner), remembered_(remembered) {
    setObjectName(QStringLiteral("crcModeDialog"));
    setWindowTitle(QStringLiteral("Calculate CRC Mode"));
    standard_ = new QRadioButton(QStringLiteral("&Wave CRC standard"), this);
    standard_->setObjectName(QStringLiteral("mode311"));
    skipZero_ = new QRadioButton(QStringLiteral("Wave CRC skip &zero"), this);
    skipZero_->setObjectName(QStringLiteral("mode312"));
    (remembered_ == VerifyMode::SkipZero ? skipZero_ : standard_)->setChecked(true);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* doIt = new QPushButton(QStringLiteral("&Do it"), this);
    doIt->setObjectName(QStringLiteral("doIt"));
    doIt->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("close"));
    connect(doIt, &QPushButton::clicked, this, [this] {
        remembered_ = mode();
        accept();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(doIt);
    buttons->addStretch(1);
    buttons->addWidget(close);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(standard_);
    layout->addWidget(skipZero_);
    layout->addWidget(line);
    layout->addLayout(buttons);
}

VerifyMode CrcModeDialog::mode() const { return skipZero_->isChecked() ? VerifyMode::SkipZero : VerifyMode::Standard; }

}  // namespace velmora::ui

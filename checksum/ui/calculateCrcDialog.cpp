#include "checksum/ui/calculateCrcDialog.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "resources/format.h"
#include "resources/stringIds.h"
#include "shell/ui/nativePath.h"
#include "shell/ui/progressWindow.h"
#include "shell/ui/uiText.h"
#include "shell/ui/worker.h"

namespace velmora::ui {

namespace {
constexpr int kFirstBox = 282;
constexpr int kFirstResult = 286;
constexpr unsigned kStringCalculating = sid::CrcCalculatingCRC;  // "Calculating CRC..."
constexpr unsigned kStringCancel = sid::DriveCancel;

std::int64_t tenthsNow() { return QDateTime::currentMSecsSinceEpoch() / 100; }
}  // namespace

CalculateCrcDialog::CalculateCrcDialog(QWidget* mainWindow, const std::string& path, AudioFormat format)
    : QDialog(mainWindow), path_(path), format_(format), main_(mainWindow), tool_(std::make_unique<CalculateCrc>()) {
    setObjectName(QStringLiteral("calculateCrcDialog"));
    setWindowTitle(QStringLiteral("Calculate CRC"));
    auto* file = new QLabel(shownPath(path), this);
    file->setObjectName(QStringLiteral("path281"));
    file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QString texts[4] = {QStringLiteral("&MD5:"), QStringLiteral("&Sfv:"), QStringLiteral("&Wave CRC:"),
                              QStringLiteral("Wave CRC (skip &zero):")};
    auto* grid = new QGridLayout;
    const int f = static_cast<int>(format);
    const bool audio = f >= 2 && f <= 8;
    for (int i = 0; i < 4; ++i) {
        boxes_[i] = new QCheckBox(texts[i], this);
        boxes_[i]->setObjectName(QStringLiteral("box%1").arg(kFirstBox + i));
        if (i >= 2) boxes_[i]->setEnabled(audio);
        connect(boxes_[i], &QCheckBox::toggled, this, &CalculateCrcDialog::updateDoIt);
        results_[i] = new QLabel(this);
        results_[i]->setObjectName(QStringLiteral("result%1").arg(kFirstResult + i));
        results_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        results_[i]->setFont(paneFont(9));
        grid->addWidget(boxes_[i], i, 0);
        grid->addWidget(results_[i], i, 1);
    }
    grid->setColumnStretch(1, 1);
    doIt_ = new QPushButton(QStringLiteral("&Do it"), this);
    doIt_->setObjectName(QStringLiteral("doIt"));
    doIt_->setDefault(true);
    time_ = new QLabel(this);
    time_->setObjectName(QStringLiteral("time290"));
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("close"));
    connect(doIt_, &QPushButton::clicked, this, &CalculateCrcDialog::run);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(doIt_);
    buttons->addStretch(1);
    buttons->addWidget(time_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(file);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setMinimumWidth(480);
    updateDoIt();
}

CalculateCrcDialog::~CalculateCrcDialog() = default;

QCheckBox* CalculateCrcDialog::box(int id) const {
    return id >= kFirstBox && id < kFirstBox + 4 ? boxes_[id - kFirstBox] : nullptr;
}

QLabel* CalculateCrcDialog::result(int id) const {
    return id >= kFirstResult && id < kFirstResult + 4 ? results_[id - kFirstResult] : nullptr;
}

void CalculateCrcDialog::updateDoIt() {
    bool any = false;
    for (QCheckBox* b : boxes_) any = any || b->isChecked();
    doIt_->setEnabled(any);
}

void CalculateCrcDialog::onProgress(void* self, std::uint64_t done, std::uint64_t total) {
    ProgressWindow* p = static_cast<CalculateCrcDialog*>(self)->progress_;
    if (!p || total == 0) return;
    if (p->setProgress(0, static_cast<double>(done) / static_cast<double>(total))) {
        p->setTimeLineTotal(static_cast<std::int64_t>(total));
        p->updateTimeLine(static_cast<std::int64_t>(done));
    }
}

void CalculateCrcDialog::run() {
    for (QLabel* r : results_) r->clear();
    time_->clear();
    CalculateCrc& t = *tool_;
    t.path = path_;
    t.format = format_;
    t.md5 = boxes_[0]->isChecked();
    t.sfv = boxes_[1]->isChecked();
    t.wave = boxes_[2]->isEnabled() && boxes_[2]->isChecked();
    t.skipZero = boxes_[3]->isEnabled() && boxes_[3]->isChecked();
    t.progress = &CalculateCrcDialog::onProgress;
    t.progressContext = this;
    const std::int64_t started = tenthsNow();
    const int width = main_ ? main_->width() / 2 : 0;
    auto* progress =
        new ProgressWindow(this, 10, QStringLiteral("Tahoma"), uiText(kStringCalculating), uiText(kStringCancel),
                           &t.cancel, ProgressWindow::kShowPercent | ProgressWindow::kShowLine3, 1000, width);
    progress->setText(0, ProgressWindow::kShortenPath, shownPath(path_));
    progress->startTimeLine(0);
    progress->show();
    progress_ = progress;
    runOnWorker([&t] { t.run(); });
    progress_ = nullptr;
    delete progress;
    if (t.md5) results_[0]->setText(toQString(t.md5Text()));
    if (t.sfv) results_[1]->setText(toQString(formatText("%08X", t.sfvValue())));
    if (t.wave) results_[2]->setText(toQString(formatText("%08X", t.waveValue())));
    if (t.skipZero) results_[3]->setText(toQString(formatText("%08X", t.skipZeroValue())));
    time_->setText(toQString(formatText("Time: %0.1d", tenthsNow() - started)));
}

}  // namespace velmora::ui

#include "shell/ui/aboutDialog.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

namespace velmora {

QString AboutDialog::programVersion() { return QStringLiteral("Velmora V1.00 (Build 1)"); }

QString AboutDialog::manualVersion(const QString& manualPath) {
    QFile file(manualPath);
    if (manualPath.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    // The line sits in the head: the first few KiB hold it.
    const QString head = QString::fromUtf8(file.read(8192));
    static const QRegularExpression meta(QStringLiteral(R"re(<meta\s+name="version"\s+content="([^"]*)")re"));
    const QRegularExpressionMatch m = meta.match(head);
    return m.hasMatch() ? m.captured(1) : QString();
}

AboutDialog::AboutDialog(QWidget* parent, const QString& manualPath) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("About Velmora"));
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    const QIcon programIcon = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_DriveCDIcon)
                                                                  : QApplication::windowIcon();
    icon->setPixmap(programIcon.pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto* texts = new QVBoxLayout;
    const QString manual = manualVersion(manualPath);
    const QString lines[] = {
        programVersion(), QStringLiteral("Tools For Audio And CRC files"),
        QStringLiteral("Checks rip logs, keeps drive offsets, verifies and converts audio."),
        QStringLiteral("Help manual: ") + (manual.isEmpty() ? QStringLiteral("not found") : manual)};
    for (const QString& line : lines) {
        auto* label = new QLabel(line, this);
        label->setAttribute(Qt::WA_TranslucentBackground);
        texts->addWidget(label);
    }
    texts->itemAt(3)->widget()->setObjectName(QStringLiteral("manualVersion"));
    top->addLayout(texts, 1);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    auto* ok = new QPushButton(QStringLiteral("O&k"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(rule);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());
}

}  // namespace velmora

#include "checksum/ui/logSelectDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "explorer/listText.h"
#include "logcheck/logCheck.h"
#include "resources/format.h"
#include "resources/stringIds.h"
#include "shell/ui/uiText.h"

namespace velmora::ui {

CheckBoxHeader::CheckBoxHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) { setSectionsClickable(true); }

void CheckBoxHeader::setChecked(bool on) {
    if (checked_ == on) return;
    checked_ = on;
    viewport()->update();
}

QRect CheckBoxHeader::boxRect() const {
    QStyleOptionButton option;
    const QSize box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this).size();
    const int x = sectionViewportPosition(0) + (sectionSize(0) - box.width()) / 2;
    return {QPoint(x, (height() - box.height()) / 2), box};
}

void CheckBoxHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex != 0) return;
    QStyleOptionButton option;
    option.rect = boxRect();
    option.state = QStyle::State_Enabled | (checked_ ? QStyle::State_On : QStyle::State_Off);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, painter, this);
}

void CheckBoxHeader::mousePressEvent(QMouseEvent* event) {
    if (logicalIndexAt(event->position().toPoint()) == 0) {
        emit boxClicked();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

bool LogSelectDialog::isCandidate(const ExplorerEntry& e) {
    const bool eacOrXld = e.kind == static_cast<int>(LogKind::Eac) || e.kind == static_cast<int>(LogKind::Xld);
    return !e.isFolder() && e.processed() && eacOrXld && e.state != static_cast<int>(LogVerdict::Errors);
}

LogSelectDialog::LogSelectDialog(QWidget* owner, const EntryList& entries) : QDialog(owner) {
    setObjectName(QStringLiteral("logSelectDialog"));
    setWindowTitle(QStringLiteral("Log file select"));
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("list321"));
    header_ = new CheckBoxHeader(list_);
    list_->setHeader(header_);
    list_->setColumnCount(3);
    list_->setHeaderLabels({QString(), uiText(sid::ExplorerColumnFile), uiText(sid::ExplorerColumnFolder)});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    header_->setSectionResizeMode(0, QHeaderView::Fixed);
    header_->resizeSection(0, header_->boxRect().width() + 12);
    header_->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    header_->setStretchLastSection(false);
    header_->setSectionResizeMode(1, QHeaderView::Stretch);

    for (const LogListRow& row : logListRows(entries)) {
        if (!isCandidate(entries[row.entry])) continue;
        auto* item = new QTreeWidgetItem(list_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        item->setText(1, toQString(row.file));
        item->setText(2, toQString(row.folder));
        item->setData(0, Qt::UserRole, static_cast<qulonglong>(row.entry));
    }

    doIt_ = new QPushButton(QStringLiteral("&Do it"), this);
    doIt_->setObjectName(QStringLiteral("doIt"));
    doIt_->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("close"));
    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(true);
    status_ = new QLabel(status);
    status_->setObjectName(QStringLiteral("status102"));
    status->addWidget(status_, 1);

    // The free width is split into three equal gaps around the two buttons.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(doIt_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(6, 6, 6, 0);
    body->addWidget(list_, 1);
    body->addLayout(buttons);
    layout->addLayout(body, 1);
    layout->addWidget(status);

    connect(list_, &QTreeWidget::itemChanged, this, [this] { updateCounts(); });
    connect(header_, &CheckBoxHeader::boxClicked, this, &LogSelectDialog::onHeaderBox);
    connect(doIt_, &QPushButton::clicked, this, [this] { done(kConfirmed); });
    connect(close, &QPushButton::clicked, this, [this] { done(0); });
    resize(420, 420);
    setMinimumSize(size());
    updateCounts();
}

void LogSelectDialog::updateCounts() {
    if (updating_) return;
    int checked = 0;
    const int total = list_->topLevelItemCount();
    for (int i = 0; i < total; ++i)
        if (list_->topLevelItem(i)->checkState(0) == Qt::Checked) ++checked;
    header_->setChecked(total > 0 && checked == total);
    doIt_->setEnabled(checked > 0);
    status_->setText(toQString(formatText(" Selected: %d / Total: %d", checked, total)));
}

void LogSelectDialog::onHeaderBox() {
    const Qt::CheckState to = header_->isChecked() ? Qt::Unchecked : Qt::Checked;
    updating_ = true;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) list_->topLevelItem(i)->setCheckState(0, to);
    updating_ = false;
    list_->clearSelection();
    updateCounts();
}

QString LogSelectDialog::statusText() const { return status_->text(); }

std::vector<std::size_t> LogSelectDialog::checkedEntries() const {
    std::vector<std::size_t> out;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list_->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked) out.push_back(item->data(0, Qt::UserRole).toULongLong());
    }
    return out;
}

int LogSelectDialog::run() {
    const int r = exec();
    return r == kConfirmed && !checkedEntries().empty() ? kConfirmed : 0;
}

}  // namespace velmora::ui

#include "drives/ui/drivelistDialog.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

#include "drives/driveFile.h"
#include "resources/format.h"
#include "resources/text.h"
#include "shell/ui/uiText.h"

namespace velmora::ui {

namespace {

constexpr unsigned kStringColumn0 = sid::DriveColumnDrive;
constexpr unsigned kStringAreYouSure = sid::DriveAreYouSure;
constexpr unsigned kStringDeleteCaption = sid::DriveDeleteDrive;
constexpr unsigned kStringChangedSaveIt = sid::DrivelistChangedSaveIt;
constexpr unsigned kStringWarning = sid::TitleWarning;
constexpr unsigned kStringError = sid::TitleError;
constexpr int kColumns = 7;
const QColor kDoubleColour(255, 128, 0);

std::string offsetText(std::int32_t offset) {
    return offset > 0 ? formatText("+%d", offset) : formatText("%d", offset);
}

// A whole decimal number with an optional sign, blanks before it allowed, nothing after.
bool parseOffset(const QString& text, std::int64_t& value) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (i == text.size()) return false;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        v = v * 10 + (text[i].unicode() - u'0');
    }
    value = negative ? -v : v;
    return true;
}

// The column's sort key, ascending.
int compareRecords(const DriveEntry& a, const DriveEntry& b, int column) {
    auto num = [](std::int64_t x, std::int64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
    switch (column) {
        case 0: return compareNoCase(a.name, b.name);
        case 1: return num(a.offset, b.offset);
        case 2: return num(a.users, b.users);
        case 3: return num(a.percent, b.percent);
        case 4: return compareNoCase(driveTypeText(a.type), driveTypeText(b.type));
        case 5: return compareNoCase(driveStateText(a.state), driveStateText(b.state));
        default: return compareNoCase(a.searchName, b.searchName);
    }
}

}  // namespace

DrivelistDialog::DrivelistDialog(QWidget* owner, DriveList& programList, std::string listPath)
    : QDialog(owner), program_(programList), path_(std::move(listPath)), copy_(programList) {
    setObjectName(QStringLiteral("drivelistDialog"));
    setWindowTitle(QStringLiteral("Drivelist"));
    setModal(true);
    recountDrives(copy_);

    table_ = new QTreeWidget(this);
    table_->setObjectName(QStringLiteral("table"));
    table_->setColumnCount(kColumns);
    QStringList headers;
    for (int c = 0; c < kColumns; ++c) headers << uiText(kStringColumn0 + static_cast<unsigned>(c));
    table_->setHeaderLabels(headers);
    table_->setRootIsDecorated(false);
    table_->setUniformRowHeights(true);
    table_->setAllColumnsShowFocus(true);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    for (int c : {1, 2, 3}) table_->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    QHeaderView* header = table_->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    const QFontMetrics metrics(header->font());
    for (int c = 0; c < 6; ++c)
        minWidth_[c] =
            metrics.horizontalAdvance(headers[c]) + 24 + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin);

    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setMaxLength(static_cast<int>(kDriveNameMax));
    offset_ = new QLineEdit(this);
    offset_->setObjectName(QStringLiteral("offset"));
    offset_->setMaxLength(7);
    auto* nameLabel = new QLabel(QStringLiteral("Drive:"), this);
    nameLabel->setBuddy(name_);
    auto* offsetLabel = new QLabel(QStringLiteral("Offset:"), this);
    offsetLabel->setBuddy(offset_);

    add_ = new QPushButton(QStringLiteral("&Add"), this);
    modify_ = new QPushButton(QStringLiteral("&Modify"), this);
    merge_ = new QPushButton(QStringLiteral("Me&rge..."), this);
    ok_ = new QPushButton(QStringLiteral("O&K"), this);
    cancel_ = new QPushButton(QStringLiteral("Ca&ncel"), this);
    for (QPushButton* b : {add_, modify_, merge_, ok_, cancel_}) b->setAutoDefault(false);
    ok_->setDefault(true);
    status_ = new QStatusBar(this);
    status_->setSizeGripEnabled(true);

    auto* fields = new QHBoxLayout;
    fields->addWidget(nameLabel);
    fields->addWidget(name_, 1);
    fields->addSpacing(20);
    fields->addWidget(offsetLabel);
    fields->addWidget(offset_);
    // Equal gaps between and around the buttons.
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {add_, modify_, merge_, ok_, cancel_}) {
        buttons->addStretch(1);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->addWidget(table_, 1);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->addWidget(status_);
    const int buttonWidth = ok_->sizeHint().width();
    setMinimumWidth(5 * buttonWidth + 50);
    resize(std::max(minimumWidth(), 640), 480);

    connect(table_, &QTreeWidget::itemSelectionChanged, this, &DrivelistDialog::selectionChanged);
    connect(table_, &QWidget::customContextMenuRequested, this, &DrivelistDialog::showMenu);
    connect(header, &QHeaderView::sectionClicked, this, &DrivelistDialog::sortBy);
    connect(name_, &QLineEdit::textChanged, this, &DrivelistDialog::setButtons);
    connect(offset_, &QLineEdit::textChanged, this, &DrivelistDialog::setButtons);
    connect(add_, &QPushButton::clicked, this, [this] { addTyped(false); });
    connect(modify_, &QPushButton::clicked, this, [this] { addTyped(true); });
    connect(merge_, &QPushButton::clicked, this, &DrivelistDialog::mergeList);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    fill();
    afterAction();
}

DrivelistDialog::~DrivelistDialog() = default;

QString DrivelistDialog::statusText() const { return status_->currentMessage(); }

int DrivelistDialog::recordOfRow(int row) const {
    const QTreeWidgetItem* item = table_->topLevelItem(row);
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

int DrivelistDialog::rowOfRecord(int record) const {
    for (int r = 0; r < table_->topLevelItemCount(); ++r)
        if (recordOfRow(r) == record) return r;
    return -1;
}

void DrivelistDialog::fillRow(QTreeWidgetItem* item, int record) {
    const DriveEntry& e = copy_[static_cast<std::size_t>(record)];
    item->setData(0, Qt::UserRole, record);
    item->setText(0, toQString(e.name));
    item->setText(1, toQString(offsetText(e.offset)));
    item->setText(2, toQString(formatText("%d", e.users)));
    item->setText(3, toQString(formatText("%d %%", e.percent)));
    item->setText(4, toQString(std::string(driveTypeText(e.type))));
    item->setText(5, toQString(driveStateText(e.state)));
    item->setText(6, toQString(e.searchName));
    const bool doubled = (e.state & DriveState::Double) != 0;
    for (int c = 0; c < kColumns; ++c) {
        if (c >= 1 && c <= 3) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        if (doubled)
            item->setForeground(c, kDoubleColour);
        else
            item->setData(c, Qt::ForegroundRole, QVariant());
    }
}

// Rows are rebuilt in sort order from the working copy: record indices shift with every
// insertion or removal, and a rebuild renumbers them all at once.
void DrivelistDialog::fill() {
    filling_ = true;
    std::vector<int> order(copy_.size());
    std::iota(order.begin(), order.end(), 0);
    const int dir = direction_[sortColumn_] ? direction_[sortColumn_] : 1;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return compareRecords(copy_[static_cast<std::size_t>(a)], copy_[static_cast<std::size_t>(b)], sortColumn_) *
                   dir <
               0;
    });
    table_->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(order.size()));
    for (int record : order) {
        auto* item = new QTreeWidgetItem;
        fillRow(item, record);
        items << item;
    }
    table_->addTopLevelItems(items);
    table_->header()->setSortIndicator(sortColumn_, dir > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    if (selected_ >= 0) {
        if (QTreeWidgetItem* item = table_->topLevelItem(rowOfRecord(selected_))) {
            item->setSelected(true);
            table_->setCurrentItem(item);
            table_->scrollToItem(item);
        } else {
            selected_ = -1;
        }
    }
    fitColumns();
    filling_ = false;
}

void DrivelistDialog::fitColumns() {
    for (int c = 0; c < 6; ++c) {
        table_->resizeColumnToContents(c);
        table_->setColumnWidth(c, std::max(minWidth_[c], table_->columnWidth(c)));
    }
    table_->resizeColumnToContents(6);
}

void DrivelistDialog::sortBy(int column) {
    if (column < 0 || column >= kColumns) return;
    direction_[column] = direction_[column] == 0 ? 1 : -direction_[column];
    sortColumn_ = column;
    fill();
}

void DrivelistDialog::selectionChanged() {
    if (filling_) return;
    const QList<QTreeWidgetItem*> chosen = table_->selectedItems();
    if (chosen.isEmpty()) {
        selected_ = -1;
        name_->clear();
        offset_->clear();
    } else {
        selected_ = chosen.front()->data(0, Qt::UserRole).toInt();
        const DriveEntry& e = copy_[static_cast<std::size_t>(selected_)];
        name_->setText(toQString(e.name));
        offset_->setText(toQString(offsetText(e.offset)));
    }
    setButtons();
}

bool DrivelistDialog::typedInput(std::string& name, std::int32_t& offset, const char** problem) const {
    *problem = nullptr;
    name = toStdString(name_->text());
    std::int64_t value = 0;
    if (name_->text().trimmed().isEmpty() || !parseOffset(offset_->text(), value)) return false;
    // Input the list file cannot hold would make the saved file rejected at the next start.
    *problem = driveInputProblem(name, value);
    offset = static_cast<std::int32_t>(std::clamp<std::int64_t>(value, kDriveOffsetMin, kDriveOffsetMax));
    return *problem == nullptr;
}

void DrivelistDialog::setButtons() {
    std::string name;
    std::int32_t offset = 0;
    const char* problem = nullptr;
    bool fresh = false;
    if (typedInput(name, offset, &problem)) {
        const DriveRun run = findDriveRun(copy_, name);
        fresh = true;
        for (int i = run.first; run.found() && i <= run.last; ++i)
            if (copy_[static_cast<std::size_t>(i)].offset == offset) fresh = false;
    }
    add_->setEnabled(fresh);
    modify_->setEnabled(fresh && selected_ >= 0 && copy_[static_cast<std::size_t>(selected_)].type == DriveType::User);
    const QString why = problem ? QString::fromUtf8(problem) : QString();
    add_->setToolTip(why);
    modify_->setToolTip(why);
}

void DrivelistDialog::afterAction() {
    status_->showMessage(toQString(driveCountersText(copy_.counters)));
    setButtons();
}

void DrivelistDialog::addTyped(bool replace) {
    std::string name;
    std::int32_t offset = 0;
    const char* problem = nullptr;
    if (!typedInput(name, offset, &problem)) return;
    if (replace) {
        if (selected_ < 0 || copy_[static_cast<std::size_t>(selected_)].type != DriveType::User) return;
        removeDrive(copy_, selected_);
    }
    DriveEntry entry;
    entry.name = name;
    entry.offset = offset;
    entry.type = DriveType::User;
    const int index = addDrive(copy_, entry, DriveMergeMode::Load);
    recountDrives(copy_);
    selected_ = index;
    fill();
    afterAction();
}

QList<int> DrivelistDialog::menuCommands() const {
    if (selected_ < 0) return {};
    const DriveEntry& e = copy_[static_cast<std::size_t>(selected_)];
    QList<int> commands{kDelete, e.disabled() ? kEnable : kDisable};
    if (e.type == DriveType::Purged || e.type == DriveType::Ardb)
        commands << kToUser;
    else if (e.type == DriveType::User)
        commands << kToPurged;
    return commands;
}

void DrivelistDialog::showMenu(const QPoint& at) {
    const QTreeWidgetItem* item = table_->itemAt(at);
    if (!item || selected_ < 0 || item->data(0, Qt::UserRole).toInt() != selected_) return;
    QMenu menu(this);
    for (int command : menuCommands()) {
        QAction* action = menu.addAction(uiText(static_cast<unsigned>(command)));
        connect(action, &QAction::triggered, this, [this, command] { runCommand(command); });
    }
    menu.exec(table_->viewport()->mapToGlobal(at));
}

void DrivelistDialog::runCommand(int command) {
    if (!menuCommands().contains(command)) return;
    const int record = selected_;
    switch (command) {
        case kDelete: {
            const QString text =
                toQString(copy_[static_cast<std::size_t>(record)].name) + u'\n' + uiText(kStringAreYouSure);
            if (ask(kStringDeleteCaption, text, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) return;
            removeDrive(copy_, record);
            selected_ = -1;
            break;
        }
        case kEnable: setDriveEnabled(copy_, record, true); break;
        case kDisable: setDriveEnabled(copy_, record, false); break;
        case kToUser: setDriveType(copy_, record, DriveType::User); break;
        case kToPurged: setDriveType(copy_, record, DriveType::Purged); break;
        default: return;
    }
    fill();
    if (selected_ < 0) {
        name_->clear();
        offset_->clear();
    }
    afterAction();
}

// Another list file (a saved copy, a friend's list) merged in as if loaded: records it has and
// this list lacks are added, ARDB figures are taken over, its aliases replace ours.
void DrivelistDialog::mergeList() {
    const QString file = mergePicker_
                             ? mergePicker_(this)
                             : QFileDialog::getOpenFileName(this, QStringLiteral("Merge drive list"), QString(),
                                                            QStringLiteral("Drive lists (*.dpl);;All files (*)"));
    if (file.isEmpty()) return;
    DriveList other;
    if (loadDriveList(other, toStdString(file)) != 0) {
        ask(kStringError, QStringLiteral("Not a valid drive list: ") + file, QMessageBox::Ok);
        return;
    }
    mergeDriveList(copy_, other, DriveMergeMode::Load);
    selected_ = -1;
    fill();
    name_->clear();
    offset_->clear();
    afterAction();
}

QMessageBox::StandardButton DrivelistDialog::ask(unsigned title, const QString& text,
                                                 QMessageBox::StandardButtons buttons) {
    if (asker_) return asker_(title, text, buttons);
    QMessageBox box(buttons == QMessageBox::Ok ? QMessageBox::Critical : QMessageBox::Question, uiText(title), text,
                    buttons, this);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void DrivelistDialog::done(int result) {
    const std::uint32_t now = driveFingerprint(copy_);
    if (now == copy_.fingerprint) {
        QDialog::done(result);
        return;
    }
    if (result != QDialog::Accepted) {
        switch (ask(kStringWarning, uiText(kStringChangedSaveIt),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
            case QMessageBox::Yes: break;
            case QMessageBox::No: QDialog::done(result); return;
            default: return;
        }
    }
    copy_.fingerprint = now;
    program_ = copy_;
    {
        // Another copy of the program saving at the same moment must not interleave with us.
        DriveListLock lock(path_);
        writeDriveList(program_, path_);  // a failed write is not reported; the list is replaced all the same
    }
    QDialog::done(QDialog::Accepted);
}

}  // namespace velmora::ui

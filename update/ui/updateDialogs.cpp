#include "update/ui/updateDialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::ui {

namespace {

// Control ids of both dialogs: the names (262-265), the first column (266-269), the second
// (270-273); widgets carry them in their object names.
constexpr int kNameId = 262, kFirstId = 266, kSecondId = 270;
constexpr unsigned kChosen = 1, kUpdated = 2;

QLabel* field(QWidget* owner, int id, const QString& text, const FieldColours& colours) {
    auto* label = new QLabel(text, owner);
    label->setObjectName(QStringLiteral("field%1").arg(id));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setMinimumWidth(140);
    label->setMargin(2);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, colours.background);
    palette.setColor(QPalette::WindowText, colours.text);
    label->setPalette(palette);
    return label;
}

// The grid of both dialogs: headers, then for each file its name widget and two fields.
template <typename MakeName, typename ColoursOf>
QGridLayout* fileGrid(QWidget* owner, const UpdateRows& rows, const QString& firstHeader, const QString& secondHeader,
                      MakeName makeName, ColoursOf coloursOf) {
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(firstHeader, owner), 0, 1);
    grid->addWidget(new QLabel(secondHeader, owner), 0, 2);
    for (int r = 0; r < kUpdateRows; ++r) {
        const UpdateRow& row = rows[static_cast<std::size_t>(r)];
        grid->addWidget(makeName(r, row), r + 1, 0);
        grid->addWidget(field(owner, kFirstId + r, row.first, coloursOf(row, false)), r + 1, 1);
        grid->addWidget(field(owner, kSecondId + r, row.second, coloursOf(row, true)), r + 1, 2);
    }
    return grid;
}

QVBoxLayout* withButtons(QWidget* owner, QLayout* grid, std::initializer_list<QPushButton*> buttons) {
    auto* line = new QHBoxLayout;
    line->addStretch(1);
    for (QPushButton* b : buttons) line->addWidget(b);
    auto* layout = new QVBoxLayout(owner);
    layout->addLayout(grid);
    layout->addLayout(line);
    return layout;
}

}  // namespace

UpdateChoiceDialog::UpdateChoiceDialog(QWidget* owner, const UpdateRows& rows) : QDialog(owner) {
    setObjectName(QStringLiteral("updateDialog"));
    setWindowTitle(QStringLiteral("Velmora update"));
    setModal(true);
    const FieldColours plain{palette().color(QPalette::Text), palette().color(QPalette::Base)};
    auto* grid = fileGrid(
        this, rows, QStringLiteral("Local version"), QStringLiteral("Available version"),
        [this](int r, const UpdateRow& row) {
            auto* box = new QCheckBox(QStringLiteral("&") + row.name, this);
            box->setObjectName(QStringLiteral("check%1").arg(kNameId + r));
            box->setChecked(row.offered);
            box->setEnabled(row.offered);
            connect(box, &QCheckBox::toggled, this, &UpdateChoiceDialog::updateButton);
            boxes_[static_cast<std::size_t>(r)] = box;
            return box;
        },
        [plain](const UpdateRow&, bool) { return plain; });
    update_ = new QPushButton(QStringLiteral("&Update"), this);
    update_->setObjectName(QStringLiteral("update"));
    update_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(update_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    withButtons(this, grid, {update_, cancel});
    updateButton();
    setFixedSize(sizeHint());
}

std::array<bool, kUpdateRows> UpdateChoiceDialog::chosen() const {
    std::array<bool, kUpdateRows> out{};
    for (std::size_t i = 0; i < boxes_.size(); ++i) out[i] = boxes_[i]->isChecked();
    return out;
}

void UpdateChoiceDialog::updateButton() {
    bool any = false;
    for (const QCheckBox* box : boxes_) any = any || box->isChecked();
    update_->setEnabled(any);
}

FieldColours resultFieldColours(unsigned flags, bool afterColumn, const QPalette& palette) {
    if (!(flags & kChosen)) return {palette.color(QPalette::Disabled, QPalette::Text), palette.color(QPalette::Button)};
    if (!afterColumn) return {palette.color(QPalette::Text), palette.color(QPalette::Base)};
    return {QColor(0, 0, 0), (flags & kUpdated) ? QColor(0, 255, 0) : QColor(255, 0, 0)};
}

UpdateResultDialog::UpdateResultDialog(QWidget* owner, const UpdateRows& rows) : QDialog(owner) {
    setObjectName(QStringLiteral("updateResultDialog"));
    setWindowTitle(QStringLiteral("Velmora update result"));
    setModal(true);
    const QPalette base = palette();
    auto* grid = fileGrid(
        this, rows, QStringLiteral("Before update"), QStringLiteral("After update"),
        [this](int r, const UpdateRow& row) {
            auto* label = new QLabel(row.name, this);
            label->setObjectName(QStringLiteral("label%1").arg(kNameId + r));
            return label;
        },
        [base](const UpdateRow& row, bool after) { return resultFieldColours(row.flags, after, base); });
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    withButtons(this, grid, {close});
    setFixedSize(sizeHint());
}

}  // namespace velmora::ui

// The update's dialogs on the offscreen platform: what the fields show, what may be ticked and
// pressed, the colours the result dialog gives each field, the proxy dialog's limits.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "update/ui/proxyDialog.h"
#include "update/ui/updateDialogs.h"

namespace velmora::ui {
namespace {

UpdateRows rows(std::array<bool, kUpdateRows> offered = {}, std::array<unsigned, kUpdateRows> flags = {}) {
    UpdateRows out;
    const char* names[] = {"Velmora", "VelmoraUpdate", "Velmora.html", "Velmora.dpl"};
    for (int i = 0; i < kUpdateRows; ++i) {
        UpdateRow& r = out[static_cast<std::size_t>(i)];
        r.name = QString::fromUtf8(names[i]);
        r.first = QStringLiteral("first %1").arg(i);
        r.second = QStringLiteral("second %1").arg(i);
        r.offered = offered[static_cast<std::size_t>(i)];
        r.flags = flags[static_cast<std::size_t>(i)];
    }
    return out;
}

template <typename T>
T* child(QWidget* w, const QString& name) {
    T* c = w->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name.toStdString();
    return c;
}

QColor textOf(const QLabel* l) { return l->palette().color(l->foregroundRole()); }
QColor backgroundOf(const QLabel* l) { return l->palette().color(l->backgroundRole()); }

TEST(UpdateChoiceDialog, OnlyOfferedFilesAreTickedAndUpdateFollowsTheBoxes) {
    UpdateChoiceDialog d(nullptr, rows({true, false, true, false}));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Velmora update"));
    QCheckBox* box[4];
    for (int i = 0; i < 4; ++i) box[i] = child<QCheckBox>(&d, QStringLiteral("check%1").arg(262 + i));
    EXPECT_EQ(box[0]->text(), QStringLiteral("&Velmora"));
    EXPECT_EQ(box[1]->text(), QStringLiteral("&VelmoraUpdate"));
    for (int i = 0; i < 4; ++i) {
        const bool offered = i == 0 || i == 2;
        EXPECT_EQ(box[i]->isChecked(), offered) << i;
        EXPECT_EQ(box[i]->isEnabled(), offered) << i;
        QLabel* local = child<QLabel>(&d, QStringLiteral("field%1").arg(266 + i));
        QLabel* available = child<QLabel>(&d, QStringLiteral("field%1").arg(270 + i));
        EXPECT_EQ(local->text(), QStringLiteral("first %1").arg(i));
        EXPECT_EQ(available->text(), QStringLiteral("second %1").arg(i));
        // Window text on the window colour in both columns.
        for (QLabel* f : {local, available}) {
            EXPECT_EQ(textOf(f), d.palette().color(QPalette::Text));
            EXPECT_EQ(backgroundOf(f), d.palette().color(QPalette::Base));
            EXPECT_TRUE(f->autoFillBackground());
        }
    }
    QPushButton* update = child<QPushButton>(&d, QStringLiteral("update"));
    EXPECT_EQ(update->text(), QStringLiteral("&Update"));
    EXPECT_TRUE(update->isEnabled());
    box[0]->click();
    EXPECT_TRUE(update->isEnabled());
    box[2]->click();
    EXPECT_FALSE(update->isEnabled());
    EXPECT_EQ(d.chosen(), (std::array<bool, 4>{false, false, false, false}));
    box[2]->click();
    EXPECT_TRUE(update->isEnabled());
    EXPECT_EQ(d.chosen(), (std::array<bool, 4>{false, false, true, false}));
    // Ticking a box that is not offered is not possible.
    QTest::mouseClick(box[1], Qt::LeftButton);
    EXPECT_FALSE(box[1]->isChecked());
}

TEST(UpdateChoiceDialog, NothingOnOfferLeavesOnlyCancel) {
    UpdateChoiceDialog d(nullptr, rows());
    EXPECT_FALSE(child<QPushButton>(&d, QStringLiteral("update"))->isEnabled());
    QPushButton* cancel = child<QPushButton>(&d, QStringLiteral("cancel"));
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_EQ(cancel->text(), QStringLiteral("&Cancel"));
}

TEST(UpdateResultDialog, FieldColoursFollowTheResultFlags) {
    // Program updated, helper chosen but not replaced, help file not chosen, and "updated"
    // without "chosen" (counts as not chosen).
    UpdateResultDialog d(nullptr, rows({}, {3, 1, 0, 2}));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Velmora update result"));
    const QPalette p = d.palette();
    const QColor grey = p.color(QPalette::Disabled, QPalette::Text), face = p.color(QPalette::Button);
    const QColor black(0, 0, 0), green(0, 255, 0), red(255, 0, 0);
    struct Expect {
        QColor beforeText, beforeBack, afterText, afterBack;
    } expected[] = {
        {p.color(QPalette::Text), p.color(QPalette::Base), black, green},
        {p.color(QPalette::Text), p.color(QPalette::Base), black, red},
        {grey, face, grey, face},
        {grey, face, grey, face},
    };
    ASSERT_NE(grey, p.color(QPalette::Text));  // the cases can be told apart
    for (int i = 0; i < 4; ++i) {
        QLabel* before = child<QLabel>(&d, QStringLiteral("field%1").arg(266 + i));
        QLabel* after = child<QLabel>(&d, QStringLiteral("field%1").arg(270 + i));
        EXPECT_EQ(child<QLabel>(&d, QStringLiteral("label%1").arg(262 + i))->text(), rows()[i].name);
        EXPECT_EQ(before->text(), QStringLiteral("first %1").arg(i));
        EXPECT_EQ(after->text(), QStringLiteral("second %1").arg(i));
        EXPECT_EQ(textOf(before), expected[i].beforeText) << i;
        EXPECT_EQ(backgroundOf(before), expected[i].beforeBack) << i;
        EXPECT_EQ(textOf(after), expected[i].afterText) << i;
        EXPECT_EQ(backgroundOf(after), expected[i].afterBack) << i;
        EXPECT_TRUE(after->autoFillBackground());
    }
    // What is painted is what the palette says.
    d.show();
    const QImage picture = child<QLabel>(&d, QStringLiteral("field270"))->grab().toImage();
    EXPECT_EQ(picture.pixelColor(picture.width() - 5, picture.height() / 2).rgb(), green.rgb());
    EXPECT_EQ(child<QPushButton>(&d, QStringLiteral("close"))->text(), QStringLiteral("&Close"));
}

TEST(ProxyDialog, KeepsAtMost63CharactersAndHidesThePassword) {
    ProxyDialog d(nullptr);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Proxy authentication"));
    QLineEdit* user = child<QLineEdit>(&d, QStringLiteral("edit251"));
    QLineEdit* password = child<QLineEdit>(&d, QStringLiteral("edit252"));
    EXPECT_EQ(user->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    const QString longText(70, u'x');
    QTest::keyClicks(user, longText);
    QTest::keyClicks(password, QString(63, u'p') + QStringLiteral("q"));
    EXPECT_EQ(d.userName(), QString(63, u'x'));
    EXPECT_EQ(d.password(), QString(63, u'p'));
    // Pasted text is cut the same way.
    user->setText(longText);
    EXPECT_EQ(d.userName().size(), 63);
    EXPECT_EQ(child<QPushButton>(&d, QStringLiteral("ok"))->text(), QStringLiteral("O&K"));
    EXPECT_EQ(child<QPushButton>(&d, QStringLiteral("cancel"))->text(), QStringLiteral("Ca&ncel"));
}

}  // namespace
}  // namespace velmora::ui

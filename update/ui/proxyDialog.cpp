#include "update/ui/proxyDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::ui {

ProxyDialog::ProxyDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("proxyDialog"));
    setWindowTitle(QStringLiteral("Proxy authentication"));
    setModal(true);
    user_ = new QLineEdit(this);
    user_->setObjectName(QStringLiteral("edit251"));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("edit252"));
    password_->setEchoMode(QLineEdit::Password);
    for (QLineEdit* e : {user_, password_}) {
        e->setMaxLength(kFieldMax);
        e->setMinimumWidth(200);
    }
    auto* form = new QFormLayout;
    auto* userLabel = new QLabel(QStringLiteral("&User name:"), this);
    userLabel->setBuddy(user_);
    auto* passwordLabel = new QLabel(QStringLiteral("&Password:"), this);
    passwordLabel->setBuddy(password_);
    form->addRow(userLabel, user_);
    form->addRow(passwordLabel, password_);

    auto* ok = new QPushButton(QStringLiteral("O&K"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Ca&ncel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());
}

QString ProxyDialog::userName() const { return user_->text().left(kFieldMax); }
QString ProxyDialog::password() const { return password_->text().left(kFieldMax); }

}  // namespace velmora::ui

#pragma once
// Dialog 250 "Proxy authentication": user name and password for a proxy that asked for them
// (HTTP 407). The texts stay in memory for the one update run; nothing here writes them.
#include <QDialog>

class QLineEdit;

namespace velmora::ui {

class ProxyDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kFieldMax = 63;  // characters of each field

    explicit ProxyDialog(QWidget* owner);
    // After OK.
    QString userName() const;
    QString password() const;

private:
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
};

}  // namespace velmora::ui

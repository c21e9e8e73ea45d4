#pragma once
#include <QDialog>

namespace velmora {

// "About Velmora": program icon, name and version, what it is for, and an O&k button.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace velmora

#pragma once
#include <QDialog>
#include <QString>

namespace velmora {

// "About Velmora": program icon, name and version, what it is for, the version of the help
// manual beside the program, and an O&k button.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr, const QString& manualPath = {});

    // The version the manual names in its <meta name="version" content="..."> line; empty when
    // the file cannot be read or names none.
    static QString manualVersion(const QString& manualPath);
    // The program's own name and version, as this dialog shows it.
    static QString programVersion();
};

}  // namespace velmora

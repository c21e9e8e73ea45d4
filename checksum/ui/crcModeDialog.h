#pragma once
// "Calculate CRC Mode": standard wave CRC or skip zero, for "Check log CRC-s". It opens with the
// choice made last in this run of the program (standard at first).
#include <QDialog>

#include "checksum/logVerify.h"

class QRadioButton;

namespace velmora::ui {

class CrcModeDialog : public QDialog {
    Q_OBJECT
public:
    // `remembered` is read on opening and, on "Do it", set to the choice.
    CrcModeDialog(QWidget* owner, VerifyMode& remembered);

    QRadioButton* standardButton() const { return standard_; }  // 311
    QRadioButton* skipZeroButton() const { return skipZero_; }  // 312

    VerifyMode mode() const;

private:
    VerifyMode& remembered_;
    QRadioButton* standard_;
    QRadioButton* skipZero_;
};

}  // namespace velmora::ui

#pragma once
// "Convert audio file(s)": the list of sources with its add and remove rules, the output format
// and its level (for MP3 a summary and the "MP3 options" dialog), the output folder and the
// three boxes. The dialog edits the run's ConversionSettings in place; the caller saves them
// and converts when it ends with OK.
//
// Formats come from the codec table: a codec that cannot write is listed but disabled, never
// selected, and OK stays off while no codec can be chosen.
#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

#include "convert/conversionSettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;

namespace velmora::ui {

class ConvertDialog : public QDialog {
    Q_OBJECT
public:
    ConvertDialog(QWidget* owner, ConversionSettings& settings, const CodecTable& codecs = codecTable());

    // The file dialog (title, start folder, filter list) -> the chosen files; the folder browser
    // (title, start folder) -> the chosen folder or empty. Tests replace them.
    using FilePicker = std::function<QStringList(QWidget*, const QString&, const QString&, const QString&)>;
    using FolderPicker = std::function<QString(QWidget*, const QString&, const QString&)>;
    void setFilePicker(FilePicker picker) { filePicker_ = std::move(picker); }
    void setFolderPicker(FolderPicker picker) { folderPicker_ = std::move(picker); }
    // Called with every dialog this one opens (MP3 options, the refusal message), once shown.
    void setDialogDriver(std::function<void(QDialog&)> driver) { driver_ = std::move(driver); }

    // The list's context menu items and the buttons.
    void addFiles();        // 602
    void addFolder();       // 603
    void removeSelected();  // 604, also the Delete key
    void browseOutput();
    void openMp3Options();

    // Adds chosen paths under the root rule; false (and the message) when they were refused.
    bool addPaths(const QStringList& paths, bool folders);

    // The filter list of the file dialog: "Audio files (...)" first, then one per extension.
    static QStringList fileFilters();

    QListWidget* list() const { return list_; }
    QLabel* inputLabel() const { return input_; }
    QCheckBox* outputBox() const { return useOutput_; }
    QLabel* outputLabel() const { return output_; }
    QPushButton* browseButton() const { return browse_; }
    QCheckBox* testCrcBox() const { return testCrc_; }
    QCheckBox* id3Box() const { return id3_; }
    QCheckBox* deleteSourceBox() const { return deleteSource_; }
    QComboBox* typeCombo() const { return type_; }
    QLabel* compressionLabel() const { return compressionLabel_; }
    QComboBox* compressionCombo() const { return compression_; }
    QLineEdit* mp3Summary() const { return mp3Summary_; }
    QPushButton* settingsButton() const { return settingsButton_; }
    QPushButton* okButton() const { return ok_; }
    std::unique_ptr<QMenu> listMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the list under the input folder, then lays the dialog out for the output format.
    void refillList();
    void layOut();
    void chooseCodec(int index);
    int execDialog(QDialog& dialog);
    void refuse(const std::string& root);

    ConversionSettings& s_;
    CodecTable codecs_;
    FilePicker filePicker_;
    FolderPicker folderPicker_;
    std::function<void(QDialog&)> driver_;
    QListWidget* list_ = nullptr;
    QLabel* input_ = nullptr;
    QCheckBox* useOutput_ = nullptr;
    QLabel* output_ = nullptr;
    QPushButton* browse_ = nullptr;
    QCheckBox* testCrc_ = nullptr;
    QCheckBox* id3_ = nullptr;
    QCheckBox* deleteSource_ = nullptr;
    QComboBox* type_ = nullptr;
    QLabel* compressionLabel_ = nullptr;
    QComboBox* compression_ = nullptr;
    QLineEdit* mp3Summary_ = nullptr;
    QPushButton* settingsButton_ = nullptr;
    QPushButton* ok_ = nullptr;
    bool laying_ = false;
};

}  // namespace velmora::ui

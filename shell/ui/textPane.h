#pragma once
// The lower right pane: shows the file selected in the file list as text, as a checked log
// with its report, as an audio description or (through the image preview) as a picture.
#include <QString>
#include <QWidget>
#include <string>

class QTextEdit;
class QStackedLayout;

namespace velmora {

class DriveList;

class TextPane : public QWidget {
    Q_OBJECT
public:
    explicit TextPane(QWidget* parent = nullptr);

    QTextEdit* edit() const { return edit_; }
    // The widget shown while the text pane is off (the image preview); the pane takes it.
    void setPreview(QWidget* preview);
    QWidget* preview() const { return preview_; }

    // The drive list the log checks look drives up in (may be null).
    void setDriveList(const DriveList* drives) { drives_ = drives; }

    // Decides by file class and content what to show. `path` is the file system's bytes; the
    // QString form is for a path Qt handed over.
    void openFile(const std::string& path);
    void openFile(const QString& path);

    // Text pane on, or off (the area then belongs to the image preview).
    void showText(bool on);
    bool textShown() const { return textShown_; }
    void clearText();

    // 0 Small, 1 Normal, 2 Large.
    void setFontSize(int size);
    int fontSize() const { return fontSize_; }

signals:
    void caretMoved(int line, int column);  // both from 1
    void caretCleared();
    void activity(const QString& text);  // status bar part 4
    // The preview is asked to show an image file of a class, or to drop its picture.
    void showImage(const std::string& path, int fileClass);
    void releaseImage();
    // A log file was checked for its report: its path and the check's verdict id (3000 when the
    // text held no log), LogKind and version.
    void logChecked(const std::string& path, int verdict, int kind, int version);

private:
    void reportCaret();
    bool openAsText(const std::string& path, int fileClass, const QString& activityText);
    bool showLogReport(const std::string& path, const QByteArray& bytes);
    void showAudioDescription(const std::string& path, int fileClass);

    QTextEdit* edit_ = nullptr;
    QWidget* preview_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    bool textShown_ = false;
    int fontSize_ = 1;
    const DriveList* drives_ = nullptr;
};

// Decodes the text of a file for showing: UTF-16 (either byte order, after its mark), or 8-bit
// text as UTF-8 when it is valid UTF-8 and as Windows-1252 otherwise. A final end-of-file mark
// is dropped.
QString decodeFileText(const QByteArray& bytes, int textKind);
// One 8-bit string as Windows-1252.
QString decodeWindows1252(const char* bytes, qsizetype count);

}  // namespace velmora

#include "shell/ui/textPane.h"

#include <QApplication>
#include <QFile>
#include <QStackedLayout>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextEdit>

#include <sys/stat.h>

#include "audio/describe.h"
#include "explorer/entry.h"
#include "explorer/fileClass.h"
#include "logcheck/logCheck.h"
#include "resources/stringIds.h"
#include "shell/commands.h"
#include "shell/textKind.h"
#include "shell/ui/nativePath.h"
#include "shell/ui/richTextDisplay.h"
#include "shell/ui/uiText.h"

namespace velmora {

namespace {

// Bigger texts are not loaded into the pane: the text view would be busy for many seconds (a
// log report for far longer) and hold gigabytes, for files that are no rip logs anyway.
constexpr qint64 kMaxShownText = 32 * 1024 * 1024;
constexpr qint64 kSniffBytes = 1024;

// CR LF, a lone CR and a lone LF each end one line.
QString normaliseLineEnds(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

QString decodeWindows1252(const char* bytes, qsizetype count) {
    // 0x80-0x9F of Windows-1252; the five undefined places keep their C1 code.
    static const char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString out(count, Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        dst[i] = (c >= 0x80 && c < 0xA0) ? QChar(kHigh[c - 0x80]) : QChar(c);
    }
    return out;
}

QString decodeFileText(const QByteArray& bytes, int textKind) {
    if (textKind == static_cast<int>(TextKind::Utf16)) {
        const bool bigEndian = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE;
        QStringDecoder decoder(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE,
                               QStringConverter::Flag::Stateless);
        QString text = decoder(bytes.mid(2));
        const qsizetype zero = text.indexOf(QChar(0));
        if (zero >= 0) text.truncate(zero);
        return text;
    }
    QByteArray body = bytes;
    if (!body.isEmpty() && body.back() == 26) body.chop(1);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(body);
    if (!utf8.hasError()) return text;
    return decodeWindows1252(body.constData(), body.size());
}

TextPane::TextPane(QWidget* parent) : QWidget(parent) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    edit_ = new QTextEdit(this);
    edit_->setObjectName(QStringLiteral("textPane"));
    edit_->setReadOnly(true);
    edit_->setAcceptRichText(false);
    edit_->setLineWrapMode(QTextEdit::NoWrap);
    edit_->setFrameShape(QFrame::StyledPanel);
    edit_->setFont(paneFont(kFontPoints[fontSize_]));
    edit_->setTabStopDistance(32);
    // Keyboard selection stays possible in a read-only pane.
    edit_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    stack_->addWidget(edit_);
    auto* empty = new QWidget(this);
    setPreview(empty);
    stack_->setCurrentWidget(preview_);
    connect(edit_, &QTextEdit::cursorPositionChanged, this, &TextPane::reportCaret);
}

void TextPane::setPreview(QWidget* preview) {
    if (preview_) {
        stack_->removeWidget(preview_);
        preview_->deleteLater();
    }
    preview_ = preview;
    stack_->addWidget(preview_);
    stack_->setCurrentWidget(textShown_ ? static_cast<QWidget*>(edit_) : preview_);
}

void TextPane::showText(bool on) {
    if (on == textShown_) return;
    textShown_ = on;
    stack_->setCurrentWidget(on ? static_cast<QWidget*>(edit_) : preview_);
    if (!on) emit caretCleared();
}

void TextPane::clearText() { edit_->clear(); }

void TextPane::setFontSize(int size) {
    if (size < 0 || size > 2) return;
    fontSize_ = size;
    applyPaneFont(edit_, kFontPoints[size]);
}

void TextPane::reportCaret() {
    if (!textShown_) return;
    const QTextCursor cursor = edit_->textCursor();
    QTextCursor start(edit_->document());
    start.setPosition(cursor.selectionStart());
    emit caretMoved(start.blockNumber() + 1, start.positionInBlock() + 1);
}

void TextPane::openFile(const QString& path) { openFile(nativePath(path)); }

void TextPane::openFile(const std::string& path) {
    WaitCursor wait;
    const QString shown = shownPath(path);
    const QString activityText = uiText(sid::ShellReading) + shown;
    const int fileClass = classOf(fileNameOf(path));
    // Only regular files are read: a pipe or a device would block the window or never end.
    struct stat st {};
    const bool regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);  // follows symbolic links
    QFile probe;
    if (!regular || !openNativeForReading(probe, path)) {
        // An empty pane alone would pass for an empty file: the status bar says why.
        showText(false);
        emit releaseImage();
        emit caretCleared();
        emit activity(uiText(sid::ShellCanTReadFile) + shown);
        return;
    }
    probe.close();
    bool opened = false;
    if (fileClass == kClassUnknown || fileClass == kClassLog) opened = openAsText(path, fileClass, activityText);
    if (!opened) {
        if (isImageClass(fileClass)) {
            showText(false);
            emit activity(activityText);
            emit showImage(path, fileClass);
        } else if (isAudioClass(fileClass)) {
            emit releaseImage();
            emit activity(activityText);
            showAudioDescription(path, fileClass);
        } else {
            showText(false);
            emit releaseImage();
        }
    }
    emit caretCleared();
    emit activity(shown);
}

bool TextPane::openAsText(const std::string& path, int fileClass, const QString& activityText) {
    QFile file;
    if (!openNativeForReading(file, path)) return false;
    const qint64 size = file.size();
    if (size > kMaxShownText) return false;
    QByteArray bytes;
    TextKind kind = TextKind::Text8;
    if (size > 0) {
        bytes = file.read(std::min(size, kSniffBytes));
        if (bytes.size() != std::min(size, kSniffBytes)) return false;
        kind = textKind(reinterpret_cast<const unsigned char*>(bytes.constData()),
                        static_cast<std::size_t>(bytes.size()), static_cast<std::uint64_t>(size));
        if (kind == TextKind::NotText) return false;
        if (size > bytes.size()) {
            bytes += file.read(size - bytes.size());
            if (bytes.size() != size) return false;
        }
    }
    showText(true);
    emit releaseImage();
    emit activity(activityText);
    if (fileClass == kClassLog && showLogReport(path, bytes)) return true;
    edit_->setPlainText(normaliseLineEnds(decodeFileText(bytes, static_cast<int>(kind))));
    edit_->moveCursor(QTextCursor::Start);
    edit_->ensureCursorVisible();
    return true;
}

bool TextPane::showLogReport(const std::string& path, const QByteArray& bytes) {
    LogCheck check;
    check.drives = drives_;
    RichTextDisplay display(edit_);
    const LogVerdict verdict =
        checkLogText(-1, bytes.constData(), static_cast<std::size_t>(bytes.size()), &display, check);
    display.finish();  // also when no log was found and the checker left the display open
    emit logChecked(path, static_cast<int>(verdict), static_cast<int>(check.kind), check.version);
    return verdict != LogVerdict::Unknown;
}

void TextPane::showAudioDescription(const std::string& path, int fileClass) {
    // File classes 2-8 are the audio formats' own numbers.
    const AudioDescription description = describeAudio(path, static_cast<AudioFormat>(fileClass));
    showText(true);
    edit_->clear();
    QTextCursor cursor(edit_->document());
    bool first = true;
    for (const DescriptionLine& line : description.lines) {
        if (!first) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        first = false;
        QTextCharFormat format;
        format.setFontItalic(line.italic);
        cursor.insertText(toQString(line.text), format);
    }
    edit_->moveCursor(QTextCursor::Start);
    edit_->ensureCursorVisible();
}

}  // namespace velmora

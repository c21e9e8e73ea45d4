// Opening files in the text pane: text kinds, encodings, classes that show nothing, the caret.
#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "../audio/fixtures.h"
#include "explorer/ui/imagePreview.h"
#include "guiTestUtil.h"
#include "logcheck/logCheck.h"
#include "logcheck/logDisplay.h"
#include "shell/ui/mainWindow.h"
#include "shell/ui/textPane.h"

namespace velmora {
namespace {

using test::writeAll;

class TextPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        window_.show();
    }
    QString file(const char* name, const QByteArray& bytes) {
        const QString path = dir_.path() + u'/' + QString::fromUtf8(name);
        EXPECT_TRUE(writeAll(path, bytes));
        return path;
    }
    TextPane* pane() { return window_.textPane(); }
    QString shown() { return pane()->edit()->toPlainText(); }

    QTemporaryDir dir_;
    MainWindow window_;
};

TEST_F(TextPaneTest, FinalCtrlZIsShownOneInTheMiddleIsNot) {
    pane()->openFile(file("final.txt", "first line\r\nsecond\rthird\nfourth\x1a"));
    EXPECT_TRUE(pane()->textShown());
    EXPECT_EQ(shown(), QStringLiteral("first line\nsecond\nthird\nfourth"));
    EXPECT_EQ(pane()->edit()->document()->blockCount(), 4);
    EXPECT_EQ(window_.activityText(), dir_.path() + QStringLiteral("/final.txt"));

    pane()->openFile(file("middle.txt", "first\x1a line\r\n"));
    EXPECT_FALSE(pane()->textShown());
}

TEST_F(TextPaneTest, Utf16InBothByteOrdersShowsItsRealCharacters) {
    const QString text = QStringLiteral("Track 01: \u6771\u4eac \u00e9t\u00e9\r\nline 2");
    QByteArray le("\xff\xfe", 2), be("\xfe\xff", 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        le.append(static_cast<char>(u & 0xFF)).append(static_cast<char>(u >> 8));
        be.append(static_cast<char>(u >> 8)).append(static_cast<char>(u & 0xFF));
    }
    const QString expected = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    pane()->openFile(file("le.txt", le));
    EXPECT_EQ(shown(), expected);
    pane()->openFile(file("be.txt", be));
    EXPECT_EQ(shown(), expected);
    // Without the mark the zero bytes make it binary.
    pane()->openFile(file("nomark.txt", le.mid(2)));
    EXPECT_FALSE(pane()->textShown());
}

TEST_F(TextPaneTest, EightBitTextAsUtf8OrWindows1252) {
    pane()->openFile(file("utf8.txt", "caf\xc3\xa9 \xe2\x82\xac"));
    EXPECT_EQ(shown(), QStringLiteral("caf\u00e9 \u20ac"));
    pane()->openFile(file("ansi.txt", "caf\xe9 \x80"));
    EXPECT_EQ(shown(), QStringLiteral("caf\u00e9 \u20ac"));
}

TEST_F(TextPaneTest, LargeFileIsJudgedByItsFirstKilobyte) {
    QByteArray big(5 * 1024 * 1024, 'a');
    for (qsizetype i = 80; i < big.size(); i += 81) big[i] = '\n';
    big[4096] = '\x01';  // a control character after the first kilobyte
    pane()->openFile(file("big.txt", big));
    ASSERT_TRUE(pane()->textShown());
    EXPECT_EQ(shown().size(), big.size());
}

TEST_F(TextPaneTest, TextsBeyondThirtyTwoMegabytesAreNotLoaded) {
    QByteArray huge(32 * 1024 * 1024 + 1, 'a');
    for (qsizetype i = 999; i < huge.size(); i += 1000) huge[i] = '\n';
    pane()->openFile(file("huge.log", huge));
    EXPECT_FALSE(pane()->textShown());
    huge.chop(1);
    pane()->openFile(file("huge.txt", huge));
    EXPECT_TRUE(pane()->textShown());
}

TEST_F(TextPaneTest, IsoAndBinariesEmptyTheArea) {
    pane()->openFile(file("a.txt", "text"));
    ASSERT_TRUE(pane()->textShown());
    QSignalSpy released(pane(), &TextPane::releaseImage);
    pane()->openFile(file("disc.iso", "text that is not looked at"));
    EXPECT_FALSE(pane()->textShown());
    EXPECT_EQ(released.count(), 1);
    pane()->openFile(file("a.bin", QByteArray("\x00\x01\x02", 3)));
    EXPECT_FALSE(pane()->textShown());
}

TEST_F(TextPaneTest, ImagesGoToThePreview) {
    QSignalSpy images(pane(), &TextPane::showImage);
    pane()->openFile(file("cover.JPG", "not really a picture"));
    EXPECT_FALSE(pane()->textShown());
    ASSERT_EQ(images.count(), 1);
    EXPECT_EQ(images[0][1].toInt(), 11);
}

TEST_F(TextPaneTest, PicturesFitThePaneArea) {
    QImage wide(100, 50, QImage::Format_RGB32), tall(50, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    tall.fill(Qt::blue);
    ASSERT_TRUE(wide.save(dir_.path() + QStringLiteral("/wide.png")));
    ASSERT_TRUE(tall.save(dir_.path() + QStringLiteral("/tall.png")));
    ui::ImagePreview* preview = window_.imagePreview();
    const QMargins frame = preview->contentsMargins();
    pane()->resize(400 + frame.left() + frame.right(), 400 + frame.top() + frame.bottom());
    QApplication::processEvents();
    ASSERT_EQ(preview->contentsRect().size(), QSize(400, 400));

    pane()->openFile(dir_.path() + QStringLiteral("/wide.png"));
    EXPECT_FALSE(pane()->textShown());
    EXPECT_TRUE(preview->isVisible());
    ASSERT_TRUE(preview->hasPicture());
    EXPECT_EQ(preview->drawnRect(), QRect(preview->contentsRect().topLeft(), QSize(400, 200)));
    pane()->openFile(dir_.path() + QStringLiteral("/tall.png"));
    EXPECT_EQ(preview->drawnRect().size(), QSize(200, 400));
    // Text afterwards releases the picture.
    pane()->openFile(file("notes.txt", "text"));
    EXPECT_FALSE(preview->hasPicture());
    EXPECT_TRUE(pane()->textShown());
}

TEST_F(TextPaneTest, AudioFilesShowTheirDescription) {
    // 1:23.7 of 16-bit stereo at 44.1 kHz.
    const auto wav = testing::makeWav(2, 16, 44100, testing::patternBytes((44100 * 83 + 4410 * 7 + 100) * 4));
    pane()->openFile(file("01 Track.wav",
                          QByteArray(reinterpret_cast<const char*>(wav.data()), static_cast<qsizetype>(wav.size()))));
    ASSERT_TRUE(pane()->textShown());
    EXPECT_EQ(shown().section(u'\n', 0, 0),
              QStringLiteral("Length : 1:23.7 (Frequency : 44100 / Channels : 2 / Bits : 16)"));
    EXPECT_EQ(window_.activityText(), dir_.path() + QStringLiteral("/01 Track.wav"));

    pane()->openFile(file("broken.flac", "not audio at all"));
    ASSERT_TRUE(pane()->textShown());
    EXPECT_EQ(shown(), QStringLiteral("Unsupported audio file."));
}

TEST_F(TextPaneTest, CaretPositionInTheStatusBar) {
    pane()->openFile(file("caret.txt", "line one\r\nline two\r\n"));
    EXPECT_EQ(window_.caretText(), QString());  // cleared when a file is opened
    QTextCursor c = pane()->edit()->textCursor();
    c.setPosition(pane()->edit()->document()->findBlockByNumber(1).position() + 2);
    pane()->edit()->setTextCursor(c);
    EXPECT_EQ(window_.caretText(), QStringLiteral(" Ln 2 Col 3"));
    pane()->openFile(file("x.iso", "x"));
    EXPECT_EQ(window_.caretText(), QString());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Records what the checker asks a display to do, to hold the pane against it.
class RecordingDisplay : public LogDisplay {
public:
    struct Range {
        int line;
        QString text;  // the highlighted characters as shown
        std::uint32_t rgb;
    };
    void appendLine(const DisplayLine& line) override {
        ++line_;
        shown_.assign(line.shown.data(), line.shown.size());
        columns_.assign(line.columns, line.columns + line.text8.size() + 1);
        lines.append(QString::fromUtf8(shown_.data(), static_cast<qsizetype>(shown_.size())));
    }
    void highlight(std::size_t begin, std::size_t end, HighlightColour colour) override {
        end = std::min(end, columns_.size() - 1);
        if (begin >= end) return;
        ranges.push_back({line_, QString::fromUtf8(shown_.data() + columns_[begin], columns_[end] - columns_[begin]),
                          highlightRgb(colour)});
    }
    QStringList lines;
    std::vector<Range> ranges;

private:
    int line_ = -1;
    std::string shown_;
    std::vector<std::uint32_t> columns_;
};

struct LogFixture {
    const char* file;
    const char* prefix;  // put before the log's bytes (8-bit logs only)
};

class LogReport : public TextPaneTest, public ::testing::WithParamInterface<LogFixture> {};

TEST_P(LogReport, PaneShowsTheLinesAndHighlightsTheCheckerAskedFor) {
    const QString source = QStringLiteral(VELMORA_SHARED_DIR "/corpus/logs/") + QString::fromUtf8(GetParam().file);
    const QByteArray bytes = GetParam().prefix + test::readAll(source);
    ASSERT_GT(bytes.size(), 100) << "missing fixture " << source.toStdString();
    RecordingDisplay expected;
    LogCheck check;
    const LogVerdict verdict =
        checkLogText(-1, bytes.constData(), static_cast<std::size_t>(bytes.size()), &expected, check);
    ASSERT_NE(verdict, LogVerdict::Unknown);
    ASSERT_FALSE(expected.ranges.empty());

    pane()->openFile(file("rip.log", bytes));
    ASSERT_TRUE(pane()->textShown());
    QTextDocument* doc = pane()->edit()->document();
    ASSERT_EQ(doc->blockCount(), expected.lines.size());
    for (int i = 0; i < expected.lines.size(); ++i) ASSERT_EQ(doc->findBlockByNumber(i).text(), expected.lines[i]) << i;
    EXPECT_TRUE(expected.lines.contains(QStringLiteral("**** Velmora result ****")));

    // Every highlighted range is bold and in its colour, and nothing else is bold.
    int boldCharacters = 0, highlighted = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().fontWeight() == QFont::Bold) boldCharacters += it.fragment().length();
        }
    }
    for (const auto& r : expected.ranges) {
        const QTextBlock block = doc->findBlockByNumber(r.line);
        const int at = static_cast<int>(block.text().indexOf(r.text));
        ASSERT_GE(at, 0) << r.text.toStdString();
        for (int c = 0; c < r.text.size(); ++c) {
            QTextCursor cursor(doc);
            cursor.setPosition(block.position() + at + c + 1);  // the format of the character before
            const QTextCharFormat f = cursor.charFormat();
            ASSERT_EQ(f.fontWeight(), QFont::Bold) << r.line << " " << r.text.toStdString();
            ASSERT_EQ(f.foreground().color().rgb() & 0xFFFFFF, r.rgb) << r.line << " " << r.text.toStdString();
        }
        highlighted += static_cast<int>(r.text.size());
    }
    EXPECT_LE(boldCharacters, highlighted);
    EXPECT_GT(boldCharacters, 0);
}

// UTF-16 EAC, UTF-8 XLD with Japanese names, 8-bit logs with errors, one after blank lines.
INSTANTIATE_TEST_SUITE_P(CorpusLogs, LogReport,
                         ::testing::Values(LogFixture{"eac/1.3-good.log", ""}, LogFixture{"xld/range-vbox.log", ""},
                                           LogFixture{"eac/bad-htoa.log", ""}, LogFixture{"xld/ripping-error.log", ""},
                                           LogFixture{"eac/bad-htoa.log", "\r\n\r\n"}));

TEST_F(TextPaneTest, JapaneseNamesOfALogAppearInJapanese) {
    const QByteArray bytes = test::readAll(QStringLiteral(VELMORA_SHARED_DIR "/corpus/logs/xld/range-vbox.log"));
    ASSERT_FALSE(bytes.isEmpty());
    pane()->openFile(file("range.log", bytes));
    EXPECT_TRUE(shown().contains(QStringLiteral("KARA / \u30b8\u30e3\u30f3\u30d4\u30f3")));
}

TEST_F(TextPaneTest, TextThatIsNoLogIsShownPlain) {
    pane()->openFile(file("notes.log", "just some notes\r\nabout a rip\r\n"));
    ASSERT_TRUE(pane()->textShown());
    EXPECT_EQ(shown(), QStringLiteral("just some notes\nabout a rip\n"));
    QTextCursor c(pane()->edit()->document());
    c.setPosition(3);
    EXPECT_NE(c.charFormat().fontWeight(), QFont::Bold);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST_F(TextPaneTest, PipesAndOtherSpecialFilesAreNeverRead) {
    // Reading a pipe without a writer would block the window for good.
    for (const char* name : {"fifo.log", "fifo.txt", "fifo.wav", "fifo.png"}) {
        const QString path = dir_.path() + u'/' + QString::fromUtf8(name);
        ASSERT_EQ(mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        pane()->openFile(path);
        EXPECT_FALSE(pane()->textShown()) << name;
        EXPECT_FALSE(window_.imagePreview()->hasPicture()) << name;
    }
    // A symbolic link to a regular file is read like the file.
    const QString target = file("target.txt", "linked text");
    const QString link = dir_.path() + QStringLiteral("/link.txt");
    ASSERT_TRUE(QFile::link(target, link));
    pane()->openFile(link);
    EXPECT_EQ(shown(), QStringLiteral("linked text"));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// What a user sees: after Ctrl+End the last line of the report is inside the pane, for every
// log of the corpus at every font size (the report's bold text wraps differently from the plain
// text it replaced, so the pane must know the document's real height).
TEST_F(TextPaneTest, CtrlEndBringsTheLastLineOfEveryReportIntoView) {
    window_.resize(900, 600);
    QStringList logs;
    QDirIterator it(QStringLiteral(VELMORA_SHARED_DIR "/corpus/logs"), {QStringLiteral("*.log")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) logs << it.next();
    logs.sort();
    ASSERT_GT(logs.size(), 20);
    QTextEdit* edit = pane()->edit();
    for (int size = 0; size <= 2; ++size) {
        pane()->setFontSize(size);
        for (const QString& log : logs) {
            SCOPED_TRACE(log.toStdString() + " at font size " + std::to_string(size));
            pane()->openFile(log);
            QApplication::processEvents();
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
            QApplication::processEvents();
            QTextDocument* doc = edit->document();
            QTextBlock last = doc->lastBlock();
            while (last.isValid() && last.text().trimmed().isEmpty()) last = last.previous();
            ASSERT_TRUE(last.isValid());
            QTextCursor c(last);
            c.movePosition(QTextCursor::EndOfBlock);
            const QRect caret = edit->cursorRect(c);
            const int height = edit->viewport()->height();
            EXPECT_GE(caret.top(), 0);
            EXPECT_LE(caret.bottom(), height)
                << "last line at " << caret.bottom() << " of a " << height << " pixel pane; scroll range ends at "
                << edit->verticalScrollBar()->maximum();
        }
    }
}

}  // namespace
}  // namespace velmora

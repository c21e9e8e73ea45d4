// The convert dialog, the MP3 options dialog and the conversion commands on the offscreen
// platform, driven as a user drives them: a run started from the dialog writes what velmora-cli
// writes, Cancel asks and then leaves no partial file, formats that cannot write are not
// offered, and every MP3 option reaches the file.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <iostream>
#include <mutex>

#include "audio/mpeg/mpegFrame.h"
#include "convert/ui/convertCommands.h"
#include "convert/ui/convertDialog.h"
#include "convert/ui/mp3OptionsDialog.h"
#include "explorer/ui/fileListView.h"
#include "shell/commands.h"
#include "shell/settings.h"
#include "shell/ui/mainWindow.h"
#include "shell/ui/progressWindow.h"
#include "shell/ui/uiText.h"
#include "tests/convert/fixtures.h"
#include "tests/support/cliRun.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace velmora::ui {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::ScratchDir;
using testing::writeWav;

// What a user's pick in a combo box does: the current item changes and activated() follows.
void choose(QComboBox* combo, int index) {
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

QStringList itemTexts(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

QStringList listTexts(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

TEST(ConvertDialog, LayoutFollowsTheOutputFormat) {
    ConversionSettings s;
    SettingsFile none("/nonexistent/Velmora.ini");
    readConversionSettings(none, s);
    ConvertDialog d(nullptr, s);
    d.show();
    EXPECT_EQ(itemTexts(d.typeCombo()), (QStringList{".ape", ".flac", ".mp3", ".wav", ".wv"}));
    const struct {
        int codec;
        QStringList levels;
        int selected;
    } rows[] = {
        {kCodecApe, {"Fast", "Normal", "High", "Extra high", "Insane"}, 4},
        {kCodecFlac, {"0 - Fast", "1", "2", "3", "4 - Medium", "5", "6", "7", "8 - Best"}, 8},
        {kCodecWv,
         {"Fast", "Normal", "High", "Very high", "Extra high 1", "Extra high 2", "Extra high 3", "Extra high 4",
          "Extra high 5", "Extra high 6"},
         9},
        {kCodecWav, {}, -1},
    };
    for (const auto& r : rows) {
        choose(d.typeCombo(), r.codec);
        EXPECT_EQ(s.codec, r.codec);
        EXPECT_EQ(itemTexts(d.compressionCombo()), r.levels) << r.codec;
        EXPECT_EQ(d.compressionCombo()->currentIndex(), r.selected) << r.codec;
        EXPECT_EQ(d.compressionCombo()->isEnabled(), !r.levels.isEmpty()) << r.codec;
        EXPECT_TRUE(d.compressionCombo()->isVisible() && d.testCrcBox()->isVisible()) << r.codec;
        EXPECT_FALSE(d.mp3Summary()->isVisible() || d.settingsButton()->isVisible() || d.id3Box()->isVisible());
    }
    // A chosen level is the codec's own: FLAC keeps 3 while another format is shown.
    choose(d.typeCombo(), kCodecFlac);
    choose(d.compressionCombo(), 3);
    choose(d.typeCombo(), kCodecApe);
    choose(d.typeCombo(), kCodecFlac);
    EXPECT_EQ(d.compressionCombo()->currentIndex(), 3);
    EXPECT_EQ(s.codecs[kCodecFlac].level(), 3);

    choose(d.typeCombo(), kCodecMp3);
    EXPECT_FALSE(d.compressionCombo()->isVisible() || d.compressionLabel()->isVisible() || d.testCrcBox()->isVisible());
    EXPECT_TRUE(d.mp3Summary()->isVisible() && d.settingsButton()->isVisible() && d.id3Box()->isVisible());
    EXPECT_EQ(d.mp3Summary()->text(), "CBR - 192k");
    EXPECT_FALSE(d.okButton()->isEnabled()) << "nothing listed";
}

TEST(ConvertDialog, FormatThatCannotWriteIsShownButNotOffered) {
    CodecTable codecs = codecTable();
    codecs[kCodecFlac].writable = false;
    codecs[kCodecMp3].ops.openWrite = nullptr;  // a row that says writable but lacks its writer
    ScratchDir dir("velmora-convert-ui");
    writeWav(dir / "a.wav", 4410);
    ConversionSettings s;
    s.codec = kCodecFlac;  // as a settings file may still say
    s.files.addFile(dir / "a.wav");
    ConvertDialog d(nullptr, s, codecs);
    d.show();
    EXPECT_EQ(d.typeCombo()->count(), kCodecCount) << "every format is listed";
    auto* model = qobject_cast<QStandardItemModel*>(d.typeCombo()->model());
    ASSERT_TRUE(model);
    for (int i = 0; i < kCodecCount; ++i)
        EXPECT_EQ(model->item(i)->isEnabled(), i != kCodecFlac && i != kCodecMp3) << i;
    EXPECT_EQ(s.codec, kCodecApe) << "an unavailable saved choice falls back to the first available";
    EXPECT_EQ(d.typeCombo()->currentIndex(), kCodecApe);
    // The keyboard steps over the disabled rows, and a pick of one changes nothing.
    d.typeCombo()->setFocus();
    QTest::keyClick(d.typeCombo(), Qt::Key_Down);
    EXPECT_EQ(d.typeCombo()->currentIndex(), kCodecWav);
    EXPECT_EQ(s.codec, kCodecWav);
    choose(d.typeCombo(), kCodecFlac);
    EXPECT_EQ(s.codec, kCodecWav);
    EXPECT_TRUE(d.okButton()->isEnabled());

    // With nothing that can write, nothing can be started.
    for (CodecInfo& c : codecs) c.writable = false;
    ConversionSettings t;
    t.files.addFile(dir / "a.wav");
    ConvertDialog none(nullptr, t, codecs);
    EXPECT_EQ(none.typeCombo()->currentIndex(), -1);
    EXPECT_FALSE(none.okButton()->isEnabled());
}

// A dialog over a folder with sources in two sub-folders, with scripted pickers.
class ConvertDialogFiles : public ::testing::Test {
protected:
    void SetUp() override {
        writeWav(dir / "Music/A/x.wav", 4410);
        writeWav(dir / "Music/B/y.wav", 4410, 2);
        writeWav(dir / "Music/B/Deep/z.wav", 4410, 3);
        testing::writeBytes(dir / "Music/B/notes.txt", "no audio");
        testing::writeBytes(dir / "Music/B/empty.wav", testing::makeWav(2, 16, 44100, ""));
        d.setFilePicker([this](QWidget*, const QString& title, const QString& start, const QString& filters) {
            seenTitle = title;
            seenStart = start;
            seenFilters = filters;
            return nextFiles;
        });
        d.setFolderPicker([this](QWidget*, const QString&, const QString& start) {
            seenStart = start;
            return nextFolder;
        });
        d.setDialogDriver([this](QDialog& box) {
            if (auto* m = qobject_cast<QMessageBox*>(&box)) {
                refusal = m->windowTitle() + " | " + m->text();
                m->accept();
            }
        });
        d.show();
    }
    QString music(const std::string& rest) const { return q(dir / ("Music/" + rest)); }

    ScratchDir dir{"velmora-convert-ui"};
    ConversionSettings s;
    ConvertDialog d{nullptr, s};
    QStringList nextFiles;
    QString nextFolder, seenTitle, seenStart, seenFilters, refusal;
};

TEST_F(ConvertDialogFiles, AddRulesInputFolderAndRemoving) {
    nextFiles = {music("A/x.wav"), music("A/x.wav"), music("B/notes.txt"), music("B/empty.wav")};
    d.addFiles();
    EXPECT_EQ(seenTitle, "Add audio file(s)");
    EXPECT_EQ(seenFilters,
              "Audio files (*.ape *.flac *.mp2 *.mp3 *.wav *.wv);;Monkey's audio files (*.ape);;FLAC files (*.flac);;"
              "Mp2 files (*.mp2);;Mp3 files (*.mp3);;Wave files (*.wav);;Wavpack files (*.wv)");
    EXPECT_EQ(listTexts(d.list()), QStringList{"x.wav"}) << "one copy, no text file, no empty file";
    EXPECT_EQ(d.inputLabel()->text(), "Input: " + music("A/"));
    EXPECT_TRUE(d.okButton()->isEnabled());

    nextFiles = {music("B/y.wav")};
    d.addFiles();
    EXPECT_EQ(seenStart, music("A/")) << "the file dialog starts in the input folder";
    EXPECT_EQ(listTexts(d.list()), (QStringList{"A/x.wav", "B/y.wav"}));
    EXPECT_EQ(d.inputLabel()->text(), "Input: " + music(""));

    nextFolder = music("B");
    d.addFolder();
    EXPECT_EQ(listTexts(d.list()), (QStringList{"A/x.wav", "B/Deep/z.wav", "B/y.wav"})) << "folders are walked down";

    // Delete in the list removes the selected rows.
    d.list()->item(0)->setSelected(true);
    d.list()->item(2)->setSelected(true);
    d.list()->setFocus();
    QTest::keyClick(d.list(), Qt::Key_Delete);
    EXPECT_EQ(listTexts(d.list()), QStringList{"z.wav"});
    EXPECT_EQ(d.inputLabel()->text(), "Input: " + music("B/Deep/"));
    d.list()->item(0)->setSelected(true);
    d.removeSelected();
    EXPECT_EQ(d.list()->count(), 0);
    EXPECT_FALSE(d.okButton()->isEnabled());
    EXPECT_EQ(refusal, QString());
}

TEST_F(ConvertDialogFiles, FilesFromAnotherFileSystemAreRefused) {
    struct stat a {
    }, b{};
    if (::stat("/dev/shm", &b) != 0 || ::stat(dir.path().c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    nextFiles = {music("A/x.wav")};
    d.addFiles();
    ScratchDir other("/dev/shm/velmora-convert-ui");
    writeWav(other / "w.wav", 4410);
    nextFiles = {music("B/y.wav"), q(other / "w.wav")};
    EXPECT_FALSE(d.addPaths(nextFiles, false));
    const std::string root = fileSystemRoot(dir.path().string());
    EXPECT_EQ(refusal, "Not allowed folder | Please select file(s) from: " + q(root));
    EXPECT_EQ(listTexts(d.list()), QStringList{"x.wav"}) << "the whole choice is refused";
    refusal.clear();
    nextFolder = q(other.path().string());
    d.addFolder();
    EXPECT_FALSE(refusal.isEmpty());
    EXPECT_EQ(d.list()->count(), 1);
}

TEST_F(ConvertDialogFiles, OutputFolderChoiceAndOk) {
    nextFiles = {music("A/x.wav")};
    d.addFiles();
    EXPECT_FALSE(d.outputBox()->isChecked());
    EXPECT_EQ(d.outputLabel()->text(), "<Same folder as original>");
    EXPECT_FALSE(d.browseButton()->isEnabled());
    EXPECT_TRUE(d.okButton()->isEnabled());
    d.outputBox()->click();
    EXPECT_TRUE(s.useOutputFolder);
    EXPECT_TRUE(d.browseButton()->isEnabled());
    EXPECT_EQ(d.outputLabel()->text(), "") << "no folder chosen yet";
    EXPECT_FALSE(d.okButton()->isEnabled()) << "an output folder is needed";
    // A folder the settings file could not keep whole is refused.
    nextFolder = q(dir / std::string(kSettingsValueMax, 'o'));
    d.browseButton()->click();
    EXPECT_TRUE(refusal.contains("at most 259 characters")) << refusal.toStdString();
    EXPECT_FALSE(d.okButton()->isEnabled());
    nextFolder = music("Out");
    d.browseButton()->click();
    EXPECT_EQ(s.outputFolder, toStdString(music("Out/")));
    EXPECT_EQ(d.outputLabel()->text(), music("Out/"));
    EXPECT_TRUE(d.okButton()->isEnabled());
    d.outputBox()->click();
    EXPECT_EQ(d.outputLabel()->text(), "<Same folder as original>");
    // The boxes write the run's settings.
    d.deleteSourceBox()->click();
    d.testCrcBox()->click();
    EXPECT_TRUE(s.deleteSources && s.testCrc);
}

// Every visible control shows its whole text: nothing is squeezed below what it asks for.
void expectNothingClipped(QDialog& d) {
    d.show();
    QApplication::processEvents();
    EXPECT_GE(d.width(), d.minimumSizeHint().width());
    EXPECT_GE(d.height(), d.minimumSizeHint().height());
    for (QWidget* w : d.findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (!qobject_cast<QPushButton*>(w) && !qobject_cast<QCheckBox*>(w) && !qobject_cast<QComboBox*>(w) &&
            !qobject_cast<QLabel*>(w))
            continue;
        EXPECT_GE(w->width(), w->minimumSizeHint().width())
            << d.objectName().toStdString() << " " << w->objectName().toStdString() << " "
            << w->metaObject()->className();
        EXPECT_GE(w->height(), w->minimumSizeHint().height()) << w->objectName().toStdString();
        EXPECT_TRUE(d.rect().contains(QRect(w->mapTo(&d, QPoint(0, 0)), w->size())))
            << w->objectName().toStdString() << " lies outside the dialog";
    }
}

TEST(ConvertDialog, GeometryFitsTheContents) {
    ScratchDir dir("velmora-convert-ui");
    writeWav(dir / "a.wav", 4410);
    ConversionSettings s;
    s.files.addFile(dir / "a.wav");
    prepareConversion(s);
    {
        ConvertDialog d(nullptr, s);
        d.setObjectName("convertDialog, FLAC");
        choose(d.typeCombo(), kCodecFlac);
        expectNothingClipped(d);
        choose(d.typeCombo(), kCodecMp3);
        d.setObjectName("convertDialog, MP3");
        expectNothingClipped(d);
    }
    Mp3OptionsDialog m(nullptr, s.codecs[kCodecMp3]);
    expectNothingClipped(m);
}

TEST(Mp3OptionsDialog, EachControlSetsItsPartOfTheWriterSettings) {
    CodecSettings start;
    start.setLevel(9);
    start.setMp3Bitrate(192);
    start.setMp3Flags(kMp3WriteId3v1);
    Mp3OptionsDialog d(nullptr, start);
    d.show();
    EXPECT_EQ(itemTexts(d.modeCombo()), (QStringList{"Constant bitrate", "Average bitrate", "Variable bitrate"}));
    EXPECT_EQ(itemTexts(d.bitrateCombo()), (QStringList{"320k", "256k", "224k", "192k", "160k", "128k"}));
    EXPECT_EQ(d.bitrateCombo()->currentText(), "192k");
    EXPECT_EQ(itemTexts(d.channelCombo()), (QStringList{"Stereo", "Joint stereo", "Mono"}));
    EXPECT_EQ(d.qualityCombo()->count(), 10);
    EXPECT_EQ(d.qualityCombo()->currentText(), "9 - Poor");

    // Each control alone: the word and bits it owns, and nothing else.
    const struct {
        const char* control;
        std::function<void()> act;
        std::uint32_t word1, word2;
    } rows[] = {
        {"bitrate 128k", [&] { choose(d.bitrateCombo(), 5); }, 128u | (0x10u << 16), 9},
        {"quality 2", [&] { choose(d.qualityCombo(), 2); }, 128u | (0x10u << 16), 2},
        {"joint stereo", [&] { choose(d.channelCombo(), 1); }, 128u | (0x10u << 16), 2u | (1u << 16)},
        {"mono", [&] { choose(d.channelCombo(), 2); }, 128u | (0x10u << 16), 2u | (2u << 16)},
        {"write CRC", [&] { d.flagBox(0)->click(); }, 128u | (0x11u << 16), 2u | (2u << 16)},
        {"original", [&] { d.flagBox(1)->click(); }, 128u | (0x13u << 16), 2u | (2u << 16)},
        {"copyright", [&] { d.flagBox(2)->click(); }, 128u | (0x17u << 16), 2u | (2u << 16)},
        {"private", [&] { d.flagBox(3)->click(); }, 128u | (0x1Fu << 16), 2u | (2u << 16)},
        {"CRC off again", [&] { d.flagBox(0)->click(); }, 128u | (0x1Eu << 16), 2u | (2u << 16)},
        {"ABR", [&] { choose(d.modeCombo(), 1); }, 128u | (0x1Eu << 16), 2u | (1u << 8) | (2u << 16)},
        {"VBR", [&] { choose(d.modeCombo(), 2); }, 128u | (0x1Eu << 16), 2u | (2u << 8) | (2u << 16)},
    };
    for (const auto& r : rows) {
        r.act();
        EXPECT_EQ(d.settings().word1, r.word1) << r.control;
        EXPECT_EQ(d.settings().word2, r.word2) << r.control;
    }
    // VBR has no bitrate: the combo is emptied and off with its label; back in CBR it returns.
    EXPECT_EQ(d.bitrateCombo()->count(), 0);
    EXPECT_FALSE(d.bitrateCombo()->isEnabled() || d.bitrateLabel()->isEnabled());
    choose(d.modeCombo(), 0);
    EXPECT_TRUE(d.bitrateCombo()->isEnabled() && d.bitrateLabel()->isEnabled());
    EXPECT_EQ(d.bitrateCombo()->currentText(), "128k");
    EXPECT_EQ(d.settings().mp3Bitrate(), 128);
}

TEST(Mp3OptionsDialog, OkCarriesTheCopyIntoTheConvertDialogAndCancelDropsIt) {
    ConversionSettings s;
    SettingsFile none("/nonexistent/Velmora.ini");
    readConversionSettings(none, s);
    ConvertDialog d(nullptr, s);
    d.show();
    choose(d.typeCombo(), kCodecMp3);
    bool accept = false;
    d.setDialogDriver([&](QDialog& dialog) {
        auto* m = qobject_cast<Mp3OptionsDialog*>(&dialog);
        ASSERT_TRUE(m);
        choose(m->modeCombo(), 2);
        accept ? m->accept() : m->reject();
    });
    d.settingsButton()->click();
    EXPECT_EQ(d.mp3Summary()->text(), "CBR - 192k");
    EXPECT_EQ(s.codecs[kCodecMp3].mp3Mode(), kMp3Cbr);
    accept = true;
    d.settingsButton()->click();
    EXPECT_EQ(d.mp3Summary()->text(), "VBR") << "VBR shows no bitrate";
    EXPECT_EQ(s.codecs[kCodecMp3].mp3Mode(), kMp3Vbr);
}

// A main window in Explorer mode on a folder of sources, with the conversion commands.
class ConvertCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(src);
        activity.addSink([this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line.substr(line.find(" : ") + 3));
        });
        commands.setDialogSetup([this](ConvertDialog& d) {
            d.setFolderPicker([this](QWidget*, const QString&, const QString&) { return pickedFolder; });
        });
        w.resize(1000, 700);
    }
    void showSources() { w.fileList()->showFolder(src); }
    std::vector<std::string> logLines() {
        std::lock_guard lock(mutex);
        return lines;
    }

    ScratchDir dir{"velmora-convert-ui"};
    std::string src = dir / "src";
    SettingsFile settings{dir / "Velmora.ini"};
    ActivityLog activity;
    std::mutex mutex;
    std::vector<std::string> lines;
    QString pickedFolder;
    MainWindow w;
    ConvertCommands commands{&w, &activity, &settings};
};

// The CLI's stdout as log lines: without time stamps, the "-->" line joined to its file line.
std::vector<std::string> cliLines(const std::string& out) {
    std::vector<std::string> result;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = std::min(out.find('\n', at), out.size());
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        if (line.rfind("       --> ", 0) == 0 && !result.empty())
            result.back() += "\r\n" + line;
        else
            result.push_back(line.substr(line.find(" : ") + 3));
    }
    return result;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(ConvertCommandsTest, ConvertAllWritesWhatTheCliWritesForTheSameSettings) {
    writeWav(src + "/01.wav", 44100, 1);
    writeWav(src + "/02.wav", 30000, 2);
    writeWav(src + "/Sub/03.wav", 20000, 3);  // Convert all takes the folder's own files only
    showSources();
    const std::string gui = dir / "gui", cli = dir / "cli";
    pickedFolder = q(gui);
    QStringList dialogs;
    commands.setDialogDriver([&](QDialog& d) {
        dialogs << d.objectName();
        auto* c = qobject_cast<ConvertDialog*>(&d);
        ASSERT_TRUE(c);
        EXPECT_EQ(listTexts(c->list()), (QStringList{"01.wav", "02.wav"}));
        choose(c->typeCombo(), kCodecFlac);
        choose(c->compressionCombo(), 5);
        c->outputBox()->click();
        c->browseButton()->click();
        c->okButton()->click();
    });
    w.runCommand(kCmdConvertAll);
    ASSERT_EQ(dialogs, QStringList{"convertDialog"});
    EXPECT_EQ(commands.lastSummary().converted, 2u);
    EXPECT_FALSE(commands.running());
    EXPECT_EQ(commands.progressWindow(), nullptr) << "the progress window is gone";

    const clitest::CliRun r =
        clitest::run(clitest::cliPath() + " convert --settings '" + dir / "cli.ini" + "' --to flac --level 5 --out '" +
                     cli + "' '" + src + "/01.wav' '" + src + "/02.wav' 2>/dev/null");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> guiLines = logLines();
    for (std::string& l : guiLines) l = replaceAll(l, gui, cli);
    EXPECT_EQ(guiLines, cliLines(r.out));
    ASSERT_EQ(guiLines.size(), 8u);
    EXPECT_EQ(guiLines.front(), "Conversion started.");
    for (const char* name : {"01.flac", "02.flac"}) {
        const std::string made = readBytes(gui + "/" + name);
        EXPECT_FALSE(made.empty()) << name;
        EXPECT_EQ(made, readBytes(cli + "/" + name)) << name;
    }
    EXPECT_FALSE(fs::exists(gui + "/Sub"));
    // The confirmed choice is kept as the CLI keeps it.
    EXPECT_EQ(replaceAll(readBytes(dir / "Velmora.ini"), gui, cli), readBytes(dir / "cli.ini"));
    ConversionSettings again;
    readConversionSettings(settings, again);
    EXPECT_EQ(again.codec, kCodecFlac);
    EXPECT_EQ(again.codecs[kCodecFlac].level(), 5);
    EXPECT_TRUE(again.useOutputFolder);
}

TEST_F(ConvertCommandsTest, ConvertTakesTheFocusedFileAndCancelInTheDialogDoesNothing) {
    writeWav(src + "/01.wav", 4410, 1);
    writeWav(src + "/02.wav", 4410, 2);
    showSources();
    w.fileList()->selectRow(1);
    QStringList listed;
    commands.setDialogDriver([&](QDialog& d) {
        listed = listTexts(qobject_cast<ConvertDialog*>(&d)->list());
        d.reject();
    });
    w.runCommand(kCmdConvert);
    EXPECT_EQ(listed, QStringList{"02.wav"});
    EXPECT_TRUE(logLines().empty());
    EXPECT_FALSE(fs::exists(dir / "Velmora.ini")) << "Cancel saves nothing";
}

TEST_F(ConvertCommandsTest, EveryMp3OptionReachesTheFile) {
    // A source with tags: the ID3v1.1 tag is made from them.
    writeWav(dir / "01.wav", 44100, 1);
    ASSERT_EQ(
        std::system(("flac -s -f -T 'TITLE=Dialog title' -o '" + src + "/01.flac' '" + dir / "01.wav" + "' 2>/dev/null")
                        .c_str()),
        0)
        << "flac is needed for the tagged source";
    showSources();
    w.fileList()->selectRow(0);
    commands.setDialogDriver([&](QDialog& d) {
        if (auto* m = qobject_cast<Mp3OptionsDialog*>(&d)) {
            choose(m->modeCombo(), kMp3Cbr);
            choose(m->bitrateCombo(), 5);  // 128k
            choose(m->channelCombo(), 1);  // joint stereo
            choose(m->qualityCombo(), 2);
            for (int bit = 0; bit < 4; ++bit) m->flagBox(bit)->click();
            m->accept();
        } else if (auto* c = qobject_cast<ConvertDialog*>(&d)) {
            choose(c->typeCombo(), kCodecMp3);
            c->settingsButton()->click();
            EXPECT_EQ(c->mp3Summary()->text(), "CBR - 128k");
            c->id3Box()->click();
            c->okButton()->click();
        }
    });
    w.runCommand(kCmdConvert);
    ASSERT_EQ(commands.lastSummary().converted, 1u);
    const std::string mp3 = readBytes(src + "/01.mp3");
    ASSERT_GT(mp3.size(), 1000u);
    // The file ends with the ID3v1.1 tag; its first frame is the Info frame, then the music.
    EXPECT_EQ(mp3.substr(mp3.size() - 128, 15), "TAGDialog title");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(mp3.data());
    ASSERT_EQ(mp3.substr(0, 3), "ID3") << "the tags also go first, as ID3v2";
    bytes += 10 + ((bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 | (bytes[8] & 0x7F) << 7 | (bytes[9] & 0x7F));
    mpeg::FrameHeader info, music;
    ASSERT_EQ(mpeg::parseHeader(bytes, info).check, mpeg::HeaderCheck::Ok);
    ASSERT_EQ(mpeg::parseHeader(bytes + info.frameLength, music).check, mpeg::HeaderCheck::Ok);
    EXPECT_EQ(music.bitrate, 128u);
    EXPECT_EQ(music.channelMode, mpeg::kJointStereo);
    EXPECT_TRUE(music.crc);
    EXPECT_TRUE(music.copyright);
    EXPECT_TRUE(music.privateBit);
    EXPECT_TRUE(music.original);
    EXPECT_NE(mp3.find("Info", 0), std::string::npos) << "constant bitrate: an Info frame, not Xing";

    // Saved as the dialog left it; the next run shows the ID3 box checked.
    ConversionSettings again;
    readConversionSettings(settings, again);
    EXPECT_EQ(again.codecs[kCodecMp3].mp3Bitrate(), 128);
    EXPECT_EQ(again.codecs[kCodecMp3].mp3Channel(), 1);
    EXPECT_EQ(again.codecs[kCodecMp3].level(), 2);
    EXPECT_EQ(again.codecs[kCodecMp3].mp3Flags(), 0x1Fu);
    bool id3Shown = false;
    commands.setDialogDriver([&](QDialog& d) {
        if (auto* c = qobject_cast<ConvertDialog*>(&d)) id3Shown = c->id3Box()->isChecked();
        d.reject();
    });
    w.runCommand(kCmdConvert);
    EXPECT_TRUE(id3Shown);
}

TEST_F(ConvertCommandsTest, CancelAsksThenNoGoesOnAndYesLeavesNoPartialFile) {
    // Long enough that both cancels reach a file in the middle.
    writeWav(src + "/01.wav", 44100 * 20, 1);
    writeWav(src + "/02.wav", 44100 * 20, 2);
    showSources();
    int step = 0;
    QElapsedTimer sinceYes;
    QStringList questions;
    commands.setDialogDriver([&](QDialog& d) {
        if (auto* c = qobject_cast<ConvertDialog*>(&d)) {
            choose(c->typeCombo(), kCodecMp3);
            c->okButton()->click();
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(&d);
        ASSERT_TRUE(box);
        questions << box->windowTitle() + " | " + box->text();
        if (step == 1) {
            step = 2;
            box->button(QMessageBox::No)->click();
        } else if (step == 3) {
            step = 4;
            sinceYes.start();
            box->button(QMessageBox::Yes)->click();
        }
    });
    // The GUI thread keeps running while the files are converted: this timer clicks Cancel.
    QTimer clicker;
    int ticks = 0;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        ++ticks;
        ProgressWindow* p = commands.progressWindow();
        if (!p || p->position(0) <= 0) return;
        const QString file = p->rightText(0);
        if ((step == 0 && file == "1 / 2") || (step == 2 && file == "2 / 2")) {
            ++step;
            p->findChild<QPushButton*>()->click();
        }
    });
    clicker.start(5);
    w.runCommand(kCmdConvertAll);
    const qint64 afterYes = sinceYes.elapsed();
    clicker.stop();
    std::cout << "[ measured ] the run ended " << afterYes << " ms after Yes\n";
    ASSERT_EQ(step, 4) << "both cancels were asked";
    EXPECT_EQ(questions, (QStringList{"Cancel conversion | Are you sure?", "Cancel conversion | Are you sure?"}));
    EXPECT_GT(ticks, 2);
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"Conversion started.", src + "/01.wav\r\n       --> " + src + "/01.mp3",
                                        "Success!", src + "/02.wav\r\n       --> " + src + "/02.mp3",
                                        "Audio result : cancelled operation.", "Conversion closed."}));
    EXPECT_TRUE(commands.lastSummary().cancelled);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(src)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"01.mp3", "01.wav", "02.wav"})) << "no partial file, no .tmp";
}

}  // namespace
}  // namespace velmora::ui

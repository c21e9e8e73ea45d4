#include "convert/ui/convertDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

#include "convert/ui/mp3OptionsDialog.h"
#include "resources/stringIds.h"
#include "shell/settings.h"
#include "shell/ui/dialogDriver.h"
#include "shell/ui/uiText.h"

namespace velmora::ui {

namespace {

// The file dialog's extensions, in the order of its filter list, with the texts of their filters.
struct FilterRow {
    const char* extension;
    unsigned text;
};
constexpr FilterRow kFilterRows[] = {
    {".ape", sid::ConvertMonkeySAudioFiles}, {".flac", sid::ConvertFlacFiles}, {".mp2", sid::ConvertMp2Files},
    {".mp3", sid::ConvertMp3Files},          {".wav", sid::ConvertWaveFiles},  {".wv", sid::ConvertWavpackFiles},
};

QStringList pickFiles(QWidget* owner, const QString& title, const QString& start, const QString& filters) {
    return QFileDialog::getOpenFileNames(owner, title, start, filters);
}

QString pickFolder(QWidget* owner, const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
}

std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

QStringList ConvertDialog::fileFilters() {
    // Qt separates the patterns of one filter by blanks.
    QStringList patterns;
    for (const FilterRow& r : kFilterRows) patterns << QStringLiteral("*") + QString::fromLatin1(r.extension);
    QStringList filters{QStringLiteral("%1 (%2)").arg(uiText(sid::ConvertAudioFiles), patterns.join(u' '))};
    for (std::size_t i = 0; i < std::size(kFilterRows); ++i)
        filters << QStringLiteral("%1 (%2)").arg(uiText(kFilterRows[i].text), patterns[static_cast<qsizetype>(i)]);
    return filters;
}

ConvertDialog::ConvertDialog(QWidget* owner, ConversionSettings& settings, const CodecTable& codecs)
    : QDialog(owner), s_(settings), codecs_(codecs), filePicker_(pickFiles), folderPicker_(pickFolder) {
    setObjectName(QStringLiteral("convertDialog"));
    setWindowTitle(uiText(sid::ConvertDialogTitle));
    setModal(true);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("list202"));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setMinimumSize(460, 160);
    list_->installEventFilter(this);  // the Delete key removes the selected rows
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const std::unique_ptr<QMenu> menu = listMenu();
        if (QAction* chosen = menu->exec(list_->viewport()->mapToGlobal(at))) {
            switch (chosen->data().toInt()) {
                case 602: addFiles(); break;
                case 603: addFolder(); break;
                case 604: removeSelected(); break;
                default: break;
            }
        }
    });
    input_ = new QLabel(this);
    input_->setObjectName(QStringLiteral("input203"));
    input_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    type_ = new QComboBox(this);
    type_->setObjectName(QStringLiteral("type210"));
    auto* typeModel = new QStandardItemModel(type_);
    for (const CodecInfo& c : codecs_) {
        auto* item = new QStandardItem(toQString(std::string(c.extension)));
        // Listed so that the user sees the format exists, but it cannot be chosen.
        if (!codecAvailable(c)) item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        typeModel->appendRow(item);
    }
    type_->setModel(typeModel);
    auto* typeLabel = new QLabel(QStringLiteral("&Type:"), this);
    typeLabel->setBuddy(type_);
    compressionLabel_ = new QLabel(QStringLiteral("&Compression:"), this);
    compressionLabel_->setObjectName(QStringLiteral("label211"));
    compression_ = new QComboBox(this);
    compression_->setObjectName(QStringLiteral("compression212"));
    compressionLabel_->setBuddy(compression_);
    mp3Summary_ = new QLineEdit(this);
    mp3Summary_->setObjectName(QStringLiteral("summary213"));
    mp3Summary_->setReadOnly(true);
    settingsButton_ = new QPushButton(QStringLiteral("&Settings"), this);
    settingsButton_->setObjectName(QStringLiteral("settings214"));

    useOutput_ = new QCheckBox(QStringLiteral("&Output folder:"), this);
    useOutput_->setObjectName(QStringLiteral("output204"));
    output_ = new QLabel(this);
    output_->setObjectName(QStringLiteral("output205"));
    output_->setMinimumWidth(200);
    browse_ = new QPushButton(QStringLiteral("&Browse"), this);
    browse_->setObjectName(QStringLiteral("browse206"));
    deleteSource_ = new QCheckBox(QStringLiteral("&Delete source file(s) after conversion"), this);
    deleteSource_->setObjectName(QStringLiteral("delete209"));
    testCrc_ = new QCheckBox(QStringLiteral("&Test converted file's CRC"), this);
    testCrc_->setObjectName(QStringLiteral("testCrc207"));
    id3_ = new QCheckBox(QStringLiteral("&Write ID3V1.1 tag"), this);
    id3_->setObjectName(QStringLiteral("id3208"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* format = new QHBoxLayout;
    format->addWidget(typeLabel);
    format->addWidget(type_);
    format->addSpacing(12);
    format->addWidget(compressionLabel_);
    format->addWidget(compression_, 1);
    format->addWidget(mp3Summary_, 1);
    format->addWidget(settingsButton_);
    auto* output = new QHBoxLayout;
    output->addWidget(useOutput_);
    output->addWidget(output_, 1);
    output->addWidget(browse_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addWidget(input_);
    layout->addLayout(format);
    layout->addLayout(output);
    layout->addWidget(deleteSource_);
    layout->addWidget(testCrc_);
    layout->addWidget(id3_);
    layout->addWidget(buttons);

    connect(type_, &QComboBox::activated, this, &ConvertDialog::chooseCodec);
    connect(compression_, &QComboBox::activated, this, [this](int level) {
        if (!laying_ && s_.codec >= 0 && s_.codec < kCodecCount) s_.codecs[s_.codec].setLevel(level);
    });
    connect(settingsButton_, &QPushButton::clicked, this, &ConvertDialog::openMp3Options);
    connect(browse_, &QPushButton::clicked, this, &ConvertDialog::browseOutput);
    connect(useOutput_, &QCheckBox::toggled, this, [this](bool on) {
        if (laying_) return;
        s_.useOutputFolder = on;
        layOut();
    });
    connect(deleteSource_, &QCheckBox::toggled, this, [this](bool on) { s_.deleteSources = on; });
    connect(testCrc_, &QCheckBox::toggled, this, [this](bool on) { s_.testCrc = on; });
    connect(id3_, &QCheckBox::toggled, this, [this](bool on) { s_.writeId3v1 = on; });

    const int codec = firstAvailableCodec(codecs_, s_.codec);
    if (codec >= 0) s_.codec = codec;
    refillList();
}

std::unique_ptr<QMenu> ConvertDialog::listMenu() {
    auto menu = std::make_unique<QMenu>(this);
    for (unsigned id : {sid::ConvertAddFiles, sid::ConvertAddFolder, sid::ConvertRemoveSelected}) {
        QAction* a = menu->addAction(uiText(id));
        a->setData(static_cast<int>(id));
        if (id == sid::ConvertRemoveSelected) a->setEnabled(!list_->selectedItems().isEmpty());
    }
    return menu;
}

int ConvertDialog::execDialog(QDialog& dialog) { return execDriven(dialog, driver_); }

void ConvertDialog::refuse(const std::string& root) {
    QMessageBox box(QMessageBox::Warning, uiText(sid::ConvertNotAllowedFolder),
                    uiText(sid::ConvertPleaseSelectFilesFrom) + toQString(root), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("notAllowedFolder"));
    execDialog(box);
}

bool ConvertDialog::addPaths(const QStringList& paths, bool folders) {
    if (paths.isEmpty()) return true;
    // The list's files come from one drive: a choice from another one is refused whole.
    if (!s_.files.empty()) {
        const std::string root = fileSystemRoot(s_.files.inputFolder());
        for (const QString& p : paths) {
            if (!onRoot(toStdString(p), root)) {
                refuse(root);
                return false;
            }
        }
    }
    for (const QString& p : paths) {
        if (folders)
            s_.files.addFolder(toStdString(p), true);
        else
            s_.files.addFile(toStdString(p));
    }
    refillList();
    return true;
}

void ConvertDialog::addFiles() {
    addPaths(filePicker_(this, uiText(sid::ConvertAddAudioFiles), toQString(s_.inputFolder), fileFilters().join(";;")),
             false);
}

void ConvertDialog::addFolder() {
    const QString chosen = folderPicker_(this, uiText(sid::ShellPleaseSelectAFolder), toQString(s_.inputFolder));
    if (!chosen.isEmpty()) addPaths({chosen}, true);
}

void ConvertDialog::removeSelected() {
    std::vector<int> rows;
    for (const QListWidgetItem* item : list_->selectedItems()) rows.push_back(list_->row(item));
    std::sort(rows.rbegin(), rows.rend());
    for (int r : rows) s_.files.remove(static_cast<std::size_t>(r));
    refillList();
}

void ConvertDialog::browseOutput() {
    const QString start = toQString(s_.outputFolder.empty() ? s_.inputFolder : s_.outputFolder);
    const QString chosen = folderPicker_(this, uiText(sid::ConvertSelectOutputFolder), start);
    if (chosen.isEmpty()) return;
    const std::string folder = withSlash(toStdString(chosen));
    // A longer one would come back cut from the settings file: the next run would write elsewhere.
    if (folder.size() > kSettingsValueMax) {
        QMessageBox box(QMessageBox::Warning, uiText(sid::TitleWarning),
                        uiText(sid::ConvertOutputFolderTooLong) + toQString(folder), QMessageBox::Ok, this);
        execDialog(box);
        return;
    }
    s_.outputFolder = folder;
    layOut();
}

void ConvertDialog::openMp3Options() {
    Mp3OptionsDialog options(this, s_.codecs[kCodecMp3]);
    if (execDialog(options) != QDialog::Accepted) return;
    s_.codecs[kCodecMp3] = options.settings();
    layOut();
}

void ConvertDialog::chooseCodec(int index) {
    if (laying_ || index < 0 || index >= kCodecCount) return;
    if (!codecAvailable(codecs_[static_cast<std::size_t>(index)])) return;
    s_.codec = index;
    layOut();
}

void ConvertDialog::refillList() {
    s_.inputFolder = s_.files.inputFolder();
    list_->clear();
    for (const ConversionFile& f : s_.files.entries())
        list_->addItem(toQString(f.path.substr(std::min(s_.inputFolder.size(), f.path.size()))));
    input_->setText(uiText(sid::ConvertInput) + toQString(s_.inputFolder));
    layOut();
}

void ConvertDialog::layOut() {
    laying_ = true;
    useOutput_->setChecked(s_.useOutputFolder);
    deleteSource_->setChecked(s_.deleteSources);
    testCrc_->setChecked(s_.testCrc);
    id3_->setChecked(s_.writeId3v1);

    const bool available = firstAvailableCodec(codecs_, s_.codec) == s_.codec;
    type_->setCurrentIndex(available ? s_.codec : -1);
    const CodecInfo& codec = codecs_[static_cast<std::size_t>(std::clamp(s_.codec, 0, kCodecCount - 1))];
    const bool mp3 = available && s_.codec == kCodecMp3;
    compression_->clear();
    if (available && codec.hasLevels() && !mp3) {
        for (int level = 0; level <= codec.levelMax; ++level) compression_->addItem(uiText(levelText(codec, level)));
        compression_->setCurrentIndex(std::clamp(s_.codecs[s_.codec].level(), 0, codec.levelMax));
    }
    compression_->setEnabled(compression_->count() > 0);
    compressionLabel_->setVisible(!mp3);
    compression_->setVisible(!mp3);
    testCrc_->setVisible(!mp3);
    mp3Summary_->setVisible(mp3);
    settingsButton_->setVisible(mp3);
    id3_->setVisible(mp3);
    if (mp3) mp3Summary_->setText(toQString(velmora::mp3Summary(s_.codecs[kCodecMp3])));

    output_->setText(s_.useOutputFolder ? toQString(s_.outputFolder) : uiText(sid::ConvertSameFolderAsOriginal));
    browse_->setEnabled(s_.useOutputFolder);
    ok_->setEnabled(available && !s_.files.empty() && (!s_.useOutputFolder || !s_.outputFolder.empty()));
    laying_ = false;
}

bool ConvertDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        removeSelected();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace velmora::ui

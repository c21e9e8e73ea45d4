#include "shell/ui/mainWindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <sys/stat.h>

#include "explorer/silentCheck.h"
#include "explorer/ui/explorerController.h"
#include "explorer/ui/fileListView.h"
#include "explorer/ui/folderTree.h"
#include "explorer/ui/imagePreview.h"
#include "resources/format.h"
#include "resources/stringIds.h"
#include "shell/activityLog.h"
#include "shell/commands.h"
#include "shell/ui/aboutDialog.h"
#include "shell/ui/activityLogWindow.h"
#include "shell/ui/messageBox.h"
#include "shell/ui/nativePath.h"
#include "shell/ui/paneArea.h"
#include "shell/ui/progressWindow.h"
#include "shell/ui/textPane.h"
#include "shell/ui/uiText.h"

namespace velmora {

namespace {

constexpr unsigned kStringScanCancelled =
    sid::ShellScanCancelledLogsNotChecked;  // "Scan cancelled: logs not checked are listed as such."

QString defaultPickFolder(QWidget* owner, const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
}

// Menu texts carry their shortcut after a tab; the menu shows the shortcut itself.
QString menuText(unsigned id) { return uiText(id).section(u'\t', 0, 0); }

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(uiText(sid::ProgramName));
    setAcceptDrops(true);
    folderPicker_ = defaultPickFolder;
    buildMenu();
    buildToolBar();
    buildStatusBar();

    panes_ = new PaneArea(this);
    textPane_ = new TextPane;
    tree_ = new ui::FolderTree;
    list_ = new ui::FileList;
    preview_ = new ui::ImagePreview;
    textPane_->setPreview(preview_);
    panes_->setPanes(tree_, list_, textPane_);
    setCentralWidget(panes_);
    explorer_ = new ui::ExplorerController(tree_, list_, this);
    connectExplorer();
    setDriveList(nullptr);

    connect(textPane_, &TextPane::caretMoved, this,
            [this](int line, int column) { caret_->setText(toQString(formatText(" Ln %d Col %d", line, column))); });
    connect(textPane_, &TextPane::caretCleared, this, [this] { caret_->clear(); });
    connect(textPane_, &TextPane::activity, this, &MainWindow::setActivity);

    clockTimer_ = new QTimer(this);
    clockTimer_->setInterval(1000);
    connect(clockTimer_, &QTimer::timeout, this, &MainWindow::updateClock);
    setMode(Mode::Explorer);
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
    // A scan still running reports into this window: stop it while the window is whole.
    scanProgress_ = nullptr;
    delete explorer_;
}

QAction* MainWindow::addCommand(QMenu* menu, int id, unsigned textId, const QKeySequence& shortcut) {
    QAction* action = menu->addAction(menuText(textId));
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
    actions_.insert(id, action);
    return action;
}

void MainWindow::buildMenu() {
    QMenu* file = menuBar()->addMenu(uiText(sid::MenuFile));
    QMenu* mode = file->addMenu(uiText(sid::MenuMode));
    auto* modes = new QActionGroup(this);
    for (int id : {kCmdModeExplorer, kCmdModeLogcheck}) {
        QAction* a = addCommand(mode, id, id == kCmdModeExplorer ? 512 : 513);
        a->setCheckable(true);
        modes->addAction(a);
    }
    file->addSeparator();
    addCommand(file, kCmdFolder, 505, QKeySequence(Qt::CTRL | Qt::Key_F));
    file->addSeparator();
    addCommand(file, kCmdExit, 506, QKeySequence(Qt::CTRL | Qt::Key_X));

    QMenu* options = menuBar()->addMenu(uiText(sid::MenuOptions));
    QMenu* fonts = options->addMenu(uiText(sid::MenuFontSize));
    auto* sizes = new QActionGroup(this);
    for (int id : {kCmdFontSmall, kCmdFontNormal, kCmdFontLarge}) {
        QAction* a = addCommand(fonts, id, static_cast<unsigned>(id));
        a->setCheckable(true);
        sizes->addAction(a);
    }
    actions_[kCmdFontNormal]->setChecked(true);
    options->addSeparator();
    addCommand(options, kCmdDrivelist, 514, QKeySequence(Qt::CTRL | Qt::Key_D));
    options->addSeparator();
    addCommand(options, kCmdViewLog, 515, QKeySequence(Qt::CTRL | Qt::Key_L));

    QMenu* help = menuBar()->addMenu(uiText(sid::MenuHelp));
    addCommand(help, kCmdHelp, 516, QKeySequence(Qt::Key_F1));
    help->addSeparator();
    addCommand(help, kCmdUpdate, 517, QKeySequence(Qt::CTRL | Qt::Key_U));
    help->addSeparator();
    // "?" is a typed character, not a key combination: eventFilter() takes it, before any pane can.
    addCommand(help, kCmdAbout, 518)->setText(uiText(sid::MenuAbout));
    for (QAction* a : actions_) addAction(a);
}

void MainWindow::buildToolBar() {
    QToolBar* bar = addToolBar(uiText(sid::ToolbarMode));
    bar->setObjectName(QStringLiteral("toolBar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    modeButton_ = new QToolButton(bar);
    modeButton_->setObjectName(QStringLiteral("modeButton"));
    modeButton_->setPopupMode(QToolButton::InstantPopup);
    modeButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* popup = new QMenu(modeButton_);
    for (int id : {kCmdModeExplorer, kCmdModeLogcheck}) {
        popup->addAction(uiText(static_cast<unsigned>(id)), this, [this, id] { runCommand(id); });
    }
    modeButton_->setMenu(popup);
    bar->addWidget(modeButton_);
    bar->addSeparator();
    bar->addAction(uiText(sid::ToolbarFolder), this, [this] { runCommand(kCmdFolder); })
        ->setObjectName(QStringLiteral("folderButton"));
    bar->addSeparator();
    bar->addAction(uiText(sid::ToolbarExit), this, [this] { runCommand(kCmdExit); })
        ->setObjectName(QStringLiteral("exitButton"));
}

void MainWindow::buildStatusBar() {
    QStatusBar* status = statusBar();
    const QFontMetrics fm(status->font());
    clock_ = new QLabel(status);
    clock_->setAlignment(Qt::AlignCenter);
    updateClock();
    clock_->setFixedWidth(fm.horizontalAdvance(clock_->text() + QStringLiteral("ww")));
    lineCount_ = new QLabel(status);
    lineCount_->setFixedWidth(fm.horizontalAdvance(toQString(formatText("%d %s  ", 999999, 3201))));
    caret_ = new QLabel(status);
    caret_->setFixedWidth(fm.horizontalAdvance(QStringLiteral("   Ln 9999 Col 999")));
    activity_ = new QLabel(status);
    activity_->setMinimumWidth(1);
    activity_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status->addWidget(clock_);
    status->addWidget(lineCount_);
    status->addWidget(caret_);
    status->addWidget(activity_, 1);
}

void MainWindow::connectExplorer() {
    connect(list_, &ui::FileList::fileOpened, textPane_,
            [this](const std::string& path, int) { textPane_->openFile(path); });
    connect(list_, &ui::FileList::commandRequested, this, &MainWindow::runCommand);
    connect(list_, &ui::FileList::folderUnreadable, this,
            [this](const std::string& path) { setActivity(uiText(sid::ExplorerCanTReadFolder) + shownPath(path)); });
    connect(textPane_, &TextPane::logChecked, list_, &ui::FileList::noteLogChecked);
    connect(list_, &ui::FileList::lineCountChanged, this,
            [this](const QString& text) { lineCount_->setText(text.trimmed()); });
    connect(tree_, &ui::FolderTree::readingFolder, this, [this](const QString& path) {
        setActivity(path.isEmpty() ? QString() : uiText(sid::ShellReading) + path);
    });
    connect(textPane_, &TextPane::showImage, preview_, &ui::ImagePreview::showImage);
    connect(textPane_, &TextPane::releaseImage, preview_, &ui::ImagePreview::releaseImage);
    connect(explorer_, &ui::ExplorerController::viewsCleared, this, [this](bool textPaneOff) {
        preview_->releaseImage();
        textPane_->clearText();
        if (textPaneOff) textPane_->showText(false);
    });
    explorer_->setScanProgress([this](int phase, std::string_view path, std::size_t index, std::size_t count) {
        ProgressWindow* progress = scanProgress_.load();
        if (!progress) return;
        if (scanPhase_.exchange(phase) != phase) progress->setCaption(uiText(static_cast<unsigned>(phase)));
        progress->setText(0, ProgressWindow::kShortenPath,
                          QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
        progress->setProgress(0, count > 0 ? static_cast<double>(index) / static_cast<double>(count) : -1.0);
    });
    connect(explorer_, &ui::ExplorerController::scanStarted, this, &MainWindow::startScanProgress);
    connect(explorer_, &ui::ExplorerController::scanFinished, this, &MainWindow::endScanProgress);
    // The pane that had the keyboard focus gets it back when the window is activated again.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && (now == tree_ || now == list_ || now == static_cast<QWidget*>(textPane_->edit()))) lastFocus_ = now;
    });
}

void MainWindow::setDriveList(const DriveList* drives) {
    drives_ = drives;
    textPane_->setDriveList(drives);
    explorer_->setLogChecker(silentLogChecker(drives));
}

ProgressWindow* MainWindow::progressWindow() const { return progress_; }

void MainWindow::startScanProgress() {
    // The scan's worker writes into the window through its thread-safe setters.
    auto* progress = new ProgressWindow(this, 10, QStringLiteral("Tahoma"), uiText(sid::ShellReadingDirectories),
                                        QStringLiteral("Cancel"), nullptr,
                                        ProgressWindow::kShowPercent | ProgressWindow::kTopmost, 1000, 0);
    connect(progress, &ProgressWindow::cancelRequested, explorer_, &ui::ExplorerController::cancelScan);
    progress_ = progress;
    scanPhase_ = 1202;
    scanProgress_ = progress;
    setActivity(uiText(sid::ShellReadingDirectories));
    progress->show();
}

void MainWindow::endScanProgress(bool completed) {
    ProgressWindow* progress = scanProgress_.exchange(nullptr);
    delete progress;
    // What could not be read is named in the activity log; the status bar points there.
    int folders = 0, logs = 0;
    for (const ui::LogcheckScan::Failure& f : explorer_->scanFailures()) {
        const bool folder = f.what == ScanFailure::Folder;
        (folder ? folders : logs) += 1;
        if (activityLog_)
            activityLog_->appendLine(kLogErrorPrefix, f.path,
                                     folder ? sid::LogLineCanTReadFolder : sid::LogLineCanTReadLog);
    }
    // A cancelled scan leaves a partial list; say so rather than let it pass for the whole tree.
    if (!completed)
        setActivity(uiText(kStringScanCancelled));
    else if (folders + logs > 0)
        setActivity(toQString(formatText(stringText(sid::ExplorerScanCouldNotRead), folders, logs)));
    else
        setActivity(QString());
}

void MainWindow::setLayoutReady() {
    layoutReady_ = true;
    clockTimer_->start();
    applySizeLimits();
}

void MainWindow::applySizeLimits() {
    const QScreen* screen = this->screen();
    if (!screen) return;
    const QRect work = screen->availableGeometry();
    int minWidth = 0;
    for (QToolBar* bar : findChildren<QToolBar*>()) minWidth = std::max(minWidth, bar->sizeHint().width());
    minWidth = std::min(minWidth, work.width());
    const int minHeight = std::min(work.width() > 0 ? minWidth * work.height() / work.width() : 0, work.height());
    setMinimumSize(minWidth, minHeight);
    setMaximumSize(work.size());
}

void MainWindow::updateClock() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    clock_->setText(toQString(formatText("%D %T", FormatDate{d.year(), d.month(), d.day()},
                                         FormatTime{t.hour(), t.minute(), t.second(), 0})));
}

void MainWindow::setStartFolder(const std::string& folder) {
    startFolder_ = folder;
    if (startFolder_.empty() || startFolder_.back() != '/') startFolder_ += '/';
}

void MainWindow::setStartFolder(const QString& folder) { setStartFolder(nativePath(folder)); }

void MainWindow::setMode(Mode mode) {
    mode_ = mode;
    actions_[static_cast<int>(mode)]->setChecked(true);
    modeButton_->setText(uiText(static_cast<unsigned>(mode)));
}

void MainWindow::setFontSize(int size) {
    if (size < 0 || size > 2) return;
    textPane_->setFontSize(size);
    actions_[kCmdFontSmall + size]->setChecked(true);
}

int MainWindow::fontSize() const { return textPane_->fontSize(); }

void MainWindow::setLogWindow(ActivityLogWindow* window) { logWindow_ = window; }
ActivityLogWindow* MainWindow::logWindow() const { return logWindow_; }

void MainWindow::setProgressWindow(ProgressWindow* window) { progress_ = window; }

QAction* MainWindow::commandAction(int id) const { return actions_.value(id, nullptr); }

void MainWindow::refillTree() {
    if (refillTree_) {
        refillTree_();
        return;
    }
    explorer_->setMode(mode_ == Mode::Logcheck ? ExplorerMode::Logcheck : ExplorerMode::Explorer);
    explorer_->setStartFolder(startFolder_);
    explorer_->refillTree();
}

void MainWindow::browseFolder(bool refillAlways) {
    const QString chosen = folderPicker_(this, uiText(sid::ShellPleaseSelectAFolder), shownPath(startFolder_));
    if (!chosen.isEmpty()) setStartFolder(chosen);
    if (!chosen.isEmpty() || refillAlways) refillTree();
}

void MainWindow::notAvailable() { messageBox(this, 1102, 1108); }

void MainWindow::openManual() {
    // The manual opens in the user's browser. A missing file or no browser is said, not hidden.
    const bool opened = !helpFile_.isEmpty() && QFileInfo(helpFile_).isFile() &&
                        QDesktopServices::openUrl(QUrl::fromLocalFile(helpFile_));
    if (!opened)
        messageBox(this, sid::TitleError, uiText(sid::ShellCannotOpenTheManual) + helpFile_, {}, QMessageBox::Warning);
}

void MainWindow::setCommandHandler(int id, std::function<void()> handler) {
    if (handler)
        handlers_.insert(id, std::move(handler));
    else
        handlers_.remove(id);
}

void MainWindow::runCommand(int id) {
    if (const auto handler = handlers_.constFind(id); handler != handlers_.constEnd()) {
        (*handler)();
        return;
    }
    switch (id) {
        case kCmdFolder: browseFolder(false); break;
        case kCmdExit: close(); break;
        case kCmdModeExplorer:
        case kCmdModeLogcheck:
            setMode(static_cast<Mode>(id));
            browseFolder(true);
            break;
        case kCmdFontSmall:
        case kCmdFontNormal:
        case kCmdFontLarge: setFontSize(id - kCmdFontSmall); break;
        case kCmdViewLog:
            if (logWindow_) logWindow_->showLog();
            break;
        case kCmdAbout: {
            AboutDialog about(this, helpFile_);
            about.exec();
            break;
        }
        case kCmdHelp: openManual(); break;
        case kCmdDrivelist:
        case kCmdUpdate:
        case kCmdConvert:
        case kCmdConvertAll:
        case kCmdCalculateCrc:
        case kCmdCheckLogCrcs:
        case kCmdSelectLogs:
        default: notAvailable(); break;
    }
}

void MainWindow::setLineCount(int lines) {
    lineCount_->setText(lines > 0 ? toQString(formatText("%d %s", lines, 3201)) : QString());
}

void MainWindow::setActivity(const QString& text) { activity_->setText(text); }

namespace {
// The local folder among dropped URLs (its bytes), or empty.
std::string droppedFolder(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    for (const QUrl& url : mime->urls()) {
        const std::string path = nativePath(url);
        struct stat st {};
        if (!path.empty() && path.front() == '/' && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
    }
    return {};
}
}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFolder(event->mimeData()).empty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const std::string folder = droppedFolder(event->mimeData());
    if (folder.empty()) return;
    event->acceptProposedAction();
    setStartFolder(folder);
    refillTree();
}
QString MainWindow::activityText() const { return activity_->text(); }
QString MainWindow::caretText() const { return caret_->text(); }
QString MainWindow::clockText() const { return clock_->text(); }
QString MainWindow::lineCountText() const { return lineCount_->text(); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this && !QApplication::activeModalWidget()) {
        if (static_cast<QKeyEvent*>(event)->text() == QStringLiteral("?")) {
            runCommand(kCmdAbout);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    emit closing();
    QMainWindow::closeEvent(event);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && lastFocus_) lastFocus_->setFocus();
    if (event->type() != QEvent::WindowStateChange) return;
    if (isMinimized()) {
        if (logWindow_) logWindow_->hideForMinimise();
    } else {
        if (logWindow_) logWindow_->restoreAfterMinimise();
        if (progress_) progress_->restoreWithOwner();
    }
}

}  // namespace velmora

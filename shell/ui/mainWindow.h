#pragma once
// The main window: toolbar (Mode, Folder, Exit), menu, status bar and the three panes. It owns
// the display mode, the font size of the text pane and the table that sends every command to
// the part of the program that carries it out.
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <string>

class QAction;
class QLabel;
class QTimer;
class QToolButton;

namespace velmora {

namespace ui {
class ExplorerController;
class FileList;
class FolderTree;
class ImagePreview;
}  // namespace ui

class ActivityLog;
class ActivityLogWindow;
class DriveList;
class PaneArea;
class ProgressWindow;
class TextPane;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    enum class Mode { Explorer = 510, Logcheck = 511 };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    PaneArea* panes() const { return panes_; }
    TextPane* textPane() const { return textPane_; }

    ui::FolderTree* folderTree() const { return tree_; }
    ui::FileList* fileList() const { return list_; }
    ui::ImagePreview* imagePreview() const { return preview_; }
    ui::ExplorerController* explorer() const { return explorer_; }
    ProgressWindow* progressWindow() const;

    // Rebuilds the tree for the current mode from the start folder. Tests may replace it.
    void setRefillTree(std::function<void()> refill) { refillTree_ = std::move(refill); }
    void refillTree();

    // Picks a folder (title, folder to start at) → the chosen folder or empty. Tests replace it.
    using FolderPicker = std::function<QString(QWidget* owner, const QString& title, const QString& start)>;
    void setFolderPicker(FolderPicker picker) { folderPicker_ = std::move(picker); }

    void setLogWindow(ActivityLogWindow* window);
    // The activity log that records what could not be read (may be null; must outlive the window).
    void setActivityLog(ActivityLog* log) { activityLog_ = log; }
    ActivityLogWindow* logWindow() const;
    // The progress window of a running operation, restored together with this window.
    void setProgressWindow(ProgressWindow* window);

    // The drive list the log checks look drives up in (may be null).
    void setDriveList(const DriveList* drives);
    const DriveList* driveList() const { return drives_; }

    // The HTML manual opened by Help (F1) in the system's browser, and named by About.
    void setHelpFile(const QString& path) { helpFile_ = path; }
    QString helpFile() const { return helpFile_; }

    // Start folder as the file system's bytes, always ending with "/". The QString form is for a
    // folder Qt handed over (a dialog's choice).
    const std::string& startFolder() const { return startFolder_; }
    void setStartFolder(const std::string& folder);
    void setStartFolder(const QString& folder);

    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    void setFontSize(int size);
    int fontSize() const;

    // A command as the menu, toolbar, shortcuts or context menus send it.
    void runCommand(int id);
    // The feature that carries out a command (Drivelist, Update, Convert, the CRC tools) plugs
    // itself in here; until one does, the command says it is not available yet.
    void setCommandHandler(int id, std::function<void()> handler);
    QAction* commandAction(int id) const;

    // Status bar parts 2-4.
    void setLineCount(int lines);
    void setActivity(const QString& text);
    QString activityText() const;
    QString caretText() const;
    QString clockText() const;
    QString lineCountText() const;

    // Set once the child windows exist: size limits apply from then on.
    void setLayoutReady();

signals:
    void closing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // A folder dropped onto the window becomes the start folder.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildMenu();
    void buildToolBar();
    void buildStatusBar();
    QAction* addCommand(QMenu* menu, int id, unsigned textId, const QKeySequence& shortcut = {});
    void browseFolder(bool refillAlways);
    void notAvailable();
    void openManual();
    void updateClock();
    void applySizeLimits();
    void connectExplorer();
    void startScanProgress();
    void endScanProgress(bool completed);

    PaneArea* panes_ = nullptr;
    ui::FolderTree* tree_ = nullptr;
    ui::FileList* list_ = nullptr;
    ui::ImagePreview* preview_ = nullptr;
    ui::ExplorerController* explorer_ = nullptr;
    QPointer<QWidget> lastFocus_;
    std::atomic<ProgressWindow*> scanProgress_{nullptr};  // read by the scan's worker
    std::atomic<int> scanPhase_{0};
    TextPane* textPane_ = nullptr;
    QToolButton* modeButton_ = nullptr;
    QLabel* clock_ = nullptr;
    QLabel* lineCount_ = nullptr;
    QLabel* caret_ = nullptr;
    QLabel* activity_ = nullptr;
    QTimer* clockTimer_ = nullptr;
    QPointer<ActivityLogWindow> logWindow_;
    QPointer<ProgressWindow> progress_;
    std::function<void()> refillTree_;
    FolderPicker folderPicker_;
    std::string startFolder_;
    QString helpFile_;
    const DriveList* drives_ = nullptr;
    ActivityLog* activityLog_ = nullptr;
    Mode mode_ = Mode::Explorer;
    bool layoutReady_ = false;
    QHash<int, QAction*> actions_;
    QHash<int, std::function<void()>> handlers_;
};

}  // namespace velmora

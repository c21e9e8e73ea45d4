#pragma once
// "Velmora log": the window that shows the activity log's lines as they are appended. Lines may
// come from any thread; they are shown on the GUI thread in the order they were appended.
#include <QString>
#include <QWidget>

class QTextEdit;
class QAction;

namespace velmora {

class ActivityLogWindow : public QWidget {
    Q_OBJECT
public:
    explicit ActivityLogWindow(QWidget* parent = nullptr);

    QTextEdit* edit() const { return edit_; }

    // Thread-safe: queues the line for the window (the text without its line end).
    void postLine(const QString& line);

    // View log: show it, bring it to the front, focus the text.
    void showLog();
    // Coupling with the main window's minimise and restore.
    void hideForMinimise();
    void restoreAfterMinimise();
    bool hiddenByMinimise() const { return minimised_; }

    void setFontSize(int size);
    int fontSize() const { return fontSize_; }

public slots:
    void appendLine(const QString& line);
    void clearLog();
    void hideLog();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QTextEdit* edit_ = nullptr;
    QAction* fontActions_[3] = {};
    int fontSize_ = 1;
    bool minimised_ = false;
};

}  // namespace velmora

#pragma once
// The progress window of long operations: up to three text lines, one or two bars, an optional
// cancel button and a time line. It lives on the GUI thread; the operation runs on a worker
// thread and only calls the thread-safe setters and reads the cancel flag.
#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

class QPushButton;

namespace velmora {

class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    enum Option : unsigned {
        kShowPercent = 0x1,  // percentage on the bars, moving block for unknown amounts
        kSecondBar = 0x2,
        kHideLine1 = 0x4,  // also removes line 2
        kShowLine2 = 0x8,
        kShowLine3 = 0x10,
        kMinimiseBox = 0x40,
        kOwnerEnabled = 0x80,  // not modal
        kTopmost = 0x100,
        kHasCancel = 0x10000,  // set by the window
        kMinimised = 0x20000,  // set by the window
    };
    enum TextStyle : unsigned {
        kRightText = 0x1,
        kCentred = 0x2,
        kShortenPath = 0x4,
    };

    // Texts may be string-table ids through uiText(). `cancelFlag` may be null; it is set to 0
    // here and to 1 by Cancel or the close box. A `width` below 10 takes half the owner's width.
    ProgressWindow(QWidget* owner, int fontPoints, const QString& fontFace, const QString& caption,
                   const QString& buttonText, std::atomic<int>* cancelFlag, unsigned options, int resolution,
                   int width);
    ~ProgressWindow() override;

    // Thread-safe. Each returns whether anything changed; only a change repaints.
    bool setText(int line, unsigned style, const QString& text);
    bool setProgress(int bar, double fraction);
    void setCaption(const QString& caption);  // thread-safe

    // Read by the painting code (GUI thread) and tests.
    QString leftText(int line) const;
    QString rightText(int line) const;
    unsigned lineStyle(int line) const;
    double fraction(int bar) const;
    int position(int bar) const;
    unsigned options() const { return options_.load(); }
    int clientWidth() const { return clientWidth_; }
    bool lineVisible(int line) const;

    // Time line on line 3: elapsed and estimated remaining time.
    void startTimeLine(std::int64_t total);
    // Thread-safe: the amount of work once it is known (the clock runs on).
    void setTimeLineTotal(std::int64_t total);
    void updateTimeLine(std::int64_t done);
    // Thread-safe: the clock stops (while a question waits for its answer) and goes on.
    void pauseTimeLine();
    void resumeTimeLine();

    // Called by the main window when it is restored.
    void restoreWithOwner();

signals:
    // Cancel or the close box; the cancel flag (if any) is set as well.
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void requestRepaint(int control);
    void buildControls(const QString& buttonText, int fontPoints, const QString& fontFace);
    void cancel();

    struct Line {
        QString left, right;
        unsigned style = 0;
    };
    struct Bar {
        double fraction = 0.0;
        int position = -1;
        std::int64_t lastStepMs = 0;
    };

    mutable std::mutex mutex_;
    Line lines_[3];
    Bar bars_[2];
    int resolution_[2] = {1000, 1000};
    std::atomic<unsigned> options_{0};
    std::atomic<int>* cancelFlag_ = nullptr;
    QWidget* owner_ = nullptr;
    int clientWidth_ = 0;
    QWidget* controls_[5] = {};  // lines 1-3, bars 1-2
    std::atomic<bool> repaintPending_[5] = {};
    QPushButton* cancelButton_ = nullptr;
    QElapsedTimer clock_;  // marquee steps and the time line
    std::int64_t timeLineTotal_ = 0;
    std::int64_t timeLineOffset_ = 0;
    QElapsedTimer timeLine_;
    bool timeLinePaused_ = false;

    friend class ProgressLine;
    friend class ProgressBarView;
};

}  // namespace velmora

#include "shell/ui/progressWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cmath>

#include "shell/progressText.h"
#include "shell/ui/uiText.h"

namespace velmora {

namespace {
constexpr int kMargin = 5;
constexpr std::int64_t kMarqueeStepMs = 10;
}  // namespace

// One of the three text lines: a right text right-aligned, the left text in what is left.
class ProgressLine : public QWidget {
public:
    ProgressLine(ProgressWindow* window, int line) : QWidget(window), window_(window), line_(line) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QString right = window_->rightText(line_);
        const QString left = window_->leftText(line_);
        const unsigned style = window_->lineStyle(line_);
        const QFontMetrics fm(font());
        int leftWidth = width();
        if (!right.isEmpty()) {
            const int rightWidth = std::min(width(), fm.horizontalAdvance(right));
            p.drawText(QRect(width() - rightWidth, 0, rightWidth, height()), Qt::AlignRight | Qt::AlignVCenter, right);
            leftWidth = width() - rightWidth - 10;
            if (leftWidth < 11) leftWidth = width() - rightWidth;
        }
        if (leftWidth <= 0 || left.isEmpty()) return;
        QString shown = left;
        if ((style & ProgressWindow::kShortenPath) && fm.horizontalAdvance(left) > leftWidth)
            shown = fm.elidedText(left, Qt::ElideMiddle, leftWidth);
        const int align = ((style & ProgressWindow::kCentred) ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
        p.setClipRect(QRect(0, 0, leftWidth, height()));
        p.drawText(QRect(0, 0, leftWidth, height()), align, shown);
    }

private:
    ProgressWindow* window_;
    int line_;
};

// A bar: sunken edge, filled part, percentage, or the moving block for an unknown amount.
class ProgressBarView : public QWidget {
public:
    ProgressBarView(ProgressWindow* window, int bar) : QWidget(window), window_(window), bar_(bar) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.rect = rect();
        frame.lineWidth = 2;
        frame.state |= QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_Frame, &frame, &p, this);
        const QRect inner = rect().adjusted(2, 2, -2, -2);
        const QPalette& pal = palette();
        p.fillRect(inner, pal.color(QPalette::Base));
        const double fraction = window_->fraction(bar_);
        const int position = window_->position(bar_);
        const bool percent = window_->options() & ProgressWindow::kShowPercent;
        if (fraction < 0 && bar_ == 0) {
            if (!percent || inner.height() < 2) return;
            const int block = inner.height() / 2;
            const int travel = std::max(1, inner.width() - block);
            const int x = inner.left() + (position < 0 ? 0 : position % travel);
            p.fillRect(QRect(x, inner.top() + (inner.height() - block) / 2, block, block),
                       pal.color(QPalette::Highlight));
            return;
        }
        const int filled = static_cast<int>(std::lround(inner.width() * std::clamp(fraction, 0.0, 1.0)));
        const QRect done(inner.left(), inner.top(), filled, inner.height());
        p.fillRect(done, pal.color(QPalette::Highlight));
        if (!percent || position < 0) return;
        const QString text = toQString(percentText(fraction));
        p.setPen(pal.color(QPalette::Text));
        p.setClipRect(inner.adjusted(filled, 0, 0, 0));
        p.drawText(inner, Qt::AlignCenter, text);
        p.setPen(pal.color(QPalette::HighlightedText));
        p.setClipRect(done);
        p.drawText(inner, Qt::AlignCenter, text);
    }

private:
    ProgressWindow* window_;
    int bar_;
};

ProgressWindow::ProgressWindow(QWidget* owner, int fontPoints, const QString& fontFace, const QString& caption,
                               const QString& buttonText, std::atomic<int>* cancelFlag, unsigned options,
                               int resolution, int width)
    : QDialog(owner), cancelFlag_(cancelFlag), owner_(owner) {
    setObjectName(QStringLiteral("progressWindow"));
    if (cancelFlag_) cancelFlag_->store(0);
    if (!buttonText.isEmpty()) options |= kHasCancel;
    options_.store(options & ~static_cast<unsigned>(kMinimised));
    resolution_[0] = resolution > 0 ? resolution : 1000;
    clock_.start();
    setWindowTitle(caption);

    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    if (options & kHasCancel) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((options & kMinimiseBox) && owner) flags |= Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
    if (options & kTopmost) flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);

    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const int desktopWidth = screen ? screen->availableGeometry().width() : 800;
    clientWidth_ = progressClientWidth(width, owner != nullptr, owner ? owner->width() : 0, desktopWidth);
    buildControls(buttonText, fontPoints, fontFace);
    if (!(options & kOwnerEnabled)) setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    setCursor(Qt::WaitCursor);
    if (cancelButton_) cancelButton_->setCursor(Qt::ArrowCursor);
}

ProgressWindow::~ProgressWindow() {
    if (owner_) {
        owner_->raise();
        owner_->activateWindow();
    }
}

void ProgressWindow::buildControls(const QString& buttonText, int fontPoints, const QString& fontFace) {
    if (fontPoints > 0) {
        QFont f(fontFace.left(64));
        f.setPointSize(fontPoints);
        setFont(f);
    }
    const QFontMetrics fm(font());
    const int h = fm.height();
    const int lineHeight = h + 2;
    const int barHeight = (h + 9) / 5 * 5;
    const int inner = clientWidth_ - 2 * kMargin;
    const unsigned opts = options_.load();
    int y = kMargin;
    auto place = [&](QWidget* w, int height) {
        w->setGeometry(kMargin, y, inner, height);
        y += height + kMargin;
    };
    for (int i = 0; i < 3; ++i) controls_[i] = new ProgressLine(this, i);
    for (int i = 0; i < 2; ++i) controls_[3 + i] = new ProgressBarView(this, i);
    for (int i = 0; i < 5; ++i) controls_[i]->hide();
    if (lineVisible(0)) place(controls_[0], lineHeight), controls_[0]->show();
    if (lineVisible(1)) place(controls_[1], lineHeight), controls_[1]->show();
    place(controls_[3], barHeight);
    controls_[3]->show();
    if (opts & kSecondBar) place(controls_[4], barHeight), controls_[4]->show();
    if (lineVisible(2)) place(controls_[2], lineHeight), controls_[2]->show();
    if (opts & kHasCancel) {
        cancelButton_ = new QPushButton(buttonText, this);
        const int w = (fm.horizontalAdvance(QString(buttonText).remove(u'&')) + 29) / 10 * 10;
        cancelButton_->setGeometry((clientWidth_ - w) / 2, y, w, barHeight);
        y += barHeight + kMargin;
        connect(cancelButton_, &QPushButton::clicked, this, &ProgressWindow::cancel);
    }
    setFixedSize(clientWidth_, y);
}

bool ProgressWindow::lineVisible(int line) const {
    const unsigned opts = options_.load();
    switch (line) {
        case 0: return !(opts & kHideLine1);
        case 1: return !(opts & kHideLine1) && (opts & kShowLine2);
        case 2: return opts & kShowLine3;
        default: return false;
    }
}

void ProgressWindow::requestRepaint(int control) {
    // One request per control in flight: a worker that sets values thousands of times a second
    // must not flood the GUI thread's queue; the paint reads the latest values anyway.
    if (repaintPending_[control].exchange(true)) return;
    QWidget* w = controls_[control];
    QMetaObject::invokeMethod(
        w,
        [this, w, control] {
            repaintPending_[control].store(false);
            w->update();
        },
        Qt::QueuedConnection);
}

bool ProgressWindow::setText(int line, unsigned style, const QString& text) {
    if (line < 0 || line > 2) return false;
    const QString limited = text.left(259);
    {
        std::lock_guard lock(mutex_);
        Line& l = lines_[line];
        if (style & kRightText) {
            if (l.right == limited) return false;
            l.right = limited;
        } else {
            const unsigned leftStyle = style & (kCentred | kShortenPath);
            if (l.left == limited && l.style == leftStyle) return false;
            l.left = limited;
            l.style = leftStyle;
        }
    }
    if (!lineVisible(line)) return false;
    requestRepaint(line);
    return true;
}

bool ProgressWindow::setProgress(int bar, double fraction) {
    if (bar < 0 || bar > 1) return false;
    {
        std::lock_guard lock(mutex_);
        Bar& b = bars_[bar];
        b.fraction = fraction;
        if (bar == 0 && fraction < 0) {
            const std::int64_t now = clock_.elapsed();
            if (b.position >= 0 && now - b.lastStepMs < kMarqueeStepMs) return false;
            b.lastStepMs = now;
            b.position = b.position < 0 ? 0 : b.position + 1;
        } else {
            const int position = static_cast<int>(std::lround(fraction * resolution_[bar]));
            if (position == b.position) return false;
            b.position = position;
        }
    }
    requestRepaint(3 + bar);
    return true;
}

void ProgressWindow::setCaption(const QString& caption) {
    QMetaObject::invokeMethod(
        this, [this, caption] { setWindowTitle(caption); }, Qt::QueuedConnection);
}

QString ProgressWindow::leftText(int line) const {
    std::lock_guard lock(mutex_);
    return lines_[line].left;
}

QString ProgressWindow::rightText(int line) const {
    std::lock_guard lock(mutex_);
    return lines_[line].right;
}

unsigned ProgressWindow::lineStyle(int line) const {
    std::lock_guard lock(mutex_);
    return lines_[line].style;
}

double ProgressWindow::fraction(int bar) const {
    std::lock_guard lock(mutex_);
    return bars_[bar].fraction;
}

int ProgressWindow::position(int bar) const {
    std::lock_guard lock(mutex_);
    return bars_[bar].position;
}

void ProgressWindow::startTimeLine(std::int64_t total) {
    std::lock_guard lock(mutex_);
    timeLineTotal_ = total;
    timeLineOffset_ = 0;
    timeLinePaused_ = false;
    timeLine_.start();
}

void ProgressWindow::setTimeLineTotal(std::int64_t total) {
    std::lock_guard lock(mutex_);
    timeLineTotal_ = total;
}

void ProgressWindow::updateTimeLine(std::int64_t done) {
    std::int64_t elapsed, total;
    {
        std::lock_guard lock(mutex_);
        if (!timeLine_.isValid()) return;
        elapsed = timeLine_.elapsed() + timeLineOffset_;
        total = timeLineTotal_;
    }
    const TimeLineTexts texts = timeLineTexts(elapsed, total, done);
    setText(2, 0, toQString(texts.elapsed));
    if (!texts.remaining.empty()) setText(2, kRightText, toQString(texts.remaining));
}

void ProgressWindow::pauseTimeLine() {
    std::lock_guard lock(mutex_);
    if (!timeLine_.isValid()) return;
    timeLineOffset_ += timeLine_.elapsed();
    timeLine_.invalidate();
    timeLinePaused_ = true;
}

void ProgressWindow::resumeTimeLine() {
    std::lock_guard lock(mutex_);
    if (!timeLinePaused_) return;
    timeLinePaused_ = false;
    timeLine_.start();
}

void ProgressWindow::cancel() {
    if (cancelFlag_) cancelFlag_->store(1);
    emit cancelRequested();
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
    // The window stays until its operation ends; closing only asks to cancel.
    cancel();
    event->ignore();
}

void ProgressWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ProgressWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
    options_.fetch_or(kMinimised);
    // After the state change has run its course (showMinimized() shows the window again).
    QMetaObject::invokeMethod(
        this,
        [this] {
            hide();
            if (owner_) owner_->window()->showMinimized();
        },
        Qt::QueuedConnection);
}

void ProgressWindow::restoreWithOwner() {
    if (!(options_.load() & kMinimised)) return;
    options_.fetch_and(~static_cast<unsigned>(kMinimised));
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

}  // namespace velmora

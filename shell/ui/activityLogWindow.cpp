#include "shell/ui/activityLogWindow.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include "resources/stringIds.h"
#include "shell/commands.h"
#include "shell/ui/uiText.h"

namespace velmora {

ActivityLogWindow::ActivityLogWindow(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("activityLogWindow"));
    setWindowTitle(uiText(sid::ProgramLogTitle));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* menuBar = new QMenuBar(this);
    QMenu* menu = menuBar->addMenu(uiText(sid::LogMenuMenu));
    QAction* clear = menu->addAction(uiText(sid::LogMenuClear));
    clear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    clear->setShortcutContext(Qt::WindowShortcut);
    connect(clear, &QAction::triggered, this, &ActivityLogWindow::clearLog);
    menu->addSeparator();
    QAction* hide = menu->addAction(uiText(sid::LogMenuHide));
    hide->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    connect(hide, &QAction::triggered, this, &ActivityLogWindow::hideLog);
    QMenu* fonts = menuBar->addMenu(uiText(sid::LogMenuFont));
    auto* group = new QActionGroup(this);
    for (int i = 0; i < 3; ++i) {
        fontActions_[i] = fonts->addAction(uiText(sid::LogMenuSmall + i));
        fontActions_[i]->setCheckable(true);
        group->addAction(fontActions_[i]);
        connect(fontActions_[i], &QAction::triggered, this, [this, i] { setFontSize(i); });
    }
    addAction(clear);
    addAction(hide);
    layout->setMenuBar(menuBar);

    edit_ = new QTextEdit(this);
    edit_->setObjectName(QStringLiteral("activityLogText"));
    edit_->setReadOnly(true);
    edit_->setAcceptRichText(false);
    edit_->setUndoRedoEnabled(false);
    edit_->setLineWrapMode(QTextEdit::NoWrap);
    edit_->setTabStopDistance(32);
    layout->addWidget(edit_);
    setFontSize(1);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect work = screen->availableGeometry();
        setGeometry(work.left() + work.width() / 4, work.top() + work.height() / 4, work.width() / 2,
                    work.height() / 2);
        setMinimumSize(work.width() / 4, work.height() / 4);
        setMaximumSize(work.size());
    }
}

void ActivityLogWindow::postLine(const QString& line) {
    QMetaObject::invokeMethod(this, "appendLine", Qt::AutoConnection, Q_ARG(QString, line));
}

void ActivityLogWindow::appendLine(const QString& line) {
    edit_->setUpdatesEnabled(false);
    QTextCursor end(edit_->document());
    end.movePosition(QTextCursor::End);
    if (!edit_->document()->isEmpty()) end.insertBlock();
    // A conversion line carries the CR LF of its arrow part inside it.
    end.insertText(QString(line).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // The caret goes where the next line will start, so the view keeps its left edge.
    end.movePosition(QTextCursor::StartOfBlock);
    edit_->setTextCursor(end);
    edit_->ensureCursorVisible();
    edit_->setUpdatesEnabled(true);
}

void ActivityLogWindow::clearLog() { edit_->clear(); }

void ActivityLogWindow::hideLog() {
    minimised_ = false;
    hide();
}

void ActivityLogWindow::showLog() {
    minimised_ = false;
    show();
    raise();
    activateWindow();
    edit_->setFocus();
}

void ActivityLogWindow::hideForMinimise() {
    if (!isVisible()) return;
    minimised_ = true;
    hide();
}

void ActivityLogWindow::restoreAfterMinimise() {
    if (!minimised_) return;
    minimised_ = false;
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void ActivityLogWindow::setFontSize(int size) {
    if (size < 0 || size > 2) return;
    fontSize_ = size;
    fontActions_[size]->setChecked(true);
    applyPaneFont(edit_, kFontPoints[size]);
}

void ActivityLogWindow::closeEvent(QCloseEvent* event) {
    // The close box only hides it; the window lives until the program ends.
    event->ignore();
    hide();
}

}  // namespace velmora

#pragma once
// "Log CRC results": the window the log CRC check writes its report into while it runs. Each log
// gets a line, each of its audio files an indented line below it; a line is marked " : OK." in
// green or " : Error." in red once its item is done, and the reason of a failure stands in red on
// the line directly below. A line's text is only ever extended, never rewritten.
//
// The window lives on the GUI thread; the check writes through callOnGui() from its worker. It
// stays open after the check until the user closes it.
#include <QColor>
#include <QDialog>
#include <QStringList>

class QTextEdit;

namespace velmora::ui {

class LogCrcResults : public QDialog {
    Q_OBJECT
public:
    explicit LogCrcResults(QWidget* owner = nullptr);

    QTextEdit* pane() const { return pane_; }

    // A new line at the end (the item's name); returns its number.
    int addLine(const QString& text);
    // Appends the mark to line `line` and colours its word.
    void mark(int line, bool ok);
    // A red line directly below line `line` (the lines after it move down by one).
    void insertDetail(int line, const QString& text);

    QStringList lines() const;
    // The colour of the character at `column` of line `line` (invalid when there is none).
    QColor colourAt(int line, int column) const;

    static QColor okColour() { return QColor(0, 255, 0); }
    static QColor errorColour() { return QColor(255, 0, 0); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTextEdit* pane_;
    bool sized_ = false;
};

}  // namespace velmora::ui

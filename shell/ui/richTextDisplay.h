#pragma once
// The log checker's display on a QTextEdit: each line in its original characters, highlighted
// ranges bold and coloured. The text is collected and handed to the pane at finish() in one go:
// inserting line by line costs minutes for a log of many megabytes.
#include <QString>

#include <string>
#include <vector>

#include "logcheck/logDisplay.h"

class QTextEdit;

namespace velmora {

class RichTextDisplay : public LogDisplay {
public:
    explicit RichTextDisplay(QTextEdit* edit) : edit_(edit) {}

    void begin() override;
    void appendLine(const DisplayLine& line) override;
    void highlight(std::size_t begin, std::size_t end, HighlightColour colour) override;
    void finish() override;

private:
    struct Range {
        int from, to;  // positions in text_
        HighlightColour colour;
    };

    QTextEdit* edit_;
    QString text_;
    std::vector<Range> ranges_;
    int lines_ = 0;
    int lineStart_ = 0;  // position of the last appended line in text_
    std::string shown_;  // its UTF-8 text
    std::vector<std::uint32_t> columns_;
    bool begun_ = false;
    bool signalsWereBlocked_ = false;
};

}  // namespace velmora

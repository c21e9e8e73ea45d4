#pragma once
// The log checker's display on a QTextEdit: each line in its original characters, highlighted
// ranges bold and coloured.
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
    QTextEdit* edit_;
    int lineStart_ = 0;                // document position of the last appended line
    std::string shown_;                // its UTF-8 text
    std::vector<std::uint32_t> columns_;
    bool first_ = true;
    bool begun_ = false;
    bool signalsWereBlocked_ = false;
};

}  // namespace velmora

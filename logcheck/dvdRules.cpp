// DVD Decrypter: a list of time-stamped event lines.
#include "logcheck/rules.h"
#include "resources/text.h"

namespace velmora {
namespace {

bool twoDigits(const LogLine& line, std::size_t at) {
    return line.text[at] >= '0' && line.text[at] <= '9' && line.text[at + 1] >= '0' && line.text[at + 1] <= '9';
}

}  // namespace

// "I 12:34:56 text": mark letter, then hours, minutes and seconds.
DvdMark classifyDvdLine(const LogLine& line) {
    if (line.length < 10 || line.text[4] != ':' || line.text[7] != ':') return DvdMark::None;
    if (!twoDigits(line, 2) || !twoDigits(line, 5) || !twoDigits(line, 8)) return DvdMark::None;
    switch (foldCase(static_cast<unsigned char>(line.text[0]))) {
    case 'I': return DvdMark::Information;
    case 'W': return DvdMark::Warning;
    case 'E': return DvdMark::Error;
    default: return DvdMark::None;
    }
}

// FIXME: the DVD Decrypter rules are not written yet: the log is recognised and read to its end.
void dvdStartRule(LogLine& line, LogCheck& check) {
    if (check.state == ParserState::AwaitChecksum) addMessage(check, 3172, MessageSeverity::Warning);
    const std::string_view text = line.view();
    bool found = false;
    for (std::size_t i = 1; i < text.size() && !found; ++i) found = startsWithNoCase(text.substr(i), "DVD Decrypter Version");
    if (!found) {
        recordFatal(check, 3102);
        return;
    }
    startLog(check, LogKind::DvdDecrypter, 0, ParserState::DvdLog);
    check.settingsPending = true;
}

bool dvdLine(LogLine& line, LogCheck& check) {
    if (classifyDvdLine(line) != DvdMark::None) return false;
    dvdClose(check);
    return true;
}

void dvdClose(LogCheck& check) {
    check.state = ParserState::Searching;
    check.inLog = false;
    check.settingsPending = false;
}

}  // namespace velmora

// The checksum line that ends an EAC log of version 1.0 or later.
#include "logcheck/logChecksum.h"
#include "logcheck/rules.h"
#include "resources/stringIds.h"
#include "resources/text.h"

namespace velmora {
namespace {

constexpr std::string_view kChecksumKeyword = "==== Log checksum";
constexpr std::string_view kChecksumEnd = "====";
constexpr std::size_t kChecksumDigits = 64;

// The checksum of the current log: every character from its header line up to the checksum line.
bool checksumMatches(const LogCheck& check, std::string_view value, bool& unicode) {
    unicode = false;
    if (check.skipChecksum) return false;
    if (check.units) {
        if (!equalNoCase(computeLogChecksum(check.units + check.logStart, check.position).text(), value)) return false;
        unicode = check.isUtf16;
        return true;
    }
    const unsigned char* base = check.text + check.logStart;
    if (equalNoCase(computeLogChecksum(base, check.position, false).text(), value)) return true;
    // A log re-saved as UTF-8 after ripping: its characters are the UTF-8 decoding.
    const auto again = computeLogChecksumUtf8(base, check.position);
    return again && equalNoCase(again->text(), value);
}

}  // namespace

bool handleChecksumLine(LogLine& line, LogCheck& check) {
    if (line.length == 0) return true;
    if (matchKeyword(check, line, kChecksumKeyword, true) < 0) return false;
    check.state = ParserState::Searching;
    highlightRange(check, 0, line.length, HighlightColour::Red);
    const std::string_view text = line.view();
    const std::size_t start = kChecksumKeyword.size();
    if (text.size() < start + kChecksumEnd.size() + 1 ||
        text.substr(text.size() - kChecksumEnd.size()) != kChecksumEnd ||
        text[text.size() - kChecksumEnd.size() - 1] != ' ') {
        addMessage(check, sid::LogChecksumBad, MessageSeverity::Error);
        return true;
    }
    std::size_t b = start, e = text.size() - kChecksumEnd.size() - 1;
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    bool unicode = false;
    if (e - b != kChecksumDigits || !checksumMatches(check, text.substr(b, e - b), unicode)) {
        addMessage(check, sid::LogChecksumBad, MessageSeverity::Error);
        return true;
    }
    highlightRange(check, b, e, unicode ? HighlightColour::Green : HighlightColour::Orange);
    if (!unicode) addMessage(check, sid::LogTheChecksumIsGoodBut, MessageSeverity::Warning);
    return true;
}

}  // namespace velmora

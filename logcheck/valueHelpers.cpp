#include "logcheck/rules.h"
#include "resources/stringIds.h"
#include "resources/text.h"
#include "runtime/runtime.h"

namespace velmora {
namespace {

// Lists start with room for 256 entries and grow by an eighth when full.
template <typename T>
bool makeRoom(std::vector<T>& list) {
    if (list.size() < list.capacity()) return true;
    const std::size_t grown = list.capacity() < 256 ? 256 : list.capacity() + list.capacity() / 8;
    return withMemory([&] { list.reserve(grown); });
}

}  // namespace

void addMessage(LogCheck& check, unsigned id, MessageSeverity severity) {
    if (id == 0 || !makeRoom(check.messages)) return;
    check.messages.push_back({severity, static_cast<std::uint16_t>(id), check.lineNumber});
    if (severity == MessageSeverity::Error)
        check.hasErrors = true;
    else if (severity == MessageSeverity::Warning)
        check.hasWarnings = true;
}

void recordFatal(LogCheck& check, unsigned id) {
    if (check.fatal != 0) return;
    check.fatal = id;
    addMessage(check, id, MessageSeverity::Error);
}

void addCrc(LogCheck& check, std::uint32_t crc) {
    if (!makeRoom(check.crcs)) return;
    check.crcs.push_back(
        {static_cast<std::uint32_t>(check.logCount), static_cast<std::uint32_t>(check.trackNumber), crc});
}

int matchKeyword(LogCheck& check, const LogLine& line, std::string_view keyword, bool skipBlanks) {
    std::size_t column = 0;
    if (skipBlanks)
        while (column < line.length && line.text[column] == ' ') ++column;
    // Most lines fail on the first character; spare them the full comparison.
    if (!keyword.empty() &&
        (column >= line.length ||
         foldCase(static_cast<unsigned char>(line.text[column])) != foldCase(static_cast<unsigned char>(keyword[0])) ||
         !startsWithNoCase(line.view().substr(column), keyword)))
        return -1;
    check.keywordLength = keyword.size();
    return static_cast<int>(column);
}

std::size_t valueAfterColon(LogCheck& check, LogLine& line, int keywordColumn) {
    std::size_t i = static_cast<std::size_t>(keywordColumn) + check.keywordLength;
    while (i < line.length && line.text[i] == ' ') ++i;
    if (i >= line.length || line.text[i] != ':') return 0;
    check.valueStart = i + 1;
    check.valueEnd = line.length;
    const std::size_t length = trimValue(check, line);
    if (length != 0) line.length = check.valueEnd;
    return length;
}

std::size_t trimValue(LogCheck& check, const LogLine& line) {
    std::size_t start = check.valueStart;
    std::size_t end = check.valueEnd;
    while (start < end && line.text[start] == ' ') ++start;
    if (end >= line.length || line.text[end] == ' ') {
        while (end > start && line.text[end - 1] == ' ') --end;
    } else {
        end = start;
    }
    if (end <= start) {
        check.valueStart = 0;
        check.valueEnd = line.length;
        return 0;
    }
    check.valueStart = start;
    check.valueEnd = end;
    return end - start;
}

void highlightRange(LogCheck& check, std::size_t begin, std::size_t end, HighlightColour colour) {
    check.valueStart = begin;
    check.valueEnd = end;
    check.highlight = true;
    check.colour = colour;
}

bool expectValue(LogCheck& check, const LogLine& line, std::string_view expected, bool whole, unsigned message,
                 MessageSeverity severity) {
    check.highlight = true;
    const std::string_view value = valueText(check, line);
    const bool matched = whole ? equalNoCase(value, expected) : startsWithNoCase(value, expected);
    if (matched) {
        check.colour = HighlightColour::Green;
        return true;
    }
    check.colour = severity == MessageSeverity::Warning ? HighlightColour::Orange : HighlightColour::Red;
    addMessage(check, message, severity);
    return false;
}

std::uint32_t parseHexCrc(LogCheck& check, const LogLine& line, std::size_t valueLength, unsigned message) {
    check.highlight = true;
    const std::string_view rest = line.view().substr(check.valueStart);
    const ParsedNumber n = parseNumber(rest, true);
    if (n.used != 0 && n.used == valueLength && !n.overflow && n.value != 0 &&
        static_cast<std::uint64_t>(n.value) <= 0xFFFFFFFFu) {
        check.colour = HighlightColour::Green;
        return static_cast<std::uint32_t>(n.value);
    }
    addMessage(check, message, MessageSeverity::Error);
    return 0;
}

KeywordHit matchKeywordTable(LogCheck& check, LogLine& line, std::span<const std::string_view> keywords,
                             std::uint32_t skipBlanks) {
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        const int index = static_cast<int>(i);
        const int column = matchKeyword(check, line, keywords[i], hasBit(skipBlanks, index));
        if (column >= 0) return {index, column};
    }
    handleStatusLine(false, &line, check);
    return {};
}

bool takeSettingValue(LogCheck& check, LogLine& line, int index, int keywordColumn) {
    const std::size_t length = valueAfterColon(check, line, keywordColumn);
    const std::uint32_t bit = 1u << index;
    const bool repeated = (check.settingsSeen & bit) != 0;
    check.settingsSeen |= bit;
    if (repeated || length == 0) {
        check.highlight = true;
        addMessage(check, repeated ? sid::LogDuplicatedLine : sid::LogInvalidLine, MessageSeverity::Error);
        return false;
    }
    return true;
}

void finalCrcRule(LogCheck& check, const LogLine& line, std::size_t valueLength, bool testSeen, unsigned invalidMessage,
                  unsigned noTestMessage) {
    const std::uint32_t crc = parseHexCrc(check, line, valueLength, invalidMessage);
    addCrc(check, crc);
    if (testSeen) {
        if (crc != check.testCrc) {
            addMessage(check, sid::LogTestCopyCRCsAreNot, MessageSeverity::Error);
            check.colour = HighlightColour::Red;
        }
    } else {
        addMessage(check, noTestMessage, MessageSeverity::Error);
        check.colour = HighlightColour::Red;
    }
}

std::optional<std::int64_t> parseDecimal(std::string_view text) {
    // parseNumber also skips leading blanks; a value with them is not a whole number here.
    if (!text.empty() && (text[0] == ' ' || text[0] == '\t')) return std::nullopt;
    return parseWholeNumber(text, false);
}

}  // namespace velmora

#include "explorer/listText.h"

#include "explorer/fileClass.h"
#include "resources/format.h"
#include "resources/strings.h"
#include "resources/text.h"

namespace velmora {
namespace {

constexpr int kLogKindTextBase = sid::LogKindUnknown;
constexpr int kLogUnknown = 0;
constexpr int kLogCombined = 2;
constexpr int kLogEac = 3;
constexpr int kLogXld = 4;
constexpr int kLogDvdDecrypter = 5;

int compareStamps(const FileStamp& a, const FileStamp& b) {
    const int fa[] = {a.year, a.month, a.day, a.hour, a.minute, a.second, a.millisecond};
    const int fb[] = {b.year, b.month, b.day, b.hour, b.minute, b.second, b.millisecond};
    for (int i = 0; i < 7; ++i)
        if (fa[i] != fb[i]) return fa[i] < fb[i] ? -1 : 1;
    return 0;
}

bool isEacOrXld(const ExplorerEntry& e) { return e.kind == kLogEac || e.kind == kLogXld; }

constexpr unsigned kStringNotChecked = sid::ExplorerNotChecked;

// A log the scan listed but never checked (it was cancelled first).
bool isUncheckedLog(const ExplorerEntry& e) { return !e.isFolder() && e.state == kStateUnchecked; }

}  // namespace

std::vector<ListColumn> columnsOf(ExplorerMode mode) {
    if (mode == ExplorerMode::Explorer) return {kColumnFile, kColumnSize, kColumnDate};
    return {kColumnFile, kColumnType, kColumnState, kColumnFolder};
}

std::string columnTitle(ListColumn column) { return std::string(stringText(kColumnTitleBase + column)); }

std::string sizeText(std::uint64_t size) {
    // The formatter is signed 64-bit; sizes are not.
    const std::string digits = std::to_string(size);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(' ');
        out.push_back(digits[i]);
    }
    return out;
}

std::string dateText(const FileStamp& s) {
    return formatText("%D %T", FormatDate{s.year, s.month, s.day}, FormatTime{s.hour, s.minute, s.second, 0});
}

std::string logTypeText(const ExplorerEntry& e) {
    // Its type is not known before it is read.
    if (isUncheckedLog(e)) return {};
    if (e.kind < 0 || e.kind > kLogDvdDecrypter) return {};
    std::string text(stringText(kLogKindTextBase + e.kind));
    if (isEacOrXld(e)) text += formatText(" V%d.%02d", e.version / 100, e.version % 100);
    return text;
}

std::string logStateText(const ExplorerEntry& e) {
    if (isUncheckedLog(e)) return std::string(stringText(kStringNotChecked));
    if (e.kind == kLogUnknown || e.kind == kKindMissing || e.state <= 0) return {};
    return std::string(stringText(static_cast<unsigned>(e.state)));
}

std::string logFolderText(const ExplorerEntry& e) {
    const std::string_view dir = e.directoryPart();
    return dir.empty() ? std::string("./") : std::string(dir);
}

std::string columnText(const ExplorerEntry& e, ListColumn column, ExplorerMode mode) {
    switch (column) {
        case kColumnFile: return mode == ExplorerMode::Explorer ? e.name : std::string(e.filePart());
        case kColumnType: return logTypeText(e);
        case kColumnState: return logStateText(e);
        case kColumnFolder: return logFolderText(e);
        case kColumnSize: return sizeText(e.size);
        case kColumnDate: return dateText(e.time);
    }
    return {};
}

std::uint32_t logEntryColour(const ExplorerEntry& e) {
    if (isUncheckedLog(e)) return kColourUnchecked;
    if (e.state == kVerdictDuplicated || e.state == kVerdictWarnings) return kColourOrange;
    if (e.state == kVerdictErrors) return kColourDarkRed;
    switch (e.kind) {
        case kKindMissing: return kColourDarkRed;
        case kLogCombined: return kColourOrange;
        case kLogEac:
        case kLogXld:
        case kLogDvdDecrypter: return kColourGreen;
        default: return kColourText;
    }
}

int compareEntries(const ExplorerEntry& a, const ExplorerEntry& b, ListColumn column, ExplorerMode mode) {
    switch (column) {
        case kColumnFile:
            return mode == ExplorerMode::Explorer ? compareNoCase(a.name, b.name)
                                                  : compareNoCase(a.filePart(), b.filePart());
        case kColumnType: return compareNoCase(logTypeText(a), logTypeText(b));
        case kColumnState: return compareNoCase(logStateText(a), logStateText(b));
        case kColumnFolder: return compareNoCase(a.directoryPart(), b.directoryPart());
        case kColumnSize: return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
        case kColumnDate: return compareStamps(a.time, b.time);
    }
    return 0;
}

bool isCheckableLog(const ExplorerEntry& e) { return isEacOrXld(e) && e.tracks > 0 && e.state != kVerdictErrors; }

bool hasLogCrcCheck(const ExplorerEntry& e) { return isEacOrXld(e) && e.tracks > 0 && e.processed(); }

std::vector<std::size_t> listedEntries(const EntryList& entries) {
    std::vector<std::size_t> shown;
    shown.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].hidden()) shown.push_back(i);
    return shown;
}

std::vector<LogListRow> logListRows(const EntryList& entries) {
    std::vector<LogListRow> rows;
    for (const std::size_t i : listedEntries(entries)) {
        const ExplorerEntry& e = entries[i];
        rows.push_back(
            {i, std::string(e.filePart()), logTypeText(e), logStateText(e), logFolderText(e), logEntryColour(e)});
    }
    return rows;
}

}  // namespace velmora

#pragma once
// What the file list shows of an entry: column texts, colours, sort order, counters. Shared by the
// GUI's list and `velmora-cli scan`, so both show the same rows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "explorer/entry.h"
#include "resources/stringIds.h"

namespace velmora {

enum class ExplorerMode { Explorer, Logcheck };

// Column kinds; the title of column k is string 1300 + k.
enum ListColumn : int {
    kColumnFile = 0,
    kColumnType = 1,
    kColumnState = 2,
    kColumnFolder = 3,
    kColumnSize = 4,
    kColumnDate = 5,
};
inline constexpr int kColumnTitleBase = sid::ExplorerColumnFile;

// The verdict ids a log's state may carry.
inline constexpr int kVerdictUnknown = sid::LogKindUnknown;
inline constexpr int kVerdictPerfect = sid::LogVerdictPerfect;
inline constexpr int kVerdictDuplicated = sid::LogVerdictDuplicated;
inline constexpr int kVerdictWarnings = sid::LogVerdictWarnings;
inline constexpr int kVerdictErrors = sid::LogVerdictErrors;

// File, Size, Date in Explorer mode; File, Type, State, Folder in Logcheck mode.
std::vector<ListColumn> columnsOf(ExplorerMode mode);
std::string columnTitle(ListColumn column);

// "1 234 567": decimal digits in groups of three from the right, separated by blanks.
std::string sizeText(std::uint64_t size);
// "2024.03.05 14:07:09".
std::string dateText(const FileStamp& stamp);
// The LogKind text, with " V1.00" for EAC and XLD.
std::string logTypeText(const ExplorerEntry& e);
// Empty for Unknown and Missing, "Not checked" for a log never checked, else the text of the
// state's string id.
std::string logStateText(const ExplorerEntry& e);
// The directory part, "./" for the start folder itself.
std::string logFolderText(const ExplorerEntry& e);

std::string columnText(const ExplorerEntry& e, ListColumn column, ExplorerMode mode);

// Logcheck text colour as 0xRRGGBB: the palette's text colour for Unknown (kColourText, so the
// row stays readable on a dark palette), grey for a log a cancelled scan never checked, dark red
// for Missing, orange for Combined, green for EAC, XLD and DVD Decrypter; Duplicated and Warnings
// make it orange, Errors dark red.
inline constexpr std::uint32_t kColourText = 0xFF000000;  // not a colour: the palette's
inline constexpr std::uint32_t kColourUnchecked = 0x808080;
inline constexpr std::uint32_t kColourDarkRed = 0xC00000;
inline constexpr std::uint32_t kColourOrange = 0xFF8000;
inline constexpr std::uint32_t kColourGreen = 0x00C000;
std::uint32_t logEntryColour(const ExplorerEntry& e);

// The sort comparison of a column (before the direction is applied), folded where it is text.
int compareEntries(const ExplorerEntry& a, const ExplorerEntry& b, ListColumn column, ExplorerMode mode);

// An EAC or XLD log paired with a rip folder (it has a track count) whose verdict is not Errors:
// the logs whose audio CRCs can be checked.
bool isCheckableLog(const ExplorerEntry& e);
// A processed EAC or XLD log with a track count.
bool hasLogCrcCheck(const ExplorerEntry& e);

// Indexes of the entries the list shows (not hidden), in list order.
std::vector<std::size_t> listedEntries(const EntryList& entries);

// One shown row of the Logcheck list, as both the GUI and the CLI present it.
struct LogListRow {
    std::size_t entry = 0;
    std::string file, type, state, folder;
    std::uint32_t colour = 0;
};
std::vector<LogListRow> logListRows(const EntryList& entries);

}  // namespace velmora

#pragma once
// Log discovery: walking a folder tree for rip logs and rip folders, pairing them by their
// relative places, and checking each log silently. Also the plain folder reads of Explorer mode.
//
// Lifecycle of a Logcheck refill: discoverLogs() fills a sorted entry list, pairAndCheck() checks
// every log, pairs it with its rip folder and drops the entries that are not to be listed.
// Both run on whatever thread calls them; they report through ScanControl and stop early when
// its cancel flag is raised.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "explorer/entry.h"
#include "resources/stringIds.h"

namespace velmora {

// String ids of the two phases, as the progress window shows them.
inline constexpr int kPhaseReading = sid::ShellReadingDirectories;  // "Reading directories..."
inline constexpr int kPhaseChecking = sid::ShellCheckingLogfiles;   // "Checking logfiles..."

// One progress step. `count` is 0 while the amount is unknown (folder reading); `path` is the
// folder being read or the full path of the entry being checked.
using ScanProgressFn = void (*)(void* context, int phase, std::string_view path, std::size_t index, std::size_t count);

// What a scan could not read: a folder it could not enumerate (left out with all below it), or a
// log it could not read (listed with verdict 3000). `path` is the full path.
enum class ScanFailure { Folder, Log };
using ScanFailureFn = void (*)(void* context, ScanFailure what, std::string_view path);

struct ScanControl {
    ScanProgressFn progress = nullptr;
    void* context = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    ScanFailureFn failure = nullptr;  // called with `context` too

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
    void report(int phase, std::string_view path, std::size_t index, std::size_t count) const {
        if (progress) progress(context, phase, path, index, count);
    }
    void fail(ScanFailure what, std::string_view path) const {
        if (failure) failure(context, what, path);
    }
};

// What a silent check of one log file gives: the verdict id (3060-3063, or 3000 when the file
// could not be read or held no log), the LogKind, the version (100 = 1.00), the number of
// copy CRCs, and whether the file could not be read at all.
struct SilentLogResult {
    int verdict = 3000;
    int kind = 0;
    int version = 0;
    int tracks = 0;
    bool unreadable = false;
};

using SilentLogCheckFn = SilentLogResult (*)(void* context, const std::string& path);

struct SilentLogChecker {
    SilentLogCheckFn check = nullptr;
    void* context = nullptr;
};

// Folder categories: a log in one of the first three subfolders of a rip folder belongs to it;
// a rip folder that is one of the last three subfolders of a folder belongs to a log there.
// Index 0 is unused so that pass i of the pairing takes category i; "" stands for none.
inline constexpr std::string_view kFolderCategories[9] = {
    "", "Extras/", "Log/", "Misc/", "", "Flacs/", "Image/", "Video_TS/", "",
};

// "dir" -> "dir/", "" -> "".
std::string withTrailingSlash(std::string path);

// Discovery over the whole tree under `startFolder` (folder numbers from 1), or only `maxDepth`
// levels of subfolders below it. Returns false when cancelled; `entries` then holds what was
// found so far, sorted.
bool discoverLogs(const std::string& startFolder, EntryList& entries, const ScanControl& control = {},
                  int maxDepth = -1);

// Sorted by directory part, then by name, both folded: a rip folder comes directly before the
// logs in it, and the entries of its subfolders follow.
void sortLogEntries(EntryList& entries);

// Pairs and checks every unprocessed entry in list order, then removes the entries of kind 9.
// Returns false when cancelled (the entries not reached stay unprocessed).
bool pairAndCheck(const std::string& startFolder, EntryList& entries, const SilentLogChecker& checker,
                  const ScanControl& control = {});

// Both steps: the Logcheck list of a folder tree. The CLI's scan and the GUI's refill use this.
bool scanLogFolder(const std::string& startFolder, EntryList& entries, const SilentLogChecker& checker,
                   const ScanControl& control = {});

// Explorer mode: the files (not folders) of one folder sorted by name without regard to letter
// case (NTFS's order), with their file class as kind and flags 1. A folder that cannot be read
// gives none, and its errno in `error` (0 when it was read).
EntryList readFolderFiles(const std::string& folder, int* error = nullptr);

// The subfolder names of one folder, sorted (folded) and unique. `progress` is called once per
// directory entry with the unknown-amount count 0.
std::vector<std::string> readSubfolders(const std::string& folder, const ScanControl& control = {});

// The leading decimal number of a track's name (0 when it starts with no digit); values above
// 999 are reported as 1000.
int leadingTrackNumber(std::string_view name);

}  // namespace velmora

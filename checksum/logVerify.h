#pragma once
// Checking ripped audio files against the CRCs their rip log printed.
//
// For every chosen log the audio files of its folder are collected, each is decoded through the
// stream library and its wave CRC (or skip-zero CRC) compared with the log's CRC of the same
// position: the first file by name with the first CRC, and so on. A file beyond the log's CRCs
// is compared with ffffffff and fails.
//
// A log whose number of CRCs differs from its number of files fails as a whole even when every
// file it has matched: a rip that lacks a track is not the rip the log describes. Its result
// then carries the count text, shown below the log's line.
//
// Usage (any thread; nothing here knows of windows):
//   VerifyPlan plan;
//   plan.logs = chosenLogs(startFolder, entries);      // or verifyLogOfFile() for each log
//   VerifyRun run{mode, &cancel, &activityLog, &listener};
//   std::vector<VerifiedLog> results = runVerification(plan, run);
// or, for several logs at once, collectAudioFiles(plan) and then verifyLog(plan, i, run) for
// each log on threads of its own.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio/stream.h"
#include "explorer/entry.h"
#include "resources/stringIds.h"

namespace velmora {

class ActivityLog;

enum class VerifyMode { Standard, SkipZero };

// String ids of the report texts.
inline constexpr unsigned kStringLogCrc = sid::CrcLogCRC;                     // "Log CRC : "
inline constexpr unsigned kStringFileCrc = sid::CrcFileCRC;                   // " - File CRC : "
inline constexpr unsigned kStringFilesInLog = sid::CrcFilesInLog;             // "Files in log : "
inline constexpr unsigned kStringFileInFolder = sid::CrcFileInFolder;         // " - File in folder : "
inline constexpr unsigned kStringVerifyCaption = sid::CrcCheckLogFileSAudio;  // "Check log file(s) audio CRCs."

// One chosen log.
struct VerifyLog {
    std::string logPath;      // full path of the log file
    std::string audioFolder;  // full path ending with "/"; empty when the log has none
};

struct VerifyFile {
    std::string path;
    AudioFormat format = AudioFormat::None;
    std::size_t log = 0;  // index into VerifyPlan::logs
    std::uint32_t frames = 0;
};

struct VerifyPlan {
    std::vector<VerifyLog> logs;
    // Grouped by log in the order of `logs`, each log's files sorted by path (folded compare).
    std::vector<VerifyFile> files;
    std::uint64_t totalFrames = 0;

    // Positions [first, last) of a log's files in `files`.
    std::pair<std::size_t, std::size_t> filesOf(std::size_t log) const;
    // Frames of all files before position `index`.
    std::uint64_t framesBefore(std::size_t index) const;
};

// The marked-for-check entries of a Logcheck list, in list order. A log paired with a rip folder
// elsewhere (a nonzero link) takes that folder; a link no entry carries leaves it without one.
std::vector<VerifyLog> chosenLogs(const std::string& startFolder, const EntryList& entries);
std::string logAudioFolder(const std::string& startFolder, const EntryList& entries, std::size_t index);
void clearCheckMarks(EntryList& entries);

// Fills plan.files and plan.totalFrames: every regular file of each log's folder (not its
// subfolders) that has an audio extension and opens with at least one frame. A file that an
// earlier log already took is not taken again. Returns false when cancelled.
bool collectAudioFiles(VerifyPlan& plan, const std::atomic<int>* cancel = nullptr);

struct FileVerdict {
    std::string path;
    std::uint32_t expected = 0;
    std::uint32_t actual = 0;
    AudioResult result = AudioResult::Ok;
    bool ok = false;
    std::string detail;  // why it failed; empty when ok
};

struct VerifiedLog {
    std::string logPath;
    std::size_t crcCount = 0;   // CRCs the log holds
    std::size_t fileCount = 0;  // audio files found for it
    std::vector<FileVerdict> files;
    std::string countText;  // set when the counts differ
    bool ok = false;
    bool cancelled = false;

    // What stands below the log's line: the count text, or, for a log whose files were not all
    // checked, the cancelled result. Empty when there is nothing to say.
    std::string detail() const;
};

// Told of each step while a log is checked, on the checking thread.
class VerifyListener {
public:
    virtual ~VerifyListener() = default;
    virtual void logStarted(const VerifyPlan&, std::size_t /*log*/) {}
    // `position` counts from 0 over plan.files.
    virtual void fileStarted(const VerifyPlan&, std::size_t /*position*/) {}
    virtual void fileDone(const VerifyPlan&, std::size_t /*position*/, const FileVerdict&) {}
    virtual void logDone(const VerifyPlan&, std::size_t /*log*/, const VerifiedLog&) {}
    // After each decoded block: frames of this file so far.
    virtual void progress(const VerifyPlan&, std::size_t /*position*/, std::uint64_t /*framesOfFile*/) {}
};

struct VerifyRun {
    VerifyMode mode = VerifyMode::Standard;
    const std::atomic<int>* cancel = nullptr;
    ActivityLog* activity = nullptr;  // failures and count texts; may be null
    VerifyListener* listener = nullptr;

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed) != 0; }
};

// The log's copy CRCs in log order (empty when it cannot be read or holds none).
std::vector<std::uint32_t> logCrcTable(const std::string& logPath);

// One log: its CRC table, then each of its files. Safe to run for different logs of one plan
// on different threads at once (given a listener and activity log that are).
VerifiedLog verifyLog(const VerifyPlan& plan, std::size_t log, const VerifyRun& run);

// The same in two steps, for spreading a log's files over threads: decodeFile gives the CRC of
// one file of plan.files (its verdict still open), judgeLog the log from its files' results in
// order, which may stop short after a cancel. Both steps for every file give what verifyLog
// gives.
FileVerdict decodeFile(const VerifyPlan& plan, std::size_t position, const VerifyRun& run);
VerifiedLog judgeLog(const VerifyPlan& plan, std::size_t log, std::vector<FileVerdict> files, const VerifyRun& run);

// The whole check: the activity log's started line, the collection of the files, every log that
// has files in order until the end or a cancel, the closed line. Logs without files give no
// result. `collected` (may be null) is called once the files are known.
std::vector<VerifiedLog> runVerification(VerifyPlan& plan, const VerifyRun& run,
                                         void (*collected)(void* context, const VerifyPlan&) = nullptr,
                                         void* context = nullptr);

// A log file named on its own (velmora-cli): its folder and the subfolders next to it are
// scanned as the Logcheck list would be, so that a log paired with a rip folder elsewhere gets
// that folder's files, as it would in the desktop program.
struct SilentLogChecker;
VerifyLog verifyLogOfFile(const std::string& logPath, const SilentLogChecker& checker);

// The CRC of one decoded file (register started and complemented here). `result` gets the
// first failure of the open, the read or the close.
std::uint32_t audioFileCrc(const std::string& path, AudioFormat format, VerifyMode mode, AudioResult& result,
                           const std::atomic<int>* cancel = nullptr,
                           void (*onBlock)(void* context, std::uint64_t framesSoFar) = nullptr,
                           void* context = nullptr);

// "Log CRC : 0ddfdef3 - File CRC : 12345678" and "Files in log : 0000000c - File in folder : 0000000b".
std::string crcMismatchText(std::uint32_t expected, std::uint32_t actual);
std::string countDifferenceText(std::size_t crcs, std::size_t files);

// The results pane's lines of a finished log: its own line, the count text below it when the
// counts differ, then each file's line with the failure detail below it. `mark` is the range
// of the word between " : " and the final point, coloured green (OK) or red (Error); a detail
// line is red as a whole.
enum class PaneColour { Green, Red };
struct PaneLine {
    std::string text;
    std::size_t markStart = 0, markEnd = 0;  // equal for a detail line
    PaneColour colour = PaneColour::Green;
    bool detail = false;
};
std::string markText(bool ok);  // " : OK." or " : Error."
PaneLine nameLine(std::string name, bool indented, bool ok);
PaneLine detailLine(std::string_view text);
std::vector<PaneLine> paneLines(const VerifiedLog& result, std::string_view logName);

}  // namespace velmora

#pragma once
// The activity log: the program's running record of what it did. Every line is
//
//   hh:mm:ss.cc : <prefix text><text><suffix text><second text>
//
// with the local time, and is appended to the activity log file (CR LF line ends, at most
// kActivityLineMax characters including them) and handed to every registered sink. The
// desktop program adds its log window as a sink; velmora-cli adds one that prints to stdout.
//
// Life cycle: construct with the file path (empty: no file) -> start() deletes the file of an
// earlier run -> appendLine() from any thread -> destroy. The file is opened, written and closed
// for every line, so it always holds exactly the lines of the current run and nothing is lost
// when the process dies; a line that cannot be written is lost in the file only. The first time
// that happens while a sink is registered, the sinks also get a line that says so (the file
// would be the last place anyone learns it).
//
// Sinks run on the appending thread, after the file write, with no lock of the log held, so a
// sink may block on another thread (a queued call into the GUI) even when that thread appends
// lines itself. A sink must therefore be safe to call from several threads at once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

inline constexpr std::size_t kActivityLineMax = 1023;

// Message ids of the activity log (string table).
enum ActivityText : unsigned {
    kLogStarted = 2000,  // "Velmora V1.0 started."
    kLogClosed = 2001,   // "Velmora V1.0 closed."
    kLogConversionStarted = 2002,
    kLogConversionClosed = 2003,
    kLogCreate = 2004,       // "Create : "
    kLogErrorSuffix = 2005,  // " : Error."
    kLogOkSuffix = 2006,     // " : OK."
    kLogArrow = 2007,        // CR LF, seven blanks, "--> "
    kLogErrorPrefix = 2008,  // "Error : "
    kLogSuccess = 2009,      // "Success!"
    kLogTooLongPath = 2010,  // " : too long path!"
    kLogFileIoError = 2011,  // "File IO error:"
    kLogCrcStarted = 2012,
    kLogCrcClosed = 2013,
    kLogIndent4 = 2014,
    kLogIndent8 = 2015,
    kLogSeparator = 2016,  // " : "
    kLogSameFile = 2017,   // " : same file as the source!"
    kLogCantWrite = 2033,  // " : can't write activity log!"
};

class ActivityLog {
public:
    // Receives each line as written to the file, without the final CR LF (a line may still
    // hold the CR LF of message 2007).
    using Sink = std::function<void(std::string_view line)>;

    explicit ActivityLog(std::string filePath = {});
    ActivityLog(const ActivityLog&) = delete;
    ActivityLog& operator=(const ActivityLog&) = delete;

    const std::string& filePath() const { return path_; }

    // Deletes the file of an earlier run (a missing file is no error).
    void start();

    // Parts given as string ids (0 = none) and texts (empty = none), in this order;
    // appendLine(2002) is a line of one string-table text.
    void appendLine(unsigned prefixId, std::string_view text = {}, unsigned suffixId = 0,
                    std::string_view secondText = {});

    // Returns a handle for removeSink().
    int addSink(Sink sink);
    void removeSink(int handle);

    // Whether a line could not be written to the file in this run.
    bool writeFailed() const { return writeFailed_.load(); }

private:
    struct Entry {
        int handle;
        std::shared_ptr<const Sink> sink;
    };

    std::string path_;
    std::mutex fileLock_;
    std::mutex sinkLock_;
    std::vector<Entry> sinks_;
    int nextHandle_ = 1;
    std::atomic<bool> writeFailed_{false};
    std::atomic<bool> failureTold_{false};
};

// The line as appendLine builds it, CR LF included and cut to kActivityLineMax characters
// (never inside a UTF-8 sequence, never losing the CR LF). `millisecond` is shown in hundredths.
std::string formatActivityLine(int hour, int minute, int second, int millisecond, unsigned prefixId,
                               std::string_view text, unsigned suffixId, std::string_view secondText);

}  // namespace velmora

#pragma once
// The Logcheck scan and check of a folder tree on a worker thread, so that the window stays
// responsive. Progress goes to a callback on the worker thread (the progress window's setters
// are thread-safe) and, at most every 50 ms, to the progressed() signal; the cancel flag is
// polled between folders and between logs.
//
// Lifecycle: set the checker and the progress callback, start(), then finished() arrives on the
// object's thread; take the entries with takeEntries(). The destructor cancels and waits.
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "explorer/discovery.h"
#include "shell/ui/worker.h"

namespace velmora::ui {

class LogcheckScan : public QObject {
    Q_OBJECT
public:
    // phase: kPhaseReading (1202) or kPhaseChecking (1204); count 0 while unknown.
    using ProgressCallback =
        std::function<void(int phase, std::string_view path, std::size_t index, std::size_t count)>;

    explicit LogcheckScan(QObject* parent = nullptr);
    ~LogcheckScan() override;

    void setChecker(const SilentLogChecker& checker) { checker_ = checker; }
    void setProgressCallback(ProgressCallback callback) { callback_ = std::move(callback); }

    // Starts scanning `startFolder`; false when a scan is already running.
    bool start(const std::string& startFolder);
    void cancel() { cancel_.store(true); }
    bool running() const { return worker_.running(); }
    // Blocks until the worker has ended (finished() is still delivered through the event loop).
    void wait();

    // The scan's result once finished() was emitted: sorted and paired entries, and what could
    // not be read (in the order met).
    EntryList takeEntries() { return std::move(entries_); }
    struct Failure {
        ScanFailure what;
        std::string path;
    };
    std::vector<Failure> takeFailures() { return std::move(failures_); }
    const std::string& startFolder() const { return start_; }

signals:
    void progressed(int phase, const QString& path, qint64 index, qint64 count);
    // completed is false when the scan was cancelled.
    void finished(bool completed);

private:
    static void report(void* context, int phase, std::string_view path, std::size_t index, std::size_t count);
    static void failed(void* context, ScanFailure what, std::string_view path);
    void onWorkerFinished();

    SilentLogChecker checker_;
    ProgressCallback callback_;
    std::atomic<bool> cancel_{false};
    std::string start_;
    EntryList entries_;
    std::vector<Failure> failures_;  // written by the worker only while it runs
    bool completed_ = false;
    ProgressPacer pacer_;
    Worker worker_;  // last: destroyed (and waited for) before the members the job uses
};

}  // namespace velmora::ui

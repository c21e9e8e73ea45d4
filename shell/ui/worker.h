#pragma once
// The one way the desktop program runs a long operation (Logcheck scan, conversion, Calculate
// CRC, log CRC verification, update download): on a worker thread started through the runtime,
// so that core code finds its thread context and the main window hears of the thread's start
// and end, while the GUI thread goes on handling events (the progress window repaints, its Cancel
// works).
//
//   Worker worker;                                   // a member of the window that owns the job
//   connect(&worker, &Worker::finished, this, &MyWindow::onDone);
//   worker.start([this] { runCoreOperation(..., &cancel_); });   // false: one is running already
//
// Inside the job: progress goes to the ProgressWindow's thread-safe setters (a ProgressPacer
// keeps signals to views at a sane rate), cancellation is an std::atomic<int> the job polls,
// and anything that must touch a widget goes through callOnGui(). finished() arrives on the
// Worker's thread after the job returned. A job that has to be waited for in place (a modal
// step inside a command) uses runOnWorker() instead.
#include <QElapsedTimer>
#include <QObject>

#include <functional>

#include "runtime/runtime.h"

namespace velmora {

class Worker : public QObject {
    Q_OBJECT
public:
    explicit Worker(QObject* parent = nullptr);
    // Waits for a running job (a job that polls a cancel flag should be told to stop first).
    ~Worker() override;

    // Starts `job` on a new runtime thread; false when a job is still running or no thread
    // could be had.
    bool start(std::function<void()> job);
    // From start() until finished() was delivered.
    bool running() const { return static_cast<bool>(thread_); }
    // Blocks until the job has returned; finished() is still delivered through the event loop.
    void wait();

signals:
    void finished();

private:
    static int entry(void* self);
    void onJobReturned();

    std::function<void()> job_;
    ThreadHandle thread_;
    bool joined_ = false;
};

// Says when a job's progress is worth a signal: at most every `intervalMs` and always for the
// last step, so that a job over a large tree does not flood the GUI thread's event loop. Used by
// one thread (the job's).
class ProgressPacer {
public:
    explicit ProgressPacer(int intervalMs = 50) : interval_(intervalMs) {}
    void reset() { since_.invalidate(); }
    bool due(bool last = false) {
        if (since_.isValid() && since_.elapsed() < interval_ && !last) return false;
        since_.start();
        return true;
    }

private:
    int interval_;
    QElapsedTimer since_;
};

// Runs `work` on a worker thread and returns when it is done, handling GUI events meanwhile.
void runOnWorker(const std::function<void()>& work);

// From a worker: runs `fn` on the thread of `context` and waits until it is done. On that
// thread itself it is simply called.
void callOnGui(QObject* context, const std::function<void()>& fn);

}  // namespace velmora

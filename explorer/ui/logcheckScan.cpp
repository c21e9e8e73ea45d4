#include "explorer/ui/logcheckScan.h"

namespace velmora::ui {

LogcheckScan::LogcheckScan(QObject* parent) : QObject(parent) {
    connect(&worker_, &Worker::finished, this, &LogcheckScan::onWorkerFinished);
}

LogcheckScan::~LogcheckScan() {
    cancel();
    worker_.wait();
}

bool LogcheckScan::start(const std::string& startFolder) {
    if (worker_.running()) return false;
    cancel_.store(false);
    start_ = withTrailingSlash(startFolder);
    entries_.clear();
    failures_.clear();
    completed_ = false;
    pacer_.reset();
    return worker_.start([this, start = start_] {
        const ScanControl control{&LogcheckScan::report, this, &cancel_, &LogcheckScan::failed};
        EntryList entries;
        const bool done = scanLogFolder(start, entries, checker_, control);
        entries_ = std::move(entries);
        completed_ = done;
    });
}

void LogcheckScan::wait() { worker_.wait(); }

void LogcheckScan::report(void* context, int phase, std::string_view path, std::size_t index, std::size_t count) {
    auto* self = static_cast<LogcheckScan*>(context);
    if (self->callback_) self->callback_(phase, path, index, count);
    // The signal is for views that only want a glance; a signal per folder entry would flood
    // the event loop of a large tree.
    if (self->pacer_.due(count != 0 && index == count)) {
        emit self->progressed(phase, QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())),
                              static_cast<qint64>(index), static_cast<qint64>(count));
    }
}

void LogcheckScan::failed(void* context, ScanFailure what, std::string_view path) {
    static_cast<LogcheckScan*>(context)->failures_.push_back({what, std::string(path)});
}

void LogcheckScan::onWorkerFinished() { emit finished(completed_); }

}  // namespace velmora::ui

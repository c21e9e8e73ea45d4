#include "explorer/ui/logcheckScan.h"

namespace velmora::ui {

LogcheckScan::LogcheckScan(QObject* parent) : QObject(parent) {}

LogcheckScan::~LogcheckScan() {
    if (thread_) {
        cancel();
        thread_->wait();
        delete thread_;
    }
}

bool LogcheckScan::start(const QString& startFolder) {
    if (thread_) return false;
    cancel_.store(false);
    start_ = startFolder.endsWith('/') ? startFolder : startFolder + '/';
    entries_.clear();
    completed_ = false;
    sinceSignal_.invalidate();
    const std::string start = start_.toStdString();
    thread_ = QThread::create([this, start] {
        const ScanControl control{&LogcheckScan::report, this, &cancel_};
        EntryList entries;
        const bool done = scanLogFolder(start, entries, checker_, control);
        entries_ = std::move(entries);
        completed_ = done;
    });
    thread_->setObjectName("logcheck-scan");
    connect(thread_, &QThread::finished, this, &LogcheckScan::onThreadFinished, Qt::QueuedConnection);
    thread_->start();
    return true;
}

void LogcheckScan::wait() {
    if (thread_) thread_->wait();
}

void LogcheckScan::report(void* context, int phase, std::string_view path, std::size_t index, std::size_t count) {
    auto* self = static_cast<LogcheckScan*>(context);
    if (self->callback_) self->callback_(phase, path, index, count);
    // The signal is for views that only want a glance; a signal per folder entry would flood
    // the event loop of a large tree.
    const bool last = count != 0 && index == count;
    if (!self->sinceSignal_.isValid() || self->sinceSignal_.elapsed() >= 50 || last) {
        self->sinceSignal_.start();
        emit self->progressed(phase, QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())),
                              static_cast<qint64>(index), static_cast<qint64>(count));
    }
}

void LogcheckScan::onThreadFinished() {
    if (!thread_) return;
    delete thread_;
    thread_ = nullptr;
    emit finished(completed_);
}

}  // namespace velmora::ui

#include "shell/ui/worker.h"

#include <QEventLoop>
#include <QThread>

namespace velmora {

Worker::Worker(QObject* parent) : QObject(parent) {}

Worker::~Worker() { wait(); }

bool Worker::start(std::function<void()> job) {
    if (thread_) return false;
    job_ = std::move(job);
    thread_ = startThread(&Worker::entry, this);
    if (!thread_) {
        job_ = nullptr;
        return false;
    }
    return true;
}

void Worker::wait() {
    if (!thread_ || joined_) return;
    joinThread(thread_);
    joined_ = true;
}

int Worker::entry(void* self) {
    auto* worker = static_cast<Worker*>(self);
    worker->job_();
    // Queued to this object: dropped by Qt if the Worker is gone by then.
    QMetaObject::invokeMethod(worker, &Worker::onJobReturned, Qt::QueuedConnection);
    return 0;
}

void Worker::onJobReturned() {
    wait();  // the thread is at its end: this only collects it
    thread_ = {};
    joined_ = false;
    job_ = nullptr;
    emit finished();
}

void runOnWorker(const std::function<void()>& work) {
    QEventLoop loop;
    Worker worker;
    QObject::connect(&worker, &Worker::finished, &loop, &QEventLoop::quit);
    if (!worker.start(work)) {
        work();  // no thread to be had: do the work here rather than not at all
        return;
    }
    loop.exec();
}

void callOnGui(QObject* context, const std::function<void()>& fn) {
    if (QThread::currentThread() == context->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(context, fn, Qt::BlockingQueuedConnection);
}

}  // namespace velmora

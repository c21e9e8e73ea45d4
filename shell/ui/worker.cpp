#include "shell/ui/worker.h"

#include <QEventLoop>
#include <QObject>
#include <QThread>

#include "runtime/runtime.h"

namespace velmora {

namespace {
struct WorkerCall {
    const std::function<void()>* work;
    QEventLoop* loop;
};

int workerEntry(void* argument) {
    auto* call = static_cast<WorkerCall*>(argument);
    (*call->work)();
    QMetaObject::invokeMethod(call->loop, &QEventLoop::quit, Qt::QueuedConnection);
    return 0;
}
}  // namespace

void runOnWorker(const std::function<void()>& work) {
    QEventLoop loop;
    WorkerCall call{&work, &loop};
    // Workers get their thread context from the runtime; core code relies on it.
    const ThreadHandle thread = startThread(workerEntry, &call);
    if (!thread) {
        work();  // no thread to be had: do the work here rather than not at all
        return;
    }
    loop.exec();
    joinThread(thread);
}

void callOnGui(QObject* context, const std::function<void()>& fn) {
    if (QThread::currentThread() == context->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(context, fn, Qt::BlockingQueuedConnection);
}

}  // namespace velmora

#pragma once
// Long operations run on a worker thread while the GUI thread goes on handling events, so the
// progress window repaints and its Cancel works.
#include <functional>

class QObject;

namespace velmora {

// Runs `work` on a worker thread and returns when it is done, handling GUI events meanwhile.
void runOnWorker(const std::function<void()>& work);

// From a worker: runs `fn` on the thread of `context` and waits until it is done. On that
// thread itself it is simply called.
void callOnGui(QObject* context, const std::function<void()>& fn);

}  // namespace velmora

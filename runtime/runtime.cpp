#include "runtime/runtime.h"

#include <pthread.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace velmora {
namespace {

std::uint32_t gFeatures = 0;
std::uint32_t gVersion = 0;
std::string gExePath;
std::atomic<bool> gRunning{false};
std::atomic<bool> gShuttingDown{false};
std::atomic<int> gFailAllocations{0};
int gThreadCounter = 0;
int gLastExceptionCode = 0;

// Critical sections are re-entrant, so are these.
std::recursive_mutex gLocks[kLockCount];

ThreadContext gMainContext;
thread_local ThreadContext* tContext = nullptr;
// The error word lives beside the context rather than in it: library code and tests call the
// file layer on threads the runtime did not start, and their failures must still be recorded.
thread_local std::atomic<std::uint32_t> tErrorWord{0};

std::atomic<ThreadEventReceiver> gReceiver{nullptr};
std::atomic<void*> gReceiverContext{nullptr};

void printFatal(std::string_view title, std::string_view text) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(), static_cast<int>(text.size()),
                 text.data());
}
std::atomic<FatalErrorReceiver> gFatalReceiver{printFatal};
std::vector<void (*)()> gExitRoutines;

void notify(ThreadEvent event, int number, int exitCode) {
    if (ThreadEventReceiver r = gReceiver.load()) r(gReceiverContext.load(), event, number, exitCode);
}

bool takeInjectedFailure() {
    int n = gFailAllocations.load();
    while (n > 0)
        if (gFailAllocations.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

std::uint64_t systemThreadId() { return static_cast<std::uint64_t>(gettid()); }

// What a worker thread owns besides its context: the start handshake and the suspended gate.
struct WorkerBlock {
    ThreadContext context;
    // Outlives the block: the starter reads it after the thread may have ended.
    std::shared_ptr<std::atomic<std::uint64_t>> startedId = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::mutex gateMutex;
    std::condition_variable gate;
    bool resumed = true;
};

std::mutex gSuspendedMutex;
std::vector<std::pair<pthread_t, WorkerBlock*>> gSuspended;

void* workerMain(void* raw) {
    auto* block = static_cast<WorkerBlock*>(raw);
    const int number = block->context.number;
    tContext = &block->context;
    resetFloatingPoint();
    block->context.id = systemThreadId();
    block->startedId->store(block->context.id);
    {
        std::unique_lock<std::mutex> lk(block->gateMutex);
        block->gate.wait(lk, [&] { return block->resumed; });
    }
    int code = 0;
    try {
        code = block->context.entry(block->context.argument);
    } catch (...) {
        code = 16;  // shown as "Exception" should it reach the exit path
    }
    tContext = nullptr;
    freeBlock(block->context.ownedBlock);
    delete block;
    notify(ThreadEvent::Ended, number, code);
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(code));
}

}  // namespace

// ---- words -------------------------------------------------------------------------------------
std::uint32_t processorFeatures() { return gFeatures; }
std::uint32_t setProcessorFeaturesForTest(std::uint32_t features) {
    const std::uint32_t old = gFeatures;
    gFeatures = features;
    return old;
}
std::uint32_t versionWord() { return gVersion; }
const std::string& executablePath() { return gExePath; }

// ---- heap --------------------------------------------------------------------------------------
void failNextAllocations(int count) { gFailAllocations.store(count); }

// Each block carries its size in front, so that a zero-filling reallocation can clear exactly the
// bytes it adds. The header keeps the block aligned as malloc's are.
constexpr std::size_t kBlockHeader = 16;

void* toUser(void* raw, std::size_t size) {
    *static_cast<std::size_t*>(raw) = size;
    return static_cast<unsigned char*>(raw) + kBlockHeader;
}
void* toRaw(void* block) { return static_cast<unsigned char*>(block) - kBlockHeader; }

void* allocate(unsigned flags, std::size_t size) {
    if (size == 0) {
        if (!(flags & kAllocZeroSize)) return nullptr;
        size = 1;
    }
    void* raw = nullptr;
    if (size <= SIZE_MAX - kBlockHeader && !takeInjectedFailure())
        raw = (flags & kAllocZero) ? std::calloc(1, size + kBlockHeader) : std::malloc(size + kBlockHeader);
    if (!raw) {
        recordError(kErrorNoMemory);
        return nullptr;
    }
    return toUser(raw, size);
}

void* reallocate(unsigned flags, void* block, std::size_t size) {
    if (!block) return allocate(flags, size);
    if (size == 0) {
        if (!(flags & kAllocZeroSize)) {
            freeBlock(block);
            return nullptr;
        }
        size = 1;
    }
    const std::size_t old = *static_cast<std::size_t*>(toRaw(block));
    void* raw = nullptr;
    if (size <= SIZE_MAX - kBlockHeader && !takeInjectedFailure())
        raw = std::realloc(toRaw(block), size + kBlockHeader);
    if (!raw) {
        recordError(kErrorNoMemory);
        return nullptr;
    }
    void* p = toUser(raw, size);
    if ((flags & kAllocZero) && size > old) std::memset(static_cast<unsigned char*>(p) + old, 0, size - old);
    return p;
}

void freeBlock(void* block) {
    if (block) std::free(toRaw(block));
}

// ---- error word --------------------------------------------------------------------------------
void recordError(std::uint32_t value) {
    std::uint32_t old = tErrorWord.load();
    std::uint32_t merged;
    do {
        merged = (old & kErrorCodeMask) ? (old | (value & kErrorFlagMask)) : (old | value);
    } while (!tErrorWord.compare_exchange_weak(old, merged));
}

std::uint32_t takeError() { return tErrorWord.exchange(0); }

// ---- context -----------------------------------------------------------------------------------
bool hasThreadContext() { return tContext != nullptr; }

ThreadContext& threadContext() {
    if (tContext) return *tContext;
    if (gShuttingDown.load()) return gMainContext;
    exitProcess(5);
}

// ---- locks -------------------------------------------------------------------------------------
void lock(int n) {
    if (n >= 0 && n < kLockCount) gLocks[n].lock();
}
void unlock(int n) {
    if (n >= 0 && n < kLockCount) gLocks[n].unlock();
}

// ---- threads -----------------------------------------------------------------------------------
void setThreadEventReceiver(ThreadEventReceiver receiver, void* context) {
    gReceiverContext.store(context);
    gReceiver.store(receiver);
}

void resetFloatingPoint() {
#if defined(__x86_64__) || defined(__i386__)
    const unsigned short cw = 0x027F;
    __asm__ __volatile__("fninit\n\tfldcw %0" : : "m"(cw));
    if (gFeatures & kCpuSse || gFeatures == 0) {
        unsigned int csr = 0x1F80;
        __asm__ __volatile__("ldmxcsr %0" : : "m"(csr));
    }
#endif
}

ThreadHandle startThread(ThreadEntry entry, void* argument) {
    return startThreadEx(entry, argument, 0, false, nullptr);
}

ThreadHandle startThreadEx(ThreadEntry entry, void* argument, std::size_t stackSize, bool suspended,
                           std::uint64_t* threadId) {
    int number;
    {
        ScopedLock guard(kLockThreads);
        number = ++gThreadCounter;
    }
    notify(ThreadEvent::Started, number, 0);
    if (!entry) return {};
    auto* block = new (std::nothrow) WorkerBlock;
    if (!block) {
        recordError(kErrorNoMemory);
        notify(ThreadEvent::Ended, number, -1);
        return {};
    }
    block->context.entry = entry;
    block->context.argument = argument;
    block->context.number = number;
    block->context.handle = static_cast<std::uintptr_t>(-1);
    block->resumed = !suspended;
    std::shared_ptr<std::atomic<std::uint64_t>> startedId = block->startedId;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize) {
        const auto least = static_cast<std::size_t>(PTHREAD_STACK_MIN);
        pthread_attr_setstacksize(&attr, stackSize < least ? least : stackSize);
    }
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, workerMain, block);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete block;
        notify(ThreadEvent::Ended, number, -1);
        return {};
    }
    const auto handle = static_cast<std::uintptr_t>(thread);
    if (suspended) {
        std::lock_guard<std::mutex> g(gSuspendedMutex);
        gSuspended.emplace_back(thread, block);
    }
    {
        // A suspended thread still writes its id before it waits at its gate.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (!startedId->load() && std::chrono::steady_clock::now() < until) sched_yield();
    }
    if (threadId) *threadId = startedId->load();
    return ThreadHandle{handle};
}

void resumeThread(ThreadHandle thread) {
    WorkerBlock* block = nullptr;
    {
        std::lock_guard<std::mutex> g(gSuspendedMutex);
        for (auto it = gSuspended.begin(); it != gSuspended.end(); ++it)
            if (static_cast<std::uintptr_t>(it->first) == thread.value) {
                block = it->second;
                gSuspended.erase(it);
                break;
            }
    }
    if (!block) return;
    // Notified under the lock: once it sees `resumed` the thread may run to its end and delete
    // the block, condition variable and all, before a notify after the unlock got to it.
    std::lock_guard<std::mutex> lk(block->gateMutex);
    block->resumed = true;
    block->gate.notify_one();
}

int joinThread(ThreadHandle thread) {
    if (!thread) return -1;
    void* result = nullptr;
    if (pthread_join(static_cast<pthread_t>(thread.value), &result) != 0) return -1;
    return static_cast<int>(reinterpret_cast<std::intptr_t>(result));
}

void detachThread(ThreadHandle thread) {
    if (thread) pthread_detach(static_cast<pthread_t>(thread.value));
}

// ---- start and exit ----------------------------------------------------------------------------
std::string_view fatalErrorText(int code) {
    if (code == 0) return {};
    if (code >= 1 && code <= 10) return "Runtime error";
    switch (code) {
        case 11: return "FPU required";
        case 12: return "CMOV required";
        case 13: return "MMX required";
        case 14: return "SSE required";
        case 15: return "SSE2 required";
        default: return "Exception";
    }
}

void setFatalErrorReceiver(FatalErrorReceiver receiver) { gFatalReceiver.store(receiver ? receiver : printFatal); }

void addExitRoutine(void (*routine)()) {
    ScopedLock guard(kLockRuntime);
    gExitRoutines.push_back(routine);
}

bool runtimeRunning() { return gRunning.load(); }

int runtimeStart(const char* argv0) {
    gFeatures = buildFeatureWord(readCpuid(), systemHasFeature);
    utsname u{};
    if (uname(&u) == 0) gVersion = versionWordFromRelease(u.release);
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    gExePath = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string(argv0 ? argv0 : "");
    gMainContext = ThreadContext{};
    gMainContext.id = static_cast<std::uint64_t>(getpid());
    gMainContext.handle = static_cast<std::uintptr_t>(getpid());
    tContext = &gMainContext;
    // A file size limit (ulimit -f) must fail the write that passes it, as a full disk does,
    // not kill the process with a half-written file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    resetFloatingPoint();
#if defined(__x86_64__) || defined(__i386__)
    const int failed = startupCheck(gFeatures);
#else
    const int failed = 0;  // the checks concern x86 processors only
#endif
    if (failed) return failed;
    gRunning.store(true);
    return 0;
}

void exitProcess(int code) {
    if (code > 15) gLastExceptionCode = code;
    const std::string_view text = fatalErrorText(code);
    if (!text.empty()) gFatalReceiver.load()(kFatalErrorTitle, text);
    gShuttingDown.store(true);
    {
        ScopedLock guard(kLockRuntime);
        if (gRunning.exchange(false))
            for (auto it = gExitRoutines.rbegin(); it != gExitRoutines.rend(); ++it) (*it)();
    }
    std::fflush(nullptr);
    std::exit(code);
}

}  // namespace velmora

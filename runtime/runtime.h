#pragma once
// Process services every other module goes through: the processor and system words, the heap
// wrappers, the per-thread context and error word, the 20 numbered locks, worker threads and the
// single exit path.
//
// Lifecycle: runtimeStart() once on the main thread before anything else (velmora-cli and the
// desktop program call it first thing in main), then the program runs, then exitProcess(code)
// ends it. The error word, the heap wrappers and the locks work even before runtimeStart(), so
// library code and tests may use them on any thread.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

namespace velmora {

// ---- processor feature word --------------------------------------------------------------
enum ProcessorFeature : std::uint32_t {
    kCpuHasCpuid = 0x0001,
    kCpuAmd = 0x0002,
    kCpuFpu = 0x0004,
    kCpuTsc = 0x0008,
    kCpuCmpxchg8 = 0x0010,
    kCpuCmov = 0x0020,
    kCpuMmx = 0x0040,
    kCpuMmxExt = 0x0080,
    kCpuFxsr = 0x0100,
    kCpuSse = 0x0200,
    kCpuSse2 = 0x0400,
    kCpuSse3 = 0x0800,
    kCpuSsse3 = 0x1000,
    kCpu3dNow = 0x2000,
    kCpu3dNowExt = 0x4000,
};

// What the identification instruction reported, so the word can be built (and tested) apart
// from the machine it runs on.
struct CpuidReport {
    bool present = false;
    bool amd = false;
    std::uint32_t standardEdx = 0;  // leaf 1, EDX
    std::uint32_t standardEcx = 0;  // leaf 1, ECX ("second word")
    std::uint32_t maxExtended = 0;  // leaf 0x80000000, EAX
    std::uint32_t extendedEdx = 0;  // leaf 0x80000001, EDX
};

// Numbers of the system's processor-feature query that the support check asks about.
enum SystemFeature : int {
    kSysFeatureMmx = 3,
    kSysFeatureSse = 6,
    kSysFeature3dNow = 7,
    kSysFeatureSse2 = 10,
    kSysFeatureSse3 = 13,
};
using SystemFeatureQuery = bool (*)(int feature);

// Builds the feature word from a report, then clears every group the system does not support.
std::uint32_t buildFeatureWord(const CpuidReport& report, SystemFeatureQuery systemHas);
// The report of this processor (all zero on processors other than x86).
CpuidReport readCpuid();
// Whether the running kernel supports a feature group (from its processor flags).
bool systemHasFeature(int feature);

// Exit code of the first failing start-up check (FPU 11, MMX 13, CMOV 12, in that order), or 0.
int startupCheck(std::uint32_t features);

std::uint32_t processorFeatures();  // computed once by runtimeStart()

// ---- system version word -------------------------------------------------------------------
// Minor version in bits 0-7, major in 8-15, build (15 bits) in 16-30; bit 31 is never set here.
std::uint32_t versionWordFromRelease(std::string_view release);  // e.g. uname's "6.1.0-18-amd64"
std::uint32_t versionWord();

// ---- heap --------------------------------------------------------------------------------------
enum AllocFlags : unsigned {
    kAllocZero = 1,      // fill the block with zeros
    kAllocZeroSize = 2,  // a request for 0 bytes allocates 1 byte
};
// A failed allocation returns nullptr and records kErrorNoMemory in the thread's error word.
// Without kAllocZeroSize a request for 0 bytes returns nullptr and records nothing;
// reallocate(.., block, 0) then frees the block. With kAllocZero a reallocation clears only the
// bytes it adds. WATCHOUT: blocks from allocate() go back through freeBlock(), never std::free().
void* allocate(unsigned flags, std::size_t size);
void* reallocate(unsigned flags, void* block, std::size_t size);
void freeBlock(void* block);  // nullptr is ignored
template <typename T>
void freeAndClear(T*& block) {
    freeBlock(const_cast<void*>(static_cast<const void*>(block)));
    block = nullptr;
}

// Test hook: makes the next `count` allocations fail as if the heap were exhausted.
void failNextAllocations(int count);

// ---- error word (per thread) -------------------------------------------------------------------
inline constexpr std::uint32_t kErrorNoMemory = 0x1000000;
inline constexpr std::uint32_t kErrorFile = 0x2000000;
inline constexpr std::uint32_t kErrorCodeMask = 0xFFFFFF;
inline constexpr std::uint32_t kErrorFlagMask = 0xFF000000;

// Merges a failure in: once a system error code sits in bits 0-23, later values only add their
// flag bits, so the first code since the last takeError() survives.
void recordError(std::uint32_t value);
// Returns the word and clears it.
std::uint32_t takeError();

// The one way a failed allocation is told: kErrorNoMemory in the thread's error word. allocate()
// records it itself; a step that allocates through standard containers runs through
// withMemory(), which turns std::bad_alloc into the same record and returns false.
template <typename Step>
bool withMemory(Step&& step) {
    try {
        step();
        return true;
    } catch (const std::bad_alloc&) {
        recordError(kErrorNoMemory);
        return false;
    }
}

// ---- thread context ------------------------------------------------------------------------------
using ThreadEntry = int (*)(void* argument);

struct ThreadContext {
    std::uint64_t id = 0;       // system thread id (the process id for the main thread)
    std::uintptr_t handle = 0;  // pthread handle; the process id for the main thread
    int number = 0;             // sequence number; 0 for the main thread
    void* loopOwner = nullptr;  // window owning this thread's event loop (set by the GUI)
    void* shortcuts = nullptr;  // that loop's shortcut table
    void (*exceptionCallback)() = nullptr;
    ThreadEntry entry = nullptr;
    void* argument = nullptr;
    void* ownedBlock = nullptr;  // freed with the context
};

// The calling thread's context. A thread without one gets the main thread's context while the
// process shuts down; otherwise the process ends with exit code 5.
ThreadContext& threadContext();
bool hasThreadContext();

// ---- locks -------------------------------------------------------------------------------------
inline constexpr int kLockCount = 20;
inline constexpr int kLockRuntime = 0;  // start/exit state
inline constexpr int kLockThreads = 4;  // thread sequence counter
void lock(int n);
void unlock(int n);
class ScopedLock {
public:
    explicit ScopedLock(int n) : n_(n) { lock(n_); }
    ~ScopedLock() { unlock(n_); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    int n_;
};

// ---- threads -----------------------------------------------------------------------------------
// Start and end of every worker thread are told to one receiver (the desktop program's main
// window registers itself); the numbers are those of the Win32 messages they stand for.
enum class ThreadEvent : int { Started = 0x8003, Ended = 0x8004 };
using ThreadEventReceiver = void (*)(void* context, ThreadEvent event, int threadNumber, int exitCode);
void setThreadEventReceiver(ThreadEventReceiver receiver, void* context);

struct ThreadHandle {
    std::uintptr_t value = 0;  // 0 = no thread
    explicit operator bool() const { return value != 0; }
};
// Starts entry(argument) on a new thread with its own context. Returns an empty handle when no
// entry is given or the thread cannot be created. A started thread must be joined or detached.
ThreadHandle startThread(ThreadEntry entry, void* argument);
// stackSize 0 = the default. A suspended thread runs once resumeThread() is called.
ThreadHandle startThreadEx(ThreadEntry entry, void* argument, std::size_t stackSize, bool suspended,
                           std::uint64_t* threadId);
void resumeThread(ThreadHandle thread);
int joinThread(ThreadHandle thread);  // waits, returns its exit code
void detachThread(ThreadHandle thread);

// Floating-point state every thread starts with: x87 control word 0x027F, MXCSR 0x1F80.
void resetFloatingPoint();

// ---- start and exit -------------------------------------------------------------------------------
// Computes the words, records the executable's path, creates the main thread's context and runs
// the start-up checks. Returns 0 or the exit code of the failed check (the caller then passes it
// to exitProcess).
int runtimeStart(const char* argv0);
bool runtimeRunning();
std::uint32_t setProcessorFeaturesForTest(std::uint32_t features);
const std::string& executablePath();

// The text the fatal-error reporter shows for an exit code: "" for 0, "Runtime error" for 1-10,
// "FPU required" ... "SSE2 required" for 11-15, "Exception" above.
std::string_view fatalErrorText(int code);
inline constexpr std::string_view kFatalErrorTitle = "Velmora fatal error";
// Where fatal texts go: the CLI leaves the default (a line on stderr), the desktop program
// registers a message box.
using FatalErrorReceiver = void (*)(std::string_view title, std::string_view text);
void setFatalErrorReceiver(FatalErrorReceiver receiver);
// Registers a routine run once by exitProcess (under lock 0), newest first.
void addExitRoutine(void (*routine)());

// The one way the process ends: reports the code, runs the exit routines, releases the runtime's
// state and ends the process.
[[noreturn]] void exitProcess(int code);

}  // namespace velmora

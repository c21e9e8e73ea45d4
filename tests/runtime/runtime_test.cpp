#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {
namespace {

TEST(Heap, AllocationFlags) {
    takeError();
    EXPECT_EQ(allocate(0, 0), nullptr);
    EXPECT_EQ(takeError(), 0u) << "a request for nothing is no failure";
    void* one = allocate(kAllocZeroSize, 0);
    ASSERT_NE(one, nullptr);
    freeBlock(one);
    auto* zeroed = static_cast<unsigned char*>(allocate(kAllocZero, 4096));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(zeroed[i], 0);
    // Reallocating to nothing without the size flag frees; with it keeps one byte.
    EXPECT_EQ(reallocate(0, zeroed, 0), nullptr);
    void* b = allocate(0, 10);
    b = reallocate(kAllocZeroSize, b, 0);
    EXPECT_NE(b, nullptr);
    freeAndClear(b);
    EXPECT_EQ(b, nullptr);
    // Growing with the zero flag keeps the contents and clears only what was added.
    auto* grown = static_cast<unsigned char*>(allocate(0, 100));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 100; ++i) grown[i] = static_cast<unsigned char>(i + 1);
    grown = static_cast<unsigned char*>(reallocate(kAllocZero, grown, 5000));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(grown[i], i + 1) << i;
    for (int i = 100; i < 5000; ++i) ASSERT_EQ(grown[i], 0) << i;
    grown = static_cast<unsigned char*>(reallocate(kAllocZero, grown, 10));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[9], 10);
    freeBlock(grown);
    freeBlock(nullptr);
    EXPECT_EQ(takeError(), 0u);
}

TEST(Heap, FailureRecordsNoMemoryAndKeepsTheBlock) {
    takeError();
    failNextAllocations(1);
    EXPECT_EQ(allocate(0, 16), nullptr);
    EXPECT_EQ(takeError(), kErrorNoMemory);
    void* b = allocate(0, 16);
    ASSERT_NE(b, nullptr);
    std::memset(b, 7, 16);
    failNextAllocations(1);
    EXPECT_EQ(reallocate(0, b, 1 << 20), nullptr);
    EXPECT_EQ(takeError(), kErrorNoMemory);
    EXPECT_EQ(static_cast<unsigned char*>(b)[15], 7) << "a failed reallocation leaves the block alone";
    freeBlock(b);
}

TEST(ErrorWord, MergingKeepsTheFirstSystemCode) {
    struct Row {
        const char* name;
        std::vector<std::uint32_t> recorded;
        std::uint32_t expected;
    };
    const Row rows[] = {
        {"two file errors: the first code stays", {kErrorFile | 2, kErrorFile | 5}, kErrorFile | 2},
        {"then an allocation failure adds its flag",
         {kErrorFile | 2, kErrorFile | 5, kErrorNoMemory},
         kErrorFile | kErrorNoMemory | 2},
        {"flags first, a code later is or-ed in", {kErrorNoMemory, kErrorFile | 30}, kErrorNoMemory | kErrorFile | 30},
        {"nothing", {}, 0},
    };
    for (const Row& r : rows) {
        takeError();
        for (std::uint32_t v : r.recorded) recordError(v);
        EXPECT_EQ(takeError(), r.expected) << r.name;
        EXPECT_EQ(takeError(), 0u) << r.name << ": taking twice gives 0";
    }
}

TEST(ErrorWord, IsPerThread) {
    takeError();
    recordError(kErrorFile | 9);
    std::atomic<std::uint32_t> seen{1};
    ThreadHandle t = startThread(
        [](void* arg) {
            static_cast<std::atomic<std::uint32_t>*>(arg)->store(takeError());
            recordError(kErrorNoMemory);
            return 0;
        },
        &seen);
    ASSERT_TRUE(t);
    joinThread(t);
    EXPECT_EQ(seen.load(), 0u);
    EXPECT_EQ(takeError(), kErrorFile | 9);
}

TEST(ProcessorFeatures, WordFromTheReportAndTheSystemCheck) {
    CpuidReport r;
    r.present = true;
    r.standardEdx = (1u << 0) | (1u << 4) | (1u << 8) | (1u << 15) | (1u << 23) | (1u << 24) | (1u << 25) | (1u << 26);
    r.standardEcx = (1u << 0) | (1u << 9);
    const auto all = [](int) { return true; };
    EXPECT_EQ(buildFeatureWord(r, all), 0x1F7Du);
    // Extended features only count for AMD with extended leaves.
    r.extendedEdx = (1u << 22) | (1u << 30) | (1u << 31);
    r.maxExtended = 0x80000008u;
    EXPECT_EQ(buildFeatureWord(r, all), 0x1F7Du);
    r.amd = true;
    EXPECT_EQ(buildFeatureWord(r, all), 0x7FFFu);
    r.maxExtended = 0x80000000u;
    EXPECT_EQ(buildFeatureWord(r, all), 0x1F7Fu);
    r.maxExtended = 0x80000008u;
    // Each unsupported group goes as a whole.
    EXPECT_EQ(buildFeatureWord(r, [](int f) { return f != kSysFeatureSse3; }), 0x7FFFu & ~0x1800u);
    EXPECT_EQ(buildFeatureWord(r, [](int f) { return f != kSysFeature3dNow; }), 0x7FFFu & ~0x6080u);
    EXPECT_EQ(buildFeatureWord(r, [](int f) { return f != kSysFeatureMmx; }), 0x7FFFu & ~0x40u);
    EXPECT_EQ(buildFeatureWord(CpuidReport{}, all), 0u);
}

TEST(ProcessorFeatures, StartupChecksInOrder) {
    struct Row {
        std::uint32_t features;
        int code;
        const char* text;
    };
    const Row rows[] = {
        {kCpuFpu | kCpuMmx | kCpuCmov, 0, ""},
        {kCpuFpu | kCpuMmx, 12, "CMOV required"},
        {kCpuFpu, 13, "MMX required"},  // MMX is asked for before CMOV
        {kCpuMmx | kCpuCmov, 11, "FPU required"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(startupCheck(r.features), r.code);
        EXPECT_EQ(fatalErrorText(r.code), r.text);
    }
    // This machine passes them.
    EXPECT_EQ(startupCheck(buildFeatureWord(readCpuid(), systemHasFeature)), 0);
}

TEST(Runtime, FatalTexts) {
    struct Row {
        int code;
        const char* text;
    };
    for (Row r :
         {Row{0, ""}, Row{1, "Runtime error"}, Row{5, "Runtime error"}, Row{10, "Runtime error"},
          Row{14, "SSE required"}, Row{15, "SSE2 required"}, Row{16, "Exception"}, Row{-1073741819, "Exception"}})
        EXPECT_EQ(fatalErrorText(r.code), r.text) << r.code;
}

TEST(Runtime, VersionWord) {
    EXPECT_EQ(versionWordFromRelease("6.1.0-18-amd64"), 0x0601u);
    EXPECT_EQ(versionWordFromRelease("5.10.178"), (178u << 16) | (5u << 8) | 10u);
    EXPECT_EQ(versionWordFromRelease("4.19.99999"), (99999u & 0x7FFF) << 16 | 0x0413u);
    EXPECT_EQ(versionWordFromRelease("garbage"), 0u);
}

struct Events {
    std::mutex m;
    std::vector<std::pair<ThreadEvent, int>> seen;
    std::vector<int> codes;
};

void receive(void* ctx, ThreadEvent e, int number, int code) {
    auto* ev = static_cast<Events*>(ctx);
    std::lock_guard<std::mutex> g(ev->m);
    ev->seen.emplace_back(e, number);
    ev->codes.push_back(code);
}

TEST(Threads, StartAndEndAreToldWithTheThreadNumber) {
    Events ev;
    setThreadEventReceiver(receive, &ev);
    std::atomic<bool> hadContext{false};
    std::uint64_t id = 0;
    ThreadHandle t = startThreadEx(
        [](void* arg) {
            static_cast<std::atomic<bool>*>(arg)->store(hasThreadContext() && threadContext().number > 0);
            return 42;
        },
        &hadContext, 0, false, &id);
    ASSERT_TRUE(t);
    EXPECT_EQ(joinThread(t), 42);
    EXPECT_TRUE(hadContext.load());
    EXPECT_NE(id, 0u);
    // No entry: the start is still told, then nothing runs.
    EXPECT_FALSE(startThread(nullptr, nullptr));
    setThreadEventReceiver(nullptr, nullptr);
    ASSERT_EQ(ev.seen.size(), 3u);
    EXPECT_EQ(ev.seen[0].first, ThreadEvent::Started);
    EXPECT_EQ(ev.seen[1].first, ThreadEvent::Ended);
    EXPECT_EQ(ev.seen[1].second, ev.seen[0].second);
    EXPECT_EQ(ev.codes[1], 42);
    EXPECT_EQ(ev.seen[2].first, ThreadEvent::Started);
    EXPECT_EQ(ev.seen[2].second, ev.seen[0].second + 1);
}

TEST(Threads, SuspendedThreadWaitsForResume) {
    std::atomic<int> ran{0};
    ThreadHandle t = startThreadEx(
        [](void* arg) {
            static_cast<std::atomic<int>*>(arg)->store(1);
            return 0;
        },
        &ran, 256 * 1024, true, nullptr);
    ASSERT_TRUE(t);
    EXPECT_EQ(ran.load(), 0);
    resumeThread(t);
    joinThread(t);
    EXPECT_EQ(ran.load(), 1);
}

TEST(Locks, AreReentrantAndNumbered) {
    for (int n = 0; n < kLockCount; ++n) {
        ScopedLock a(n);
        ScopedLock b(n);
    }
    std::atomic<int> counter{0};
    int plain = 0;
    std::vector<ThreadHandle> threads;
    struct Arg {
        int* plain;
    } arg{&plain};
    for (int i = 0; i < 4; ++i)
        threads.push_back(startThread(
            [](void* a) {
                for (int k = 0; k < 10000; ++k) {
                    ScopedLock g(7);
                    ++*static_cast<Arg*>(a)->plain;
                }
                return 0;
            },
            &arg));
    for (ThreadHandle t : threads) joinThread(t);
    (void)counter;
    EXPECT_EQ(plain, 40000);
}

TEST(ThreadContextDeathTest, WithoutContextTheProcessEndsWithRuntimeError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<bool> done{false};
            std::thread([&] {
                threadContext();
                done = true;
            }).join();
        },
        ::testing::ExitedWithCode(5), "Velmora fatal error: Runtime error");
}

TEST(RuntimeDeathTest, ExitProcessRunsExitRoutinesOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            runtimeStart("test");
            addExitRoutine([] { std::fputs("exit routine\n", stderr); });
            exitProcess(13);
        },
        ::testing::ExitedWithCode(13), "MMX required(.|\n)*exit routine");
}

}  // namespace
}  // namespace velmora

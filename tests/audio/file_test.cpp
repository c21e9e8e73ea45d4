#include "audio/file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <vector>

#include "runtime/runtime.h"
#include "tests/audio/fixtures.h"

namespace velmora {
namespace {

using testing::Bytes;

TEST(FileLayer, SeekPastTheEndStopsAtTheEnd) {
    testing::ScratchDir dir;
    testing::writeFile(dir.file("a.bin"), testing::patternBytes(100));
    AudioFile* f = FileOpen(dir.file("a.bin"), kFileModeReader);
    ASSERT_NE(f, nullptr);
    ASSERT_GE(f->handle, 0);
    EXPECT_EQ(f->size, 100);
    struct Row {
        std::int64_t offset;
        int origin;
        std::int64_t expected;
    };
    for (Row r :
         {Row{1000, 0, 100}, Row{40, 0, 40}, Row{10, 1, 50}, Row{500, 1, 100}, Row{-10, 2, 90}, Row{5, 2, 100}}) {
        EXPECT_EQ(FileSeek(*f, r.offset, r.origin), r.expected) << r.offset << "/" << r.origin;
        EXPECT_EQ(f->position, r.expected);
    }
    EXPECT_EQ(f->firstError, 0u);
    EXPECT_EQ(FileClose(f), 0u);
}

TEST(FileLayer, ShortReadKeepsTheFirstErrorAndRecordsItInTheErrorWord) {
    testing::ScratchDir dir;
    testing::writeFile(dir.file("a.bin"), testing::patternBytes(10));
    takeError();
    AudioFile* f = FileOpen(dir.file("a.bin"), kFileModeReader);
    ASSERT_NE(f, nullptr);
    std::uint8_t buf[32];
    EXPECT_EQ(FileRead(*f, buf, sizeof buf), 10u);
    EXPECT_EQ(f->firstError, kFileErrorShortRead);
    EXPECT_EQ(f->position, 10);
    EXPECT_EQ(f->bytesRead, 10);
    // A later, different failure does not replace the first one.
    EXPECT_EQ(FileWrite(*f, buf, 4), 0u);
    EXPECT_EQ(f->firstError, kFileErrorShortRead);
    EXPECT_EQ(takeError(), kErrorFile | kFileErrorShortRead);
    EXPECT_EQ(FileClose(f), kFileErrorShortRead);
}

TEST(FileLayer, FailedOpenReturnsARecordWithTheSystemError) {
    testing::ScratchDir dir;
    takeError();
    AudioFile* f = FileOpen(dir.file("missing.wav"), kFileModeReader);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->handle, -1);
    EXPECT_EQ(f->firstError, static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(takeError(), kErrorFile | ENOENT);
    // Every operation on the dead record fails with the invalid-handle error, the first stays.
    std::uint8_t b[4];
    EXPECT_EQ(FileRead(*f, b, 4), 0u);
    EXPECT_EQ(takeError(), kErrorFile | kFileErrorInvalidHandle);
    EXPECT_EQ(FileClose(f), static_cast<std::uint32_t>(ENOENT));
}

TEST(FileLayer, ObserverSeesOpenReadsWritesAndClose) {
    testing::ScratchDir dir;
    struct Seen {
        std::vector<std::pair<FileOperation, std::size_t>> events;
    } seen;
    FileObserver obs{[](void* ctx, FileOperation op, AudioFile&, const void*, std::size_t n) {
                         static_cast<Seen*>(ctx)->events.emplace_back(op, n);
                     },
                     &seen};
    AudioFile* f = FileOpen(dir.file("o.bin"), kFileModeWriter, obs);
    ASSERT_NE(f, nullptr);
    const Bytes data = testing::patternBytes(7);
    EXPECT_EQ(FileWrite(*f, data.data(), data.size()), 7u);
    EXPECT_EQ(f->size, 7);
    FileSeek(*f, 2, 0);
    std::uint8_t b[3];
    EXPECT_EQ(FileRead(*f, b, 3), 3u);
    EXPECT_EQ(FileRead(*f, b, 0), 0u);  // nothing moved: not shown
    EXPECT_EQ(FileClose(f), 0u);
    const std::vector<std::pair<FileOperation, std::size_t>> expected = {
        {FileOperation::Open, 0}, {FileOperation::Write, 7}, {FileOperation::Read, 3}, {FileOperation::Close, 0}};
    EXPECT_EQ(seen.events, expected);
}

TEST(FileLayer, DeleteMoveAndExists) {
    testing::ScratchDir dir;
    const std::string a = dir.file("a"), b = dir.file("b");
    EXPECT_TRUE(FileDelete(dir.file("never-there"), false));
    EXPECT_TRUE(FileDelete(dir.file("never-there"), true));
    EXPECT_FALSE(FileExists(a));
    EXPECT_FALSE(FileExists(dir.path()));  // a folder is not a file
    testing::writeFile(a, {1, 2, 3});
    testing::writeFile(b, {9});
    EXPECT_TRUE(FileExists(a));
    takeError();
    EXPECT_FALSE(FileMove(a, b, false));  // no silent overwrite
    EXPECT_EQ(takeError(), kErrorFile | EEXIST);
    EXPECT_EQ(testing::readFile(b), (Bytes{9}));
    ::chmod(b.c_str(), 0444);
    EXPECT_TRUE(FileMove(a, b, true));
    EXPECT_FALSE(FileExists(a));
    EXPECT_EQ(testing::readFile(b), (Bytes{1, 2, 3}));
    ::chmod(b.c_str(), 0444);
    EXPECT_TRUE(FileDelete(b, true));
    EXPECT_FALSE(FileExists(b));
}

TEST(FileLayer, OverlongPathIsRefused) {
    const std::string longPath = "/tmp/" + std::string(5000, 'x');
    EXPECT_EQ(shortenPath(longPath), "");
    EXPECT_EQ(shortenPath("/tmp/a.wav"), "/tmp/a.wav");
    AudioFile* f = FileOpen(shortenPath(longPath), kFileModeReader);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->handle, -1);
    EXPECT_NE(FileClose(f), 0u);
    takeError();
}

TEST(FileLayer, NoMemoryForTheRecordGivesNothing) {
    takeError();
    failNextAllocations(1);
    EXPECT_EQ(FileOpen("/tmp/whatever", kFileModeReader), nullptr);
    EXPECT_EQ(takeError(), kErrorNoMemory);
}

}  // namespace
}  // namespace velmora

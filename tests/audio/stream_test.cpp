#include "audio/stream.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cerrno>
#include <vector>

#include "runtime/runtime.h"
#include "tests/audio/fixtures.h"

namespace velmora {
namespace {

using testing::Bytes;

TEST(AudioSetResult, FirstFailureStaysAndTheErrorWordTurnsIntoCodes) {
    struct Row {
        const char* name;
        std::uint32_t pendingWord;
        AudioResult slotBefore;
        std::uint32_t detailBefore;
        AudioResult code;
        std::uint32_t detail;
        AudioResult returned;
        AudioResult slotAfter;
        std::uint32_t detailAfter;
    };
    const Row rows[] = {
        {"success leaves an empty slot", 0, AudioResult::Ok, 0, AudioResult::Ok, 0, AudioResult::Ok, AudioResult::Ok,
         0},
        {"success returns the old failure", 0, AudioResult::Damaged, 12, AudioResult::Ok, 0, AudioResult::Damaged,
         AudioResult::Damaged, 12},
        {"pending memory failure", kErrorNoMemory | kErrorFile | 5, AudioResult::Ok, 0, AudioResult::Ok, 0,
         AudioResult::NoMemory, AudioResult::NoMemory, 0},
        {"pending file failure", kErrorFile | 13, AudioResult::Ok, 0, AudioResult::Ok, 0, AudioResult::Io,
         AudioResult::Io, 13},
        {"file flag without a code", kErrorFile, AudioResult::Ok, 0, AudioResult::Ok, 0, AudioResult::Ok,
         AudioResult::Ok, 0},
        {"I/O error without a code is dropped", 0, AudioResult::Ok, 0, AudioResult::Io, 0, AudioResult::Ok,
         AudioResult::Ok, 0},
        {"first failure stored", 0, AudioResult::Ok, 0, AudioResult::Unsupported, 9, AudioResult::Unsupported,
         AudioResult::Unsupported, 9},
        {"second failure returned, first kept", 0, AudioResult::Io, 2, AudioResult::Damaged, 12, AudioResult::Damaged,
         AudioResult::Io, 2},
        {"an explicit code wins over the word", kErrorNoMemory, AudioResult::Ok, 0, AudioResult::Cancelled, 0,
         AudioResult::Cancelled, AudioResult::Cancelled, 0},
    };
    for (const Row& r : rows) {
        takeError();
        if (r.pendingWord) recordError(r.pendingWord);
        AudioResult code = r.slotBefore;
        std::uint32_t detail = r.detailBefore;
        EXPECT_EQ(AudioSetResult({code, detail}, r.code, r.detail), r.returned) << r.name;
        EXPECT_EQ(code, r.slotAfter) << r.name;
        EXPECT_EQ(detail, r.detailAfter) << r.name;
        EXPECT_EQ(takeError(), 0u) << r.name << ": the word is taken";
    }
}

TEST(AudioResultText, PrefixAndMessages) {
    EXPECT_EQ(AudioResultText(AudioResult::Damaged), "Audio result : damaged file.");
    EXPECT_EQ(AudioResultText(AudioResult::Io), "Audio result : I/O error");
    EXPECT_EQ(AudioResultText(AudioResult::Cancelled), "Audio result : cancelled operation.");
    EXPECT_EQ(AudioResultMessage(AudioResult::Internal), "internal error.");
    char small[10];
    AudioResultText(AudioResult::Invalid, small, sizeof small);
    EXPECT_STREQ(small, "Audio res");
}

TEST(AudioStream, UnknownFormatGivesInternalErrorAndNoLayout) {
    testing::ScratchDir dir;
    testing::writeFile(dir.file("a.wav"), testing::makeWav(2, 16, 44100, testing::patternBytes(400)));
    for (AudioFormat f : {AudioFormat::None, AudioFormat(1), AudioFormat(42)}) {
        AudioStream s;
        EXPECT_EQ(AudioOpenRead(dir.file("a.wav"), f, s), AudioResult::Internal);
        EXPECT_EQ(s.layout, kLayoutInvalid);
        EXPECT_EQ(s.readerFormat, AudioFormat::None);
        EXPECT_EQ(AudioCloseRead(s), AudioResult::Uninitialized);
        EXPECT_EQ(s.result, AudioResult::Internal) << "the first failure stays";
    }
    AudioStream s;
    ASSERT_EQ(AudioOpenRead(dir.file("a.wav"), AudioFormat::Wav, s), AudioResult::Ok);
    s.writerFormat = AudioFormat::Mp2;  // readable only
    EXPECT_EQ(AudioOpenWrite(dir.file("b.mp2"), s), AudioResult::Internal);
    EXPECT_FALSE(FileExists(dir.file("b.mp2")));
    EXPECT_EQ(AudioCloseRead(s), AudioResult::Ok);
}

TEST(AudioStream, SidesThatWereNeverOpened) {
    AudioStream s;
    EXPECT_EQ(AudioCloseRead(s), AudioResult::Uninitialized);
    EXPECT_EQ(AudioCloseWrite(s), AudioResult::Uninitialized);
    EXPECT_EQ(AudioReadAll(s, nullptr), AudioResult::Uninitialized);
    EXPECT_EQ(AudioWriteBlock(s), AudioResult::Uninitialized);
    s.writerFormat = AudioFormat::Wav;
    EXPECT_EQ(AudioCloseWrite(s), AudioResult::Uninitialized);
    EXPECT_EQ(s.result, AudioResult::Uninitialized);
}

struct Blocks {
    std::vector<std::uint32_t> sizes;
    int cancelAfter = -1;
};

void countBlocks(AudioStream& s, int* cancel, void* ctx) {
    auto* b = static_cast<Blocks*>(ctx);
    b->sizes.push_back(s.blockFrames);
    if (static_cast<int>(b->sizes.size()) == b->cancelAfter) *cancel = 1;
}

TEST(AudioStream, BlocksAroundTheBlockSizeEndWithOneShortBlock) {
    testing::ScratchDir dir;
    for (std::uint32_t frames : {1u, 8190u, 8191u, 8192u, 8193u, 8194u, 3u * 8192u + 5u}) {
        const std::string path = dir.file("f.wav");
        testing::writeFile(path, testing::makeWav(1, 16, 8000, testing::patternBytes(frames * 2, frames)));
        AudioStream s;
        ASSERT_EQ(AudioOpenRead(path, AudioFormat::Wav, s), AudioResult::Ok);
        EXPECT_EQ(s.totalFrames, frames);
        Blocks b;
        EXPECT_EQ(AudioReadAll(s, countBlocks, &b), AudioResult::Ok);
        std::vector<std::uint32_t> expected(frames / 8192, 8192);
        if (frames % 8192) expected.push_back(frames % 8192);
        EXPECT_EQ(b.sizes, expected) << frames;
        EXPECT_EQ(s.framesRead, frames);
        EXPECT_EQ(s.block, nullptr) << "the buffer lives only during read-all";
        EXPECT_EQ(AudioCloseRead(s), AudioResult::Ok);
        EXPECT_EQ(s.readerFormat, AudioFormat::None);
    }
}

TEST(AudioStream, CancelAfterTheFirstBlockStopsThere) {
    testing::ScratchDir dir;
    const std::string path = dir.file("c.wav");
    testing::writeFile(path, testing::makeWav(2, 16, 44100, testing::patternBytes(20000 * 4)));
    AudioStream s;
    ASSERT_EQ(AudioOpenRead(path, AudioFormat::Wav, s), AudioResult::Ok);
    Blocks b;
    b.cancelAfter = 1;
    EXPECT_EQ(AudioReadAll(s, countBlocks, &b), AudioResult::Cancelled);
    EXPECT_EQ(b.sizes, std::vector<std::uint32_t>{8192});
    EXPECT_EQ(s.framesRead, 8192u);
    EXPECT_EQ(s.result, AudioResult::Cancelled);
    EXPECT_EQ(AudioCloseRead(s), AudioResult::Cancelled) << "the reader keeps its failure";
}

TEST(AudioStream, SecondFailureKeepsTheFirstInTheStream) {
    testing::ScratchDir dir;
    AudioStream s;
    EXPECT_EQ(AudioOpenRead(dir.file("missing.wav"), AudioFormat::Wav, s), AudioResult::Io);
    EXPECT_EQ(s.resultDetail, static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(AudioReadAll(s, nullptr), AudioResult::Uninitialized);  // this call's own code
    EXPECT_EQ(s.result, AudioResult::Io);
    EXPECT_EQ(s.resultDetail, static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(AudioCloseRead(s), AudioResult::Io);  // frees the state the failed open left
    EXPECT_EQ(AudioCloseRead(s), AudioResult::Uninitialized);
}

TEST(AudioStream, SourceOfTwoGibibytesIsRefused) {
    testing::ScratchDir dir;
    const std::string path = dir.file("huge.wav");
    // A sparse file: a valid header, then 2 GiB in all, which no 32-bit size can describe.
    const Bytes header = testing::makeWav(2, 16, 44100, testing::patternBytes(4));
    testing::writeFile(path, header);
    ASSERT_EQ(::truncate(path.c_str(), std::int64_t{1} << 31), 0);
    AudioStream s;
    EXPECT_EQ(AudioOpenRead(path, AudioFormat::Wav, s), AudioResult::TooBig);
    EXPECT_EQ(s.layout, kLayoutInvalid);
    EXPECT_EQ(AudioCloseRead(s), AudioResult::TooBig);
}

TEST(AudioStream, NoMemoryForTheBlockBuffer) {
    testing::ScratchDir dir;
    const std::string path = dir.file("m.wav");
    testing::writeFile(path, testing::makeWav(2, 16, 44100, testing::patternBytes(400)));
    AudioStream s;
    ASSERT_EQ(AudioOpenRead(path, AudioFormat::Wav, s), AudioResult::Ok);
    failNextAllocations(1);
    EXPECT_EQ(AudioReadAll(s, nullptr), AudioResult::NoMemory);
    EXPECT_EQ(s.result, AudioResult::NoMemory);
    AudioCloseRead(s);
}

}  // namespace
}  // namespace velmora

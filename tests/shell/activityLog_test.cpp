#include "shell/activityLog.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ActivityLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmora-log-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = dir_ / "Velmora.log";
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_, path_;
};

TEST(ActivityLine, PartsInOrderWithTimeStamp) {
    EXPECT_EQ(formatActivityLine(9, 5, 7, 129, kLogCreate, "/out/a", kLogOkSuffix, {}),
              "09:05:07.12 : Create : /out/a : OK.\r\n");
    EXPECT_EQ(formatActivityLine(23, 59, 59, 999, 0, "/in/a.wav", kLogArrow, "/in/a.flac"),
              "23:59:59.99 : /in/a.wav\r\n       --> /in/a.flac\r\n");
    EXPECT_EQ(formatActivityLine(0, 0, 0, 0, kLogSuccess, {}, 0, {}), "00:00:00.00 : Success!\r\n");
}

TEST(ActivityLine, LongLinesAreCutToTheLimitKeepingCrLf) {
    const std::string line =
        formatActivityLine(1, 2, 3, 0, kLogErrorPrefix, std::string(2000, 'x'), kLogTooLongPath, {});
    EXPECT_EQ(line.size(), kActivityLineMax);
    EXPECT_TRUE(line.ends_with("xx\r\n"));
    // A cut that would fall inside a UTF-8 sequence moves before it.
    const std::string prefix(kActivityLineMax - 2 - 14 - 1, 'y');  // 14: "01:02:03.00 : "
    const std::string cut = formatActivityLine(1, 2, 3, 0, 0, prefix + "\xE2\x82\xAC", 0, {});
    EXPECT_EQ(cut, "01:02:03.00 : " + prefix + "\r\n");
}

TEST_F(ActivityLogTest, StartDeletesTheOldFileAndEachLineIsAppended) {
    std::ofstream(path_) << "line of an earlier run\r\n";
    ActivityLog log(path_.string());
    log.start();
    EXPECT_FALSE(fs::exists(path_));
    log.appendLine(kLogConversionStarted);
    log.appendLine(0, "/a.wav", kLogArrow, "/a.flac");
    // Another run's start: only its own lines remain.
    const std::string first = readText(path_);
    const std::regex twoLines(
        "\\d\\d:\\d\\d:\\d\\d\\.\\d\\d : Conversion started\\.\r\n"
        "\\d\\d:\\d\\d:\\d\\d\\.\\d\\d : /a\\.wav\r\n       --> /a\\.flac\r\n");
    EXPECT_TRUE(std::regex_match(first, twoLines)) << first;

    ActivityLog second(path_.string());
    second.start();
    second.appendLine(kLogConversionClosed);
    EXPECT_TRUE(
        std::regex_match(readText(path_), std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d : Conversion closed\\.\r\n")));
}

TEST_F(ActivityLogTest, SinksSeeEveryLineWithoutTheLineEnd) {
    ActivityLog log(path_.string());
    log.start();
    std::vector<std::string> seen, other;
    const int a = log.addSink([&](std::string_view line) { seen.emplace_back(line); });
    log.addSink([&](std::string_view line) { other.emplace_back(line); });
    log.appendLine(kLogSuccess);
    log.removeSink(a);
    log.appendLine(kLogConversionClosed);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].ends_with(" : Success!"));
    ASSERT_EQ(other.size(), 2u);
    EXPECT_TRUE(other[1].ends_with(" : Conversion closed."));
    EXPECT_EQ(readText(path_), other[0] + "\r\n" + other[1] + "\r\n");
}

TEST_F(ActivityLogTest, AppendsFromManyThreadsStayWholeLines) {
    ActivityLog log(path_.string());
    log.start();
    std::atomic<int> sinkCalls{0};
    log.addSink([&](std::string_view) { ++sinkCalls; });
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            const std::string text = "thread " + std::to_string(t) + " " + std::string(300, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) log.appendLine(0, text);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(sinkCalls.load(), kThreads * kLines);
    std::istringstream in(readText(path_));
    std::string line;
    int count[kThreads] = {};
    const std::regex whole("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d : thread (\\d) ([a-h])\\2{299}\r");
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line.substr(0, 40);
        ++count[std::stoi(m[1])];
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(count[t], kLines);
}

// A line the file cannot take still reaches the sinks, and the first such line comes with a
// notice that the file is not being written (once, not with every line). A folder where the
// file should be refuses writes to root too.
TEST_F(ActivityLogTest, UnwritableFileStillReachesTheSinksAndIsReportedOnce) {
    const std::string path = (dir_ / "missing" / "Velmora.log").string();
    ActivityLog log(path);
    log.start();
    std::vector<std::string> lines;
    log.addSink([&](std::string_view line) { lines.emplace_back(line); });
    log.appendLine(kLogSuccess);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(" : Success!")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" : Error : " + path + " : can't write activity log!")) << lines[1];
    EXPECT_TRUE(log.writeFailed());
    log.appendLine(kLogSuccess);
    EXPECT_EQ(lines.size(), 3u);

    std::filesystem::create_directories(dir_ / "Velmora.log");
    ActivityLog intoFolder((dir_ / "Velmora.log").string());
    intoFolder.start();
    lines.clear();
    intoFolder.addSink([&](std::string_view line) { lines.emplace_back(line); });
    intoFolder.appendLine(kLogStarted);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with(" : can't write activity log!")) << lines[1];

    ActivityLog writable((dir_ / "fine.log").string());
    lines.clear();
    writable.addSink([&](std::string_view line) { lines.emplace_back(line); });
    writable.appendLine(kLogStarted);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_FALSE(writable.writeFailed());
}

}  // namespace
}  // namespace velmora

// Every real log of the corpus goes through the checker whole: no crash, and a log is found in each
// file that starts with a header the checker knows.
#include <filesystem>
#include <set>

#include "logTestSupport.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpusLogs() {
    std::vector<fs::path> files;
    const fs::path root = fs::path(VELMORA_SHARED_DIR) / "corpus" / "logs";
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".log") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Corpus, EveryLogIsCheckedWholeAndShown) {
    const auto files = corpusLogs();
    ASSERT_EQ(files.size(), 43u) << "corpus missing under " VELMORA_SHARED_DIR;
    // One starts with the separator of a cut-out combined log, one is a French pre-0.99 log whose
    // header the checker does not know.
    const std::set<std::string> noLog = {"eac-edited-wrongly-split-combined.log", "french-big-calm.log"};
    const DriveList drives = knownDrive();
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        LogCheck silent;
        silent.drives = &drives;
        bool readError = true;
        const LogVerdict verdict = checkLogFile(path.string(), silent, &readError);
        EXPECT_FALSE(readError);
        const bool expectLog = !noLog.count(path.filename().string());
        EXPECT_EQ(verdict != LogVerdict::Unknown, expectLog);
        EXPECT_EQ(silent.logCount > 0, expectLog);

        // Shown, the same verdict, and one displayed line per line of the text.
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(readLogFile(path.string(), bytes));
        PlainTextDisplay display;
        LogCheck shown;
        shown.drives = &drives;
        EXPECT_EQ(checkLogText(-1, bytes.data(), bytes.size(), &display, shown), verdict);
        EXPECT_EQ(messagesOf(shown), messagesOf(silent));
        EXPECT_FALSE(display.text().empty());
    }
}

TEST(Corpus, UnreadableFilesAreUnknown) {
    for (const std::string& path : {std::string("/nonexistent/velmora.log"), std::string(VELMORA_SHARED_DIR)}) {
        LogCheck c;
        bool readError = false;
        EXPECT_EQ(checkLogFile(path, c, &readError), LogVerdict::Unknown);
        EXPECT_TRUE(readError);
    }
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

// The logs of samples/ are ours: the perfect one carries a checksum line made by our own code.
TEST(Samples, CheckAsTheirNamesSay) {
    DriveList drives;
    DriveEntry e;
    e.name = "PLEXTOR CD-R   PREMIUM";
    e.offset = 30;
    e.type = DriveType::Ardb;
    addDrive(drives, e, DriveMergeMode::Load);
    recountDrives(drives);
    const std::string dir = std::string(VELMORA_SOURCE_DIR) + "/samples/";
    struct Row {
        const char* file;
        LogKind kind;
        LogVerdict verdict;
    } rows[] = {
        {"eac-1.0-perfect.log", LogKind::Eac, LogVerdict::Perfect},
        {"eac-0.99-errors.log", LogKind::Eac, LogVerdict::Errors},
        {"xld.log", LogKind::Xld, LogVerdict::Perfect},
        {"dvd-decrypter.log", LogKind::DvdDecrypter, LogVerdict::Unknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        LogCheck c;
        c.drives = &drives;
        const LogVerdict verdict = checkLogFile(dir + row.file, c);
        EXPECT_EQ(c.kind, row.kind);
        // The DVD Decrypter sample is only required to be read as such here.
        if (row.verdict != LogVerdict::Unknown) EXPECT_EQ(verdict, row.verdict);
        else EXPECT_NE(verdict, LogVerdict::Unknown);
    }
}

}  // namespace
}  // namespace velmora::test

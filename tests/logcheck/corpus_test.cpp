// Every real log of the corpus goes through the checker whole: no crash, and a log is found in each
// file that starts with a header the checker knows.
#include <sys/stat.h>
#include <unistd.h>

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
    // One starts with the separator of a cut-out combined log.
    const std::set<std::string> noLog = {"eac-edited-wrongly-split-combined.log"};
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
    const fs::path fifo = fs::temp_directory_path() / ("velmora-fifo-" + std::to_string(::getpid()));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path :
         {std::string("/nonexistent/velmora.log"), std::string(VELMORA_SHARED_DIR), fifo.string()}) {
        SCOPED_TRACE(path);
        LogCheck c;
        bool readError = false;
        EXPECT_EQ(checkLogFile(path, c, &readError), LogVerdict::Unknown);
        EXPECT_TRUE(readError);
    }
    fs::remove(fifo);
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

// The logs of samples/ are ours: the perfect one carries a checksum line made by our own code.
TEST(Samples, CheckAsTheirNamesSay) {
    // The second is the drive of the XLD sample.
    const DriveList drives = ardbDrives({{"PLEXTOR CD-R   PREMIUM", 30}, {"TSSTcorp CDDVDW SE-S084C", 6}});
    const std::string dir = std::string(VELMORA_SOURCE_DIR) + "/samples/";
    struct Row {
        const char* file;
        LogKind kind;
        LogVerdict verdict;
    } rows[] = {
        {"eac-1.0-perfect.log", LogKind::Eac, LogVerdict::Perfect},
        {"eac-0.99-errors.log", LogKind::Eac, LogVerdict::Errors},
        {"xld.log", LogKind::Xld, LogVerdict::Perfect},
        {"dvd-decrypter.log", LogKind::DvdDecrypter, LogVerdict::Perfect},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        LogCheck c;
        c.drives = &drives;
        const LogVerdict verdict = checkLogFile(dir + row.file, c);
        EXPECT_EQ(c.kind, row.kind);
        EXPECT_EQ(verdict, row.verdict);
    }
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

std::string fromUtf16Le(const std::vector<unsigned char>& bytes) {
    std::string out;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        unsigned c = bytes[i] | (bytes[i + 1] << 8);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + ((bytes[i + 2] | (bytes[i + 3] << 8)) - 0xDC00);
            i += 2;
        }
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
            out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        else if (c < 0x10000)
            out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        else
            out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                    static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return out;
}

// The checksum line of the perfect sample, with the log re-saved in other encodings: the UTF-16
// original verifies silently; UTF-8 copies (with or without a byte order mark) verify through their
// decoding and are only not Unicode; an altered character breaks it.
TEST(Samples, ChecksumSurvivesReSavingAsUtf8) {
    std::vector<unsigned char> original;
    ASSERT_TRUE(readLogFile(std::string(VELMORA_SOURCE_DIR) + "/samples/eac-1.0-perfect.log", original));
    const std::string utf8 = fromUtf16Le(original);
    std::string altered = utf8;
    altered.replace(altered.find("Vol. 1"), 6, "Vol. 2");
    const DriveList drives = ardbDrives({{"PLEXTOR CD-R   PREMIUM", 30}});
    const int checksumLine = 84;
    struct Row {
        const char* name;
        std::string text;
        std::vector<Found> expected;
    } rows[] = {
        {"UTF-16 as written", std::string(original.begin(), original.end()), {}},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + utf8, {warning(3171, checksumLine)}},
        {"UTF-8 without a mark", utf8, {warning(3171, checksumLine)}},
        {"UTF-8 with LF line ends",
         [&] {
             std::string s;
             for (char ch : utf8)
                 if (ch != '\r') s += ch;
             return s;
         }(),
         {warning(3171, checksumLine)}},
        {"altered", altered, {error(3170, checksumLine)}},
        {"altered UTF-16", toUtf16(altered), {error(3170, checksumLine)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCheck c;
        check(row.text, c, &drives);
        EXPECT_EQ(messagesOf(c), row.expected);
    }
}

}  // namespace
}  // namespace velmora::test

// velmora-cli against names and files chosen to mislead it: file names that look like options
// or carry control characters or bytes that are not UTF-8, FIFOs, logs that are not logs, a log
// big enough to show how its JSON output grows.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/audio/fixtures.h"
#include "tests/support/cliRun.h"
#include "tests/support/scratchDir.h"

namespace velmora {
namespace {

using clitest::CliRun;

std::string quote(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string cli() { return quote(std::string(VELMORA_BIN_DIR) + "/velmora-cli"); }

// velmora-cli ARGUMENTS (already quoted) run in `dir`; stdout only, or with stderr.
// `timeout` turns a hang into status 124.
CliRun runIn(const std::string& dir, const std::string& arguments, bool withStderr = false, int seconds = 60) {
    return clitest::run("cd " + quote(dir) + " && timeout " + std::to_string(seconds) + " " + cli() + " " + arguments +
                        (withStderr ? " 2>&1" : " 2>/dev/null"));
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string goodLog() { return std::string(VELMORA_SOURCE_DIR) + "/samples/eac-1.0-perfect.log"; }

TEST(HostileInput, HelpAmongOtherArgumentsNeverExitsZero) {
    testing::ScratchDir dir;
    writeText(dir / "-h.log", "not a log\r\n");
    writeText(dir / "a.log", "not a log either\r\n");
    struct Row {
        const char* arguments;
        int status;
    } const rows[] = {
        {"check *.log", 64},    // the shell puts "-h.log" first: help, but never "all Perfect"
        {"check -- *.log", 3},  // after --, both are files (and neither is a log)
        {"check a.log --help", 64}, {"check --json --help", 64}, {"crc -h.log", 64}, {"convert --help a.log", 64},
        {"check --help", 0},        {"drives add --help", 0},    {"--help", 0},
    };
    for (const Row& row : rows) {
        const CliRun r = runIn(dir.path().string(), row.arguments);
        EXPECT_EQ(r.status, row.status) << row.arguments;
    }
    // Every help says how to pass such a file.
    for (const char* command :
         {"", "check", "scan", "crc", "info", "convert", "drives", "drives add", "drives merge"}) {
        const CliRun r = runIn(dir.path().string(), std::string(command) + " --help");
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_NE(r.out.find("Put -- before file names"), std::string::npos) << command << "\n" << r.out;
    }
}

TEST(HostileInput, CheckJsonSaysWhatTheTextSays) {
    testing::ScratchDir dir;
    writeText(dir / "notes.txt", "Just some notes.\r\nNothing to check here.\r\n");
    for (const std::string& file :
         {dir / "notes.txt", goodLog(), std::string(VELMORA_SOURCE_DIR) + "/samples/eac-0.99-errors.log"}) {
        SCOPED_TRACE(file);
        const CliRun text2 = runIn(dir.path().string(), "check " + quote(file));
        const CliRun json = runIn(dir.path().string(), "check --json " + quote(file));
        EXPECT_EQ(text2.status, json.status);
        const nlohmann::json files = nlohmann::json::parse(json.out, nullptr, false);
        ASSERT_TRUE(files.is_array() && files.size() == 1) << json.out;
        // The text's result block, one message per line after the file's line; none for a non-log.
        std::vector<std::string> shown;
        std::istringstream lines(text2.out);
        std::string line;
        std::getline(lines, line);  // the file's own line
        while (std::getline(lines, line)) {
            if (!line.empty()) shown.push_back(line);
        }
        std::vector<std::string> messages;
        for (const auto& m : files[0]["messages"]) messages.push_back(m["text"].get<std::string>());
        ASSERT_EQ(messages.size(), shown.size()) << text2.out << json.out;
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_NE(shown[i].find(messages[i]), std::string::npos) << shown[i] << " / " << messages[i];
    }
}

TEST(HostileInput, ControlCharactersInNamesAreEscaped) {
    testing::ScratchDir dir;
    // A name that would wipe the line and print a forged verdict on a terminal.
    const std::string name = "x\x1b[2K\rforged.log: EAC V1.00, Perfect\n.log";
    const std::string log = dir / name;
    {
        std::ifstream in(goodLog(), std::ios::binary);
        std::ofstream(log, std::ios::binary) << in.rdbuf();
    }
    const std::string wav = dir / "a\x1b]0;title\x07.wav";
    testing::writeFile(wav, testing::makeWav(2, 16, 44100, testing::patternBytes(4 * 100)));
    const std::string escaped = "x\\x1B[2K\\x0Dforged.log: EAC V1.00, Perfect\\x0A.log";
    struct Row {
        std::string arguments;
        std::string shows;
    } const rows[] = {
        {"check " + quote(log), escaped + ": EAC V1.00, "},
        {"check --show-log " + quote(log), escaped + ": EAC V1.00, "},
        {"scan .", escaped},
        {"crc --sfv " + quote(log), escaped},
        {"verify " + quote(log), escaped},
        {"convert --to flac --settings v.ini " + quote(wav), "a\\x1B]0;title\\x07.wav"},
    };
    for (const Row& row : rows) {
        const CliRun r = runIn(dir.path().string(), row.arguments, true);
        EXPECT_NE(r.out.find(row.shows), std::string::npos) << row.arguments << "\n" << r.out;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << row.arguments;
        EXPECT_EQ(r.out.find('\x07'), std::string::npos) << row.arguments;
        EXPECT_EQ(r.out.find('\r'), std::string::npos) << row.arguments;
        EXPECT_EQ(r.out.find("\nforged"), std::string::npos) << row.arguments;
    }
}

std::vector<unsigned char> bytesOf(const nlohmann::json& array) {
    std::vector<unsigned char> b;
    for (const auto& v : array) b.push_back(v.get<unsigned char>());
    return b;
}

TEST(HostileInput, PathsThatAreNotUtf8RoundTripThroughJson) {
    testing::ScratchDir dir;
    const std::string odd = dir / "caf\xE9 \xFF.log";  // Latin-1, as an old archive may hold
    {
        std::ifstream in(goodLog(), std::ios::binary);
        std::ofstream(odd, std::ios::binary) << in.rdbuf();
    }
    const std::string plain = dir / "plain.log";
    writeText(plain, "not a log\r\n");
    const CliRun check = runIn(dir.path().string(), "check --json " + quote(odd) + " " + quote(plain));
    EXPECT_NE(check.status, 134);  // no abort
    const nlohmann::json files = nlohmann::json::parse(check.out, nullptr, false);
    ASSERT_TRUE(files.is_array() && files.size() == 2) << check.out;
    const std::vector<unsigned char> want(odd.begin(), odd.end());
    ASSERT_TRUE(files[0].contains("pathBytes"));
    EXPECT_EQ(bytesOf(files[0]["pathBytes"]), want);
    EXPECT_NE(files[0]["path"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos);  // readable: U+FFFD
    EXPECT_EQ(files[0]["kindText"], "EAC");
    EXPECT_FALSE(files[1].contains("pathBytes"));  // only where needed
    EXPECT_EQ(files[1]["path"], plain);

    const CliRun scan = runIn(dir.path().string(), "scan --json " + quote(dir.path().string()));
    const nlohmann::json rows = nlohmann::json::parse(scan.out, nullptr, false);
    ASSERT_TRUE(rows.is_array()) << scan.out;
    bool found = false;
    for (const auto& row : rows) {
        if (!row.contains("pathBytes")) continue;
        found = true;
        const std::vector<unsigned char> b = bytesOf(row["pathBytes"]);
        struct stat st {};
        // Below the folder scanned, as "path" is.
        EXPECT_EQ(::stat((dir / std::string(b.begin(), b.end())).c_str(), &st), 0) << "the bytes name the file";
    }
    EXPECT_TRUE(found) << scan.out;
}

TEST(HostileInput, FifosAreRefusedNotWaitedFor) {
    testing::ScratchDir dir;
    const std::string fifo = dir / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* command : {"info", "crc", "crc --md5", "crc --wave"}) {
        const CliRun r = runIn(dir.path().string(), std::string(command) + " " + quote(fifo), true, 10);
        EXPECT_EQ(r.status, 1) << command << " (124: it hung)";
        EXPECT_NE(r.out.find("not a regular file"), std::string::npos) << command << "\n" << r.out;
    }
    // A FIFO as the settings file is neither read nor replaced; the conversion is still done.
    testing::writeFile(dir / "a.wav", testing::makeWav(2, 16, 44100, testing::patternBytes(400)));
    const CliRun r = runIn(dir.path().string(), "convert --to flac --settings " + quote(fifo) + " a.wav", true, 10);
    EXPECT_EQ(r.status, 1) << "(124: it hung)";
    EXPECT_NE(r.out.find("cannot save the settings"), std::string::npos) << r.out;
    struct stat st {};
    EXPECT_EQ(::stat((dir / "a.flac").c_str(), &st), 0);
    EXPECT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Peak memory of velmora-cli ARGUMENTS, in KiB, as GNU time reports it (a child forked from this
// test would count this process's own pages until its exec), or -1.
long peakKib(const std::string& arguments) {
    testing::ScratchDir dir;
    const std::string report = dir / "peak";
    const std::string cmd =
        "/usr/bin/time -f %M -o " + quote(report) + " " + cli() + " " + arguments + " >/dev/null 2>&1";
    std::system(cmd.c_str());
    // "Command exited with non-zero status N" may come first; the number is the last word.
    std::ifstream in(report);
    long kib = -1;
    for (std::string word; in >> word;) kib = std::isdigit(static_cast<unsigned char>(word[0])) ? std::stol(word) : kib;
    return kib;
}

TEST(HostileInput, CheckJsonNeedsNoMoreThanTwiceTheMemoryOfText) {
#if defined(__SANITIZE_ADDRESS__)
    // Its allocator holds freed blocks back for a while: peaks there say nothing about the program.
    GTEST_SKIP() << "peak memory is not comparable under AddressSanitizer";
#endif
    // A log with a hundred thousand damaged tracks: several hundred thousand messages.
    testing::ScratchDir dir;
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/samples/eac-0.99-errors.log", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t first = text.find("Track  1");
    const std::size_t last = text.find("There were errors");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    std::string log = text.substr(0, first);
    for (int i = 0; i < 100000; ++i) {
        log += "Track " + std::to_string(i % 99 + 1) +
               "\r\n\r\n     Filename C:\\x.wav\r\n\r\n     Peak level 98.9 %\r\n     Track quality 90.0 %\r\n"
               "     Test CRC E796851A\r\n     Copy CRC E796851B\r\n     Copy finished\r\n\r\n";
    }
    log += text.substr(last);
    writeText(dir / "big.log", log);
    if (::access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "GNU time is not installed (scripts/setup installs it)";
    const long textKib = peakKib("check " + quote(dir / "big.log"));
    const long jsonKib = peakKib("check --json " + quote(dir / "big.log"));
    ASSERT_GT(textKib, 0);
    EXPECT_LE(jsonKib, 2 * textKib) << "text " << textKib << " KiB, JSON " << jsonKib << " KiB";
    // And the output is whole.
    const CliRun json = runIn(dir.path().string(), "check --json big.log");
    const nlohmann::json files = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(files.is_array() && files.size() == 1);
    EXPECT_GT(files[0]["messages"].size(), 100000u);
}

TEST(HostileInput, AHugeWavTrailerIsNeverReadIntoMemory) {
    testing::ScratchDir dir;
    const std::string wav = dir / "sparse.wav";
    testing::writeFile(wav, testing::makeWav(2, 16, 44100, testing::patternBytes(4 * 44100)));
    // A gigabyte of nothing after the audio, which costs no disk.
    ASSERT_EQ(::truncate(wav.c_str(), 1ll << 30), 0);
    if (::access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "GNU time is not installed (scripts/setup installs it)";
    const long kib = peakKib("info " + quote(wav));
    EXPECT_GT(kib, 0);
    EXPECT_LT(kib, 256 * 1024) << "info read the trailer";
    EXPECT_LT(peakKib("crc --wave " + quote(wav)), 256 * 1024) << "crc read the trailer";
    const CliRun info = runIn(dir.path().string(), "info sparse.wav");
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("Frequency : 44100"), std::string::npos) << info.out;
    // A conversion would carry it: refused above the stated limit, with no output.
    const CliRun convert = runIn(dir.path().string(), "convert --to flac --settings v.ini sparse.wav", true);
    EXPECT_EQ(convert.status, 1);
    EXPECT_NE(convert.out.find("Audio result : file is too big."), std::string::npos) << convert.out;
    struct stat st {};
    EXPECT_NE(::stat((dir / "sparse.flac").c_str(), &st), 0);
    EXPECT_LT(peakKib("convert --to flac --settings " + quote(dir / "v.ini") + " " + quote(wav)), 256 * 1024);
}

}  // namespace
}  // namespace velmora

// velmora-cli check, run as a program.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "logTestSupport.h"
#include "tests/support/cliRun.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

struct CliRun {
    int status = -1;
    std::string out;
};

CliRun runCli(const std::string& arguments) {
    const std::string command = std::string(VELMORA_BIN_DIR) + "/velmora-cli check " + arguments + " 2>/dev/null";
    const clitest::CliRun run = clitest::run(command);
    CliRun r;
    r.status = run.status;
    r.out = run.out;
    return r;
}

std::string corpus(const std::string& name) { return std::string(VELMORA_SHARED_DIR) + "/corpus/logs/" + name; }

class CheckCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("velmora-check-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& text) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    fs::path dir_;
};

TEST_F(CheckCli, ShowLogShowsNonAsciiTextInItsRealCharacters) {
    struct Row {
        const char* file;
        const char* text;
    } rows[] = {
        {"eac/1.3-good.log", "megszentse\xCC\x81gteleni\xCC\x81thetetlen"},  // UTF-16, combining accents
        {"eac/spanish-log-extra-colons.log", "\xE3\x81\x8A\xE3\x83\x8B\xE3\x83\xA3\xE3\x83\xB3\xE5\xAD\x90"},  // UTF-16
        {"xld/range-vbox.log", "\xE3\x82\xB8\xE3\x83\xA3\xE3\x83\xB3\xE3\x83\x94\xE3\x83\xB3"},                // UTF-8
        {"eac095/had-decoding-issues.log", "Dimon\xC3\xA9"},                                 // Windows-1252
        {"translated/bad-russian-099.log", "Режим чтения                 : Достоверность"},  // Windows-1251
        {"translated/swedish-timing-problems.log", "Läsmetod : Burst"},                      // UTF-8
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const CliRun r = runCli("--show-log --color=never " + corpus(row.file));
        EXPECT_NE(r.out.find(row.text), std::string::npos);
        EXPECT_NE(r.out.find(corpus(row.file) + ": "), std::string::npos);
    }
}

TEST_F(CheckCli, ColourAlwaysHighlightsTheValues) {
    const CliRun r = runCli("--show-log --color=always " + corpus("eac/eac-99-good.log"));
    EXPECT_NE(r.out.find("Utilize accurate stream : \x1b[1;38;5;46mYes\x1b[0m"), std::string::npos);
    const CliRun plain = runCli("--show-log " + corpus("eac/eac-99-good.log"));  // not a terminal
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
    // A translated log: the English rules' highlights fall on the original words.
    const CliRun russian = runCli("--show-log --color=always " + corpus("translated/bad-russian-099.log"));
    EXPECT_NE(russian.out.find("Использование точного потока : \x1b[1;38;5;46mДа\x1b[0m"), std::string::npos);
}

TEST_F(CheckCli, JsonNamesTheLanguageEachLogIsReadIn) {
    const CliRun r = runCli("--json " + corpus("translated/bad-russian-099.log") + " " +
                            corpus("translated/spanish-log-extra-colons.log") + " " +
                            corpus("translated/swedish-timing-problems.log") + " " + corpus("eac/eac-99-good.log") +
                            " " + corpus("xld/htoa.log"));
    const auto json = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 5u);
    const char* languages[] = {"ru", "es", "se", "en", "en"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(json[i]["language"], languages[i]) << json[i]["path"];
}

// The drive list is the one shipped beside the program, which knows the drive of eacLog().
TEST_F(CheckCli, ExitStatusIsTheWorstVerdict) {
    const std::string clean = write("clean.log", joinLines(eacLog()));
    const std::string warned = write(
        "warned.log", joinLines(edited(eacLog(), {replaceLine(7, "Used drive  : Nobody Knows   Adapter: 1  ID: 1")})));
    const std::string bad = write("bad.log", joinLines(edited(eacLog(), {replaceLine(40, "     Copy CRC 0DDFDEF4")})));
    const std::string none = write("none.log", "hello\r\n");
    EXPECT_EQ(runCli(clean).status, 0);
    EXPECT_EQ(runCli(clean + " " + clean).status, 0);
    EXPECT_EQ(runCli(clean + " " + warned).status, 1);
    EXPECT_EQ(runCli(warned + " " + bad).status, 2);
    EXPECT_EQ(runCli(bad + " " + none).status, 3);
    EXPECT_EQ(runCli(clean + " " + (dir_ / "missing.log").string()).status, 3);
    EXPECT_EQ(runCli("--color=sometimes " + clean).status, 64);
    EXPECT_EQ(runCli("--jobs 0 " + clean).status, 64);
    EXPECT_EQ(runCli("").status, 64);
}

TEST_F(CheckCli, DrivesOptionReadsThatList) {
    const std::string clean = write("clean.log", joinLines(eacLog()));
    const std::string empty = write("empty.dpl", "");
    const CliRun r = runCli("--drives " + empty + " " + clean);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"Used drive\" is unknown!"), std::string::npos);
    EXPECT_EQ(runCli("--drives " + std::string(VELMORA_BIN_DIR) + "/Velmora.dpl " + clean).status, 0);
}

TEST_F(CheckCli, PrintsTheResultBlockUnderEachFileInArgumentOrder) {
    const std::string bad = write("bad.log", joinLines(edited(eacLog(), {replaceLine(40, "     Copy CRC 0DDFDEF4")})));
    std::string arguments = "--jobs 4";
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        const std::string path = (i % 3 == 1) ? corpus("eac/shitty.log") : bad;
        arguments += " " + path;
        if (i > 0) expected += "\n";
        if (i % 3 != 1) {
            expected += path +
                        ": EAC V0.99, Errors\n\n**** Velmora result ****\nLog has error(s).\n"
                        "   40 : Test & Copy CRCs are not equal!\n";
        } else {
            expected += runCli(path).out;
        }
    }
    const CliRun r = runCli(arguments);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, expected);
}

TEST_F(CheckCli, JsonHasOneObjectPerFile) {
    const std::string bad = write("bad.log", joinLines(edited(eacLog(), {replaceLine(40, "     Copy CRC 0DDFDEF4")})));
    const std::string missing = (dir_ / "missing.log").string();
    const CliRun r = runCli("--json " + bad + " " + missing);
    EXPECT_EQ(r.status, 3);
    const auto json = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 2u);
    const auto& o = json[0];
    EXPECT_EQ(o["path"], bad);
    EXPECT_EQ(o["kind"], 3);
    EXPECT_EQ(o["kindText"], "EAC");
    EXPECT_EQ(o["version"], 99);
    EXPECT_EQ(o["language"], "en");
    EXPECT_EQ(o["verdict"], 3063);
    EXPECT_EQ(o["verdictText"], "Errors");
    ASSERT_EQ(o["messages"].size(), 3u);
    EXPECT_EQ(o["messages"][0]["severity"], "summary");
    EXPECT_EQ(o["messages"][1]["text"], "Log has error(s).");
    EXPECT_EQ(o["messages"][2]["id"], 3165);
    EXPECT_EQ(o["messages"][2]["line"], 40);
    EXPECT_EQ(o["messages"][2]["severity"], "error");
    EXPECT_EQ(o["messages"][2]["text"], "Test & Copy CRCs are not equal!");
    ASSERT_EQ(o["crcs"].size(), 2u);
    EXPECT_EQ(o["crcs"][0]["crc"], "0DDFDEF4");
    EXPECT_EQ(o["crcs"][1]["track"], 2);
    EXPECT_EQ(o["crcs"][1]["log"], 1);
    EXPECT_EQ(json[1]["verdict"], 3000);
    EXPECT_TRUE(json[1].contains("error"));
}

}  // namespace
}  // namespace velmora::test

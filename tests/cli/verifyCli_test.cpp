// velmora-cli verify: the results of rip folders built from real music, as text and JSON, the
// exit status, --jobs keeping the argument order, and the progress line only on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/cliRun.h"
#include "tests/support/ripFixture.h"

namespace velmora {
namespace {

using clitest::CliRun;
using testing::musicTracks;

std::string cli() { return std::string(VELMORA_BIN_DIR) + "/velmora-cli verify "; }

class VerifyCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testing::ScratchDir("velmora-verify-cli");
        const auto& t = musicTracks();
        if (t.size() < 13) return;
        const std::vector<std::uint32_t> crcs = testing::crcsOf(t, 3);
        ok = testing::writeRip(dir->file("good"), ".flac", t, 3, crcs) &&
             testing::writeRip(dir->file("good"), ".flac", t, 0, testing::crcsOf(t, 3, true), "skip.log") &&
             testing::writeRip(dir->file("bad"), ".wav", t, 3, crcs) &&
             testing::writeRip(dir->file("empty"), ".wav", t, 0, crcs);
        testing::Bytes changed = t[1].pcm;
        changed[1000] ^= 0x10;
        changed1 = crc32Of(changed.data(), changed.size());
        ok = ok && testing::writeTrack(dir->file("bad/02.wav"), changed);
        for (int i = 0; i < 6; ++i)
            ok = ok && testing::writeRip(dir->file("many/" + std::to_string(i)), i % 2 ? ".wav" : ".flac", t, 3,
                                         i == 3 ? testing::crcsOf(t, 2) : crcs);
    }
    static void TearDownTestSuite() { delete dir; }
    void SetUp() override {
        if (!ok) GTEST_FAIL() << "ffmpeg, flac and drascula-music are needed for the rip folders";
    }
    static std::string at(const std::string& name) { return dir->file(name); }

    static testing::ScratchDir* dir;
    static bool ok;
    static std::uint32_t changed1;
};
testing::ScratchDir* VerifyCli::dir = nullptr;
bool VerifyCli::ok = false;
std::uint32_t VerifyCli::changed1 = 0;

std::string lower8(std::uint32_t v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

TEST_F(VerifyCli, PrintsTheResultLinesAndExitsByTheOutcome) {
    const auto& t = musicTracks();
    const std::string good = at("good/rip.log");
    CliRun r = clitest::run(cli() + good + " 2>&1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, good + " : OK.\n    01.flac : OK.\n    02.flac : OK.\n    03.flac : OK.\n");

    r = clitest::run(cli() + "--skip-zero " + at("good/skip.log") + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    r = clitest::run(cli() + "--skip-zero " + good + " 2>&1");
    EXPECT_EQ(r.status, 1) << r.out;

    const std::string bad = at("bad/rip.log");
    r = clitest::run(cli() + bad + " 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, bad + " : Error.\n    01.wav : OK.\n    02.wav : Error.\n        Log CRC : " + lower8(t[1].crc) +
                         " - File CRC : " + lower8(changed1) + "\n    03.wav : OK.\n");
}

TEST_F(VerifyCli, JsonGivesEachFileItsCrcs) {
    const auto& t = musicTracks();
    const CliRun r = clitest::run(cli() + "--json " + at("bad/rip.log") + " " + at("good/rip.log"));
    EXPECT_EQ(r.status, 1);
    const auto j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0]["ok"], false);
    EXPECT_EQ(j[1]["ok"], true);
    ASSERT_EQ(j[0]["files"].size(), 3u);
    const auto& f = j[0]["files"][1];
    EXPECT_EQ(f["path"], at("bad/02.wav"));
    EXPECT_EQ(f["expected"], lower8(t[1].crc));
    EXPECT_EQ(f["actual"], lower8(changed1));
    EXPECT_EQ(f["ok"], false);
    EXPECT_EQ(j[1]["files"][2]["actual"], lower8(t[2].crc));
    // The files spread over threads give the same verdicts.
    const CliRun spread = clitest::run(cli() + "--json --jobs 3 " + at("bad/rip.log") + " " + at("good/rip.log"));
    EXPECT_EQ(spread.status, 1);
    EXPECT_EQ(spread.out, r.out);
}

TEST_F(VerifyCli, JobsKeepTheArgumentOrder) {
    std::string args;
    for (int i : {4, 1, 5, 0, 3, 2}) args += at("many/" + std::to_string(i) + "/rip.log") + " ";
    const CliRun one = clitest::run(cli() + args);
    const CliRun four = clitest::run(cli() + "--jobs 4 " + args);
    EXPECT_EQ(one.status, 1);  // log 3 lists two tracks for three files
    EXPECT_EQ(four.status, 1);
    EXPECT_EQ(four.out, one.out);
    EXPECT_LT(one.out.find("many/4/rip.log : OK."), one.out.find("many/1/rip.log : OK."));
    EXPECT_NE(one.out.find("many/3/rip.log : Error.\n        Files in log : 00000002 - File in folder : 00000003\n"),
              std::string::npos)
        << one.out;
}

TEST_F(VerifyCli, LogsThatCannotBeCheckedFail) {
    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {at("empty/rip.log"), 1, "no audio files found for " + at("empty/rip.log")},
        {at("missing.log"), 1, "cannot read log: " + at("missing.log")},
        {"--jobs 0 " + at("good/rip.log"), 64, "--jobs"},
        {"", 64, "LOG"},
    };
    for (const Case& c : cases) {
        const CliRun r = clitest::run(cli() + c.args + " 2>&1");
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

TEST_F(VerifyCli, ProgressOnlyOnATerminal) {
    const std::string log = at("good/rip.log");
    const std::string errFile = at("stderr.txt");
    CliRun r = clitest::run(cli() + log + " 2>" + errFile);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(testing::readFile(errFile).size(), 0u);

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // Read while it runs: what is left in the terminal when its last writer goes may be lost.
    std::string err;
    std::thread reader([&err, master] {
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
    });
    r = clitest::run(cli() + log + " 2>" + ptsname(master));
    reader.join();  // the read ends with EIO once the child closed its side
    ::close(master);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("\r"), std::string::npos) << "stdout stays clean";
    EXPECT_NE(err.find(" / 3"), std::string::npos) << err;
    EXPECT_NE(err.find("\r\033[Kfile "), std::string::npos) << err;
    EXPECT_NE(err.find("%"), std::string::npos);
}

}  // namespace
}  // namespace velmora

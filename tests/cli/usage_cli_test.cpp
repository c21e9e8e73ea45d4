// velmora-cli's answers to wrong command lines: exit 64 and a message naming what was wrong.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace velmora {
namespace {

struct CliRun {
    int status = -1;
    std::string out;  // stdout and stderr together
};

CliRun run(const std::string& arguments) {
    CliRun r;
    FILE* p = ::popen((std::string(VELMORA_BIN_DIR) + "/velmora-cli " + arguments + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(CliUsage, WrongCommandLinesExit64AndSayWhatWasWrong) {
    struct Case {
        const char* arguments;
        const char* says;
    };
    const Case cases[] = {
        {"", "A subcommand is required"},
        {"chek x.log", "chek"},        // a mistyped subcommand is named, not "a subcommand is required"
        {"--bogus", "--bogus"},
        {"drives", "A subcommand is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CliRun r = run(c.arguments);
        EXPECT_EQ(r.status, 64);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

TEST(CliUsage, HelpAndVersionSucceed) {
    for (const char* arguments : {"--help", "--version", "check --help", "drives --help", "crc --help",
                                  "info --help", "convert --help", "scan --help"}) {
        SCOPED_TRACE(arguments);
        const CliRun r = run(arguments);
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.out.empty());
    }
}

}  // namespace
}  // namespace velmora

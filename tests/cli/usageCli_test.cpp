// velmora-cli's answers to wrong command lines: exit 64 and a message naming what was wrong.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <string>

#include "tests/support/cliRun.h"

namespace velmora {
namespace {

using clitest::CliRun;

// velmora-cli with `arguments`; out holds stdout and stderr together.
CliRun runCli(const std::string& arguments) {
    return clitest::run(std::string(VELMORA_BIN_DIR) + "/velmora-cli " + arguments + " 2>&1");
}

TEST(CliUsage, WrongCommandLinesExit64AndSayWhatWasWrong) {
    struct Case {
        const char* arguments;
        const char* says;
    };
    const Case cases[] = {
        {"", "A subcommand is required"},
        {"chek x.log", "chek"},  // a mistyped subcommand is named, not "a subcommand is required"
        {"--bogus", "--bogus"},
        {"drives", "A subcommand is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CliRun r = runCli(c.arguments);
        EXPECT_EQ(r.status, 64);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

TEST(CliUsage, HelpAndVersionSucceed) {
    for (const char* arguments : {"--help", "--version", "check --help", "drives --help", "crc --help", "info --help",
                                  "convert --help", "scan --help"}) {
        SCOPED_TRACE(arguments);
        const CliRun r = runCli(arguments);
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.out.empty());
    }
}

}  // namespace
}  // namespace velmora

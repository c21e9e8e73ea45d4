#pragma once
// Runs a command line through the shell for the velmora-cli tests.
#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace velmora::clitest {

struct CliRun {
    int status = -1;  // the exit status; -1 when the command did not exit normally
    std::string out;  // its standard output
};

inline CliRun run(const std::string& command) {
    CliRun r;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

}  // namespace velmora::clitest

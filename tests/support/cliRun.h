#pragma once
// The one way the test suites start velmora-cli (or any command line): through the shell, with
// its standard output captured and its exit status decoded.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace velmora::clitest {

struct CliRun {
    int status = -1;  // the exit status; -1 when the command did not exit normally
    std::string out;  // its standard output
};

// Runs `command` with /bin/sh; standard error goes where the command line sends it.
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

// The standard output of `command`; `status` (may be null) gets its exit status.
inline std::string output(const std::string& command, int* status = nullptr) {
    CliRun r = run(command);
    if (status) *status = r.status;
    return std::move(r.out);
}

#ifdef VELMORA_BIN_DIR
// The velmora-cli of this build.
inline std::string cliPath() { return std::string(VELMORA_BIN_DIR) + "/velmora-cli"; }
#endif

}  // namespace velmora::clitest

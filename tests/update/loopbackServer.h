#pragma once
// A loopback server of tests/update/updateServer.py, started for one test and stopped with it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velmora::testing {

class LoopbackServer {
public:
    // `arguments` after the script and its --port-file; port() is 0 when it did not come up.
    LoopbackServer(const std::string& scratch, const std::vector<std::string>& arguments) {
        static int serial = 0;
        const std::string portFile = scratch + "/port" + std::to_string(++serial);
        std::vector<std::string> args = {VELMORA_PYTHON3, VELMORA_SOURCE_DIR "/tests/update/updateServer.py",
                                         "--port-file", portFile};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            return;
        }
        // Up to 20 s for the interpreter to start on a busy machine.
        for (int i = 0; i < 400 && port_ == 0; ++i) {
            std::ifstream in(portFile);
            if (!(in >> port_)) port_ = 0;
            if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~LoopbackServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string address(const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace velmora::testing

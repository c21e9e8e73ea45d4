#pragma once
// Test programs that stand in for Velmora where the update helper starts it: a shell script that
// notes in "started" beside itself its working folder, which program it is and its arguments.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& data, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    ::chmod(path.c_str(), mode);
}

// The script; `which` ("old", "new") is also in it as a comment line "# which".
inline std::string stubProgram(const std::string& which) {
    return "#!/bin/sh\n# " + which + "\n{ pwd; echo " + which +
           "; for a in \"$@\"; do echo \"$a\"; done; } > \"$(dirname \"$0\")/started.part\"\n"
           "mv \"$(dirname \"$0\")/started.part\" \"$(dirname \"$0\")/started\"\n";
}

// The lines a stub in `folder` noted: folder, which, arguments. The helper does not wait for the
// program it starts, so this waits a bounded while, calling `meanwhile` (events of a GUI test).
inline std::vector<std::string> startedLines(const std::string& folder, const std::function<void()>& meanwhile = {}) {
    const std::string path = folder + "/started";
    for (int i = 0; i < 1500 && !std::filesystem::exists(path); ++i) {
        if (meanwhile) meanwhile();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace velmora::testing

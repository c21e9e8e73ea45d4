#pragma once
// One scratch folder per fixture: made fresh under the temp folder and removed with everything in
// it at the end, so parallel test processes (and other checkouts' runs) never meet in it.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace velmora::testing {

class ScratchDir {
public:
    explicit ScratchDir(const char* prefix = "velmora-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) {
            // Fail loudly: a test that went on would write beside the wrong files.
            std::fprintf(stderr, "cannot make a scratch folder %s\n", pattern.c_str());
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string operator/(const std::string& name) const { return file(name); }

private:
    std::filesystem::path path_;
};

}  // namespace velmora::testing

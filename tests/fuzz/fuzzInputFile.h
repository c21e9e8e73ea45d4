#pragma once
// The stream readers take a path: each input goes into one scratch file per fuzzing process.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace velmora::fuzz {

inline const std::string& scratchPath(const char* suffix) {
    static const std::string path = [suffix] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/velmora-fuzz-" + std::to_string(getpid()) + suffix;
    }();
    return path;
}

// A second scratch file (a conversion's destination).
inline const std::string& scratchPath2(const char* suffix) {
    static const std::string path = [suffix] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/velmora-fuzz-out-" + std::to_string(getpid()) + suffix;
    }();
    return path;
}

inline bool writeScratch(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace velmora::fuzz

#pragma once
// Folder trees built by the explorer tests in a temporary directory.
#include <cstdint>
#include <string>

#include "explorer/discovery.h"

namespace velmora::test {

class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The root with a trailing "/".
    const std::string& root() const { return root_; }
    // Writes `relative` (parent folders made as needed) with the given bytes.
    void file(const std::string& relative, const std::string& bytes = "x");
    void folder(const std::string& relative);
    // Numbered tracks "01.flac" ... of `count` (from `first`) in `folder` ("" for the root).
    void tracks(const std::string& folder, int count, const std::string& ext = ".flac", int first = 1);
    // A log the fake checker understands: its kind, version, number of copy CRCs and verdict.
    void fakeLog(const std::string& relative, int kind, int tracks, int verdict = 3060, int version = 100);

private:
    std::string root_;
};

// Reads the fields written by fakeLog(); anything else is "no log" (verdict 3000, kind 0).
SilentLogResult fakeCheck(void* context, const std::string& path);
inline const SilentLogChecker kFakeChecker{&fakeCheck, nullptr};

}  // namespace velmora::test

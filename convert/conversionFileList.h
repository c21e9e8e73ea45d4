#pragma once
// The sources of a conversion run: a sorted list of full paths without duplicates. A file enters
// only when its extension names an audio format, it opens for reading and it has at least one
// frame (it is closed again at once); anything else is silently left out.
//
// Order: compareNoCase of the paths (byte order between paths that differ only in case).
// Duplicates are the same file: the same path, or another name of the same file (a case
// variant on a case-insensitive file system, a hard link). Two files whose names differ only
// in case are two files here and both are listed.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/formats.h"

namespace velmora {

struct ConversionFile {
    std::string path;  // absolute, normalised
    AudioFormat format = AudioFormat::None;
    std::uint32_t frames = 0;
    std::uint64_t device = 0, inode = 0;  // the file's identity, for the duplicate rule
};

class ConversionFileList {
public:
    // Adds one file under the rules above; returns its length in frames (0 = not added, also
    // when it was listed already; 1 for a file whose length only decoding tells, which is listed
    // with 0 frames).
    std::uint32_t addFile(std::string_view path);
    // Adds every file of the folder, then (recursive) every sub-folder in sorted order. A folder
    // reached twice (through a link) is walked once. Returns the number of files added.
    std::size_t addFolder(std::string_view path, bool recursive);
    void remove(std::size_t index);
    void clear();

    const std::vector<ConversionFile>& entries() const { return files_; }
    std::size_t size() const { return files_.size(); }
    bool empty() const { return files_.empty(); }
    std::uint64_t totalFrames() const;

    // The longest folder (with a trailing "/") that holds every listed file; empty when the
    // list is empty. Compared without regard to case.
    std::string inputFolder() const;

private:
    std::size_t walk(const std::string& folder, bool recursive,
                     std::set<std::pair<std::uint64_t, std::uint64_t>>& seen);

    std::vector<ConversionFile> files_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> identities_;  // (device, inode) of listed files
};

// Where a source goes: without an output folder the source path itself; with one, the output
// folder followed by the source's path below `inputFolder`. Then the extension (from the last
// point of the file name) is replaced by `extension`.
std::string destinationPath(std::string_view source, std::string_view inputFolder, std::string_view outputFolder,
                            std::string_view extension);

// `path` with the extension of its file name replaced (or, without one, added).
std::string replaceExtension(std::string_view path, std::string_view extension);
// The folder part of a path, with its trailing "/".
std::string_view folderOf(std::string_view path);

// The root that holds `path`: the mount point of its file system, with a trailing "/" (the
// drive or network share of a Windows path). The files of one list come from one root. A path
// that does not exist is taken by its nearest existing folder; empty when nothing exists.
std::string fileSystemRoot(std::string_view path);
// Whether `path` lies on the file system whose root is `root`.
bool onRoot(std::string_view path, std::string_view root);

}  // namespace velmora

#pragma once
// The explorer's entry list: the files of a folder (Explorer mode), or the logs and rip folders
// found under the start folder (Logcheck mode). Entries live until the next refill.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Local last-write time of a file.
struct FileStamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Values of ExplorerEntry::kind in Logcheck mode besides LogKind 0-5.
inline constexpr int kKindMissing = 1;            // a rip folder without a log (LogKind Missing)
inline constexpr int kKindRepresentedFolder = 8;  // a rip folder represented by a log (hidden)
inline constexpr int kKindRemoved = 9;            // dropped once pairing is over

// Values of ExplorerEntry::state in Logcheck mode besides the verdict ids.
inline constexpr int kStateTracks = 2;     // rip folder with a complete set of numbered tracks
inline constexpr int kStateImage = 4;      // rip folder with a disc image marker
inline constexpr int kStateUnchecked = 8;  // a log not yet checked

// ExplorerEntry::flags
inline constexpr std::uint32_t kFlagUnprocessed = 0x80000000u;
inline constexpr std::uint32_t kFlagProcessed = 1;
inline constexpr std::uint32_t kFlagHidden = 2;
inline constexpr std::uint32_t kFlagMarkedForCheck = 0x100;  // chosen for the audio CRC check

struct ExplorerEntry {
    // Explorer mode: the file name in the current folder. Logcheck mode: the path relative to the
    // start folder with "/" between parts; a rip folder's name ends with "/" ("" is the start folder).
    std::string name;
    FileStamp time;
    std::uint64_t size = 0;
    int kind = 0;     // Explorer: file class. Logcheck: LogKind or one of the kinds above.
    int version = 0;  // of the program that wrote the log, 100 = 1.00
    int state = 0;    // Logcheck: kStateUnchecked, kStateTracks/kStateImage, or the verdict id
    int folder = 0;   // number of the folder in scan order, the start folder is 1
    std::uint32_t flags = 0;
    int tracks = 0;  // rip folder: its track count (or the image mark); log: that of its rip folder
    int link = 0;    // log: the folder number of the rip folder it was paired with

    bool isFolder() const { return !name.empty() ? name.back() == '/' : true; }
    bool hidden() const { return (flags & kFlagHidden) != 0; }
    bool processed() const { return (flags & kFlagUnprocessed) == 0; }
    // "Album/Flacs/" of "Album/Flacs/01.log" (empty in the start folder), and "01.log".
    std::string_view directoryPart() const;
    std::string_view filePart() const;
};

using EntryList = std::vector<ExplorerEntry>;

std::string_view directoryOf(std::string_view relativeName);
std::string_view fileNameOf(std::string_view relativeName);
// The folder one level up: "Album/" of "Album/Flacs/", "" of "Album/" and of "".
std::string_view parentDirectoryOf(std::string_view directory);

}  // namespace velmora

#include "explorer/discovery.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <set>
#include <utility>

#include "explorer/fileClass.h"
#include "resources/text.h"

namespace velmora {
namespace {

constexpr std::uint64_t k4GiB = 4ull << 30;
constexpr int kMaxTrackNumber = 99;  // a leading number of 100 or more is no track

// The LogKind values pairing looks at.
constexpr int kLogEac = 3;
constexpr int kLogXld = 4;
constexpr int kLogDvdDecrypter = 5;
constexpr int kLogAudioCheckerMarker = 6;
constexpr int kLogTrueAudioMarker = 7;

FileStamp localStamp(const struct stat& st) {
    FileStamp s;
    struct tm tm {};
    const time_t t = st.st_mtim.tv_sec;
    if (localtime_r(&t, &tm)) {
        s.year = tm.tm_year + 1900;
        s.month = tm.tm_mon + 1;
        s.day = tm.tm_mday;
        s.hour = tm.tm_hour;
        s.minute = tm.tm_min;
        s.second = tm.tm_sec;
        s.millisecond = static_cast<int>(st.st_mtim.tv_nsec / 1000000);
    }
    return s;
}

// Owns a DIR* for one enumeration.
class DirReader {
public:
    explicit DirReader(const std::string& path) : dir_(opendir(path.empty() ? "." : path.c_str())), error_(errno) {}
    ~DirReader() {
        if (dir_) closedir(dir_);
    }
    DirReader(const DirReader&) = delete;
    DirReader& operator=(const DirReader&) = delete;
    bool ok() const { return dir_ != nullptr; }
    int error() const { return dir_ ? 0 : error_; }
    // The next name other than "." and "..", or nullptr at the end.
    const char* next() {
        while (dir_) {
            const dirent* e = readdir(dir_);
            if (!e) return nullptr;
            const std::string_view n = e->d_name;
            if (n != "." && n != "..") return e->d_name;
        }
        return nullptr;
    }

private:
    DIR* dir_;
    int error_;
};

int compareNames(std::string_view a, std::string_view b) {
    const int c = compareNoCase(a, b);
    return c != 0 ? c : a.compare(b);
}

// Per folder state of the track rule.
struct TrackScan {
    int trackClass = 0;
    bool invalid = false;
    int count = 0;
    int highest = 0;
    bool seen[kMaxTrackNumber + 1] = {};
    bool imageMark = false;

    void addTrack(int fileClass, std::string_view name) {
        if (invalid) return;
        if (trackClass == 0) trackClass = fileClass;
        const int number = leadingTrackNumber(name);
        if (fileClass != trackClass || number > kMaxTrackNumber || seen[number]) {
            invalid = true;
            return;
        }
        seen[number] = true;
        highest = std::max(highest, number);
        if (number != 0) ++count;
    }

    int state() const {
        if (imageMark) return kStateImage;
        if (!invalid && count > 0 && count == highest) return kStateTracks;
        return 0;
    }
};

class Discovery {
public:
    Discovery(const std::string& start, EntryList& out, const ScanControl& control, int maxDepth)
        : start_(start), out_(out), control_(control), maxDepth_(maxDepth) {}

    bool run() { return folder(std::string{}, 0); }

private:
    bool folder(const std::string& relative, int depth) {
        if (control_.cancelled()) return false;
        const std::string path = start_ + relative;
        struct stat self {};
        if (stat(path.empty() ? "." : path.c_str(), &self) != 0) {
            control_.fail(ScanFailure::Folder, path);
            return true;
        }
        // A symbolic link may lead back up the tree; each real folder is walked once.
        if (!visited_.insert({self.st_dev, self.st_ino}).second) return true;
        control_.report(kPhaseReading, path, ++seen_, 0);

        const int number = folderNumber_;
        TrackScan tracks;
        std::vector<std::string> subfolders;
        DirReader dir(path);
        // Nothing below an unreadable folder is found: say so rather than list less in silence.
        if (!dir.ok()) control_.fail(ScanFailure::Folder, path);
        while (const char* name = dir.next()) {
            control_.report(kPhaseReading, path, ++seen_, 0);
            const std::string full = path + name;
            struct stat st {};
            if (stat(full.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                subfolders.emplace_back(name);
                continue;
            }
            if (!S_ISREG(st.st_mode)) continue;
            file(relative, name, st, number, tracks);
        }
        if (const int state = tracks.state(); state != 0) {
            ExplorerEntry e;
            e.name = relative;
            e.time = localStamp(self);
            e.kind = kKindMissing;
            e.state = state;
            e.flags = kFlagUnprocessed;
            e.tracks = state == kStateTracks ? tracks.count : 1;
            e.folder = number;
            out_.push_back(std::move(e));
        }
        std::sort(subfolders.begin(), subfolders.end(),
                  [](const std::string& a, const std::string& b) { return compareNames(a, b) < 0; });
        if (maxDepth_ >= 0 && depth >= maxDepth_) return true;
        for (const std::string& sub : subfolders) {
            ++folderNumber_;
            if (!folder(relative + sub + "/", depth + 1)) return false;
        }
        return true;
    }

    void file(const std::string& relative, const char* name, const struct stat& st, int number, TrackScan& tracks) {
        int c = discoveryClassOf(name);
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (c != kClassIso && (size == 0 || size >= k4GiB)) c = kClassUnknown;
        switch (c) {
            case kClassLog: {
                ExplorerEntry e;
                e.name = relative + name;
                e.time = localStamp(st);
                e.size = size;
                e.state = kStateUnchecked;
                e.flags = kFlagUnprocessed;
                e.folder = number;
                out_.push_back(std::move(e));
                break;
            }
            case kClassWav:
            case kClassApe:
            case kClassFlac:
            case kClassWavPack: tracks.addTrack(c, name); break;
            case kClassIfo:
            case kClassIso: tracks.imageMark = true; break;
            default: break;
        }
    }

    const std::string& start_;
    EntryList& out_;
    const ScanControl& control_;
    int maxDepth_;
    int folderNumber_ = 1;
    std::size_t seen_ = 0;
    std::set<std::pair<dev_t, ino_t>> visited_;
};

class Pairing {
public:
    Pairing(const std::string& start, EntryList& entries, const SilentLogChecker& checker, const ScanControl& control)
        : start_(start), e_(entries), checker_(checker), control_(control), results_(entries.size()) {}

    void logEntry(std::size_t l) {
        const std::string_view dir = e_[l].directoryPart();
        for (int cat = 5; cat <= 7; ++cat) {
            const std::string target = std::string(dir) + std::string(kFolderCategories[cat]);
            for (std::size_t j = l + 1; j < e_.size(); ++j) {
                const ExplorerEntry& f = e_[j];
                if (!startsWithNoCase(f.name, dir)) break;
                if (!f.processed() && f.kind == kKindMissing && equalNoCase(f.name, target)) {
                    if (check(l, j, false)) return;
                    break;
                }
            }
        }
        check(l, std::nullopt, false);
    }

    void missingEntry(std::size_t f) {
        const std::string name = e_[f].name;
        for (int pass = 0; pass <= 8; ++pass) {
            const std::string target = name + std::string(kFolderCategories[pass]);
            const std::string_view boundary = pass <= 4 ? std::string_view(name) : parentDirectoryOf(name);
            for (std::size_t j = f + 1; j < e_.size(); ++j) {
                const ExplorerEntry& l = e_[j];
                if (!startsWithNoCase(l.directoryPart(), boundary)) break;
                if (l.processed() || l.isFolder() || l.state != kStateUnchecked) continue;
                if (equalNoCase(l.directoryPart(), target) && check(j, f, pass == 0)) return;
            }
        }
        e_[f].flags = kFlagProcessed;
    }

private:
    // Checks log l, against rip folder f when given; `represented` says that f is shown by l
    // alone. Returns whether l was paired.
    bool check(std::size_t l, std::optional<std::size_t> f, bool represented) {
        if (!results_[l]) results_[l] = checkFile(e_[l]);
        const SilentLogResult& r = *results_[l];
        ExplorerEntry& log = e_[l];
        const int mask = f ? e_[*f].state : (kStateTracks | kStateImage);
        int needed = 0;
        switch (r.kind) {
            case kLogEac:
            case kLogXld:
                if (!f || e_[*f].tracks == r.tracks) needed = kStateTracks;
                break;
            case kLogDvdDecrypter: needed = kStateImage; break;
            case kLogAudioCheckerMarker:
            case kLogTrueAudioMarker:
                // Marker files of other tools are no rip logs; they leave the list.
                log.kind = kKindRemoved;
                break;
            default: break;
        }
        const bool paired = needed != 0 && (mask & needed) != 0;
        if (paired && f) {
            ExplorerEntry& folder = e_[*f];
            if (represented) {
                folder.kind = kKindRemoved;
            } else {
                folder.flags = kFlagHidden;
                folder.kind = kKindRepresentedFolder;
                log.link = folder.folder;
            }
            if (mask & kStateTracks) log.tracks = folder.tracks;
        }
        if (paired || !f) {
            log.flags = kFlagProcessed;
            log.state = r.verdict;
            log.version = r.version;
            if (log.kind != kKindRemoved) log.kind = r.kind;
        }
        return paired;
    }

    SilentLogResult checkFile(const ExplorerEntry& log) const {
        if (!checker_.check) return {};
        const std::string path = start_ + log.name;
        SilentLogResult r = checker_.check(checker_.context, path);
        if (r.unreadable) control_.fail(ScanFailure::Log, path);
        return r;
    }

    const std::string& start_;
    EntryList& e_;
    const SilentLogChecker& checker_;
    const ScanControl& control_;
    std::vector<std::optional<SilentLogResult>> results_;
};

}  // namespace

std::string withTrailingSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path.push_back('/');
    return path;
}

int leadingTrackNumber(std::string_view name) {
    int n = 0;
    for (const char c : name) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        if (n > 999) return 1000;
    }
    return n;
}

void sortLogEntries(EntryList& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const ExplorerEntry& a, const ExplorerEntry& b) {
        if (const int c = compareNoCase(a.directoryPart(), b.directoryPart()); c != 0) return c < 0;
        return compareNoCase(a.filePart(), b.filePart()) < 0;
    });
}

bool discoverLogs(const std::string& startFolder, EntryList& entries, const ScanControl& control, int maxDepth) {
    entries.clear();
    const std::string start = withTrailingSlash(startFolder);
    Discovery discovery(start, entries, control, maxDepth);
    const bool done = discovery.run();
    sortLogEntries(entries);
    return done;
}

bool pairAndCheck(const std::string& startFolder, EntryList& entries, const SilentLogChecker& checker,
                  const ScanControl& control) {
    const std::string start = withTrailingSlash(startFolder);
    Pairing pairing(start, entries, checker, control);
    bool done = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (control.cancelled()) {
            done = false;
            break;
        }
        if (entries[i].processed()) continue;
        control.report(kPhaseChecking, start + entries[i].name, i + 1, entries.size());
        if (entries[i].kind == kKindMissing)
            pairing.missingEntry(i);
        else
            pairing.logEntry(i);
    }
    std::erase_if(entries, [](const ExplorerEntry& e) { return e.kind == kKindRemoved; });
    return done;
}

bool scanLogFolder(const std::string& startFolder, EntryList& entries, const SilentLogChecker& checker,
                   const ScanControl& control) {
    if (!discoverLogs(startFolder, entries, control)) return false;
    return pairAndCheck(startFolder, entries, checker, control);
}

EntryList readFolderFiles(const std::string& folder, int* error) {
    EntryList files;
    const std::string path = withTrailingSlash(folder);
    DirReader dir(path);
    if (error) *error = dir.error();
    while (const char* name = dir.next()) {
        struct stat st {};
        if (stat((path + name).c_str(), &st) != 0) {
            // A dangling link is still a file of the folder.
            if (lstat((path + name).c_str(), &st) != 0) continue;
        }
        if (S_ISDIR(st.st_mode)) continue;
        ExplorerEntry e;
        e.name = name;
        e.time = localStamp(st);
        e.size = static_cast<std::uint64_t>(st.st_size);
        e.kind = classOf(name);
        e.flags = kFlagProcessed;
        files.push_back(std::move(e));
    }
    // readdir gives no order on this platform; the listing is the one NTFS would give, by name
    // without regard to letter case, so the File column's arrow is true from the start.
    std::sort(files.begin(), files.end(),
              [](const ExplorerEntry& a, const ExplorerEntry& b) { return compareNames(a.name, b.name) < 0; });
    return files;
}

std::vector<std::string> readSubfolders(const std::string& folder, const ScanControl& control) {
    std::vector<std::string> names;
    const std::string path = withTrailingSlash(folder);
    DirReader dir(path);
    std::size_t seen = 0;
    while (const char* name = dir.next()) {
        control.report(kPhaseReading, path, ++seen, 0);
        struct stat st {};
        if (stat((path + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names.emplace_back(name);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return compareNames(a, b) < 0; });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace velmora

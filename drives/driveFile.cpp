#include "drives/driveFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "checksum/crc32.h"
#include "resources/format.h"
#include "resources/text.h"

namespace velmora {
namespace {

enum Section { kNone = 0, kVersion = 1, kAlias = 2, kDrives = 3, kCrc = 4 };
constexpr std::string_view kSectionNames[] = {"", "[version]", "[alias]", "[drives]", "[crc]"};
// Keys of [version] and [crc], numbered 1..4 in the order they must come.
constexpr std::string_view kKeyNames[] = {"", "Program", "update", "help", "drivelist"};

constexpr std::size_t kFieldMax = 127;  // a field of 128 characters or more rejects the file
// Far beyond any real list (a 5,000-drive list is about 200 KB); refuses to swallow a huge file.
constexpr long long kFileMax = 64ll << 20;

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool toInt32(std::string_view field, std::int32_t& out, bool hex = false) {
    const std::optional<std::int64_t> v = parseWholeNumber(field, hex);
    if (!v) return false;
    if (hex) {
        if (*v < 0 || *v > std::numeric_limits<std::uint32_t>::max()) return false;
        out = static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
        return true;
    }
    if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max()) return false;
    out = static_cast<std::int32_t>(*v);
    return true;
}

// "version.build" with version > 0, consumed whole.
bool parseVersion(std::string_view field, std::int32_t& version, std::int32_t& build) {
    const ParsedNumber v = parseNumber(field);
    if (v.used == 0 || v.overflow || v.used >= field.size() || field[v.used] != '.') return false;
    if (v.value <= 0 || v.value > std::numeric_limits<std::int32_t>::max()) return false;
    version = static_cast<std::int32_t>(v.value);
    return toInt32(field.substr(v.used + 1), build);
}

// One pass over the text, byte by byte. A field ends at the separator or at CR, a line at LF.
class ListReader {
public:
    ListReader(std::string_view text, DriveList& list) : text_(text), list_(list) {}

    bool run() {
        std::size_t fieldStart = 0;
        for (std::size_t i = 0; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c == separator_ || c == '\r') {
                if (!skip_ && !takeField(text_.substr(fieldStart, i - fieldStart), c == '\r')) return false;
                fieldStart = i + 1;
            } else if (c == '\n') {
                if (!skip_ && fields_ != (section_ == kDrives ? 5 : 2)) return false;
                fields_ = 0;
                skip_ = false;
                separator_ = section_ == kDrives ? '\t' : '=';
                lineStart_ = fieldStart = i + 1;
            }
        }
        // A list cut short (a crash or a full disk while something else wrote it) ends in the
        // middle of a line, and a file of NULs is what some file systems leave after a crash:
        // neither is a list anyone wrote, even without the "[crc]" seal that would catch the cut.
        if (!text_.empty() && text_.back() != '\n') return false;
        return text_.find('\0') == std::string_view::npos;
    }

private:
    bool takeField(std::string_view raw, bool atCr) {
        const std::string_view field = trimBlanks(raw);
        const int n = ++fields_;
        if (field.empty()) {
            skip_ = true;
            return n == 1 && atCr;  // only a blank line may hold an empty field
        }
        if (field.front() == ';') {
            skip_ = true;
            return true;
        }
        if (field.size() > kFieldMax) return false;
        if (n == 1 && field.front() == '[') return takeHeader(field);
        switch (section_) {
            case kVersion:
            case kCrc: return n == 1 ? takeKey(field) : n == 2 ? takeValue(field) : true;
            case kAlias: return takeAliasField(field, n, atCr);
            case kDrives: return takeDriveField(field, n);
            default: return false;  // a line before the first section header
        }
    }

    bool takeHeader(std::string_view field) {
        skip_ = true;
        int number = 0;
        for (int s = kVersion; s <= kCrc; ++s) {
            if (equalNoCase(field, kSectionNames[s])) number = s;
        }
        if (number <= section_) return false;  // unknown, repeated or out of order
        section_ = number;
        highestKey_ = 0;
        for (bool& seen : keySeen_) seen = false;
        return true;
    }

    bool takeKey(std::string_view field) {
        int key = 0;
        for (int k = 1; k <= 4; ++k) {
            if (equalNoCase(field, kKeyNames[k])) key = k;
        }
        if (key != 0) {
            if (keySeen_[key]) return false;
            keySeen_[key] = true;
        }
        if (key == 0 || key <= highestKey_) {
            skip_ = true;
            return true;
        }
        highestKey_ = key_ = key;
        if (section_ == kCrc && key == 4) crcAtKey_ = crc32Of(text_.data(), lineStart_);
        return true;
    }

    bool takeValue(std::string_view field) {
        DriveListHeader& h = list_.header;
        if (section_ == kVersion) {
            switch (key_) {
                case 1: return parseVersion(field, h.programVersion, h.programBuild);
                case 2: return parseVersion(field, h.updateVersion, h.updateBuild);
                case 3: return toInt32(field, h.helpVersion);
                default: return toInt32(field, h.listVersion);
            }
        }
        std::int32_t crc = 0;
        if (!toInt32(field, crc, true)) return false;
        const auto value = static_cast<std::uint32_t>(crc);
        switch (key_) {
            case 1: h.programCrc = value; return true;
            case 2: h.updateCrc = value; return true;
            case 3: h.helpCrc = value; return true;
            default: return value == crcAtKey_;
        }
    }

    bool takeAliasField(std::string_view field, int n, bool atCr) {
        if (n > 2 || field.size() > kDriveAliasMax) return false;
        if (n == 1) {
            aliasName_ = field;
        } else if (atCr) {
            list_.addAlias(aliasName_, field);
        }
        return true;
    }

    bool takeDriveField(std::string_view field, int n) {
        switch (n) {
            case 1:
                entry_ = DriveEntry{};
                entry_.name = field;
                return true;
            case 2:
                return toInt32(field, entry_.offset) && entry_.offset >= kDriveOffsetMin &&
                       entry_.offset <= kDriveOffsetMax;
            case 3: return toInt32(field, entry_.users);
            case 4: return toInt32(field, entry_.percent);
            case 5: {
                std::int32_t code = 0;
                if (!toInt32(field, code)) return false;
                entry_.type = static_cast<DriveType>(static_cast<std::uint32_t>(code) &
                                                     (kDriveTypeMask | kDriveTypeDisabledFlag));
                addDrive(list_, entry_, DriveMergeMode::Load);
                return true;
            }
            default: return false;  // a sixth field
        }
    }

    std::string_view text_;
    DriveList& list_;
    int section_ = kNone;
    int fields_ = 0;
    bool skip_ = false;
    char separator_ = '\t';
    std::size_t lineStart_ = 0;
    int highestKey_ = 0;
    int key_ = 0;
    bool keySeen_[5] = {};
    std::uint32_t crcAtKey_ = 0;
    std::string aliasName_;
    DriveEntry entry_;
};

enum class ReadStatus { Ok, Missing, Unreadable, NotAFile, Empty, TooBig };

ReadStatus readWholeFile(const std::string& path, std::string& out) {
    // Non-blocking, so that a FIFO at the path cannot hold the open forever; it is then refused
    // as not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Unreadable;
    struct stat st {};
    ReadStatus status = ReadStatus::Ok;
    if (::fstat(fd, &st) != 0) {
        status = ReadStatus::Unreadable;
    } else if (!S_ISREG(st.st_mode)) {
        status = ReadStatus::NotAFile;
    } else if (st.st_size > kFileMax) {
        status = ReadStatus::TooBig;
    } else {
        out.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got != out.size())
            status = ReadStatus::Unreadable;
        else if (out.empty())
            status = ReadStatus::Empty;
    }
    ::close(fd);
    return status;
}

int loadFromText(DriveList& list, const std::string& text) {
    DriveList scratch;
    if (readDriveListText(text, scratch) != 0) return 1;
    mergeDriveList(list, scratch, DriveMergeMode::Load);
    // Only what the file carries; the rest of the version block is filled elsewhere.
    const DriveListHeader& from = scratch.header;
    DriveListHeader& h = list.header;
    h.programVersion = from.programVersion;
    h.programBuild = from.programBuild;
    h.programCrc = from.programCrc;
    h.updateVersion = from.updateVersion;
    h.updateBuild = from.updateBuild;
    h.updateCrc = from.updateCrc;
    h.helpVersion = from.helpVersion;
    h.helpCrc = from.helpCrc;
    h.listVersion = from.listVersion;
    h.listCrc = crc32Of(text.data(), text.size());
    h.listSize = static_cast<std::int32_t>(text.size());
    list.fingerprint = driveFingerprint(list);
    return 0;
}

// The local time the file's stamps are set to; false when the header holds no real date.
bool stampTime(const DriveListHeader& h, struct timespec& out) {
    return versionStampTime(h.listVersion, h.programVersion, out);
}

bool writeAll(int fd, const std::string& text) {
    std::size_t put = 0;
    while (put < text.size()) {
        const ssize_t n = ::write(fd, text.data() + put, text.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        put += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool versionStampTime(std::int32_t date, std::int32_t version, struct timespec& out) {
    const int year = date / 10000, month = (date % 10000) / 100, day = date % 100;
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > 31) return false;
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = (version / 60 + 1) % 24;
    t.tm_min = version % 60;
    t.tm_isdst = -1;
    if (t.tm_hour < 0) t.tm_hour += 24;
    if (t.tm_min < 0) t.tm_min += 60;
    const time_t seconds = mktime(&t);
    if (seconds == static_cast<time_t>(-1)) return false;
    out.tv_sec = seconds;
    out.tv_nsec = 0;
    return true;
}

int readDriveListText(std::string_view text, DriveList& list) {
    list.clear();
    ListReader reader(text, list);
    const bool ok = reader.run();
    recountDrives(list);
    return ok ? 0 : 1;
}

std::string driveListText(DriveList& list) {
    DriveListHeader& h = list.header;
    // A version of 0 would make the file unreadable at the next start (for instance a list
    // built up from nothing): carry this program's own versions instead.
    if (h.programVersion <= 0) {
        h.programVersion = kVelmoraProgramVersion;
        h.programBuild = kVelmoraProgramBuild;
    }
    if (h.updateVersion <= 0) {
        h.updateVersion = kVelmoraUpdateVersion;
        h.updateBuild = kVelmoraUpdateBuild;
    }
    std::string out;
    out.reserve(64 * 1024 + list.size() * 48);
    out += "; Velmora drive parameter list.\r\n; Do not edit this file!\r\n";
    out += "[version]\r\n";
    out += formatText("%s=%d.%d\r\n", kKeyNames[1], h.programVersion, h.programBuild);
    out += formatText("%s=%d.%d\r\n", kKeyNames[2], h.updateVersion, h.updateBuild);
    out += formatText("%s=%d\r\n", kKeyNames[3], h.helpVersion);
    out += formatText("%s=%d\r\n", kKeyNames[4], h.listVersion);
    out += "[alias]\r\n";
    for (const DriveAlias& a : list.aliases()) out += formatText("%s=%s\r\n", a.name, a.replacement);
    out += "[drives]\r\n";
    for (std::size_t i = 0; i < list.size(); ++i) {
        const DriveEntry& e = list[i];
        const std::uint32_t code = static_cast<std::uint32_t>(e.type) | (e.disabled() ? kDriveTypeDisabledFlag : 0);
        out += formatText("%s\t%d\t%d\t%d\t%d\r\n", e.name, e.offset, e.users, e.percent, code);
    }
    out += "[crc]\r\n";
    out += formatText("%s=%08X\r\n", kKeyNames[1], h.programCrc);
    out += formatText("%s=%08X\r\n", kKeyNames[2], h.updateCrc);
    out += formatText("%s=%08X\r\n", kKeyNames[3], h.helpCrc);
    char crc[9];
    crc32Of(out.data(), out.size(), crc);
    out += formatText("%s=%s\r\n", kKeyNames[4], crc);
    h.listCrc = crc32Of(out.data(), out.size());
    h.listSize = static_cast<std::int32_t>(out.size());
    return out;
}

int loadDriveList(DriveList& list, const std::string& path) {
    list.clear();
    std::string text;
    if (readWholeFile(path, text) != ReadStatus::Ok) return 1;
    return loadFromText(list, text);
}

bool writeDriveList(DriveList& list, const std::string& target) {
    const std::string text = driveListText(list);
    // A list reached through a symbolic link is replaced where the link points.
    char resolved[PATH_MAX];
    const std::string path = ::realpath(target.c_str(), resolved) ? std::string(resolved) : target;
    // Written beside the old file under a name of its own and renamed over it, so a full disk
    // or a crash never leaves a half-written list in its place, and two writers never write
    // into one temporary file.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::fchmod(fd, 0644) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    struct timespec stamp {};
    if (stampTime(list.header, stamp)) {
        const struct timespec times[2] = {stamp, stamp};  // last access, last write
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    return true;
}

std::string driveListLockPath(const std::string& listPath) {
    char resolved[PATH_MAX];
    return (::realpath(listPath.c_str(), resolved) ? std::string(resolved) : listPath) + ".lock";
}

DriveListLock::DriveListLock(const std::string& listPath) {
    const std::string path = driveListLockPath(listPath);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd_ < 0) return;
    struct stat st {};
    int rc = -1;
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
        while ((rc = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
    }
    if (rc != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

DriveListLock::~DriveListLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

const char* driveInputProblem(std::string_view name, std::int64_t offset) {
    const std::string_view trimmed = trimBlanks(name);
    if (trimmed.empty()) return "the drive name is empty";
    if (trimmed.size() > kDriveNameMax) return "the drive name is longer than 127 characters";
    if (trimmed.front() == '[' || trimmed.front() == ';') return "the drive name must not begin with \"[\" or \";\"";
    for (const char c : trimmed) {
        // Beside breaking the file's layout, a control character would reach a terminal as is.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "the drive name must not hold a TAB, a line break or another control character";
    }
    if (offset < kDriveOffsetMin || offset > kDriveOffsetMax) return "the offset must lie within -32768..32767";
    return nullptr;
}

int loadProgramDriveList(DriveList& list, const std::string& path, std::string* why) {
    list.clear();
    const std::string& file = path;
    std::string text;
    const ReadStatus status = readWholeFile(file, text);
    int rc = 1;
    std::string problem;
    switch (status) {
        case ReadStatus::Missing: problem = "not found"; break;
        case ReadStatus::Unreadable: problem = "cannot be read"; break;
        case ReadStatus::NotAFile: problem = "is not a regular file"; break;
        case ReadStatus::Empty: problem = "is empty"; break;
        case ReadStatus::TooBig: problem = "is too big for a drive list"; break;
        case ReadStatus::Ok:
            rc = loadFromText(list, text);
            if (rc != 0) problem = "is damaged or not a drive list";
            break;
    }
    if (why) why->clear();
    if (why && rc != 0) *why = formatText("drive list \"%s\" %s", file, problem);
    return rc;
}

}  // namespace velmora

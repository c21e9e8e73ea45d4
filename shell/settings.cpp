#include "shell/settings.h"

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "resources/text.h"

namespace velmora {
namespace {

std::mutex& writeLock() {
    static std::mutex lock;
    return lock;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Cuts at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view cutText(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) return s;
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

// One line of the file as the lookup sees it.
struct IniLine {
    enum class Kind { Other, Section, Key } kind = Kind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed
};

IniLine classify(std::string_view raw) {
    IniLine line;
    const std::string_view text = trimBlanks(raw);
    if (text.empty() || text.front() == ';') return line;
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return line;
        line.kind = IniLine::Kind::Section;
        line.name = trimBlanks(text.substr(1, close - 1));
        return line;
    }
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return line;
    line.kind = IniLine::Kind::Key;
    line.name = trimBlanks(text.substr(0, eq));
    line.value = trimBlanks(text.substr(eq + 1));
    return line;
}

// Only a regular file is read: opened without blocking, so that a FIFO given as the settings
// file cannot hold the program forever (it counts as missing).
bool readWholeFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    out.clear();
    char buffer[16384];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        lines.push_back(text.substr(0, nl));
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// The value of the first matching key of the first matching section, as stored (trimmed).
bool findValue(std::string_view text, std::string_view section, std::string_view key, std::string_view& value) {
    bool inSection = false, sectionSeen = false;
    for (std::string_view raw : splitLines(text)) {
        const IniLine line = classify(raw);
        if (line.kind == IniLine::Kind::Section) {
            if (sectionSeen) return false;
            inSection = equalNoCase(line.name, section);
            sectionSeen = inSection;
        } else if (inSection && line.kind == IniLine::Kind::Key && equalNoCase(line.name, key)) {
            value = line.value;
            return true;
        }
    }
    return false;
}

bool storable(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

bool storableName(std::string_view s) {
    return !s.empty() && storable(s) && trimBlanks(s).size() == s.size() &&
           s.find_first_of("[]=") == std::string_view::npos && s.front() != ';';
}

// A private temporary name per writer, so two processes saving at once cannot mix their texts;
// the last rename wins whole.
int makeTemporary(const std::string& path, std::string& temp) {
    temp = path + ".XXXXXX";
    return ::mkstemp(temp.data());
}

bool replaceFile(const std::string& path, const std::string& content) {
    struct stat old {};
    // A FIFO or a device named as the settings file is not replaced by one.
    if (::stat(path.c_str(), &old) == 0 && !S_ISREG(old.st_mode)) return false;
    std::string temp;
    const int fd = makeTemporary(path, temp);
    if (fd < 0) return false;
    ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    if (done != content.size() || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int settingsInteger(std::string_view text, int minimum, int maximum, int fallback) {
    text = cutText(text, kSettingsNumberMax);
    if (text.empty()) return fallback;
    const ParsedNumber n = parseNumber(text);
    if (n.used == 0 || n.used != text.size()) return fallback;
    if (n.value < minimum) return minimum;
    if (n.value > maximum) return maximum;
    return static_cast<int>(n.value);
}

std::string SettingsFile::readString(std::string_view section, std::string_view key, std::string_view fallback) const {
    std::string text;
    std::string_view value;
    if (!readWholeFile(path_, text) || !findValue(text, section, key, value))
        return std::string(cutText(fallback, kSettingsValueMax));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(cutText(value, kSettingsValueMax));
}

int SettingsFile::readInteger(std::string_view section, std::string_view key, int minimum, int maximum,
                              int fallback) const {
    return settingsInteger(readString(section, key), minimum, maximum, fallback);
}

bool SettingsFile::canSave() const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
        std::string text;
        // What writeString() refuses: a file that is no regular file, or one it cannot read.
        if (!S_ISREG(st.st_mode) || !readWholeFile(path_, text)) return false;
    }
    std::string temp;
    const int fd = makeTemporary(path_, temp);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(temp.c_str());
    return true;
}

bool SettingsFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    if (!storableName(section) || !storableName(key) || !storable(value)) return false;
    std::lock_guard guard(writeLock());
    std::string text;
    if (!readWholeFile(path_, text)) {
        struct stat st;
        if (stat(path_.c_str(), &st) == 0) return false;  // there but unreadable: keep it
    }
    const std::string_view eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const std::vector<std::string_view> lines = splitLines(text);
    const std::string entry = std::string(key) + "=" + std::string(value);

    // Where the key goes: its own line, or after the last key line of its section.
    std::size_t sectionAt = lines.size(), keyAt = lines.size(), insertAt = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const IniLine line = classify(lines[i]);
        if (line.kind == IniLine::Kind::Section) {
            if (sectionAt != lines.size()) break;
            if (equalNoCase(line.name, section)) sectionAt = insertAt = i;
        } else if (sectionAt != lines.size() && line.kind == IniLine::Kind::Key) {
            insertAt = i;
            if (equalNoCase(line.name, key)) {
                keyAt = i;
                break;
            }
        }
    }

    std::string out;
    auto put = [&](std::string_view line) {
        out += line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
        out += eol;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == keyAt) {
            put(entry);
            continue;
        }
        put(lines[i]);
        if (keyAt == lines.size() && sectionAt != lines.size() && i == insertAt) put(entry);
    }
    if (sectionAt == lines.size()) {
        put("[" + std::string(section) + "]");
        put(entry);
    }
    return replaceFile(path_, out);
}

bool SettingsFile::writeInteger(std::string_view section, std::string_view key, long long value) {
    return writeString(section, key, std::to_string(value));
}

std::string readStartDir(const SettingsFile& settings, std::string_view programDirectory) {
    std::string folder = settings.readString(kSectionCommon, kKeyStartDir);
    struct stat st;
    if (folder.empty() || folder.front() != '/' || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        folder = programDirectory;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

bool writeStartDir(SettingsFile& settings, std::string_view folder) {
    return settings.writeString(kSectionCommon, kKeyStartDir, folder);
}

}  // namespace velmora

#include "shell/programPath.h"

#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>

#include "resources/text.h"

namespace velmora {
namespace {

constexpr std::string_view kFixedName = "Velmora";
constexpr std::string_view kHelperName = "VelmoraUpdate";
constexpr std::string_view kServerDirectory = "/Velmora/";
constexpr std::string_view kPublishFolder = "Publish/";
constexpr std::string_view kTempSuffix = "_tmp";

std::string_view extensionOf(ProgramFileKind kind) {
    switch (kind) {
        case ProgramFileKind::VersionRecord: return ".ver";
        case ProgramFileKind::Program: return "";
        case ProgramFileKind::UpdateHelper: return "";
        case ProgramFileKind::Help: return ".html";
        case ProgramFileKind::DriveList: return ".dpl";
    }
    return "";
}

// Position of the file name's extension point, or npos. Only the file name counts: a point in
// a folder name ("/opt/app.d/Velmora") is not an extension, nor is a leading one (".hidden").
std::size_t extensionPoint(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t point = path.rfind('.');
    if (point == std::string_view::npos || point <= nameStart) return std::string_view::npos;
    return point;
}

}  // namespace

ProgramFiles::ProgramFiles(std::string executablePath) : exe_(std::move(executablePath)) {
    const std::size_t slash = exe_.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    dir_ = exe_.substr(0, nameStart);
    if (dir_.empty()) dir_ = "./";
    const std::size_t point = extensionPoint(exe_);
    base_ = exe_.substr(nameStart, (point == std::string::npos ? exe_.size() : point) - nameStart);
    if (base_.size() > kTempSuffix.size() &&
        equalNoCase(std::string_view(base_).substr(base_.size() - kTempSuffix.size()), kTempSuffix))
        base_.resize(base_.size() - kTempSuffix.size());
}

std::string ProgramFiles::withExtension(std::string_view extension) const {
    const std::size_t point = extensionPoint(exe_);
    std::string out = exe_.substr(0, point == std::string::npos ? exe_.size() : point);
    out += extension;
    return out;
}

bool ProgramFiles::folderWritable() const { return ::access(dir_.empty() ? "." : dir_.c_str(), W_OK | X_OK) == 0; }

std::string ProgramFiles::userConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.config";
    }
    if (base.back() != '/') base += '/';
    base.append(kFixedName);
    return base + '/';
}

std::string ProgramFiles::writableFolder() const {
    if (folderWritable()) return dir_;
    const std::string folder = userConfigFolder();
    // Make the folder and its parent (~/.config may not exist yet); a failure shows later, when
    // the settings or the log cannot be written there either.
    const std::string parent = folder.substr(0, folder.find_last_of('/', folder.size() - 2) + 1);
    ::mkdir(parent.c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

std::string ProgramFiles::writablePath(std::string_view extension) const {
    if (folderWritable()) return withExtension(extension);
    // The same file name, in the user's folder.
    const std::string beside = withExtension(extension);
    return writableFolder() + beside.substr(beside.size() >= dir_.size() ? dir_.size() : 0);
}

std::string ProgramFiles::path(ProgramFileKind kind, unsigned options, int digit) const {
    std::string out;
    if (!(options & kPathNameOnly)) {
        if (options & kPathServer) {
            out = kServerDirectory;
        } else {
            out = dir_;
            if (options & kPathPublish) out += kPublishFolder;
        }
    }
    if (options & kPathDirectoryOnly) return out;
    if (kind == ProgramFileKind::UpdateHelper)
        out += kHelperName;
    else if (options & kPathFixedName)
        out += kFixedName;
    else
        out += base_;
    if (options & kPathTempSuffix)
        out += kTempSuffix;
    else if (options & kPathDigitSuffix)
        out += static_cast<char>('0' + ((digit % 10) + 10) % 10);
    out += extensionOf(kind);
    return out;
}

std::string currentExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string instanceSocketPath(std::string_view windowClass) {
    const char* forced = std::getenv("VELMORA_INSTANCE");
    std::string name =
        forced && *forced ? std::string(forced) : std::string(windowClass) + '-' + std::to_string(::getuid());
    if (name.front() == '/') return name;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp == '/' ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + '/' + name;
}

const ProgramFiles& programFiles() {
    static const ProgramFiles files(currentExecutablePath());
    return files;
}

}  // namespace velmora

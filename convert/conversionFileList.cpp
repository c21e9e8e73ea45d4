#include "convert/conversionFileList.h"

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <filesystem>

#include "audio/formats.h"
#include "resources/text.h"

namespace velmora {
namespace {

bool pathLess(const std::string& a, const std::string& b) {
    const int c = compareNoCase(a, b);
    return c != 0 ? c < 0 : a < b;
}

std::string absolutePath(std::string_view path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec) return {};
    return p.lexically_normal().string();
}

std::size_t nameStart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

std::string_view folderOf(std::string_view path) { return path.substr(0, nameStart(path)); }

namespace {
// The nearest existing folder of `path` (itself when it exists), absolute and normalised.
bool existingAncestor(std::string_view path, std::filesystem::path& found, struct stat& st) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec).lexically_normal();
    if (ec) return false;
    while (true) {
        if (::stat(p.c_str(), &st) == 0) {
            found = p;
            return true;
        }
        if (!p.has_relative_path()) return false;
        p = p.parent_path();
    }
}
}  // namespace

std::string fileSystemRoot(std::string_view path) {
    std::filesystem::path p;
    struct stat st {};
    if (!existingAncestor(path, p, st)) return {};
    if (!S_ISDIR(st.st_mode)) p = p.parent_path();
    // Up while the parent is on the same device: the last folder before a change is the mount point.
    while (p.has_relative_path()) {
        struct stat up {};
        if (::stat(p.parent_path().c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
        p = p.parent_path();
    }
    std::string root = p.string();
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

bool onRoot(std::string_view path, std::string_view root) {
    std::filesystem::path p, r;
    struct stat a {
    }, b{};
    if (!existingAncestor(path, p, a) || !existingAncestor(root, r, b)) return false;
    return a.st_dev == b.st_dev;
}

std::string replaceExtension(std::string_view path, std::string_view extension) {
    const std::size_t start = nameStart(path);
    std::size_t point = path.rfind('.');
    if (point == std::string_view::npos || point < start) point = path.size();
    std::string out(path.substr(0, point));
    out += extension;
    return out;
}

std::string destinationPath(std::string_view source, std::string_view inputFolder, std::string_view outputFolder,
                            std::string_view extension) {
    if (outputFolder.empty()) return replaceExtension(source, extension);
    std::string out(outputFolder);
    if (out.back() != '/') out += '/';
    const std::string_view below =
        startsWithNoCase(source, inputFolder) ? source.substr(inputFolder.size()) : source.substr(nameStart(source));
    out += below;
    return replaceExtension(out, extension);
}

std::uint32_t ConversionFileList::addFile(std::string_view rawPath) {
    const AudioFormat format = audioFormatOfPath(rawPath);
    if (format == AudioFormat::None) return 0;
    std::string path = absolutePath(rawPath);
    struct stat st {};
    // Only regular files: opening a FIFO named x.wav would wait forever.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    const std::pair<std::uint64_t, std::uint64_t> identity{st.st_dev, st.st_ino};
    if (identities_.count(identity)) return 0;

    AudioStream stream;
    const AudioResult opened = AudioOpenRead(path, format, stream, {}, kOpenNoTrailer);
    const std::uint32_t frames = opened == AudioResult::Ok ? stream.totalFrames : 0;
    // A FLAC stream of unknown length is converted all the same; its length comes with decoding.
    const bool unknown = opened == AudioResult::Ok && stream.lengthUnknown;
    AudioCloseRead(stream);
    if (frames == 0 && !unknown) return 0;

    auto at = std::lower_bound(files_.begin(), files_.end(), path,
                               [](const ConversionFile& f, const std::string& p) { return pathLess(f.path, p); });
    files_.insert(at, ConversionFile{std::move(path), format, frames, identity.first, identity.second});
    identities_.insert(identity);
    return unknown ? 1 : frames;
}

std::size_t ConversionFileList::addFolder(std::string_view path, bool recursive) {
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    std::string folder = absolutePath(path);
    if (folder.empty()) return 0;
    if (folder.back() != '/') folder += '/';
    return walk(folder, recursive, seen);
}

std::size_t ConversionFileList::walk(const std::string& folder, bool recursive,
                                     std::set<std::pair<std::uint64_t, std::uint64_t>>& seen) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !seen.insert({st.st_dev, st.st_ino}).second)
        return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::vector<std::string> files, folders;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string full = folder + std::string(name);
        struct stat entry {};
        if (::stat(full.c_str(), &entry) != 0) continue;
        if (S_ISDIR(entry.st_mode))
            folders.push_back(std::move(full) + "/");
        else if (S_ISREG(entry.st_mode))
            files.push_back(std::move(full));
    }
    ::closedir(dir);
    std::sort(files.begin(), files.end(), pathLess);
    std::sort(folders.begin(), folders.end(), pathLess);
    std::size_t added = 0;
    for (const std::string& f : files)
        if (addFile(f) != 0) ++added;
    if (recursive)
        for (const std::string& f : folders) added += walk(f, true, seen);
    return added;
}

void ConversionFileList::remove(std::size_t index) {
    if (index >= files_.size()) return;
    identities_.erase({files_[index].device, files_[index].inode});
    files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(index));
}

void ConversionFileList::clear() {
    files_.clear();
    identities_.clear();
}

std::uint64_t ConversionFileList::totalFrames() const {
    std::uint64_t total = 0;
    for (const ConversionFile& f : files_) total += f.frames;
    return total;
}

std::string ConversionFileList::inputFolder() const {
    if (files_.empty()) return {};
    std::string folder(folderOf(files_.front().path));
    for (const ConversionFile& f : files_) {
        while (!folder.empty() && !startsWithNoCase(f.path, folder)) {
            folder.pop_back();  // the trailing "/"
            folder.resize(nameStart(folder));
        }
    }
    return folder;
}

}  // namespace velmora

#include "update/publish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "checksum/crc32.h"
#include "checksum/fileCrc.h"
#include "drives/driveFile.h"
#include "shell/programPath.h"
#include "update/updateRun.h"

namespace velmora {
namespace {

bool makeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

// Writes `data` to `path` under a temporary name and renames it in, so a web server never
// serves half a file.
bool writeFileAtomically(const std::string& path, const std::string& data, std::string& error) {
    const std::string temp = path + ".part";
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = "cannot create \"" + temp + "\": " + std::strerror(errno);
        return false;
    }
    std::size_t put = 0;
    bool ok = true;
    while (ok && put < data.size()) {
        const ssize_t n = ::write(fd, data.data() + put, data.size() - put);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) put += static_cast<std::size_t>(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        error = "cannot write \"" + path + "\"";
        return false;
    }
    return true;
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::int32_t fileDate(const std::string& path) {
    std::uint32_t crc = 0, date = 0;
    fileCrc32(path, &date, crc);
    return static_cast<std::int32_t>(date);
}

}  // namespace

PublishResult publishUpdate(const PublishRequest& request, const SigningKey& key) {
    PublishResult result;
    if (request.digit < 0 || request.digit > 9) {
        result.error = "the file set digit must be 0-9";
        return result;
    }
    std::string source = request.programFolder;
    if (source.empty()) source = ".";
    if (source.back() != '/') source += '/';
    // The program folder's files by the names the program itself gives them.
    const ProgramFiles programs(source + "Velmora");
    const std::string serverDir = request.serverFolder + "/Velmora/";
    const ProgramFiles server(serverDir + "Velmora");
    if (!makeFolder(request.serverFolder) || !makeFolder(serverDir)) {
        result.error = "cannot make the folder \"" + serverDir + "\": " + std::strerror(errno);
        return result;
    }

    VersionRecord& record = result.record;
    record.fileSetWord = static_cast<std::uint32_t>(request.digit);
    for (const UpdateFile f : kUpdateFiles) {
        const std::string path = updateTargetPath(programs, f);
        std::string data;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;  // not published
        if (!S_ISREG(st.st_mode) || !readFile(path, data)) {
            result.error = "cannot read \"" + path + "\"";
            return result;
        }
        if (data.empty()) continue;
        if (data.size() > (f == UpdateFile::DriveList ? kUpdateDriveListMax : kUpdateFileMax)) {
            result.error = "\"" + path + "\" is larger than the update accepts";
            return result;
        }
        FileVersion& v = record[f];
        v.crc = crc32Of(data.data(), data.size());
        v.size = static_cast<std::uint32_t>(data.size());
        v.sha256 = sha256Of(data.data(), data.size());
        switch (f) {
            case UpdateFile::Program:
                v.version = request.programVersion;
                v.build = request.programBuild;
                v.date = fileDate(path);
                break;
            case UpdateFile::Helper:
                v.version = request.helperVersion;
                v.build = request.helperBuild;
                v.date = fileDate(path);
                break;
            case UpdateFile::Help: v.version = v.date = request.helpDate ? request.helpDate : fileDate(path); break;
            case UpdateFile::DriveList: {
                DriveList list;
                if (readDriveListText(data, list) != 0) {
                    result.error = "\"" + path + "\" is not a valid drive list";
                    return result;
                }
                v.version = v.date = request.listDate ? request.listDate : list.header.listVersion;
                break;
            }
        }
        if ((f == UpdateFile::Program || f == UpdateFile::Helper) && v.version <= 0) {
            result.error = "no version given for \"" + path + "\"";
            return result;
        }
        if (v.date <= 0) {
            result.error = "no date for \"" + path + "\"";
            return result;
        }
        // The server's name: Velmora<digit>, VelmoraUpdate<digit>, Velmora<digit>.html, ...
        const std::string name = server.path(programFileKind(f), kPathFixedName | kPathDigitSuffix, request.digit);
        if (!writeFileAtomically(name, data, result.error)) return result;
        ++result.published;
    }
    if (result.published == 0) {
        result.error = "none of Velmora, VelmoraUpdate, Velmora.html, Velmora.dpl is in \"" + source + "\"";
        return result;
    }
    RecordBytes bytes;
    if (!signVersionRecord(record, key, bytes)) {
        result.error = "signing failed";
        return result;
    }
    if (!writeFileAtomically(serverDir + "Velmora.ver",
                             std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), result.error))
        return result;
    result.ok = true;
    return result;
}

}  // namespace velmora

#include "update/versionRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "audio/bytes.h"
#include "checksum/crc32.h"
#include "drives/driveFile.h"
#include "resources/format.h"
#include "shell/programPath.h"

namespace velmora {
namespace {

// Offsets of the record.
constexpr std::size_t kProgramAt = 32, kHelperAt = 64, kListAt = 96, kHelpAt = 112;
constexpr std::size_t kTagAt = 124, kHashesAt = 128, kSignatureAt = 424, kFlagsAt = 488, kDigitAt = 504, kCrcAt = 508;
constexpr std::uint8_t kSignedTag[4] = {'V', 'S', 'R', '1'};
// Keeps a signature of this record from passing for a signature of anything else the key signs.
constexpr std::string_view kSignatureContext = "Velmora version record\n";

std::uint32_t loadLe32(const RecordBytes& b, std::size_t at) { return ByteReader(b.data() + at, 4).u32le(); }
std::int32_t loadSigned(const RecordBytes& b, std::size_t at) { return static_cast<std::int32_t>(loadLe32(b, at)); }
void storeLe32(RecordBytes& b, std::size_t at, std::uint32_t v) { storeLe(b.data() + at, v, 4); }

std::uint32_t recordCrc(const RecordBytes& b) { return crc32Of(b.data(), kCrcAt); }

}  // namespace

ProgramFileKind programFileKind(UpdateFile file) {
    switch (file) {
        case UpdateFile::Program: return ProgramFileKind::Program;
        case UpdateFile::Helper: return ProgramFileKind::UpdateHelper;
        case UpdateFile::Help: return ProgramFileKind::Help;
        case UpdateFile::DriveList: return ProgramFileKind::DriveList;
    }
    return ProgramFileKind::Program;
}

std::string updateFileName(UpdateFile file) {
    return ProgramFiles("/Velmora").path(programFileKind(file), kPathNameOnly | kPathFixedName);
}

RecordBytes encodeVersionRecord(const VersionRecord& r) {
    RecordBytes b{};
    for (const std::size_t at : {kProgramAt, kHelperAt}) {
        const FileVersion& f = r[at == kProgramAt ? UpdateFile::Program : UpdateFile::Helper];
        storeLe32(b, at, static_cast<std::uint32_t>(f.version));
        storeLe32(b, at + 4, static_cast<std::uint32_t>(f.build));
        storeLe32(b, at + 8, f.crc);
        storeLe32(b, at + 12, f.size);
        storeLe32(b, at + 16, static_cast<std::uint32_t>(f.date));
    }
    for (const std::size_t at : {kListAt, kHelpAt}) {
        const FileVersion& f = r[at == kListAt ? UpdateFile::DriveList : UpdateFile::Help];
        storeLe32(b, at, static_cast<std::uint32_t>(f.version));
        storeLe32(b, at + 4, f.crc);
        storeLe32(b, at + 8, f.size);
    }
    std::memcpy(b.data() + kTagAt, kSignedTag, sizeof kSignedTag);
    for (int i = 0; i < kUpdateFileCount; ++i)
        std::memcpy(b.data() + kHashesAt + 32 * static_cast<std::size_t>(i),
                    r.files[static_cast<std::size_t>(i)].sha256.data(), 32);
    std::memcpy(b.data() + kSignatureAt, r.signature.data(), r.signature.size());
    for (int i = 0; i < kUpdateFileCount; ++i)
        storeLe32(b, kFlagsAt + 4 * static_cast<std::size_t>(i), r.resultFlags[static_cast<std::size_t>(i)]);
    storeLe32(b, kDigitAt, r.fileSetWord);
    storeLe32(b, kCrcAt, recordCrc(b));
    return b;
}

bool versionRecordCrcValid(const RecordBytes& bytes) { return loadLe32(bytes, kCrcAt) == recordCrc(bytes); }

std::optional<VersionRecord> decodeVersionRecord(const void* data, std::size_t size) {
    if (!data || size != kVersionRecordSize) return std::nullopt;
    RecordBytes b;
    std::memcpy(b.data(), data, b.size());
    if (!versionRecordCrcValid(b)) return std::nullopt;
    VersionRecord r;
    for (const std::size_t at : {kProgramAt, kHelperAt}) {
        FileVersion& f = r[at == kProgramAt ? UpdateFile::Program : UpdateFile::Helper];
        f.version = loadSigned(b, at);
        f.build = loadSigned(b, at + 4);
        f.crc = loadLe32(b, at + 8);
        f.size = loadLe32(b, at + 12);
        f.date = loadSigned(b, at + 16);
    }
    for (const std::size_t at : {kListAt, kHelpAt}) {
        FileVersion& f = r[at == kListAt ? UpdateFile::DriveList : UpdateFile::Help];
        f.version = f.date = loadSigned(b, at);
        f.crc = loadLe32(b, at + 4);
        f.size = loadLe32(b, at + 8);
    }
    for (int i = 0; i < kUpdateFileCount; ++i)
        std::memcpy(r.files[static_cast<std::size_t>(i)].sha256.data(),
                    b.data() + kHashesAt + 32 * static_cast<std::size_t>(i), 32);
    std::memcpy(r.signature.data(), b.data() + kSignatureAt, r.signature.size());
    for (int i = 0; i < kUpdateFileCount; ++i)
        r.resultFlags[static_cast<std::size_t>(i)] = loadLe32(b, kFlagsAt + 4 * static_cast<std::size_t>(i));
    r.fileSetWord = loadLe32(b, kDigitAt);
    return r;
}

std::string signedMessage(const RecordBytes& bytes) {
    std::string m(kSignatureContext);
    m.append(reinterpret_cast<const char*>(bytes.data()), kSignatureAt);
    m.append(reinterpret_cast<const char*>(bytes.data()) + kFlagsAt, kCrcAt - kFlagsAt);
    return m;
}

bool signVersionRecord(VersionRecord& record, const SigningKey& key, RecordBytes& out) {
    record.signature.fill(0);
    const std::string message = signedMessage(encodeVersionRecord(record));
    if (!key.sign(message, record.signature)) return false;
    out = encodeVersionRecord(record);
    return true;
}

std::optional<VersionRecord> verifyPublishedRecord(const RecordBytes& bytes, const PublicKey& publisher) {
    if (!versionRecordCrcValid(bytes) || std::memcmp(bytes.data() + kTagAt, kSignedTag, sizeof kSignedTag) != 0)
        return std::nullopt;
    Ed25519Signature signature;
    std::memcpy(signature.data(), bytes.data() + kSignatureAt, signature.size());
    if (!verifyEd25519(publisher, signedMessage(bytes), signature)) return std::nullopt;
    return decodeVersionRecord(bytes.data(), bytes.size());
}

VersionRecord localVersions(const DriveListHeader& h) {
    VersionRecord r;
    FileVersion& p = r[UpdateFile::Program];
    p.version = h.programVersion;
    p.build = h.programBuild;
    p.crc = h.programCrc;
    p.size = static_cast<std::uint32_t>(h.programSize);
    p.date = h.programDate;
    FileVersion& u = r[UpdateFile::Helper];
    u.version = h.updateVersion;
    u.build = h.updateBuild;
    u.crc = h.updateCrc;
    u.size = static_cast<std::uint32_t>(h.updateSize);
    u.date = h.updateDate;
    FileVersion& help = r[UpdateFile::Help];
    help.version = help.date = h.helpVersion;
    help.crc = h.helpCrc;
    help.size = static_cast<std::uint32_t>(h.helpSize);
    FileVersion& list = r[UpdateFile::DriveList];
    list.version = list.date = h.listVersion;
    list.crc = h.listCrc;
    list.size = static_cast<std::uint32_t>(h.listSize);
    return r;
}

void setLocalVersion(DriveListHeader& h, UpdateFile file, const FileVersion& v) {
    switch (file) {
        case UpdateFile::Program:
            h.programVersion = v.version;
            h.programBuild = v.build;
            h.programCrc = v.crc;
            h.programSize = static_cast<std::int32_t>(v.size);
            h.programDate = v.date;
            break;
        case UpdateFile::Helper:
            h.updateVersion = v.version;
            h.updateBuild = v.build;
            h.updateCrc = v.crc;
            h.updateSize = static_cast<std::int32_t>(v.size);
            h.updateDate = v.date;
            break;
        case UpdateFile::Help:
            h.helpVersion = v.version;
            h.helpCrc = v.crc;
            h.helpSize = static_cast<std::int32_t>(v.size);
            break;
        case UpdateFile::DriveList:
            // listCrc and listSize describe the file as written; writing it sets them.
            h.listVersion = v.version;
            break;
    }
}

void noteRunningProgram(DriveListHeader& h, const std::string& executablePath) {
    h.programVersion = kVelmoraProgramVersion;
    h.programBuild = kVelmoraProgramBuild;
    struct stat st {};
    h.programDate = 0;
    if (::stat(executablePath.c_str(), &st) == 0) {
        const std::time_t t = st.st_mtime;
        struct tm local {};
        if (::localtime_r(&t, &local))
            h.programDate = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    }
}

namespace {

bool newerBuild(const FileVersion& published, const FileVersion& local) {
    return published.version > local.version || (published.version == local.version && published.build > local.build);
}

}  // namespace

Availability decideAvailability(const VersionRecord& p, const VersionRecord& l, bool helperPresent) {
    Availability a;
    const auto published = [&](UpdateFile f) { return p[f].size > 0; };
    a.offered[0] =
        published(UpdateFile::Program) && newerBuild(p[UpdateFile::Program], l[UpdateFile::Program]) && helperPresent;
    a.offered[1] = published(UpdateFile::Helper) && newerBuild(p[UpdateFile::Helper], l[UpdateFile::Helper]);
    a.offered[2] = published(UpdateFile::Help) && l[UpdateFile::Help].date < p[UpdateFile::Help].date;
    a.offered[3] = published(UpdateFile::DriveList) && l[UpdateFile::DriveList].date < p[UpdateFile::DriveList].date;
    return a;
}

bool updateHelperPresent(const ProgramFiles& files) {
    struct stat st {};
    return ::stat(files.path(ProgramFileKind::UpdateHelper).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

bool writeRestartRecord(const ProgramFiles& files, const VersionRecord& record) {
    const std::string path = files.path(ProgramFileKind::VersionRecord);
    const RecordBytes bytes = encodeVersionRecord(record);
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    std::size_t put = 0;
    bool ok = true;
    while (ok && put < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) put += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

std::optional<VersionRecord> takeRestartRecord(const ProgramFiles& files) {
    const std::string path = files.path(ProgramFileKind::VersionRecord);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    // One byte more than a record, so a longer file shows as one.
    std::uint8_t buffer[kVersionRecordSize + 1];
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (got == sizeof buffer) break;
    }
    ::close(fd);
    ::unlink(path.c_str());
    return decodeVersionRecord(buffer, got);
}

std::string versionText(UpdateFile file, const FileVersion& v) {
    if (file == UpdateFile::Program || file == UpdateFile::Helper)
        return formatText("%d.%02d (Build %d)", v.version / 100, v.version % 100, v.build);
    return formatText("%d.%02d.%02d", v.date / 10000, (v.date % 10000) / 100, v.date % 100);
}

}  // namespace velmora

#include "audio/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <new>

#include "runtime/runtime.h"

namespace velmora {
namespace {

void fail(AudioFile& file, std::uint32_t error) {
    if (error == 0) error = kFileErrorInvalidHandle;
    if (file.firstError == 0) file.firstError = error;
    recordError(kErrorFile | (error & kErrorCodeMask));
}

void failPath(int error) { recordError(kErrorFile | (static_cast<std::uint32_t>(error) & kErrorCodeMask)); }

void tell(AudioFile& file, FileOperation op, const void* data, std::size_t length) {
    if (file.observer.notify) file.observer.notify(file.observer.context, op, file, data, length);
}

}  // namespace

std::string shortenPath(const std::string& path) { return path.size() < PATH_MAX ? path : std::string(); }

AudioFile* FileOpen(const std::string& path, unsigned mode, FileObserver observer) {
    void* raw = allocate(kAllocZero, sizeof(AudioFile));
    if (!raw) return nullptr;
    auto* file = new (raw) AudioFile();
    file->observer = observer;
    file->path = path;
    // Never through a symbolic link: whoever can write the folder could point it anywhere. A new
    // file is created exclusively, so nothing already there (a link, a file planted under a
    // temporary name) is written into. Readers open without blocking, so that a FIFO cannot hold
    // the open forever; anything but a regular file is then refused.
    int flags = O_CLOEXEC | O_NOFOLLOW;
    const bool reader = !(mode & (kFileWrite | kFileCreate | kFileNew));
    if (mode & kFileNew)
        flags |= O_RDWR | O_CREAT | O_EXCL;
    else if (mode & kFileCreate)
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    else if (mode & kFileWrite)
        flags |= O_RDWR | O_CREAT;
    else
        flags |= O_RDONLY | O_NONBLOCK;
    if (path.empty()) {
        fail(*file, ENOENT);
        return file;
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        fail(*file, static_cast<std::uint32_t>(errno));
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        fail(*file, static_cast<std::uint32_t>(e));
        return file;
    }
    if (reader) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file->handle = fd;
    file->size = st.st_size;
    tell(*file, FileOperation::Open, nullptr, 0);
    return file;
}

std::size_t FileRead(AudioFile& file, void* buffer, std::size_t count) {
    if (file.handle < 0) {
        fail(file, kFileErrorInvalidHandle);
        return 0;
    }
    auto* p = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(file.handle, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(file, static_cast<std::uint32_t>(errno));
            break;
        }
        if (n == 0) {
            fail(file, kFileErrorShortRead);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    file.position += static_cast<std::int64_t>(done);
    file.bytesRead += static_cast<std::int64_t>(done);
    if (done > 0) tell(file, FileOperation::Read, buffer, done);
    return done;
}

std::size_t FileWrite(AudioFile& file, const void* buffer, std::size_t count) {
    if (file.handle < 0) {
        fail(file, kFileErrorInvalidHandle);
        return 0;
    }
    const auto* p = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(file.handle, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(file, static_cast<std::uint32_t>(errno));
            break;
        }
        if (n == 0) {
            fail(file, kFileErrorShortWrite);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    file.position += static_cast<std::int64_t>(done);
    if (file.position > file.size) file.size = file.position;
    if (done > 0) tell(file, FileOperation::Write, buffer, done);
    return done;
}

std::int64_t FileSeek(AudioFile& file, std::int64_t offset, int origin) {
    if (file.handle < 0) {
        fail(file, kFileErrorInvalidHandle);
        return -1;
    }
    const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    off_t pos = ::lseek(file.handle, static_cast<off_t>(offset), whence);
    if (pos < 0) {
        fail(file, static_cast<std::uint32_t>(errno));
        return file.position;
    }
    const off_t end = ::lseek(file.handle, 0, SEEK_END);
    if (end < 0) {
        fail(file, static_cast<std::uint32_t>(errno));
        return file.position;
    }
    if (pos > end) pos = end;
    if (::lseek(file.handle, pos, SEEK_SET) < 0) fail(file, static_cast<std::uint32_t>(errno));
    file.position = pos;
    return pos;
}

std::int64_t FileSize(AudioFile& file) {
    if (file.handle < 0) {
        fail(file, kFileErrorInvalidHandle);
        return 0;
    }
    struct stat st {};
    if (::fstat(file.handle, &st) != 0) {
        fail(file, static_cast<std::uint32_t>(errno));
        return file.size;
    }
    file.size = st.st_size;
    return file.size;
}

std::uint32_t FileClose(AudioFile* file) {
    if (!file) return 0;
    std::uint32_t result = 0;
    if (file->handle >= 0) {
        tell(*file, FileOperation::Close, nullptr, 0);
        if (::close(file->handle) != 0) {
            result = static_cast<std::uint32_t>(errno);
            fail(*file, result);
        }
        file->handle = -1;
    }
    if (file->firstError) result = file->firstError;
    file->~AudioFile();
    freeBlock(file);
    return result;
}

bool FileDelete(const std::string& path, bool clearAttributes) {
    if (clearAttributes) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
    }
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    failPath(errno);
    return false;
}

bool FileMove(const std::string& from, const std::string& to, bool replace) {
    if (replace && !FileDelete(to, true)) return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace rename: check by hand, then rename.
        struct stat st {};
        if (::lstat(to.c_str(), &st) == 0) {
            failPath(EEXIST);
            return false;
        }
        if (::rename(from.c_str(), to.c_str()) == 0) return true;
    }
    failPath(errno);
    return false;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace velmora

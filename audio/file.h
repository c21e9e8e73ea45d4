#pragma once
// The file layer under the audio streams: thin calls over the system's files that remember the
// first failure of each open file and record every failure in the thread's error word
// (kErrorFile | errno), and that show every open, read, write and close to an optional observer.
//
// Ownership: FileOpen returns a record the caller owns until FileClose, which frees it. A failed
// open still returns a record (invalid handle, the system error as first error) that must be
// closed; only when no memory is left is the result nullptr.
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

struct AudioFile;

enum class FileOperation : int { Open = 0, Read = 1, Write = 2, Close = 3 };

// Called after a successful open (no data), after every read or write that moved at least one
// byte (those bytes; the file's position is already past them), and just before the close.
// WATCHOUT: the observer may itself read from the file (the Calculate CRC tool reads the remainder
// at Close, and a small block the decoder skipped at the next read, seeking back to where the
// decoder was); those reads come back to it as Read events.
struct FileObserver {
    void (*notify)(void* context, FileOperation op, AudioFile& file, const void* data, std::size_t length) = nullptr;
    void* context = nullptr;
};

// First-error values that are not system codes (their Win32 numbers, kept for the detail word).
inline constexpr std::uint32_t kFileErrorInvalidHandle = 6;
inline constexpr std::uint32_t kFileErrorShortWrite = 29;
inline constexpr std::uint32_t kFileErrorShortRead = 30;

struct AudioFile {
    int handle = -1;               // -1 when the open failed
    std::uint32_t firstError = 0;  // 0 = none
    std::int64_t size = 0;
    std::int64_t position = 0;
    std::int64_t bytesRead = 0;
    FileObserver observer;
    std::string path;
};

// Mode bits. With kFileWrite or kFileCreate the file is opened for reading and writing (created
// if missing; emptied with kFileCreate); with kFileNew it is created and must not exist yet
// (EEXIST); without any of them it is opened for reading and must exist. No mode follows a
// symbolic link (ELOOP), and only regular files open (EISDIR for a folder, EINVAL for a FIFO, a
// device or a socket).
// kFileShared is the sharing bit of the original interface; this platform has no mandatory
// sharing, so it only documents intent.
enum FileMode : unsigned {
    kFileWrite = 1,
    kFileCreate = 2,
    kFileShared = 4,
    kFileNew = 8,
};
inline constexpr unsigned kFileModeReader = kFileShared;  // what stream readers use
inline constexpr unsigned kFileModeWriter = kFileCreate;  // what stream writers use

AudioFile* FileOpen(const std::string& path, unsigned mode, FileObserver observer = {});
// Reads up to `count` bytes; fewer than asked (end of file included) is a short read, error 30.
std::size_t FileRead(AudioFile& file, void* buffer, std::size_t count);
// Writes `count` bytes; fewer is error 29. The size follows the position when it passes it.
std::size_t FileWrite(AudioFile& file, const void* buffer, std::size_t count);
// origin 0 = start, 1 = current position, 2 = end. Never leaves the position past the end: a
// seek beyond it ends at the end. Returns the new position (-1 for an invalid handle).
std::int64_t FileSeek(AudioFile& file, std::int64_t offset, int origin);
std::int64_t FileSize(AudioFile& file);  // refreshed from the system
// Tells the observer, closes and frees the record. Returns the first error, else the close's.
std::uint32_t FileClose(AudioFile* file);

// With clearAttributes the file is made writable first. A missing file counts as deleted.
bool FileDelete(const std::string& path, bool clearAttributes);
// With replace an existing target is deleted first; without it an existing target makes the
// move fail (EEXIST), as on the system this interface comes from.
bool FileMove(const std::string& from, const std::string& to, bool replace);
bool FileExists(const std::string& path);  // an existing regular file

// A path the system cannot open (PATH_MAX or longer) becomes empty, so the open fails.
std::string shortenPath(const std::string& path);

}  // namespace velmora

#pragma once
// The drive list file, "Velmora.dpl": a CR LF text in sections [version], [alias], [drives]
// and [crc], protected against hand editing by a CRC-32 of its own text ("drivelist" in
// [crc]). A file that breaks any rule is rejected whole.
//
// Start-up: loadDriveList once; the Drivelist editor and the update write it back with
// writeDriveList. A downloaded list goes through readDriveListText and mergeDriveList.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "drives/driveList.h"

namespace velmora {

// Offsets the file can hold.
inline constexpr std::int32_t kDriveOffsetMin = -32768;
inline constexpr std::int32_t kDriveOffsetMax = 32767;

// Versions of this build of the program files. A list whose program or update version is 0
// would be rejected when read back, so writeDriveList puts these in their place.
inline constexpr std::int32_t kVelmoraProgramVersion = 100, kVelmoraProgramBuild = 1;
inline constexpr std::int32_t kVelmoraUpdateVersion = 100, kVelmoraUpdateBuild = 1;

// Parses a complete file image into `list` (cleared first); records go in through addDrive in
// Load mode, aliases in file order. Returns 0 when the text is valid, 1 when any rule is
// broken (the caller then discards the list). A text whose last line has no line end, or
// that holds a NUL byte, is broken: it is a cut or damaged file, not a list anyone wrote.
int readDriveListText(std::string_view text, DriveList& list);

// The whole file text of `list`. Sets listCrc and listSize of its header.
std::string driveListText(DriveList& list);

// Clears `list`, reads the file at `path` (the program's own is ProgramFiles::path of the drive
// list kind: beside the running executable, named after it), and on success merges it
// in and takes over its header values, listCrc and listSize of the bytes read, and the
// fingerprint. Returns 1 when the file cannot be opened or read whole or is empty, otherwise
// what readDriveListText returned; on any failure the list is left empty.
int loadDriveList(DriveList& list, const std::string& path);

// Writes the file (replacing the old one only once the new text is complete on disk) and sets
// its time stamps from the header (date = listVersion, time from programVersion). Sets
// listCrc and listSize. Returns false when the file could not be written; the GUI ignores
// that, the CLI reports it.
bool writeDriveList(DriveList& list, const std::string& path);

// The time stamp of files named by a version: the date number YYYYMMDD at the local time whose
// hour is version / 60 + 1 and whose minute is version mod 60 (the list file carries its date and
// the program's version; a downloaded update file its published date and version). False for a
// date that is no day.
bool versionStampTime(std::int32_t date, std::int32_t version, struct timespec& out);

// Serialises the load-edit-save cycles of one list file between processes: an exclusive
// advisory lock (flock) on "<list>.lock" beside the list, held while the object lives. Load the
// list after taking it, so that the edit starts from what the last writer saved. Blocks until
// the lock is had; held() is false when the lock file could not be opened or locked.
class DriveListLock {
public:
    explicit DriveListLock(const std::string& listPath);
    ~DriveListLock();
    DriveListLock(const DriveListLock&) = delete;
    DriveListLock& operator=(const DriveListLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
std::string driveListLockPath(const std::string& listPath);

// Why a display name or offset typed by a user cannot be saved, or nullptr when it can: a
// name that is blank, longer than 127 characters, starts with "[" or ";", or holds a control
// character (TAB, CR, LF, ESC, ...); an offset outside -32768..32767.
const char* driveInputProblem(std::string_view name, std::int64_t offset);

// The list velmora-cli works with, read from `path`. An absent or rejected file gives an empty
// list; `why` then says what is wrong with the file, e.g. `drive list "/x/Velmora.dpl" not
// found` (empty when the list loaded). Returns loadDriveList's result.
int loadProgramDriveList(DriveList& list, const std::string& path, std::string* why = nullptr);

}  // namespace velmora

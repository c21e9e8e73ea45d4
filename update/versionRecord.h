#pragma once
// The version record: 512 bytes of little-endian 32-bit words describing the four updatable
// files (program, update helper, help file, drive list). The same layout serves the record
// published on the update server, the local record of an update run and Velmora.ver, the file
// the program leaves for itself before the helper replaces it.
//
//   offset  size  field
//     0      32   zero
//    32      20   program: version (100 = 1.00), build, CRC-32, size, date (YYYYMMDD)
//    64      20   update helper: version, build, CRC-32, size, date
//    96      12   drive list: date (its version), CRC-32, size
//   112      12   help file: date (its version), CRC-32, size
//   124       4   signed-form tag "VSR1"
//   128     128   SHA-256 of the program, the helper, the help file, the drive list (32 each)
//   256     168   zero
//   424      64   Ed25519 signature (see signedMessage)
//   488      16   result flags of program, helper, help file, drive list: bit 0 chosen, bit 1 updated
//   504       4   file set digit (low four bits: the digit in the server's file names)
//   508       4   CRC-32 of bytes 0-507
//
// A published record is trusted only when its CRC holds and its signature verifies with the
// publisher's public key: the signature covers every byte but itself and the CRC, so no field
// (versions, sizes, hashes, digit) can be changed or replayed into another record.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "drives/driveList.h"
#include "update/updateCrypto.h"

namespace velmora {

class ProgramFiles;
enum class ProgramFileKind : int;

inline constexpr std::size_t kVersionRecordSize = 512;
using RecordBytes = std::array<std::uint8_t, kVersionRecordSize>;

// The updatable files in the order the dialogs list them (not the program-file kinds).
enum class UpdateFile : int { Program = 0, Helper = 1, Help = 2, DriveList = 3 };
inline constexpr int kUpdateFileCount = 4;
inline constexpr UpdateFile kUpdateFiles[kUpdateFileCount] = {UpdateFile::Program, UpdateFile::Helper, UpdateFile::Help,
                                                              UpdateFile::DriveList};
ProgramFileKind programFileKind(UpdateFile file);
// The plain name of the file, as the dialogs and the progress window show it: "Velmora",
// "VelmoraUpdate", "Velmora.html", "Velmora.dpl".
std::string updateFileName(UpdateFile file);

// Bits of the result flags.
inline constexpr std::uint32_t kResultChosen = 1;
inline constexpr std::uint32_t kResultUpdated = 2;

struct FileVersion {
    // Program and helper: version (100 = 1.00) and build. Help file and drive list: the date
    // number YYYYMMDD is their version; build stays 0 and date equals version.
    std::int32_t version = 0;
    std::int32_t build = 0;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::int32_t date = 0;
    Sha256Digest sha256{};  // all zero in a local record

    bool operator==(const FileVersion&) const = default;
};

struct VersionRecord {
    std::array<FileVersion, kUpdateFileCount> files{};
    std::array<std::uint32_t, kUpdateFileCount> resultFlags{};
    std::uint32_t fileSetWord = 0;  // bytes 504-507 as stored
    Ed25519Signature signature{};

    FileVersion& operator[](UpdateFile f) { return files[static_cast<int>(f)]; }
    const FileVersion& operator[](UpdateFile f) const { return files[static_cast<int>(f)]; }
    std::uint32_t& flags(UpdateFile f) { return resultFlags[static_cast<int>(f)]; }
    std::uint32_t flags(UpdateFile f) const { return resultFlags[static_cast<int>(f)]; }
    int fileSetDigit() const { return static_cast<int>(fileSetWord & 15u); }

    bool operator==(const VersionRecord&) const = default;
};

// The 512 bytes of `record`, with the tag and the CRC-32 of bytes 0-507 at 508.
RecordBytes encodeVersionRecord(const VersionRecord& record);
// Whether bytes 508-511 hold the CRC-32 of bytes 0-507.
bool versionRecordCrcValid(const RecordBytes& bytes);
// The fields of 512 bytes; nothing when the size is not 512 or the CRC does not hold.
// Signature NOT checked: use verifyPublishedRecord for anything from the network.
std::optional<VersionRecord> decodeVersionRecord(const void* data, std::size_t size);

// What the signature covers: a fixed context text, then bytes 0-423 and 488-507.
std::string signedMessage(const RecordBytes& bytes);
// Signs `record` (fills its signature) and returns its bytes; false when signing failed.
bool signVersionRecord(VersionRecord& record, const SigningKey& key, RecordBytes& out);
// The record, when its CRC holds, it carries the signed-form tag and its signature verifies
// with `publisher`; nothing otherwise (a failing record offers nothing).
std::optional<VersionRecord> verifyPublishedRecord(const RecordBytes& bytes, const PublicKey& publisher);

// The local versions kept in the drive list's header, as a record (no hashes, flags 0).
VersionRecord localVersions(const DriveListHeader& header);
// Takes a published block as the new local version of one file.
void setLocalVersion(DriveListHeader& header, UpdateFile file, const FileVersion& version);
// Start-up: the running program's own version and build (compiled in; this build is 1) and the
// last-write date of its executable go into the header, whatever an older list carried.
void noteRunningProgram(DriveListHeader& header, const std::string& executablePath);

// Which files a published record offers over the local one:
//   program: newer version, or the same with a higher build, and the helper beside the program
//            is a non-empty file;
//   helper:  newer version, or the same with a higher build;
//   help file, drive list: a later date.
// A file the record does not publish (size 0) is never offered. Nothing is offered from an
// untrusted record: pass an all-zero record.
struct Availability {
    std::array<bool, kUpdateFileCount> offered{};
    bool operator[](UpdateFile f) const { return offered[static_cast<int>(f)]; }
    bool any() const { return offered[0] || offered[1] || offered[2] || offered[3]; }
};
Availability decideAvailability(const VersionRecord& published, const VersionRecord& local, bool helperPresent);
// Whether the update helper beside the program is a non-empty regular file.
bool updateHelperPresent(const ProgramFiles& files);

// Velmora.ver in the program folder: written (512 bytes, created anew, flushed to disk) before
// the helper replaces the program; read back once after the restart with "/RST" and deleted.
bool writeRestartRecord(const ProgramFiles& files, const VersionRecord& record);
// The record of Velmora.ver, deleting the file; nothing when it is missing or not a valid
// record (it is deleted then too).
std::optional<VersionRecord> takeRestartRecord(const ProgramFiles& files);

// Texts of the update dialogs: "%d.%02d (Build %d)" for program and helper, "%d.%02d.%02d"
// (year, month, day) for the dates of the help file and the drive list.
std::string versionText(UpdateFile file, const FileVersion& version);

}  // namespace velmora

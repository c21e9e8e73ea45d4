#pragma once
// The drive offset list in memory: every known CD drive with its read offset(s), the figures
// taken from the AccurateRip database (ARDB), a type and state bits, the name aliases and the
// header values of the list file.
//
// Lifecycle: a DriveList starts empty. It is filled by readDriveListText / loadDriveList
// (drives/driveFile.h) or by addDrive, edited by the operations below, and copied whole
// (the ordinary copy) when an editor needs a working copy. Every function accepts an empty
// list. Nothing here is thread-safe; the one program list belongs to the main thread.
//
// Records are kept sorted by search name (compareNoCase) and, within one search name, by
// offset; record indices are positions in that order and change when records are added or
// removed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The file may carry other type values (3..15); they are kept as they are.
enum class DriveType : std::uint32_t { Purged = 0, User = 1, Ardb = 2 };

// Bits of DriveEntry::state. Only Disabled is ever saved.
struct DriveState {
    static constexpr std::uint32_t Disabled = 1;
    static constexpr std::uint32_t Double = 2;        // set by recountDrives: several enabled offsets
    static constexpr std::uint32_t New = 4;           // set by addDrive in server mode
    static constexpr std::uint32_t PurgedActive = 8;  // set by recountDrives: enabled and Purged
};

// In the file's type code this bit stands for Disabled; the low four bits are the type.
inline constexpr std::uint32_t kDriveTypeDisabledFlag = 16;
inline constexpr std::uint32_t kDriveTypeMask = 15;

// Longest display name the list file accepts, and longest alias name or replacement.
inline constexpr std::size_t kDriveNameMax = 127;
inline constexpr std::size_t kDriveAliasMax = 31;

struct DriveEntry {
    std::int32_t offset = 0;   // read offset in samples
    std::int32_t users = 0;    // submissions behind an ARDB record (0 for others)
    std::int32_t percent = 0;  // agreeing submissions, 0..100
    DriveType type = DriveType::User;
    std::uint32_t state = 0;  // DriveState bits
    std::string searchName;   // lookup key, made by makeSearchName (addDrive fills it)
    std::string name;         // display name as read or typed

    bool disabled() const { return (state & DriveState::Disabled) != 0; }
};

struct DriveAlias {
    std::string name;         // raw, as in the file
    std::string replacement;  // raw, as in the file
    std::string normalizedName;
    std::string normalizedReplacement;
};

// The list file's header and the rest of the local version block of the program's files.
// Versions are whole numbers (100 = 1.00); help and list versions are date numbers YYYYMMDD.
struct DriveListHeader {
    std::int32_t programVersion = 0, programBuild = 0;
    std::uint32_t programCrc = 0;
    std::int32_t programSize = 0, programDate = 0;
    std::int32_t updateVersion = 0, updateBuild = 0;
    std::uint32_t updateCrc = 0;
    std::int32_t updateSize = 0, updateDate = 0;
    std::int32_t helpVersion = 0;
    std::uint32_t helpCrc = 0;
    std::int32_t helpSize = 0;
    std::int32_t listVersion = 0;
    std::uint32_t listCrc = 0;  // of the whole file last read or written
    std::int32_t listSize = 0;

    bool operator==(const DriveListHeader&) const = default;
};

// Kept by recountDrives.
struct DriveCounters {
    int total = 0;
    int user = 0;     // type User, disabled ones included
    int purged = 0;   // type Purged, disabled ones included
    int doubled = 0;  // records with the Double bit
    int disabled = 0;
    int fresh = 0;  // records with the New bit

    bool operator==(const DriveCounters&) const = default;
};

enum class DriveMergeMode { Load, Server };

// The records of one drive: indices first..last (inclusive), or none.
struct DriveRun {
    int first = -1;
    int last = -1;
    bool found() const { return first >= 0; }
    int size() const { return found() ? last - first + 1 : 0; }
};

class DriveList {
public:
    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    // Record at `index` in list order, or nullptr when out of range.
    const DriveEntry* at(std::size_t index) const { return index < order_.size() ? &pool_[order_[index]] : nullptr; }
    const DriveEntry& operator[](std::size_t index) const { return pool_[order_[index]]; }

    const std::vector<DriveAlias>& aliases() const { return aliases_; }
    // Appends an alias. WATCHOUT: it applies to records added afterwards only; to re-key the
    // records already there, merge a list holding the new aliases (mergeDriveList).
    void addAlias(std::string_view name, std::string_view replacement);

    DriveListHeader header;
    DriveCounters counters;
    // driveFingerprint taken when the list was last loaded or saved; editors compare with it.
    std::uint32_t fingerprint = 0;

    // Records, aliases, counters, header and fingerprint all go.
    void clear();

private:
    // Records live in a pool; order_ holds pool indices in list order, so an insertion moves
    // only 4-byte indices and never re-sorts.
    std::vector<DriveEntry> pool_;
    std::vector<std::uint32_t> order_;
    std::vector<DriveAlias> aliases_;

    DriveEntry& mutableAt(std::size_t index) { return pool_[order_[index]]; }
    int insertAt(std::size_t position, DriveEntry&& entry);
    void eraseAt(std::size_t index);

    friend int addDrive(DriveList&, const DriveEntry&, DriveMergeMode);
    friend void mergeDriveList(DriveList&, const DriveList&, DriveMergeMode);
    friend void recountDrives(DriveList&);
    friend void removeDrive(DriveList&, int);
    friend void setDriveEnabled(DriveList&, int, bool);
    friend void setDriveType(DriveList&, int, DriveType);
};

// Keeps only the ASCII letters and digits of `source`, in order, case unchanged. A name with
// none keeps all its characters but blanks instead ("Ωμέγα", "!!!"), so that it is still found
// by its own name and never shares the empty key with every other such name. findDriveRun
// never matches an empty key.
std::string normalizeDriveName(std::string_view source);

// The lookup key of a display name: normalized, then each alias in order replaces a matching
// beginning (compareNoCase) with its normalized replacement; later aliases see earlier results.
std::string makeSearchName(std::string_view displayName, const std::vector<DriveAlias>& aliases);

// Adds `entry` (name, offset, users, percent, type; Disabled either in state or as bit 16 of
// the type) or merges it into the record with the same search name and offset:
//   - not found: inserted at its sorted place (Server mode: only ARDB records, marked New);
//   - found, incoming not ARDB: nothing changes;
//   - found, both ARDB: users summed, percent the users-weighted mean (truncated);
//   - found, incoming ARDB over Purged/User: figures, type and state taken, name and own
//     Disabled bit kept.
// Returns the record's index, or -1 when it was dropped (or storage could not grow).
// The caller runs recountDrives when it has finished adding.
int addDrive(DriveList& list, const DriveEntry& entry, DriveMergeMode mode);

// Merges a parsed list into `target`: the source's aliases (if any) replace the target's and
// the target's records are re-added under them; Server mode first demotes every ARDB record of
// the target to Purged with no figures; then every source record is added in `mode`.
// Recounts; the target's header is left alone.
void mergeDriveList(DriveList& target, const DriveList& source, DriveMergeMode mode);

// All records of the drive named `name` (as a log writes it: blanks, hyphens, case and
// aliases do not matter), enabled or not, in ascending offset order. Binary search.
DriveRun findDriveRun(const DriveList& list, std::string_view name);

// The drive's name in a "Used drive" value as the ripping programs write it: what stands
// before " Adapter" (EAC: "... Adapter: 1  ID: 0") or " (revision" (XLD), blanks trimmed;
// the whole value when neither is there.
std::string driveNameAsLogged(std::string_view value);

// Recomputes Double and PurgedActive on every record and the six counters.
void recountDrives(DriveList& list);

// Editing operations; an index out of range is ignored. Each ends with recountDrives.
void removeDrive(DriveList& list, int index);
void setDriveEnabled(DriveList& list, int index, bool enabled);
void setDriveType(DriveList& list, int index, DriveType type);

// CRC-32 over every record's name, numbers, state and search name, in list order. Any change
// of a record changes it; the same records give the same value.
std::uint32_t driveFingerprint(const DriveList& list);

// How a log's drive and offset fare against a run (the log checker's drive and offset rules).
// A known drive "warns" when any record of its run is Double or PurgedActive.
bool driveRunWarns(const DriveList& list, DriveRun run);

enum class DriveOffsetCheck {
    UnknownDrive,  // empty run: the offset cannot be checked
    Good,          // an enabled record has exactly this offset
    GoodDouble,    // good, but an enabled record of the run is Double
    GoodPurged,    // good, no Double, but an enabled record is PurgedActive
    Bad,           // no enabled record has this offset
    BadPurged,     // bad, and an enabled record of the run is PurgedActive
};
DriveOffsetCheck checkDriveOffset(const DriveList& list, DriveRun run, std::int32_t offset);

// Display texts: "Purged", "User", "ARDB" (empty for other types); the state bits Disabled,
// Double, New as "Disabled Double New" (those set, in that order, one blank between).
std::string_view driveTypeText(DriveType type);
std::string driveStateText(std::uint32_t state);
// "Total: n, Double: n, Purged: n, User: n, Disabled: n, New: n"
std::string driveCountersText(const DriveCounters& counters);

}  // namespace velmora

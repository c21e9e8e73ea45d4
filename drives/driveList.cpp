#include "drives/driveList.h"

#include <algorithm>
#include <limits>

#include "checksum/crc32.h"
#include "resources/format.h"
#include "resources/strings.h"
#include "resources/text.h"
#include "runtime/runtime.h"

namespace velmora {
namespace {

// String ids of the drive list texts.
constexpr unsigned kStrTotal = sid::DriveTotal;
constexpr unsigned kStrTypeBase = sid::DriveTypePurged;  // + type: Purged, User, ARDB
constexpr unsigned kStrDisabled = sid::DriveDisabled;
constexpr unsigned kStrDouble = sid::DriveDouble;
constexpr unsigned kStrNew = sid::DriveNew;

bool isAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int compareKey(const DriveEntry& e, std::string_view searchName, std::int32_t offset) {
    const int c = compareNoCase(e.searchName, searchName);
    if (c != 0) return c;
    return e.offset < offset ? -1 : (e.offset > offset ? 1 : 0);
}

std::int32_t clampToInt32(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace

void DriveList::addAlias(std::string_view name, std::string_view replacement) {
    aliases_.push_back(DriveAlias{std::string(name), std::string(replacement), normalizeDriveName(name),
                                  normalizeDriveName(replacement)});
}

void DriveList::clear() {
    pool_.clear();
    order_.clear();
    aliases_.clear();
    header = DriveListHeader{};
    counters = DriveCounters{};
    fingerprint = 0;
}

int DriveList::insertAt(std::size_t position, DriveEntry&& entry) {
    if (pool_.size() >= std::numeric_limits<std::int32_t>::max()) return -1;
    // Reserve both first so that a failed allocation leaves the list as it was.
    if (!withMemory([&] {
            if (pool_.size() == pool_.capacity()) pool_.reserve(pool_.size() + pool_.size() / 8 + 4096);
            if (order_.size() == order_.capacity()) order_.reserve(order_.size() + order_.size() / 8 + 4096);
        }))
        return -1;
    pool_.push_back(std::move(entry));
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(position), static_cast<std::uint32_t>(pool_.size() - 1));
    return static_cast<int>(position);
}

void DriveList::eraseAt(std::size_t index) {
    const std::uint32_t slot = order_[index];
    order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(index));
    const auto last = static_cast<std::uint32_t>(pool_.size() - 1);
    if (slot != last) {
        pool_[slot] = std::move(pool_[last]);
        *std::find(order_.begin(), order_.end(), last) = slot;
    }
    pool_.pop_back();
}

std::string normalizeDriveName(std::string_view source) {
    std::string out;
    out.reserve(source.size());
    for (const char c : source) {
        if (isAsciiAlnum(static_cast<unsigned char>(c))) out.push_back(c);
    }
    if (!out.empty()) return out;
    // A name without ASCII letters or digits ("Ωμέγα", "!!!") would have an empty key, equal
    // to every other such name: it is found by its own characters, blanks left out.
    for (const char c : source) {
        if (c != ' ' && c != '\t') out.push_back(c);
    }
    return out;
}

std::string makeSearchName(std::string_view displayName, const std::vector<DriveAlias>& aliases) {
    std::string search = normalizeDriveName(displayName);
    for (const DriveAlias& alias : aliases) {
        if (startsWithNoCase(search, alias.normalizedName)) {
            search.replace(0, alias.normalizedName.size(), alias.normalizedReplacement);
        }
    }
    return search;
}

int addDrive(DriveList& list, const DriveEntry& entry, DriveMergeMode mode) {
    DriveEntry incoming = entry;
    const auto rawType = static_cast<std::uint32_t>(entry.type);
    if (rawType & kDriveTypeDisabledFlag) incoming.state |= DriveState::Disabled;
    incoming.type = static_cast<DriveType>(rawType & kDriveTypeMask);
    incoming.searchName = makeSearchName(incoming.name, list.aliases_);

    // Lower bound in (search name, offset) order.
    std::size_t lo = 0, hi = list.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (compareKey(list[mid], incoming.searchName, incoming.offset) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    const bool found = lo < list.size() && compareKey(list[lo], incoming.searchName, incoming.offset) == 0;

    if (!found) {
        if (mode == DriveMergeMode::Server) {
            if (incoming.type != DriveType::Ardb) return -1;
            incoming.state |= DriveState::New;
        }
        return list.insertAt(lo, std::move(incoming));
    }

    DriveEntry& existing = list.mutableAt(lo);
    if (incoming.type != DriveType::Ardb) return static_cast<int>(lo);  // the first one wins
    if (existing.type == DriveType::Ardb) {
        const std::int64_t sum = std::int64_t{existing.users} + incoming.users;
        const std::int64_t weighted =
            std::int64_t{incoming.users} * incoming.percent + std::int64_t{existing.users} * existing.percent;
        existing.percent = sum == 0 ? 0 : clampToInt32(weighted / sum);
        existing.users = clampToInt32(sum);
    } else {
        existing.offset = incoming.offset;
        existing.users = incoming.users;
        existing.percent = incoming.percent;
        existing.type = incoming.type;
        existing.state = (incoming.state & ~DriveState::Disabled) | (existing.state & DriveState::Disabled);
    }
    return static_cast<int>(lo);
}

void mergeDriveList(DriveList& target, const DriveList& source, DriveMergeMode mode) {
    if (&target == &source) {
        recountDrives(target);
        return;
    }
    if (target.empty() && mode == DriveMergeMode::Load && (!source.aliases_.empty() || target.aliases_.empty())) {
        // Adding a sorted, already merged list one by one into an empty one under the same
        // aliases gives the source itself; the start-up load takes this path.
        target.aliases_ = source.aliases_;
        target.order_.clear();
        target.pool_.clear();
        target.pool_.reserve(source.size());
        target.order_.reserve(source.size());
        for (std::size_t i = 0; i < source.size(); ++i) {
            target.pool_.push_back(source[i]);
            target.order_.push_back(static_cast<std::uint32_t>(i));
        }
        recountDrives(target);
        return;
    }
    if (!source.aliases_.empty()) {
        target.aliases_ = source.aliases_;
        if (!target.empty()) {
            // Re-add under the new aliases so that search names (and collisions) follow them.
            std::vector<DriveEntry> old;
            old.reserve(target.size());
            for (std::size_t i = 0; i < target.size(); ++i) old.push_back(std::move(target.mutableAt(i)));
            target.pool_.clear();
            target.order_.clear();
            for (const DriveEntry& e : old) addDrive(target, e, DriveMergeMode::Load);
        }
    }
    if (!source.empty()) {
        if (mode == DriveMergeMode::Server) {
            for (DriveEntry& e : target.pool_) {
                if (e.type == DriveType::Ardb) {
                    e.type = DriveType::Purged;
                    e.users = 0;
                    e.percent = 0;
                }
            }
        }
        for (std::size_t i = 0; i < source.size(); ++i) addDrive(target, source[i], mode);
    }
    recountDrives(target);
}

DriveRun findDriveRun(const DriveList& list, std::string_view name) {
    const std::string search = makeSearchName(name, list.aliases());
    if (search.empty()) return DriveRun{};  // a blank name names no drive
    std::size_t lo = 0, hi = list.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (compareNoCase(list[mid].searchName, search) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= list.size() || compareNoCase(list[lo].searchName, search) != 0) return DriveRun{};
    std::size_t end = lo + 1;
    hi = list.size();
    while (end < hi) {
        const std::size_t mid = end + (hi - end) / 2;
        if (compareNoCase(list[mid].searchName, search) <= 0)
            end = mid + 1;
        else
            hi = mid;
    }
    return DriveRun{static_cast<int>(lo), static_cast<int>(end - 1)};
}

std::string driveNameAsLogged(std::string_view value) {
    for (const std::string_view cut : {std::string_view("Adapter"), std::string_view("(revision")}) {
        for (std::size_t i = 1; i + cut.size() <= value.size(); ++i) {
            if (value[i - 1] == ' ' && equalNoCase(value.substr(i, cut.size()), cut)) {
                value = value.substr(0, i);
                break;
            }
        }
    }
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return std::string(value);
}

void recountDrives(DriveList& list) {
    DriveCounters c;
    c.total = static_cast<int>(list.size());
    std::size_t runStart = 0;
    while (runStart < list.size()) {
        std::size_t runEnd = runStart + 1;
        while (runEnd < list.size() && compareNoCase(list[runEnd].searchName, list[runStart].searchName) == 0) ++runEnd;
        int enabled = 0;
        for (std::size_t i = runStart; i < runEnd; ++i) {
            if (!list[i].disabled()) ++enabled;
        }
        for (std::size_t i = runStart; i < runEnd; ++i) {
            DriveEntry& e = list.mutableAt(i);
            e.state &= ~(DriveState::Double | DriveState::PurgedActive);
            if (e.disabled()) {
                ++c.disabled;
            } else {
                if (e.type == DriveType::Purged) e.state |= DriveState::PurgedActive;
                if (enabled > 1) {
                    e.state |= DriveState::Double;
                    ++c.doubled;
                }
            }
            if (e.state & DriveState::New) ++c.fresh;
            if (e.type == DriveType::Purged) ++c.purged;
            if (e.type == DriveType::User) ++c.user;
        }
        runStart = runEnd;
    }
    list.counters = c;
}

void removeDrive(DriveList& list, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return;
    list.eraseAt(static_cast<std::size_t>(index));
    recountDrives(list);
}

void setDriveEnabled(DriveList& list, int index, bool enabled) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return;
    DriveEntry& e = list.mutableAt(static_cast<std::size_t>(index));
    if (enabled)
        e.state &= ~DriveState::Disabled;
    else
        e.state |= DriveState::Disabled;
    recountDrives(list);
}

void setDriveType(DriveList& list, int index, DriveType type) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return;
    list.mutableAt(static_cast<std::size_t>(index)).type = type;
    recountDrives(list);
}

std::uint32_t driveFingerprint(const DriveList& list) {
    std::uint32_t reg = kCrc32Start;
    const unsigned char zero = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const DriveEntry& e = list[i];
        crc32Update(e.name.data(), e.name.size(), reg);
        crc32Update(&zero, 1, reg);
        const std::uint32_t numbers[] = {static_cast<std::uint32_t>(e.offset), static_cast<std::uint32_t>(e.users),
                                         static_cast<std::uint32_t>(e.percent), static_cast<std::uint32_t>(e.type),
                                         e.state};
        for (const std::uint32_t v : numbers) {
            const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                            static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
            crc32Update(bytes, 4, reg);
        }
        crc32Update(e.searchName.data(), e.searchName.size(), reg);
        crc32Update(&zero, 1, reg);
    }
    return crc32Final(reg);
}

bool driveRunWarns(const DriveList& list, DriveRun run) {
    for (int i = run.first; run.found() && i <= run.last; ++i) {
        const DriveEntry* e = list.at(static_cast<std::size_t>(i));
        if (e && (e->state & (DriveState::Double | DriveState::PurgedActive))) return true;
    }
    return false;
}

DriveOffsetCheck checkDriveOffset(const DriveList& list, DriveRun run, std::int32_t offset) {
    if (!run.found()) return DriveOffsetCheck::UnknownDrive;
    bool match = false, anyDouble = false, anyPurged = false;
    for (int i = run.first; i <= run.last; ++i) {
        const DriveEntry* e = list.at(static_cast<std::size_t>(i));
        if (!e || e->disabled()) continue;
        if (e->offset == offset) match = true;
        if (e->state & DriveState::Double) anyDouble = true;
        if (e->state & DriveState::PurgedActive) anyPurged = true;
    }
    if (match) {
        if (anyDouble) return DriveOffsetCheck::GoodDouble;
        return anyPurged ? DriveOffsetCheck::GoodPurged : DriveOffsetCheck::Good;
    }
    return anyPurged ? DriveOffsetCheck::BadPurged : DriveOffsetCheck::Bad;
}

std::string_view driveTypeText(DriveType type) {
    const auto t = static_cast<std::uint32_t>(type);
    return t <= static_cast<std::uint32_t>(DriveType::Ardb) ? stringText(kStrTypeBase + t) : std::string_view();
}

std::string driveStateText(std::uint32_t state) {
    std::string out;
    const std::pair<std::uint32_t, unsigned> bits[] = {
        {DriveState::Disabled, kStrDisabled}, {DriveState::Double, kStrDouble}, {DriveState::New, kStrNew}};
    for (const auto& [bit, id] : bits) {
        if (!(state & bit)) continue;
        if (!out.empty()) out.push_back(' ');
        out += stringText(id);
    }
    return out;
}

std::string driveCountersText(const DriveCounters& c) {
    // Total, Double, Purged, User, Disabled, New
    return formatText("%s: %d, %s: %d, %s: %d, %s: %d, %s: %d, %s: %d", kStrTotal, c.total, kStrDouble, c.doubled,
                      kStrTypeBase + 0, c.purged, kStrTypeBase + 1, c.user, kStrDisabled, c.disabled, kStrNew, c.fresh);
}

}  // namespace velmora

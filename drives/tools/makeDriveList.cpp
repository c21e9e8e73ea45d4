// Builds the shipped drive list from the offset table of ../shared/data:
//   make_drive_list OUT.dpl LIST_DATE [drive-offsets.tsv]
// Without a table it writes a valid empty list. Every row becomes an ARDB record; rows that
// repeat a drive and offset merge as the list merges them.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "drives/driveFile.h"
#include "drives/driveList.h"
#include "resources/text.h"

namespace {

using namespace velmora;

// The table uses the offset database's vendor names; logs print the drive's own inquiry
// vendor. Only the vendors that differ need an alias (blanks, hyphens and case never matter,
// so "LITE-ON" and "liteon" already meet).
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"HL-DT-ST", "lg electronics"},  // Hitachi-LG drives, e.g. "HL-DT-STDVDRAM GH24NS95"
    {"MATSHITA", "panasonic"},       // e.g. "MATSHITABD-MLT UJ230AS"
    {"JLMS", "lite-on"},             // Lite-On's joint venture, e.g. "JLMS    XJ-HD166S"
};

// A record with a small share of its drive's submissions, next to other offsets of the same
// drive, is kept but shipped disabled: enabled, it would make a well-supported drive "Double"
// and warn on every log of it. Offset 0 is suspect sooner, since the table's source turns
// purged entries into offset 0; other strays are mostly other spellings of the name
// ("dvd-ram" beside "dvdram") that meet once blanks and hyphens are dropped.
constexpr int kSuspectZeroPercent = 10;
constexpr int kSuspectPercent = 1;

bool readTable(const char* path, DriveList& list, int& rows) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make_drive_list: cannot read %s\n", path);
        return false;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (lineNo == 1) {
            if (line != "name\toffset\tsubmissions\tpercent") {
                std::fprintf(stderr, "%s:1: unexpected header\n", path);
                return false;
            }
            continue;
        }
        if (line.empty()) continue;
        std::vector<std::string_view> f;
        std::string_view rest = line;
        for (std::size_t tab; (tab = rest.find('\t')) != std::string_view::npos; rest.remove_prefix(tab + 1))
            f.push_back(rest.substr(0, tab));
        f.push_back(rest);
        const auto offset = f.size() == 4 ? parseWholeNumber(f[1]) : std::nullopt;
        const auto users = f.size() == 4 ? parseWholeNumber(f[2]) : std::nullopt;
        const auto percent = f.size() == 4 ? parseWholeNumber(f[3]) : std::nullopt;
        const char* problem = !offset || !users || !percent ? "expected name, offset, submissions, percent"
                                                            : driveInputProblem(f[0], *offset);
        if (!problem && (*users < 0 || *users > 0x7FFFFFFF || *percent < 0 || *percent > 100))
            problem = "submissions or percent out of range";
        if (problem) {
            std::fprintf(stderr, "%s:%d: %s\n", path, lineNo, problem);
            return false;
        }
        DriveEntry e;
        e.name = f[0];
        e.offset = static_cast<std::int32_t>(*offset);
        e.users = static_cast<std::int32_t>(*users);
        e.percent = static_cast<std::int32_t>(*percent);
        e.type = DriveType::Ardb;
        if (addDrive(list, e, DriveMergeMode::Load) < 0) return false;
        ++rows;
    }
    return true;
}

int disableSuspectRecords(DriveList& list) {
    int disabled = 0;
    std::size_t first = 0;
    while (first < list.size()) {
        std::size_t end = first + 1;
        while (end < list.size() && equalNoCase(list[end].searchName, list[first].searchName)) ++end;
        long long total = 0;
        for (std::size_t i = first; i < end; ++i) total += list[i].users;
        for (std::size_t i = first; i < end && end - first > 1; ++i) {
            const int share = list[i].offset == 0 ? kSuspectZeroPercent : kSuspectPercent;
            if (list[i].users * 100LL < total * share && !list[i].disabled()) {
                setDriveEnabled(list, static_cast<int>(i), false);
                ++disabled;
            }
        }
        first = end;
    }
    return disabled;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: make_drive_list OUT.dpl LIST_DATE [drive-offsets.tsv]\n");
        return 64;
    }
    const auto date = parseWholeNumber(argv[2]);
    if (!date || *date < 19700101 || *date > 99991231) {
        std::fprintf(stderr, "make_drive_list: LIST_DATE must be a date number YYYYMMDD\n");
        return 64;
    }
    DriveList list;
    for (const auto& [name, replacement] : kAliases) list.addAlias(name, replacement);
    list.header.programVersion = kVelmoraProgramVersion;
    list.header.programBuild = kVelmoraProgramBuild;
    list.header.updateVersion = kVelmoraUpdateVersion;
    list.header.updateBuild = kVelmoraUpdateBuild;
    list.header.listVersion = static_cast<std::int32_t>(*date);
    int rows = 0;
    if (argc == 4 && !readTable(argv[3], list, rows)) return 1;
    recountDrives(list);
    const int suspects = disableSuspectRecords(list);
    if (!writeDriveList(list, argv[1])) {
        std::fprintf(stderr, "make_drive_list: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %zu records from %d rows, %d suspect records disabled, %d Double\n", argv[1], list.size(), rows,
                suspects, list.counters.doubled);
    return 0;
}

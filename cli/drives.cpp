// velmora-cli drives: the drive offset list from a shell, with the Drivelist editor's rules.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/output.h"
#include "drives/driveFile.h"
#include "drives/driveList.h"
#include "resources/format.h"
#include "resources/strings.h"
#include "resources/text.h"

namespace velmora::cli {
namespace {

constexpr unsigned kStrColumnFirst = sid::DriveColumnDrive;  // Drive, Offset, Users, Percent, Type, State, Search name
constexpr int kColumns = 7;

struct DrivesOptions {
    std::string file;  // --drives
    bool json = false;
    bool server = false;
    std::string name;
    std::string offset;
    int index = -1;
    std::string mergeFile;
};

void complain(const std::string& text) { std::fprintf(stderr, "velmora-cli drives: %s\n", terminalText(text).c_str()); }

std::string offsetText(std::int32_t offset) { return formatText(offset > 0 ? "+%d" : "%d", offset); }

std::string typeText(DriveType type) {
    const std::string_view t = driveTypeText(type);
    return t.empty() ? std::to_string(static_cast<std::uint32_t>(type)) : std::string(t);
}

void printHeaderRow() {
    std::string line = "Index";
    for (int c = 0; c < kColumns; ++c) {
        line += '\t';
        line += stringText(kStrColumnFirst + static_cast<unsigned>(c));
    }
    std::printf("%s\n", line.c_str());
}

void printRow(const DriveList& list, std::size_t i) {
    const DriveEntry& e = list[i];
    std::printf("%zu\t%s\t%s\t%d\t%d %%\t%s\t%s\t%s\n", i, terminalText(e.name).c_str(), offsetText(e.offset).c_str(),
                e.users, e.percent, typeText(e.type).c_str(), driveStateText(e.state).c_str(),
                terminalText(e.searchName).c_str());
}

nlohmann::ordered_json recordJson(const DriveList& list, std::size_t i) {
    const DriveEntry& e = list[i];
    return {{"index", i},
            {"name", e.name},
            {"offset", e.offset},
            {"users", e.users},
            {"percent", e.percent},
            {"type", static_cast<std::uint32_t>(e.type)},
            {"typeText", std::string(driveTypeText(e.type))},
            {"state", e.state},
            {"stateText", driveStateText(e.state)},
            {"searchName", e.searchName}};
}

void printJson(const DriveList& list, const std::string& path) {
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < list.size(); ++i) records.push_back(recordJson(list, i));
    nlohmann::ordered_json aliases = nlohmann::ordered_json::array();
    for (const DriveAlias& a : list.aliases()) aliases.push_back({{"name", a.name}, {"replacement", a.replacement}});
    const DriveCounters& c = list.counters;
    const DriveListHeader& h = list.header;
    nlohmann::ordered_json out = {{"path", path},
                                  {"header",
                                   {{"programVersion", h.programVersion},
                                    {"programBuild", h.programBuild},
                                    {"updateVersion", h.updateVersion},
                                    {"updateBuild", h.updateBuild},
                                    {"helpVersion", h.helpVersion},
                                    {"listVersion", h.listVersion}}},
                                  {"aliases", aliases},
                                  {"records", records},
                                  {"counters",
                                   {{"total", c.total},
                                    {"double", c.doubled},
                                    {"purged", c.purged},
                                    {"user", c.user},
                                    {"disabled", c.disabled},
                                    {"new", c.fresh}}}};
    setJsonPath(out, "path", path);
    // Names are bytes of the list file, not necessarily UTF-8.
    std::printf("%s\n", jsonText(out).c_str());
}

// The list for a command that only reads it: absent or rejected gives an empty list.
DriveList readList(const DrivesOptions& o, std::string& path) {
    DriveList list;
    path = driveListFile(o.file);
    std::string why;
    if (loadProgramDriveList(list, path, &why) != 0) complain(why + "; every drive is unknown");
    return list;
}

// The list for a command that changes it, loaded under the list's lock (held by `lock` until the
// command has saved), so that every edit starts from what the last writer saved. A missing file
// starts a new list; a file that is there but cannot be loaded is never overwritten.
bool editList(const DrivesOptions& o, DriveList& list, std::string& path, std::unique_ptr<DriveListLock>& lock) {
    path = driveListFile(o.file);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        complain(formatText("drive list \"%s\" is not a regular file; it is left as it is", path));
        return false;
    }
    lock = std::make_unique<DriveListLock>(path);
    if (!lock->held()) {
        complain(formatText("cannot lock \"%s\"; the list is left as it is", driveListLockPath(path)));
        return false;
    }
    std::string why;
    if (loadProgramDriveList(list, path, &why) == 0) return true;
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        list = DriveList{};
        return true;
    }
    complain(why + "; it is left as it is");
    return false;
}

bool save(DriveList& list, const std::string& path) {
    recountDrives(list);
    if (!writeDriveList(list, path)) {
        complain(formatText("cannot write \"%s\"", path));
        return false;
    }
    list.fingerprint = driveFingerprint(list);
    std::printf("%s\n", driveCountersText(list.counters).c_str());
    return true;
}

// The editor's input rules: a non-blank name, a complete decimal offset, both fit for the file,
// and an offset the drive does not have yet. Returns the offset, or nothing (after saying why).
std::optional<std::int32_t> checkInput(const DriveList& list, const std::string& name, const std::string& offsetField) {
    const std::optional<std::int64_t> offset = parseWholeNumber(offsetField);
    if (!offset) {
        complain(formatText("\"%s\" is not a decimal offset", offsetField));
        return std::nullopt;
    }
    if (const char* problem = driveInputProblem(name, *offset)) {
        complain(problem);
        return std::nullopt;
    }
    const DriveRun run = findDriveRun(list, name);
    for (int i = run.first; run.found() && i <= run.last; ++i) {
        if (list[static_cast<std::size_t>(i)].offset == *offset) {
            complain(formatText("drive \"%s\" already has offset %s (record %d)",
                                list[static_cast<std::size_t>(i)].name, offsetText(static_cast<std::int32_t>(*offset)),
                                i));
            return std::nullopt;
        }
    }
    return static_cast<std::int32_t>(*offset);
}

std::string trimmedName(const std::string& name) {
    std::size_t b = 0, e = name.size();
    while (b < e && (name[b] == ' ' || name[b] == '\t')) ++b;
    while (e > b && (name[e - 1] == ' ' || name[e - 1] == '\t')) --e;
    return name.substr(b, e - b);
}

int addUserRecord(DriveList& list, const std::string& name, std::int32_t offset) {
    DriveEntry e;
    e.name = trimmedName(name);  // the file keeps no outer blanks
    e.offset = offset;
    e.type = DriveType::User;
    const int index = addDrive(list, e, DriveMergeMode::Load);
    recountDrives(list);
    return index;
}

const DriveEntry* recordAt(const DriveList& list, int index) {
    const DriveEntry* e = index >= 0 ? list.at(static_cast<std::size_t>(index)) : nullptr;
    if (!e) complain(formatText("there is no record %d (the list has %d)", index, static_cast<int>(list.size())));
    return e;
}

int runList(const DrivesOptions& o) {
    std::string path;
    const DriveList list = readList(o, path);
    if (o.json) {
        printJson(list, path);
        return 0;
    }
    printHeaderRow();
    for (std::size_t i = 0; i < list.size(); ++i) printRow(list, i);
    std::printf("%s\n", driveCountersText(list.counters).c_str());
    return 0;
}

int runFind(const DrivesOptions& o) {
    std::string path;
    const DriveList list = readList(o, path);
    const std::string name = driveNameAsLogged(o.name);  // a whole "Used drive" value works too
    const DriveRun run = findDriveRun(list, name);
    if (!run.found()) {
        complain(formatText("unknown drive \"%s\" (search name \"%s\")", name, makeSearchName(name, list.aliases())));
        return 1;
    }
    printHeaderRow();
    for (int i = run.first; i <= run.last; ++i) printRow(list, static_cast<std::size_t>(i));
    return 0;
}

int runAdd(const DrivesOptions& o) {
    DriveList list;
    std::string path;
    std::unique_ptr<DriveListLock> lock;
    if (!editList(o, list, path, lock)) return 1;
    const std::optional<std::int32_t> offset = checkInput(list, o.name, o.offset);
    if (!offset) return 1;
    const int index = addUserRecord(list, o.name, *offset);
    if (index < 0) {
        complain("the record could not be added");
        return 1;
    }
    if (!save(list, path)) return 1;
    printRow(list, static_cast<std::size_t>(index));
    return 0;
}

int runModify(const DrivesOptions& o) {
    DriveList list;
    std::string path;
    std::unique_ptr<DriveListLock> lock;
    if (!editList(o, list, path, lock)) return 1;
    const DriveEntry* e = recordAt(list, o.index);
    if (!e) return 1;
    if (e->type != DriveType::User) {
        complain(formatText("record %d is of type %s; only User records can be modified", o.index, typeText(e->type)));
        return 1;
    }
    const std::optional<std::int32_t> offset = checkInput(list, o.name, o.offset);
    if (!offset) return 1;
    removeDrive(list, o.index);
    const int index = addUserRecord(list, o.name, *offset);
    if (index < 0 || !save(list, path)) return 1;
    printRow(list, static_cast<std::size_t>(index));
    return 0;
}

enum class Action { Delete, Enable, Disable, ToUser, ToPurged };

int runAction(const DrivesOptions& o, Action action) {
    DriveList list;
    std::string path;
    std::unique_ptr<DriveListLock> lock;
    if (!editList(o, list, path, lock)) return 1;
    const DriveEntry* e = recordAt(list, o.index);
    if (!e) return 1;
    const bool known = static_cast<std::uint32_t>(e->type) <= static_cast<std::uint32_t>(DriveType::Ardb);
    switch (action) {
        case Action::Delete: removeDrive(list, o.index); break;
        case Action::Enable:
        case Action::Disable: {
            const bool enable = action == Action::Enable;
            if (e->disabled() != enable) {
                complain(formatText("record %d is already %s", o.index, enable ? "enabled" : "disabled"));
                return 1;
            }
            setDriveEnabled(list, o.index, enable);
            break;
        }
        case Action::ToUser:
        case Action::ToPurged: {
            // The editor offers -->User for Purged and ARDB records, -->Purged for User records.
            const bool toUser = action == Action::ToUser;
            if (known && (e->type == DriveType::User) == toUser) {
                complain(formatText("record %d is of type %s", o.index, typeText(e->type)));
                return 1;
            }
            setDriveType(list, o.index, toUser ? DriveType::User : DriveType::Purged);
            break;
        }
    }
    return save(list, path) ? 0 : 1;
}

int runMerge(const DrivesOptions& o) {
    DriveList list;
    std::string path;
    std::unique_ptr<DriveListLock> lock;
    if (!editList(o, list, path, lock)) return 1;
    DriveList incoming;
    std::string why = "no drive list to merge was named";
    if (o.mergeFile.empty() || loadProgramDriveList(incoming, o.mergeFile, &why) != 0) {
        complain(why + "; nothing merged");
        return 1;
    }
    mergeDriveList(list, incoming, o.server ? DriveMergeMode::Server : DriveMergeMode::Load);
    return save(list, path) ? 0 : 1;
}

}  // namespace

void registerDrivesCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<DrivesOptions>();
    CLI::App* drives = app.add_subcommand("drives", "Show and edit the drive offset list");
    drives->add_option("--drives", o->file, "Drive list file (default: Velmora.dpl beside velmora-cli)");
    drives->require_subcommand(1);
    drives->fallthrough();

    const auto on = [&exitCode, o](auto run) { return [&exitCode, o, run]() { exitCode = run(*o); }; };

    CLI::App* list = drives->add_subcommand("list", "Every record with its columns, then the counters");
    list->add_flag("--json", o->json, "One JSON object");
    list->callback(on([](const DrivesOptions& opt) { return runList(opt); }));

    CLI::App* find = drives->add_subcommand("find", "The records of a drive named as a log names it (exit 1: unknown)");
    find->add_option("NAME", o->name, "Drive name")->required();
    find->callback(on([](const DrivesOptions& opt) { return runFind(opt); }));

    CLI::App* add = drives->add_subcommand("add", "Add a User record (only an offset new for the drive)");
    add->add_option("NAME", o->name, "Drive name")->required();
    add->add_option("OFFSET", o->offset, "Read offset in samples")->required();
    add->callback(on([](const DrivesOptions& opt) { return runAdd(opt); }));

    CLI::App* modify = drives->add_subcommand("modify", "Replace a User record");
    modify->add_option("INDEX", o->index, "Record index (as 'list' shows it)")->required();
    modify->add_option("NAME", o->name, "Drive name")->required();
    modify->add_option("OFFSET", o->offset, "Read offset in samples")->required();
    modify->callback(on([](const DrivesOptions& opt) { return runModify(opt); }));

    const struct {
        const char* name;
        const char* help;
        Action action;
    } actions[] = {
        {"delete", "Delete a record", Action::Delete},
        {"enable", "Enable a disabled record", Action::Enable},
        {"disable", "Disable a record", Action::Disable},
        {"user", "Make a Purged or ARDB record a User record", Action::ToUser},
        {"purged", "Make a User record a Purged record", Action::ToPurged},
    };
    for (const auto& a : actions) {
        CLI::App* sub = drives->add_subcommand(a.name, a.help);
        sub->add_option("INDEX", o->index, "Record index (as 'list' shows it)")->required();
        const Action action = a.action;
        sub->callback([&exitCode, o, action]() { exitCode = runAction(*o, action); });
    }

    CLI::App* merge = drives->add_subcommand("merge", "Merge another drive list file into the list and save it");
    merge->add_option("FILE", o->mergeFile, "Drive list file to merge")->required();
    merge->add_flag("--server", o->server, "Merge as a downloaded list: refresh ARDB records, purge the missing ones");
    merge->callback(on([](const DrivesOptions& opt) { return runMerge(opt); }));
}

}  // namespace velmora::cli

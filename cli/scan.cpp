// velmora-cli scan: the Logcheck list of a folder tree, as the desktop program shows it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "drives/driveFile.h"
#include "drives/driveList.h"
#include "explorer/discovery.h"
#include "explorer/listText.h"
#include "explorer/silentCheck.h"
#include "resources/strings.h"

namespace velmora::cli {
namespace {

// sysexits' EX_NOINPUT: the folder does not exist or cannot be read.
constexpr int kExitNoInput = 66;

struct ScanOptions {
    bool json = false;
    std::string drivesFile;
    std::string folder;
};

// Characters on screen of a UTF-8 text (continuation bytes take no column).
std::size_t displayWidth(const std::string& s) {
    std::size_t n = 0;
    for (const unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

void printTable(const std::vector<LogListRow>& rows) {
    std::vector<std::vector<std::string>> cells;
    cells.push_back(
        {columnTitle(kColumnFile), columnTitle(kColumnType), columnTitle(kColumnState), columnTitle(kColumnFolder)});
    for (const LogListRow& r : rows) cells.push_back({terminalText(r.file), r.type, r.state, terminalText(r.folder)});
    std::size_t width[3] = {0, 0, 0};
    for (const auto& line : cells)
        for (int c = 0; c < 3; ++c) width[c] = std::max(width[c], displayWidth(line[static_cast<std::size_t>(c)]));
    std::string out;
    for (const auto& line : cells) {
        for (std::size_t c = 0; c < 3; ++c) {
            out += line[c];
            out.append(width[c] - displayWidth(line[c]) + 2, ' ');
        }
        out += line[3];
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

void printJson(const EntryList& entries, const std::vector<LogListRow>& rows) {
    nlohmann::json array = nlohmann::json::array();
    for (const LogListRow& r : rows) {
        const ExplorerEntry& e = entries[r.entry];
        nlohmann::json row = {{"file", r.file},       {"type", r.type},
                              {"state", r.state},     {"folder", r.folder},
                              {"kind", e.kind},       {"verdict", e.kind == kKindMissing ? 0 : e.state},
                              {"version", e.version}, {"tracks", e.tracks}};
        setJsonPath(row, "path", e.name);
        array.push_back(std::move(row));
    }
    std::puts(jsonText(array).c_str());
}

// On a terminal, the phase and count go to stderr while the scan runs.
void showProgress(void*, int phase, std::string_view, std::size_t index, std::size_t count) {
    if (count == 0 && index % 256 != 1) return;
    if (count != 0 && index % 16 != 0 && index != count) return;
    const std::string_view caption = stringText(static_cast<unsigned>(phase));
    if (count == 0)
        std::fprintf(stderr, "\r%.*s %zu", static_cast<int>(caption.size()), caption.data(), index);
    else
        std::fprintf(stderr, "\r%.*s %zu / %zu", static_cast<int>(caption.size()), caption.data(), index, count);
    std::fflush(stderr);
}

int runScan(const ScanOptions& options) {
    struct stat st {};
    if (stat(options.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        access(options.folder.c_str(), R_OK | X_OK) != 0) {
        std::fprintf(stderr, "velmora-cli scan: cannot read folder: %s\n", terminalText(options.folder).c_str());
        return kExitNoInput;
    }
    DriveList drives;
    std::string why;
    if (loadProgramDriveList(drives, driveListFile(options.drivesFile), &why) != 0)
        std::fprintf(stderr, "velmora-cli scan: %s; every drive is unknown\n", terminalText(why).c_str());
    const bool tty = isatty(STDERR_FILENO);
    ScanControl control{tty ? &showProgress : nullptr, nullptr, nullptr};
    EntryList entries;
    scanLogFolder(withTrailingSlash(options.folder), entries, silentLogChecker(&drives), control);
    if (tty) std::fputs("\r\033[K", stderr);
    const std::vector<LogListRow> rows = logListRows(entries);
    if (options.json)
        printJson(entries, rows);
    else
        printTable(rows);
    return 0;
}

}  // namespace

void registerScanCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<ScanOptions>();
    CLI::App* cmd = app.add_subcommand(
        "scan", "List the rip logs and rip folders under a folder, each log checked (File, Type, State, Folder)");
    cmd->add_flag("--json", options->json, "Print one JSON array with one object per row");
    cmd->add_option("--drives", options->drivesFile, "Drive list file (default: Velmora.dpl beside velmora-cli)");
    cmd->add_option("DIR", options->folder, "Folder to scan")->required();
    cmd->callback([options, &exitCode] { exitCode = runScan(*options); });
}

}  // namespace velmora::cli

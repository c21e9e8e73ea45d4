// velmora-cli check: the verdict and result block of each log given.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "drives/driveFile.h"
#include "drives/driveList.h"
#include "logcheck/eacLanguages.h"
#include "logcheck/logCheck.h"
#include "logcheck/logDisplay.h"
#include "resources/format.h"
#include "resources/strings.h"
#include "shell/programPath.h"

namespace velmora::cli {
namespace {

enum ExitStatus { kExitClean = 0, kExitWarnings = 1, kExitErrors = 2, kExitUnknown = 3 };

struct CheckOptions {
    bool json = false;
    bool showLog = false;
    std::string color = "auto";
    std::string drivesFile;
    unsigned jobs = 0;
    std::vector<std::string> logs;
};

// What one file gives: its printed text (or its JSON object, as text) and its exit status.
struct FileResult {
    std::string text;
    int status = kExitClean;
    bool done = false;
};

int statusOf(LogVerdict verdict) {
    switch (verdict) {
        case LogVerdict::Perfect:
        case LogVerdict::Duplicated: return kExitClean;
        case LogVerdict::Warnings: return kExitWarnings;
        case LogVerdict::Errors: return kExitErrors;
        case LogVerdict::Unknown: break;
    }
    return kExitUnknown;
}

// "EAC V1.00", "DVD Decrypter", "Unknown"; the marker kinds, which have no text, as their number.
std::string kindAndVersion(const LogCheck& check) {
    const unsigned id = logKindTextId(check.kind);
    std::string text = id ? std::string(stringText(id)) : formatText("%d", static_cast<int>(check.kind));
    if (check.kind == LogKind::Eac || check.kind == LogKind::Xld)
        text += formatText(" V%d.%02d", check.version / 100, check.version % 100);
    return text;
}

const char* severityName(MessageSeverity severity) {
    switch (severity) {
        case MessageSeverity::Error: return "error";
        case MessageSeverity::Warning: return "warning";
        case MessageSeverity::Summary: break;
    }
    return "summary";
}

std::string jsonString(std::string_view text) { return jsonText(nlohmann::json(std::string(text)), -1); }

// One element of the printed array, written piece by piece: a DOM of a log with a million
// messages would take many times the memory of the log itself. It says what the text output
// says: no result block (no messages) when no log was found in the file.
std::string toJson(const std::string& path, const LogCheck& check, bool readError) {
    nlohmann::ordered_json head;
    setJsonPath(head, "path", path);
    head["kind"] = static_cast<int>(check.kind);
    const unsigned kindId = logKindTextId(check.kind);
    head["kindText"] = kindId ? std::string(stringText(kindId)) : std::string();
    head["version"] = check.version;
    head["language"] = std::string(eacLanguageCode(check.language));
    head["verdict"] = static_cast<unsigned>(check.verdict);
    head["verdictText"] = std::string(stringText(static_cast<unsigned>(check.verdict)));
    if (readError) head["error"] = "cannot read the file";
    std::string out = jsonText(head, 2);
    out.erase(out.size() - 2);  // reopen the object: "\n}"
    const auto indent = [](std::string& text) {
        std::string shifted = "  ";
        for (const char c : text) {
            shifted += c;
            if (c == '\n') shifted += "  ";
        }
        text.swap(shifted);
    };
    indent(out);
    out += ",\n    \"messages\": [";
    const bool block = check.logCount > 0;
    for (std::size_t i = 0; block && i < check.messages.size(); ++i) {
        const LogMessage& m = check.messages[i];
        out += i ? ",\n      " : "\n      ";
        out += formatText("{\"severity\": \"%s\", \"id\": %d, \"line\": %d, \"text\": ", severityName(m.severity),
                          static_cast<int>(m.id), static_cast<int>(m.line));
        out += jsonString(stringText(m.id));
        out += '}';
    }
    out += block && !check.messages.empty() ? "\n    ],\n    \"crcs\": [" : "],\n    \"crcs\": [";
    for (std::size_t i = 0; i < check.crcs.size(); ++i) {
        const TrackCrc& c = check.crcs[i];
        out += i ? ",\n      " : "\n      ";
        out += formatText("{\"log\": %d, \"track\": %d, \"crc\": \"%08X\"}", static_cast<int>(c.log),
                          static_cast<int>(c.track), c.crc);
    }
    out += check.crcs.empty() ? "]\n  }" : "\n    ]\n  }";
    return out;
}

FileResult checkOne(const std::string& path, const CheckOptions& options, bool colour, const DriveList& drives) {
    FileResult r;
    LogCheck check;
    check.drives = &drives;
    std::vector<unsigned char> bytes;
    const bool readError = !readLogFile(path, bytes);
    std::string shownLog;
    if (readError) {
        check.clear();
    } else if (options.showLog && !options.json) {
        if (colour) {
            AnsiTerminalDisplay display(shownLog);
            checkLogText(-1, bytes.data(), bytes.size(), &display, check);
        } else {
            PlainTextDisplay display;
            checkLogText(-1, bytes.data(), bytes.size(), &display, check);
            shownLog = display.text();
        }
    } else {
        checkLogText(-1, bytes.data(), bytes.size(), nullptr, check);
    }
    r.status = statusOf(check.verdict);
    if (options.json) {
        r.text = toJson(path, check, readError);
        return r;
    }
    if (options.showLog) {
        // The shown text ends with the result block (an empty line and one line per message, none
        // when no log was found); the block is printed after the file's line instead.
        std::size_t cut = shownLog.size();
        for (std::size_t lines = check.logCount > 0 ? check.messages.size() + 1 : 0; lines > 0 && cut > 0; --lines) {
            const std::size_t newline = cut >= 2 ? shownLog.rfind('\n', cut - 2) : std::string::npos;
            cut = newline == std::string::npos ? 0 : newline + 1;
        }
        // The colour display escapes the log's own control characters itself.
        const std::string_view shown = std::string_view(shownLog).substr(0, cut);
        r.text = colour ? std::string(shown) : terminalLines(shown);
    }
    r.text += terminalText(path) + ": " + (readError ? std::string("cannot read the file") : kindAndVersion(check)) +
              ", " + std::string(stringText(static_cast<unsigned>(check.verdict))) + "\n";
    if (check.logCount > 0) {
        PlainTextDisplay block;
        writeResultBlock(check, block);
        r.text += block.text();
    }
    return r;
}

bool wantColour(const std::string& mode) {
    if (mode == "always") return true;
    if (mode == "never") return false;
    const char* term = std::getenv("TERM");
    return ::isatty(STDOUT_FILENO) && std::getenv("NO_COLOR") == nullptr && !(term && std::string(term) == "dumb");
}

// The drive list of --drives, else Velmora.dpl beside the program. Without one every drive is
// unknown, which the messages say; the check goes on.
void loadDrives(const CheckOptions& options, DriveList& drives) {
    std::string why;
    if (loadProgramDriveList(drives, driveListFile(options.drivesFile), &why) != 0)
        std::fprintf(stderr, "velmora-cli: %s; every drive is unknown\n", terminalText(why).c_str());
}

int runCheck(const CheckOptions& options) {
    DriveList drives;
    loadDrives(options, drives);
    const bool colour = options.showLog && !options.json && wantColour(options.color);
    const std::size_t count = options.logs.size();
    std::vector<FileResult> results(count);
    unsigned jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    if (jobs > count) jobs = static_cast<unsigned>(std::max<std::size_t>(count, 1));

    // Workers take files in order; the main thread prints each result as soon as all before it are done.
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable ready;
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            FileResult r = checkOne(options.logs[i], options, colour, drives);
            std::lock_guard<std::mutex> lock(mutex);
            results[i] = std::move(r);
            results[i].done = true;
            ready.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < jobs; ++j) workers.emplace_back(work);

    int worst = kExitClean;
    bool unknown = false;
    // JSON goes out element by element as the files are done, like the text.
    if (options.json) std::fputs("[\n", stdout);
    for (std::size_t i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return results[i].done; });
        FileResult r = std::move(results[i]);
        lock.unlock();
        if (r.status == kExitUnknown)
            unknown = true;
        else
            worst = std::max(worst, r.status);
        if (i > 0) std::fputs(options.json ? ",\n" : "\n", stdout);
        std::fwrite(r.text.data(), 1, r.text.size(), stdout);
        std::fflush(stdout);
    }
    for (std::thread& t : workers) t.join();
    if (options.json) std::fputs("\n]\n", stdout);
    return unknown ? kExitUnknown : worst;
}

}  // namespace

void registerCheckCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<CheckOptions>();
    CLI::App* cmd = app.add_subcommand("check", "Check rip logs and print each one's verdict and result block");
    cmd->add_flag("--json", options->json, "Print one JSON array with one object per file");
    cmd->add_flag("--show-log", options->showLog, "Print each log with its highlights before its result");
    cmd->add_option("--color", options->color, "Colours of --show-log: auto, always or never")
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->capture_default_str();
    cmd->add_option("--drives", options->drivesFile, "Drive list file (default: Velmora.dpl beside the program)");
    cmd->add_option("--jobs", options->jobs, "Files checked at once (default: the number of cores)")
        ->check(CLI::Range(1u, 1024u));
    cmd->add_option("LOG", options->logs, "Log files")->required();
    cmd->callback([options, &exitCode] { exitCode = runCheck(*options); });
}

}  // namespace velmora::cli

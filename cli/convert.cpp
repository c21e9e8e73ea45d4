// velmora-cli convert: the conversion runner of the desktop program, driven from a shell.
//
//   velmora-cli convert [--to FORMAT] [--level N] [--out DIR | --same-folder] [--settings FILE] PATH...
//
// Settings come from the settings file (default: Velmora.ini beside the program, shared with
// the desktop program); the options override them, and a run saves them as the convert
// dialog's OK does. The activity log lines go to stdout as they happen; a progress line goes
// to stderr when it is a terminal. Exit status: 0 all converted, 1 some file failed or a PATH
// held no audio file, 128 + the signal when SIGINT, SIGTERM or SIGHUP cancelled the run (the
// current file ends as cancelled and leaves no output), 64 usage error. A reader of stdout that
// goes away (`| head`) does not stop the conversion.
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "convert/runner.h"
#include "resources/format.h"
#include "shell/activityLog.h"
#include "shell/programPath.h"
#include "shell/settings.h"

namespace velmora::cli {
namespace {

constexpr int kExitFailed = 1;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct ConvertOptions {
    std::string to;
    int level = -1;
    std::string out;
    bool sameFolder = false;
    std::string settings;
    std::vector<std::string> paths;
};

std::atomic<int>* gCancel = nullptr;
volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void onStopSignal(int signal) {
    if (gStopSignal == 0) gStopSignal = signal;
    if (gCancel) gCancel->store(1);
    std::signal(signal, SIG_DFL);  // a second Ctrl+C ends the process at once
}

// Progress on stderr, redrawn in place; log lines on stdout first wipe it.
struct Console {
    bool progressShown = false;
    bool terminal = false;
    std::uint32_t lastFile = 0;
    std::chrono::steady_clock::time_point lastDraw{};

    void clearProgress() {
        if (!progressShown) return;
        std::fputs("\r\033[K", stderr);
        progressShown = false;
    }
};

// A log line holds paths, which may hold any byte: only the break of the file line
// ("\r\n       --> ") is a line break on screen, every other control character is escaped.
void printLine(Console& console, std::string_view line) {
    console.clearProgress();
    constexpr std::string_view kBreak = "\r\n       --> ";
    std::string out;
    out.reserve(line.size() + 1);
    for (std::size_t at = 0; at <= line.size();) {
        const std::size_t next = std::min(line.find(kBreak, at), line.size());
        out += terminalText(line.substr(at, next - at));
        if (next == line.size()) break;
        out += "\n";
        out += kBreak.substr(2);
        at = next + kBreak.size();
    }
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

int percent(std::uint64_t done, std::uint64_t total) { return total == 0 ? 0 : static_cast<int>(done * 100 / total); }

void drawProgress(const ConversionSettings& s, void* context) {
    auto& console = *static_cast<Console*>(context);
    if (!console.terminal) return;
    const auto now = std::chrono::steady_clock::now();
    const ConversionProgress& p = s.progress;
    if (console.progressShown && p.fileNumber == console.lastFile &&
        now - console.lastDraw < std::chrono::milliseconds(100))
        return;
    console.lastDraw = now;
    console.lastFile = p.fileNumber;
    const std::string text =
        formatText("\r\033[K%d / %d  file %3d%%  all %3d%%", p.fileNumber, p.fileCount,
                   percent(p.fileWritten, p.fileFrames), percent(p.framesDone + p.fileWritten, p.totalFrames));
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    console.progressShown = true;
}

std::string defaultSettingsPath() {
    // Shared with the desktop program, so it follows the same rule for a read-only program folder.
    return programFiles().writableFolder() + "Velmora.ini";
}

void warn(const std::string& text) { std::fprintf(stderr, "velmora-cli: %s\n", terminalText(text).c_str()); }

int runConvert(const ConvertOptions& o) {
    ConversionSettings s;
    SettingsFile settingsFile(o.settings.empty() ? defaultSettingsPath() : o.settings);
    readConversionSettings(settingsFile, s);

    if (!o.to.empty()) s.codec = codecOfName(o.to);
    const CodecInfo& codec = codecInfo(s.codec);
    if (o.level >= 0) {
        if (codec.levelMax < 0) {
            warn(formatText("%s has no compression levels", codec.extension.substr(1)));
            return kExitUsage;
        }
        if (o.level > codec.levelMax) {
            warn(formatText("--level must be 0 to %d for %s", codec.levelMax, codec.extension.substr(1)));
            return kExitUsage;
        }
        s.codecs[s.codec].setLevel(o.level);
    }
    if (!o.out.empty()) {
        std::error_code ec;
        std::string folder = std::filesystem::absolute(o.out, ec).lexically_normal().string();
        if (ec || folder.empty()) {
            warn("cannot use the output folder " + o.out);
            return kExitUsage;
        }
        if (folder.back() != '/') folder += '/';
        // The settings file keeps at most this much; a longer folder would come back cut.
        if (folder.size() > kSettingsValueMax) {
            warn(formatText("the output folder is longer than %d characters", static_cast<int>(kSettingsValueMax)));
            return kExitUsage;
        }
        s.outputFolder = folder;
        s.useOutputFolder = true;
    } else if (o.sameFolder) {
        s.useOutputFolder = false;
    }

    bool rejected = false;
    for (const std::string& path : o.paths) {
        struct stat st {};
        const bool isFolder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        const std::size_t before = s.files.size();
        if (isFolder)
            s.files.addFolder(path, true);
        else
            s.files.addFile(path);
        if (s.files.size() == before) {
            warn(isFolder ? path + ": no audio file found in the folder"
                          : path + ": not an audio file that can be read (or listed already)");
            rejected = true;
        }
    }
    if (s.files.empty()) {
        warn("nothing to convert");
        return kExitFailed;
    }

    prepareConversion(s);
    if (s.files.empty()) {
        warn("nothing to convert outside the output folder");
        return kExitFailed;
    }
    // The run goes on, but a command that could not keep what it was told to keep has failed.
    const bool saved = saveConversionSettings(settingsFile, s);
    if (!saved) warn("cannot save the settings to " + settingsFile.path());

    Console console;
    console.terminal = ::isatty(STDERR_FILENO) == 1;
    ActivityLog log;
    log.addSink([&console](std::string_view line) { printLine(console, line); });
    ConversionHooks hooks;
    hooks.progress = drawProgress;
    hooks.context = &console;

    gCancel = &s.cancel;
    for (int signal : kStopSignals) std::signal(signal, onStopSignal);
    std::signal(SIGPIPE, SIG_IGN);
    const ConversionSummary summary = runConversion(s, log, hooks);
    for (int signal : kStopSignals) std::signal(signal, SIG_DFL);
    gCancel = nullptr;
    console.clearProgress();
    std::fflush(stderr);

    if (summary.cancelled) return 128 + (gStopSignal ? gStopSignal : SIGINT);
    return summary.failed != 0 || rejected || !saved ? kExitFailed : 0;
}

}  // namespace

void registerConvertCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<ConvertOptions>();
    CLI::App* cmd = app.add_subcommand("convert", "Convert audio files (folders are walked recursively)");
    cmd->add_option("--to", options->to, "Output format (default: the one saved in the settings)")
        ->check(CLI::IsMember({"ape", "flac", "mp3", "wav", "wv"}, CLI::ignore_case));
    cmd->add_option("--level", options->level, "Compression level (MP3: quality) of the output format")
        ->check(CLI::Range(0, 9));
    auto* out =
        cmd->add_option("--out", options->out, "Output folder; sub-folders below the input folder are repeated");
    cmd->add_flag("--same-folder", options->sameFolder, "Write beside each source, whatever the settings say")
        ->excludes(out);
    cmd->add_option("--settings", options->settings,
                    "Settings file (default: Velmora.ini beside the program, or in $XDG_CONFIG_HOME/Velmora/ when the "
                    "program folder cannot be written)");
    cmd->add_option("PATH", options->paths, "Audio files or folders")->required();
    cmd->callback([options, &exitCode] { exitCode = runConvert(*options); });
}

}  // namespace velmora::cli

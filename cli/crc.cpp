// velmora-cli crc and info: the Calculate CRC tool and the audio description of the text pane.
//
//   velmora-cli crc [--md5] [--sfv] [--wave] [--skip-zero] FILE...
//   velmora-cli info FILE
//
// crc prints one line per checksum, "<name>: <value>  <file>" (MD5 in lower case, the CRCs as
// 8 upper-case hex digits); without options every checksum that applies to the file (the audio
// CRCs only for audio files). Each file is read once. A progress line goes to stderr when it is
// a terminal. Exit status: 0 all done, 1 some file could not be read or decoded, 64 usage.
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/describe.h"
#include "audio/formats.h"
#include "checksum/calcCrc.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "resources/format.h"
#include "resources/strings.h"
#include "runtime/runtime.h"

namespace velmora::cli {
namespace {

constexpr int kExitFailed = 1;
// The desktop tool reads in 16 KB pieces; a shell run over big files is worth fewer, larger reads.
constexpr std::size_t kPieceSize = 256 * 1024;

struct CrcOptions {
    bool md5 = false, sfv = false, wave = false, skipZero = false;
    std::vector<std::string> files;
};

struct Progress {
    bool terminal = false;
    bool shown = false;
    std::string name;
    int lastPercent = -1;
    std::chrono::steady_clock::time_point lastDraw{};

    void clear() {
        if (shown) std::fputs("\r\033[K", stderr);
        shown = false;
        lastPercent = -1;
    }
};

void onProgress(void* context, std::uint64_t done, std::uint64_t total) {
    auto& p = *static_cast<Progress*>(context);
    if (!p.terminal || total == 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    const auto now = std::chrono::steady_clock::now();
    if (percent == p.lastPercent || now - p.lastDraw < std::chrono::milliseconds(100)) return;
    p.lastPercent = percent;
    p.lastDraw = now;
    std::fprintf(stderr, "\r\033[K%3d%%  %s", percent, terminalText(p.name).c_str());
    p.shown = true;
}

void printValue(const char* name, const std::string& value, const std::string& path) {
    std::printf("%s: %s  %s\n", name, value.c_str(), terminalText(path).c_str());
}

// Missing files and folders get their own messages.
bool isRegularOrMissing(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

std::string hex8(std::uint32_t v) { return formatText("%08X", v); }

// Why a file could not be hashed, for the message on stderr.
std::string openFailure(const std::string& path) {
    AudioFile* f = FileOpen(path, kFileModeReader);
    std::string why = "cannot be read";
    if (f && f->handle < 0) why = std::strerror(static_cast<int>(f->firstError));
    FileClose(f);
    takeError();
    return why;
}

int crcOneFile(const CrcOptions& o, const std::string& path, Progress& progress) {
    if (!isRegularOrMissing(path)) {
        // A FIFO, device or socket is never opened: it could block forever, or never end.
        std::fprintf(stderr, "velmora-cli: %s: not a regular file\n", terminalText(path).c_str());
        return kExitFailed;
    }
    const bool any = o.md5 || o.sfv || o.wave || o.skipZero;
    CalculateCrc tool;
    tool.path = path;
    tool.format = audioFormatOfPath(path);
    const bool audio = tool.format != AudioFormat::None;
    tool.md5 = any ? o.md5 : true;
    tool.sfv = any ? o.sfv : true;
    tool.wave = any ? o.wave : audio;
    tool.skipZero = any ? o.skipZero : audio;
    tool.pieceSize = kPieceSize;
    tool.progress = onProgress;
    tool.progressContext = &progress;
    progress.name = path;
    const AudioResult result = tool.run();
    progress.clear();

    int status = 0;
    if ((tool.md5 || tool.sfv) && !tool.bytesComplete()) {
        std::fprintf(stderr, "velmora-cli: %s: %s\n", terminalText(path).c_str(), openFailure(path).c_str());
        return kExitFailed;
    }
    if (tool.md5) printValue("MD5", tool.md5Text(), path);
    if (tool.sfv) printValue("Sfv", hex8(tool.sfvValue()), path);
    if (tool.wave || tool.skipZero) {
        if (!audio) {
            std::fprintf(stderr, "velmora-cli: %s: not an audio file\n", terminalText(path).c_str());
            status = kExitFailed;
        } else if (result != AudioResult::Ok) {
            std::fprintf(stderr, "velmora-cli: %s: %s\n", terminalText(path).c_str(), AudioResultText(result).c_str());
            status = kExitFailed;
        } else {
            if (tool.wave) printValue("Wave CRC", hex8(tool.waveValue()), path);
            if (tool.skipZero) printValue("Wave CRC (skip zero)", hex8(tool.skipZeroValue()), path);
        }
    }
    std::fflush(stdout);
    return status;
}

int runCrc(const CrcOptions& o) {
    Progress progress;
    progress.terminal = isatty(STDERR_FILENO) != 0;
    int status = 0;
    for (const std::string& path : o.files)
        if (crcOneFile(o, path, progress) != 0) status = kExitFailed;
    return status;
}

int runInfo(const std::string& path) {
    const AudioFormat format = audioFormatOfPath(path);
    const AudioDescription d = describeAudio(path, format);
    // The text pane's description, with the mode the file was made with after its length line.
    // Tag values are the file's bytes too: shown escaped.
    const AudioFormatInfo* row = audioFormatInfo(format);
    for (std::size_t i = 0; i < d.lines.size(); ++i) {
        std::printf("%s\n", terminalText(d.lines[i].text).c_str());
        if (i == 0 && d.mode >= 0 && row && row->hasLevels() && d.mode <= row->levelMax)
            std::printf("Mode : %s\n",
                        std::string(stringText(row->firstLevelText + static_cast<unsigned>(d.mode))).c_str());
    }
    if (!d.opened && !isRegularOrMissing(path)) {
        std::fprintf(stderr, "velmora-cli: %s: not a regular file\n", terminalText(path).c_str());
    } else if (!d.opened && format != AudioFormat::None && d.result != AudioResult::Ok) {
        std::fprintf(stderr, "velmora-cli: %s: %s\n", terminalText(path).c_str(), AudioResultText(d.result).c_str());
    }
    return d.opened ? 0 : kExitFailed;
}

}  // namespace

void registerCrcCommands(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<CrcOptions>();
    CLI::App* crc = app.add_subcommand("crc", "MD5, Sfv (CRC-32) and the audio CRCs of files, each read once");
    crc->add_flag("--md5", options->md5, "MD5 of the file's bytes");
    crc->add_flag("--sfv", options->sfv, "CRC-32 of the file's bytes, as SFV files hold it");
    crc->add_flag("--wave", options->wave, "CRC-32 of the decoded audio (the Copy CRC of rip logs)");
    crc->add_flag("--skip-zero", options->skipZero, "the audio CRC without samples of value 0");
    crc->add_option("FILE", options->files, "files to check")->required();
    crc->callback([options, &exitCode] { exitCode = runCrc(*options); });

    auto infoPath = std::make_shared<std::string>();
    CLI::App* info = app.add_subcommand("info", "length, format and tags of an audio file");
    info->add_option("FILE", *infoPath, "audio file")->required();
    info->callback([infoPath, &exitCode] { exitCode = runInfo(*infoPath); });
}

}  // namespace velmora::cli

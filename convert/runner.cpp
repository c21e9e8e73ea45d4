#include "convert/runner.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "audio/file.h"
#include "resources/text.h"
#include "shell/activityLog.h"

namespace velmora {
namespace {

constexpr std::string_view kTempExtension = ".tmp";

struct FileRun {
    ConversionSettings& settings;
    const ConversionHooks& hooks;
    AudioResult writeFailure = AudioResult::Ok;
};

void onBlockWritten(AudioStream& stream, void* context) {
    auto& run = *static_cast<FileRun*>(context);
    run.settings.progress.fileWritten = stream.framesWritten;
    if (run.hooks.progress) run.hooks.progress(run.settings, run.hooks.context);
}

void onBlockRead(AudioStream& stream, int* cancel, void* context) {
    auto& run = *static_cast<FileRun*>(context);
    const AudioResult written = AudioWriteBlock(stream);
    if (written != AudioResult::Ok) {
        // Nothing more can reach the destination (a full disk, ...): stop reading now.
        keepFirstFailure(run.writeFailure, written);
        *cancel = 1;
        return;
    }
    if (run.settings.cancel.load() != 0) {
        const bool yes = !run.hooks.confirmCancel || run.hooks.confirmCancel(run.settings, run.hooks.context);
        if (!yes) run.settings.cancel.store(0);
    }
    if (run.settings.cancel.load() != 0) *cancel = 1;
}

// Converting a file onto itself (same format, same folder) would replace the source.
bool isSourceItself(const ConversionFile& source, const std::string& destination) {
    if (destination == source.path) return true;
    struct stat st {};
    return ::stat(destination.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == source.device &&
           static_cast<std::uint64_t>(st.st_ino) == source.inode;
}

// One source to one target, in the calling order of the stream library.
AudioResult convertFile(const ConversionFile& source, const std::string& target, FileRun& run) {
    const ConversionSettings& s = run.settings;
    AudioStream stream;
    AudioResult result = AudioOpenRead(source.path, source.format, stream, {}, kOpenReadTags);
    if (result == AudioResult::Ok) {
        stream.writerFormat = s.outputFormat();
        if (s.codec != kCodecWav) {
            CodecSettings words = s.codecs[s.codec];
            if (s.codec == kCodecMp3) {
                words.word1 &= ~(static_cast<std::uint32_t>(kMp3WriteId3v1) << 16);
                if (s.writeId3v1) words.word1 |= static_cast<std::uint32_t>(kMp3WriteId3v1) << 16;
            }
            stream.writerSettings[0] = words.word1;
            stream.writerSettings[1] = words.word2;
        }
        stream.writerNewFile = true;
        stream.writeCallback = onBlockWritten;
        stream.writeContext = &run;
        result = AudioOpenWrite(target, stream);
        if (result == AudioResult::Ok) {
            result = AudioReadAll(stream, onBlockRead, &run);
            if (run.writeFailure != AudioResult::Ok) result = run.writeFailure;
        }
        keepFirstFailure(result, AudioCloseWrite(stream));
    }
    keepFirstFailure(result, AudioCloseRead(stream));
    return result;
}

// Creates the destination folder with its parents and logs the outcome.
bool makeFolder(const std::string& folder, ActivityLog& log) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const bool ok = !ec && std::filesystem::is_directory(folder, ec);
    log.appendLine(kLogCreate, folder, ok ? kLogOkSuffix : kLogErrorSuffix);
    return ok;
}

}  // namespace

void prepareConversion(ConversionSettings& s) {
    s.inputFolder = s.files.inputFolder();
    if (s.outputFolder.empty()) s.outputFolder = s.inputFolder;
    if (!s.outputFolder.empty() && s.outputFolder.back() != '/') s.outputFolder += '/';
    // An output folder inside the input folder holds what earlier runs wrote: converting that
    // again would nest a copy deeper on every run.
    if (s.useOutputFolder && s.outputFolder.size() > s.inputFolder.size() && !s.inputFolder.empty() &&
        startsWithNoCase(s.outputFolder, s.inputFolder)) {
        for (std::size_t i = s.files.size(); i-- > 0;) {
            if (startsWithNoCase(s.files.entries()[i].path, s.outputFolder)) s.files.remove(i);
        }
        s.inputFolder = s.files.inputFolder();
    }
}

ConversionSummary runConversion(ConversionSettings& s, ActivityLog& log, const ConversionHooks& hooks) {
    prepareConversion(s);
    ConversionSummary summary;
    const std::string_view extension = codecInfo(s.codec).extension;
    const auto& files = s.files.entries();
    s.progress = {};
    s.progress.fileCount = static_cast<std::uint32_t>(files.size());
    s.progress.totalFrames = s.files.totalFrames();
    log.appendLine(kLogConversionStarted);

    for (std::size_t i = 0; i < files.size() && s.cancel.load() == 0; ++i) {
        const ConversionFile& source = files[i];
        s.progress.fileNumber = static_cast<std::uint32_t>(i + 1);
        s.progress.fileFrames = source.frames;
        s.progress.fileWritten = 0;
        const std::string destination =
            destinationPath(source.path, s.inputFolder, s.useOutputFolder ? s.outputFolder : std::string(), extension);
        if (s.useOutputFolder && !makeFolder(std::string(folderOf(destination)), log)) {
            ++summary.failed;
            continue;
        }
        log.appendLine(0, source.path, kLogArrow, destination);
        if (destination.size() >= kConversionPathLimit) {
            log.appendLine(kLogErrorPrefix, destination, kLogTooLongPath);
            ++summary.failed;
            continue;
        }
        if (isSourceItself(source, destination)) {
            log.appendLine(kLogErrorPrefix, destination, kLogSameFile);
            ++summary.failed;
            continue;
        }
        if (hooks.fileStarted) hooks.fileStarted(s, source.path, destination, hooks.context);

        // Always through a temporary file beside the destination, renamed at the end: a killed
        // run leaves no partial file under the final name, and the rename replaces whatever is
        // at that name (a link included) rather than writing through it. A temporary left by
        // such a run is removed first.
        const std::string target = replaceExtension(destination, kTempExtension);
        FileDelete(target, true);
        FileRun run{s, hooks};
        const AudioResult result = convertFile(source, target, run);
        if (result == AudioResult::Ok) {
            // rename() replaces the old file in one step: there is no moment without either.
            const bool moved = std::rename(target.c_str(), destination.c_str()) == 0;
            if (!moved) log.appendLine(kLogFileIoError, std::to_string(errno));
            log.appendLine(kLogSuccess);
            // The new file is complete but sits under the ".tmp" name: not what was asked for.
            ++(moved ? summary.converted : summary.failed);
        } else {
            FileDelete(target, true);
            log.appendLine(kStringAudioResultPrefix, AudioResultMessage(result));
            ++summary.failed;
            if (result == AudioResult::Cancelled) summary.cancelled = true;
        }
        s.progress.framesDone += source.frames;
    }
    if (s.cancel.load() != 0) summary.cancelled = true;
    log.appendLine(kLogConversionClosed);
    return summary;
}

}  // namespace velmora

#include "checksum/logVerify.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "audio/formats.h"
#include "checksum/crc32.h"
#include "checksum/waveCrc.h"
#include "explorer/discovery.h"
#include "logcheck/logCheck.h"
#include "resources/format.h"
#include "resources/strings.h"
#include "resources/text.h"
#include "shell/activityLog.h"

namespace velmora {

std::pair<std::size_t, std::size_t> VerifyPlan::filesOf(std::size_t log) const {
    const auto first =
        std::lower_bound(files.begin(), files.end(), log, [](const VerifyFile& f, std::size_t l) { return f.log < l; });
    const auto last =
        std::upper_bound(first, files.end(), log, [](std::size_t l, const VerifyFile& f) { return l < f.log; });
    return {static_cast<std::size_t>(first - files.begin()), static_cast<std::size_t>(last - files.begin())};
}

std::uint64_t VerifyPlan::framesBefore(std::size_t index) const {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < index && i < files.size(); ++i) n += files[i].frames;
    return n;
}

std::string logAudioFolder(const std::string& startFolder, const EntryList& entries, std::size_t index) {
    const ExplorerEntry& log = entries[index];
    if (log.link != 0) {
        // The rip folder's entry comes before the logs of its folder; it is hidden, not gone.
        for (const ExplorerEntry& e : entries)
            if (e.folder == log.link && e.isFolder()) return startFolder + e.name;
        return {};
    }
    return startFolder + std::string(log.directoryPart());
}

std::vector<VerifyLog> chosenLogs(const std::string& startFolder, const EntryList& entries) {
    std::vector<VerifyLog> logs;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ExplorerEntry& e = entries[i];
        if ((e.flags & kFlagMarkedForCheck) == 0 || e.isFolder()) continue;
        logs.push_back({startFolder + e.name, logAudioFolder(startFolder, entries, i)});
    }
    return logs;
}

void clearCheckMarks(EntryList& entries) {
    for (ExplorerEntry& e : entries) e.flags &= ~kFlagMarkedForCheck;
}

namespace {

std::uint32_t framesOf(const std::string& path, AudioFormat format) {
    AudioStream stream;
    const AudioResult r = AudioOpenRead(path, format, stream);
    const std::uint32_t frames = r == AudioResult::Ok ? stream.totalFrames : 0;
    AudioCloseRead(stream);
    return frames;
}

bool pathLess(const VerifyFile& a, const VerifyFile& b) {
    if (a.log != b.log) return a.log < b.log;
    const int c = compareNoCase(a.path, b.path);
    return c != 0 ? c < 0 : a.path < b.path;
}

}  // namespace

bool collectAudioFiles(VerifyPlan& plan, const std::atomic<int>* cancel) {
    plan.files.clear();
    plan.totalFrames = 0;
    std::set<std::string> taken;
    for (std::size_t log = 0; log < plan.logs.size(); ++log) {
        const std::string& folder = plan.logs[log].audioFolder;
        if (folder.empty()) continue;
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder.c_str())) {
            while (const dirent* d = readdir(dir)) names.emplace_back(d->d_name);
            closedir(dir);
        }
        for (const std::string& name : names) {
            if (cancel && cancel->load(std::memory_order_relaxed) != 0) return false;
            const AudioFormat format = audioFormatOfPath(name);
            if (format == AudioFormat::None) continue;
            const std::string path = folder + name;
            struct stat st {};
            if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (taken.count(path) != 0) continue;
            const std::uint32_t frames = framesOf(path, format);
            if (frames == 0) continue;
            taken.insert(path);
            plan.files.push_back({path, format, log, frames});
            plan.totalFrames += frames;
        }
    }
    std::sort(plan.files.begin(), plan.files.end(), pathLess);
    return true;
}

std::vector<std::uint32_t> logCrcTable(const std::string& logPath) {
    LogCheck check;
    checkLogFile(logPath, check);
    std::vector<std::uint32_t> table;
    table.reserve(check.crcs.size());
    for (const TrackCrc& t : check.crcs) table.push_back(t.crc);
    return table;
}

namespace {

struct CrcContext {
    VerifyMode mode;
    std::uint32_t reg = kCrc32Start;
    std::uint64_t frames = 0;
    const std::atomic<int>* cancel;
    void (*onBlock)(void*, std::uint64_t);
    void* context;
};

void crcBlock(AudioStream& stream, int* cancelWord, void* self) {
    auto* c = static_cast<CrcContext*>(self);
    if (c->cancel) *cancelWord = c->cancel->load(std::memory_order_relaxed);
    if (c->mode == VerifyMode::SkipZero)
        skipZeroCrcUpdate(stream.block, stream.blockFrames, stream.layout, c->reg);
    else
        waveCrcUpdate(stream, c->reg);
    c->frames += stream.blockFrames;
    if (c->onBlock) c->onBlock(c->context, c->frames);
}

}  // namespace

std::uint32_t audioFileCrc(const std::string& path, AudioFormat format, VerifyMode mode, AudioResult& result,
                           const std::atomic<int>* cancel, void (*onBlock)(void*, std::uint64_t), void* context) {
    CrcContext c{mode, kCrc32Start, 0, cancel, onBlock, context};
    AudioStream stream;
    result = AudioOpenRead(path, format, stream, {}, kOpenReadTags);
    if (result == AudioResult::Ok) {
        result = AudioReadAll(stream, crcBlock, &c);
        keepFirstFailure(result, AudioCloseRead(stream));
    } else {
        AudioCloseRead(stream);
    }
    return crc32Final(c.reg);
}

std::string crcMismatchText(std::uint32_t expected, std::uint32_t actual) {
    return formatText("%s%08x%s%08x", kStringLogCrc, expected, kStringFileCrc, actual);
}

std::string countDifferenceText(std::size_t crcs, std::size_t files) {
    return formatText("%s%08x%s%08x", kStringFilesInLog, crcs, kStringFileInFolder, files);
}

namespace {

struct ProgressRelay {
    const VerifyPlan* plan;
    std::size_t position;
    VerifyListener* listener;
};

void relayProgress(void* context, std::uint64_t frames) {
    auto* r = static_cast<ProgressRelay*>(context);
    r->listener->progress(*r->plan, r->position, frames);
}

}  // namespace

namespace {

// The verdicts of one log, file by file in order, then its count text.
class LogJudge {
public:
    LogJudge(const VerifyPlan& plan, std::size_t log, const VerifyRun& run) : plan_(plan), log_(log), run_(run) {
        out_.logPath = plan.logs[log].logPath;
        const auto [first, last] = plan.filesOf(log);
        first_ = first;
        out_.fileCount = last - first;
        table_ = logCrcTable(out_.logPath);
        out_.crcCount = table_.size();
        if (run.listener) run.listener->logStarted(plan, log);
    }

    // The file at `position` of plan.files, decoded; false when the log stops there (cancelled).
    bool add(std::size_t position, FileVerdict v) {
        const std::size_t n = position - first_;
        v.expected = n < table_.size() ? table_[n] : 0xFFFFFFFFu;
        v.ok = v.result == AudioResult::Ok && v.actual == v.expected;
        if (!v.ok) {
            v.detail = v.result != AudioResult::Ok ? AudioResultText(v.result) : crcMismatchText(v.expected, v.actual);
            if (run_.activity)
                run_.activity->appendLine(0, fileNameOf(plan_.files[position].path), kLogSeparator, v.detail);
            failed_ = true;
        }
        if (v.result == AudioResult::Cancelled) out_.cancelled = true;
        if (run_.listener) run_.listener->fileDone(plan_, position, v);
        out_.files.push_back(std::move(v));
        return !out_.cancelled;
    }

    void cancel() { out_.cancelled = true; }

    VerifiedLog finish() {
        if (out_.crcCount != out_.fileCount) {
            out_.countText = countDifferenceText(out_.crcCount, out_.fileCount);
            if (run_.activity) run_.activity->appendLine(0, fileNameOf(out_.logPath), kLogSeparator, out_.countText);
            failed_ = true;
        }
        out_.ok = !failed_ && !out_.cancelled;
        if (run_.listener) run_.listener->logDone(plan_, log_, out_);
        return std::move(out_);
    }

private:
    const VerifyPlan& plan_;
    std::size_t log_;
    const VerifyRun& run_;
    VerifiedLog out_;
    std::vector<std::uint32_t> table_;
    std::size_t first_ = 0;
    bool failed_ = false;
};

}  // namespace

FileVerdict decodeFile(const VerifyPlan& plan, std::size_t position, const VerifyRun& run) {
    const VerifyFile& file = plan.files[position];
    if (run.listener) run.listener->fileStarted(plan, position);
    FileVerdict v;
    v.path = file.path;
    ProgressRelay relay{&plan, position, run.listener};
    v.actual = audioFileCrc(file.path, file.format, run.mode, v.result, run.cancel,
                            run.listener ? relayProgress : nullptr, &relay);
    return v;
}

VerifiedLog verifyLog(const VerifyPlan& plan, std::size_t log, const VerifyRun& run) {
    LogJudge judge(plan, log, run);
    const auto [first, last] = plan.filesOf(log);
    for (std::size_t i = first; i < last; ++i) {
        // A cancel stops at the file being decoded; the log is then finished as far as it got.
        if (run.cancelled() && i > first) {
            judge.cancel();
            break;
        }
        if (!judge.add(i, decodeFile(plan, i, run))) break;
    }
    return judge.finish();
}

VerifiedLog judgeLog(const VerifyPlan& plan, std::size_t log, std::vector<FileVerdict> files, const VerifyRun& run) {
    LogJudge judge(plan, log, run);
    const auto [first, last] = plan.filesOf(log);
    std::size_t i = first;
    for (FileVerdict& v : files) {
        if (!judge.add(i++, std::move(v))) break;
    }
    if (files.size() < last - first) judge.cancel();  // stopped short by a cancel
    return judge.finish();
}

std::vector<VerifiedLog> runVerification(VerifyPlan& plan, const VerifyRun& run,
                                         void (*collected)(void*, const VerifyPlan&), void* context) {
    if (run.activity) run.activity->appendLine(kLogCrcStarted);
    std::vector<VerifiedLog> results;
    if (collectAudioFiles(plan, run.cancel) && collected) collected(context, plan);
    for (std::size_t log = 0; log < plan.logs.size() && !run.cancelled(); ++log) {
        const auto [first, last] = plan.filesOf(log);
        if (first == last) continue;
        results.push_back(verifyLog(plan, log, run));
    }
    if (run.activity) run.activity->appendLine(kLogCrcClosed);
    return results;
}

namespace {

std::string absolutePath(const std::string& path) {
    std::string full = path;
    if (full.empty() || full.front() != '/') {
        if (char* cwd = getcwd(nullptr, 0)) {
            full = withTrailingSlash(cwd) + full;
            std::free(cwd);
        }
    }
    return std::filesystem::path(full).lexically_normal().string();
}

}  // namespace

VerifyLog verifyLogOfFile(const std::string& logPath, const SilentLogChecker& checker) {
    const std::string full = absolutePath(logPath);
    const std::string folder(directoryOf(full));
    // A log in Extras/, Log/ or Misc/ belongs to the rip folder one level up.
    std::string start = folder;
    const std::string_view parent = parentDirectoryOf(folder);
    const std::string_view last = std::string_view(folder).substr(parent.size());
    for (int category = 1; category <= 3; ++category)
        if (equalNoCase(last, kFolderCategories[category])) start = std::string(parent);
    VerifyLog out{full, folder};
    EntryList entries;
    // Pairing looks one level of subfolders down at most; deeper ones cannot change it.
    discoverLogs(start, entries, {}, 1);
    pairAndCheck(start, entries, checker);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (start + entries[i].name == full) out.audioFolder = logAudioFolder(start, entries, i);
    return out;
}

std::string VerifiedLog::detail() const {
    if (!countText.empty()) return countText;
    if (cancelled && files.size() < fileCount) return AudioResultText(AudioResult::Cancelled);
    return {};
}

std::string markText(bool ok) { return std::string(stringText(ok ? kLogOkSuffix : kLogErrorSuffix)); }

PaneLine nameLine(std::string name, bool indented, bool ok) {
    PaneLine line;
    line.text = indented ? std::string(stringText(kLogIndent4)) + name : std::move(name);
    // The coloured word sits between " : " and the final point.
    line.markStart = line.text.size() + 3;
    line.text += markText(ok);
    line.markEnd = line.text.size() - 1;
    line.colour = ok ? PaneColour::Green : PaneColour::Red;
    return line;
}

PaneLine detailLine(std::string_view text) {
    PaneLine line;
    line.text = std::string(stringText(kLogIndent8)) + std::string(text);
    line.colour = PaneColour::Red;
    line.detail = true;
    return line;
}

std::vector<PaneLine> paneLines(const VerifiedLog& result, std::string_view logName) {
    std::vector<PaneLine> lines;
    lines.push_back(nameLine(std::string(logName), false, result.ok));
    if (const std::string d = result.detail(); !d.empty()) lines.push_back(detailLine(d));
    for (const FileVerdict& f : result.files) {
        lines.push_back(nameLine(std::string(fileNameOf(f.path)), true, f.ok));
        if (!f.ok) lines.push_back(detailLine(f.detail));
    }
    return lines;
}

}  // namespace velmora

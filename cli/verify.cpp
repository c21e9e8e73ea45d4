// velmora-cli verify: ripped audio files checked against the CRCs of their rip logs, as the
// desktop program's "Log CRC results" window shows them.
//
//   velmora-cli verify [--skip-zero] [--jobs N] [--json] LOG...
//
// Each log's audio files are those of its folder, or of the rip folder it is paired with
// (Flacs/, Image/, Video_TS/ beside it, or the folder above Extras/, Log/, Misc/). The results
// go to stdout in the order of the arguments, also with --jobs, which checks that many logs
// at once. A progress line goes to stderr when it is a terminal. Exit status: 0 when every file
// of every log matched, 1 otherwise (a log that cannot be read or has no audio files counts as
// not matched), 130 on Ctrl+C, 64 usage error.
#include <unistd.h>

#include <sys/stat.h>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "checksum/logVerify.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "explorer/silentCheck.h"
#include "resources/format.h"
#include "runtime/runtime.h"

namespace velmora::cli {
namespace {

constexpr int kExitFailed = 1;

struct VerifyOptions {
    bool skipZero = false;
    bool json = false;
    int jobs = 1;
    std::vector<std::string> logs;
};

std::atomic<int> gCancel{0};

extern "C" void onInterrupt(int signal) {
    gCancel.store(1);
    std::signal(signal, SIG_DFL);  // a second Ctrl+C ends the process at once
}

void warn(const std::string& text) { std::fprintf(stderr, "velmora-cli verify: %s\n", terminalText(text).c_str()); }

std::string hex(std::uint32_t v) { return formatText("%08x", v); }

// Frames decoded so far over all threads, for the progress line.
class Progress : public VerifyListener {
public:
    void progress(const VerifyPlan&, std::size_t position, std::uint64_t framesOfFile) override {
        std::lock_guard lock(mutex_);
        if (position >= seen_.size()) seen_.resize(position + 1, 0);
        done_ += framesOfFile - seen_[position];
        seen_[position] = framesOfFile;
    }
    void fileDone(const VerifyPlan&, std::size_t, const FileVerdict&) override { files_.fetch_add(1); }
    std::uint64_t done() const {
        std::lock_guard lock(mutex_);
        return done_;
    }
    std::size_t files() const { return files_.load(); }

private:
    mutable std::mutex mutex_;
    std::vector<std::uint64_t> seen_;
    std::uint64_t done_ = 0;
    std::atomic<std::size_t> files_{0};
};

// The threads take files, not logs, in argument order: with whole logs, a thread that draws
// the last long log (or a busier processor) kept the others waiting at the end. The thread that
// decodes a log's last outstanding file judges the log.
struct Shared {
    const VerifyPlan* plan = nullptr;
    VerifyRun run;
    std::vector<std::size_t> order;                           // logs with files, in argument order
    std::vector<std::size_t> files;                           // positions in plan.files of those logs' files, in order
    std::vector<std::size_t> logOf;                           // for each entry of `files`, its index into `order`
    std::vector<FileVerdict> verdicts;                        // by position in plan.files
    std::vector<char> decoded;                                // by position: decoded, not skipped by a cancel
    std::unique_ptr<std::atomic<std::size_t>[]> outstanding;  // files left, by index into `order`
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<std::unique_ptr<VerifiedLog>> results;  // by index into `order`
};

int worker(void* argument) {
    auto* s = static_cast<Shared*>(argument);
    for (;;) {
        const std::size_t i = s->next.fetch_add(1);
        if (i >= s->files.size()) return 0;
        const std::size_t position = s->files[i];
        if (!s->run.cancelled()) {
            s->verdicts[position] = decodeFile(*s->plan, position, s->run);
            s->decoded[position] = 1;
        }
        const std::size_t slot = s->logOf[i];
        if (s->outstanding[slot].fetch_sub(1, std::memory_order_acq_rel) != 1) continue;
        // The log's files in order, up to the first a cancel left undecoded.
        const std::size_t log = s->order[slot];
        const auto [first, last] = s->plan->filesOf(log);
        std::vector<FileVerdict> done;
        for (std::size_t f = first; f < last && s->decoded[f]; ++f) done.push_back(std::move(s->verdicts[f]));
        auto result = std::make_unique<VerifiedLog>(judgeLog(*s->plan, log, std::move(done), s->run));
        std::lock_guard lock(s->mutex);
        s->results[slot] = std::move(result);
        s->ready.notify_all();
    }
}

void printText(const VerifiedLog& result, const std::string& name) {
    std::string out;
    for (const PaneLine& line : paneLines(result, name)) {
        out += terminalText(line.text);  // one line each, naming files and logs
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

nlohmann::ordered_json jsonOf(const VerifiedLog& r, const std::string& name) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const FileVerdict& f : r.files) {
        nlohmann::ordered_json file{
            {"path", f.path}, {"expected", hex(f.expected)}, {"actual", hex(f.actual)}, {"ok", f.ok}};
        setJsonPath(file, "path", f.path);
        if (f.result != AudioResult::Ok) file["error"] = AudioResultText(f.result);
        files.push_back(std::move(file));
    }
    nlohmann::ordered_json log{{"log", name},        {"path", r.logPath},         {"ok", r.ok},
                               {"crcs", r.crcCount}, {"audioFiles", r.fileCount}, {"files", std::move(files)}};
    setJsonPath(log, "path", r.logPath);
    if (!r.countText.empty()) log["countText"] = r.countText;
    if (const std::string d = r.detail(); !d.empty()) log["detail"] = d;
    if (r.cancelled) log["cancelled"] = true;
    return log;
}

void drawProgress(const VerifyPlan& plan, const Progress& p) {
    const std::uint64_t total = plan.totalFrames;
    const int percent = total == 0 ? 0 : static_cast<int>(p.done() * 100 / total);
    std::fprintf(stderr, "\r\033[Kfile %zu / %zu  %3d%%", p.files(), plan.files.size(), percent);
    std::fflush(stderr);
}

int runVerify(const VerifyOptions& o) {
    VerifyPlan plan;
    std::vector<std::string> names;
    bool failed = false;
    const SilentLogChecker checker = silentLogChecker(nullptr);  // the CRCs need no drive
    for (const std::string& arg : o.logs) {
        struct stat st {};
        if (::stat(arg.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(arg.c_str(), R_OK) != 0) {
            warn("cannot read log: " + arg);
            failed = true;
            continue;
        }
        plan.logs.push_back(verifyLogOfFile(arg, checker));
        names.push_back(arg);
    }
    std::signal(SIGINT, onInterrupt);
    collectAudioFiles(plan, &gCancel);

    Shared shared;
    shared.plan = &plan;
    Progress progress;
    shared.run = {o.skipZero ? VerifyMode::SkipZero : VerifyMode::Standard, &gCancel, nullptr, &progress};
    for (std::size_t i = 0; i < plan.logs.size(); ++i) {
        const auto [first, last] = plan.filesOf(i);
        if (first != last) shared.order.push_back(i);
    }
    shared.results.resize(shared.order.size());
    shared.verdicts.resize(plan.files.size());
    shared.decoded.assign(plan.files.size(), 0);
    shared.outstanding = std::make_unique<std::atomic<std::size_t>[]>(shared.order.size());
    for (std::size_t slot = 0; slot < shared.order.size(); ++slot) {
        const auto [first, last] = plan.filesOf(shared.order[slot]);
        shared.outstanding[slot].store(last - first);
        for (std::size_t f = first; f < last; ++f) {
            shared.files.push_back(f);
            shared.logOf.push_back(slot);
        }
    }

    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    std::vector<ThreadHandle> threads;
    const std::size_t jobs = std::min<std::size_t>(static_cast<std::size_t>(o.jobs), shared.files.size());
    for (std::size_t j = 0; j < jobs; ++j)
        if (ThreadHandle t = startThread(worker, &shared)) threads.push_back(t);

    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    std::size_t printed = 0;
    std::size_t nextLog = 0;  // into plan.logs, for the logs without files in between
    auto emit = [&](std::size_t log, const VerifiedLog* result) {
        for (; nextLog < log; ++nextLog) {
            const auto [first, last] = plan.filesOf(nextLog);
            if (first == last) {
                warn("no audio files found for " + names[nextLog]);
                failed = true;
            }
        }
        nextLog = log + 1;
        if (!result) return;
        if (!result->ok) failed = true;
        if (terminal) std::fputs("\r\033[K", stderr);
        if (o.json)
            all.push_back(jsonOf(*result, names[log]));
        else
            printText(*result, names[log]);
    };
    // The main thread prints the results in order as they come and keeps the progress line up
    // to date; without a thread to be had it checks the logs itself.
    if (threads.empty()) {
        for (std::size_t i = 0; i < shared.order.size(); ++i) {
            const VerifiedLog r = verifyLog(plan, shared.order[i], shared.run);
            emit(shared.order[i], &r);
        }
        printed = shared.order.size();
    }
    if (terminal && printed < shared.order.size()) drawProgress(plan, progress);
    while (printed < shared.order.size()) {
        std::unique_ptr<VerifiedLog> result;
        {
            std::unique_lock lock(shared.mutex);
            shared.ready.wait_for(lock, std::chrono::milliseconds(200),
                                  [&] { return shared.results[printed] != nullptr; });
            result = std::move(shared.results[printed]);
        }
        if (result) {
            emit(shared.order[printed], result.get());
            ++printed;
        } else if (terminal) {
            drawProgress(plan, progress);
        }
    }
    for (ThreadHandle t : threads) joinThread(t);
    emit(plan.logs.size(), nullptr);
    if (terminal) std::fputs("\r\033[K", stderr);
    std::signal(SIGINT, SIG_DFL);
    if (o.json) std::puts(jsonText(all).c_str());
    if (gCancel.load() != 0) return 128 + SIGINT;
    return failed ? kExitFailed : 0;
}

}  // namespace

void registerVerifyCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<VerifyOptions>();
    CLI::App* cmd = app.add_subcommand(
        "verify", "Check ripped audio files against the CRCs of their rip logs (exit 0 when every file matched)");
    cmd->add_flag("--skip-zero", options->skipZero, "Compare the CRC that leaves out samples of value 0");
    cmd->add_option("--jobs", options->jobs, "Check this many logs at once (output stays in argument order)")
        ->check(CLI::Range(1, 256));
    cmd->add_flag("--json", options->json, "Print one JSON array: per log, per file path, expected, actual, ok");
    cmd->add_option("LOG", options->logs, "Rip logs (EAC or XLD)")->required();
    cmd->callback([options, &exitCode] { exitCode = runVerify(*options); });
}

}  // namespace velmora::cli

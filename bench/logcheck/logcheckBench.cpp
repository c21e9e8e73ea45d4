// Throughput of the log checker: checks every log of the given folders over and over in one
// process and reports megabytes of log text per second, on one core and on all of them, with the
// log checksum computed and with it skipped; then the logs written in another language against
// their English readings (the same logs put back into English), per megabyte of each.
//
//   bench_logcheck [--seconds S] [--threads N] FOLDER|FILE...
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "englishReading.h"
#include "logcheck/logCheck.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Corpus {
    std::vector<std::string> texts;
    std::size_t bytes = 0;
};

void addFile(Corpus& corpus, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "bench_logcheck: cannot read %s\n", path.c_str());
        std::exit(2);
    }
    corpus.texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    corpus.bytes += corpus.texts.back().size();
}

// Rounds over the whole corpus on one thread until `seconds` have passed; returns bytes checked
// per second.
double runOneThread(const Corpus& corpus, bool checksum, double seconds, unsigned* verdictMix) {
    velmora::LogCheck check;
    check.skipChecksum = !checksum;
    std::size_t bytes = 0;
    unsigned mix = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        for (const std::string& text : corpus.texts) {
            mix += static_cast<unsigned>(velmora::checkLogText(-1, text.data(), text.size(), nullptr, check));
            bytes += text.size();
        }
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    if (verdictMix) *verdictMix = mix;
    return static_cast<double>(bytes) / elapsed;
}

double runThreads(const Corpus& corpus, bool checksum, double seconds, unsigned threads) {
    std::vector<double> rates(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] { rates[t] = runOneThread(corpus, checksum, seconds, nullptr); });
    for (auto& th : pool) th.join();
    double sum = 0;
    for (double r : rates) sum += r;
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 3;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    Corpus corpus;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (a == "--threads" && i + 1 < argc) {
            threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (std::filesystem::is_directory(a)) {
            std::vector<std::filesystem::path> files;
            for (const auto& e : std::filesystem::recursive_directory_iterator(a))
                if (e.is_regular_file() && e.path().extension() == ".log") files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const auto& f : files) addFile(corpus, f);
        } else {
            addFile(corpus, a);
        }
    }
    if (corpus.texts.empty()) {
        std::fprintf(stderr, "usage: bench_logcheck [--seconds S] [--threads N] FOLDER|FILE...\n");
        return 64;
    }
    std::printf("corpus: %zu logs, %.3f MB; %.1f s per figure\n", corpus.texts.size(), corpus.bytes / 1e6, seconds);
    unsigned mixWith = 0, mixWithout = 0;
    const double with1 = runOneThread(corpus, true, seconds, &mixWith);
    const double without1 = runOneThread(corpus, false, seconds, &mixWithout);
    const double withN = runThreads(corpus, true, seconds, threads);
    const double withoutN = runThreads(corpus, false, seconds, threads);
    char many[32];
    std::snprintf(many, sizeof many, "%u cores, MB/s/core", threads);
    std::printf("%-18s %14s %10s %22s\n", "", "1 core, MB/s", "target", many);
    std::printf("%-18s %14.1f %10s %22.1f\n", "without checksum", without1 / 1e6, ">= 100", withoutN / threads / 1e6);
    std::printf("%-18s %14.1f %10s %22.1f\n", "with checksum", with1 / 1e6, ">= 40", withN / threads / 1e6);
    std::printf("checksum share of the time: %.0f%%\n", 100.0 * std::max(0.0, 1.0 - with1 / without1));
    // The verdicts of both modes are summed so that no round can be optimised away.
    std::printf("(verdict sums %u / %u)\n", mixWith, mixWithout);
    bool met = without1 >= 100e6 && with1 >= 40e6;

    // Translated logs (each distinct text once) and their English readings.
    Corpus translated, english;
    for (const std::string& text : corpus.texts) {
        velmora::LogCheck check;
        velmora::checkLogText(-1, text.data(), text.size(), nullptr, check);
        if (check.language == 0 ||
            std::find(translated.texts.begin(), translated.texts.end(), text) != translated.texts.end())
            continue;
        translated.texts.push_back(text);
        translated.bytes += text.size();
        english.texts.push_back(velmora::englishreading::englishFile(check.language, text));
        english.bytes += english.texts.back().size();
    }
    if (!translated.texts.empty()) {
        // The two are measured in turns of a tenth of the time each, so that both see the same load
        // on a shared machine; the figures are the medians of the turns.
        unsigned mixTranslated = 0, mixEnglish = 0;
        std::vector<double> t, e, ratio;
        for (int turn = 0; turn < 10; ++turn) {
            t.push_back(runOneThread(translated, true, seconds / 10, &mixTranslated));
            e.push_back(runOneThread(english, true, seconds / 10, &mixEnglish));
            ratio.push_back(e.back() / t.back());
        }
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        };
        std::printf("translated logs: %zu, %.3f MB; their English readings %.3f MB\n", translated.texts.size(),
                    translated.bytes / 1e6, english.bytes / 1e6);
        std::printf("%-18s %14.1f\n%-18s %14.1f\n", "translated, MB/s", median(t) / 1e6, "English, MB/s",
                    median(e) / 1e6);
        std::printf("translated path costs %.2fx the English path per MB (target <= 2.00; turns %.2f-%.2f)\n",
                    median(ratio), *std::min_element(ratio.begin(), ratio.end()),
                    *std::max_element(ratio.begin(), ratio.end()));
        std::printf("(verdict sums %u / %u)\n", mixTranslated, mixEnglish);
        met = met && median(ratio) <= 2.0;
    }
    std::printf("targets %s\n", met ? "met" : "NOT met");
    return 0;
}

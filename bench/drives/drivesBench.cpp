// Drive list speed: loading the shipped list, looking up the drives that real logs name, and
// loading a list of 5,000 records. Lookups are timed against a linear scan over the same
// records, so the ratio shows the binary search (and how it grows with the list).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "drives/driveFile.h"
#include "drives/driveList.h"
#include "resources/text.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Best of `rounds`, in milliseconds per call.
template <typename F>
double best(int rounds, int calls, F&& f) {
    double bestMs = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto t = Clock::now();
        for (int c = 0; c < calls; ++c) f();
        bestMs = std::min(bestMs, msSince(t) / calls);
    }
    return bestMs;
}

// The "drive as logged" column of the corpus README.
std::vector<std::string> corpusDriveNames() {
    std::vector<std::string> names;
    std::ifstream in(std::string(VELMORA_SHARED_DIR) + "/corpus/logs/README.md");
    std::string line;
    bool section = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) section = line.find("Drives and read offsets") != std::string::npos;
        if (!section || line.rfind("| `", 0) != 0) continue;
        const std::size_t a = line.find("| `", 3);
        const std::size_t b = a == std::string::npos ? a : line.find('`', a + 3);
        if (b != std::string::npos) names.push_back(driveNameAsLogged(line.substr(a + 3, b - a - 3)));
    }
    return names;
}

int linearFind(const DriveList& list, const std::string& name) {
    const std::string search = makeSearchName(name, list.aliases());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (equalNoCase(list[i].searchName, search)) return static_cast<int>(i);
    }
    return -1;
}

DriveList syntheticList(std::size_t records, unsigned seed) {
    std::mt19937 rng(seed);
    const char* vendors[] = {"HL-DT-ST", "PLEXTOR", "ASUS", "TSSTcorp", "PIONEER", "Optiarc", "LITE-ON", "MATSHITA"};
    DriveList list;
    list.addAlias("HL-DT-ST", "lg electronics");
    list.addAlias("MATSHITA", "panasonic");
    list.header.listVersion = 20231225;
    while (list.size() < records) {
        DriveEntry e;
        e.name = std::string(vendors[rng() % 8]) + " DVD-RW " + std::to_string(rng() % 1000000);
        e.offset = static_cast<std::int32_t>(rng() % 1400) - 600;
        e.users = static_cast<std::int32_t>(rng() % 2000);
        e.percent = 100;
        e.type = DriveType::Ardb;
        addDrive(list, e, DriveMergeMode::Load);
    }
    recountDrives(list);
    return list;
}

void lookups(const char* what, const DriveList& list, const std::vector<std::string>& names) {
    int found = 0;
    for (const std::string& n : names) found += findDriveRun(list, n).found() ? 1 : 0;
    const int reps = 2000;
    const double binaryMs = best(5, reps, [&] {
        for (const std::string& n : names) (void)findDriveRun(list, n);
    });
    const double linearMs = best(3, 20, [&] {
        for (const std::string& n : names) (void)linearFind(list, n);
    });
    const double perBinary = binaryMs * 1e6 / static_cast<double>(names.size());
    const double perLinear = linearMs * 1e6 / static_cast<double>(names.size());
    std::printf(
        "%-34s %6zu records: %zu names (%d found): findDriveRun %8.0f ns/lookup, linear scan %10.0f ns "
        "(x%.0f)\n",
        what, list.size(), names.size(), found, perBinary, perLinear, perLinear / perBinary);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string shipped = argc > 1 ? argv[1] : "Velmora.dpl";
    DriveList list;
    if (loadDriveList(list, shipped) != 0) {
        std::fprintf(stderr, "bench_drives: cannot load %s\n", shipped.c_str());
        return 1;
    }
    const double loadMs = best(5, 20, [&] {
        DriveList l;
        loadDriveList(l, shipped);
    });
    std::printf("load shipped list (%zu records, %d bytes): %.2f ms\n", list.size(), list.header.listSize, loadMs);

    const std::vector<std::string> names = corpusDriveNames();
    if (!names.empty()) lookups("corpus drives in the shipped list", list, names);

    // 5,000 records written by the program, loaded back (read, parse, merge, fingerprint).
    const std::string path = "/tmp/velmora-bench-5000.dpl";
    for (const std::size_t n : {5000u, 50000u}) {
        DriveList big = syntheticList(n, 1);
        writeDriveList(big, path);
        const double bigMs = best(5, n == 5000 ? 20 : 3, [&] {
            DriveList l;
            loadDriveList(l, path);
        });
        std::printf("load %zu-record list (%d bytes): %.2f ms\n", big.size(), big.header.listSize, bigMs);
        // Names that are in the list and names that are not.
        std::vector<std::string> probe;
        for (std::size_t i = 0; i < big.size(); i += big.size() / 40) probe.push_back(big[i].name);
        for (int i = 0; i < 10; ++i) probe.push_back("NOT A DRIVE " + std::to_string(i));
        lookups(n == 5000 ? "synthetic list" : "synthetic list, ten times larger", big, probe);
        // The same records added in random order (a hand-made or downloaded list).
        std::vector<DriveEntry> shuffled;
        for (std::size_t i = 0; i < big.size(); ++i) shuffled.push_back(big[i]);
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
        const double addMs = best(3, 1, [&] {
            DriveList l;
            for (const DriveEntry& e : shuffled) addDrive(l, e, DriveMergeMode::Load);
            recountDrives(l);
        });
        std::printf("add %zu records in random order: %.2f ms\n", big.size(), addMs);
    }
    std::remove(path.c_str());
    return 0;
}

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "explorer/discovery.h"
#include "explorer/fileClass.h"
#include "explorer/imageFit.h"
#include "explorer/listText.h"
#include "resources/text.h"
#include "treeFixture.h"

namespace velmora {
namespace {

using test::kFakeChecker;
using test::TempTree;

constexpr int kEac = 3, kXld = 4, kDvdDecrypter = 5, kCombined = 2;

TEST(FileClass, ClassesComeFromTheLastExtensionFoldedAndOnlyFromTheTable) {
    struct Row {
        const char* name;
        int cls, audio, discovery;
    } rows[] = {
        {"Track.FLAC", 5, 5, 5},
        {"archive.wav.bak", 0, 0, 0},
        {"RIP.LOG", 20, 0, 20},
        {"noextension", 0, 0, 0},
        {"a.wav", 2, 2, 2},
        {"a.ape", 3, 3, 3},
        {"a.apl", 4, 4, 4},
        {"a.wv", 6, 6, 6},
        {"a.mp2", 7, 7, 0},
        {"a.Mp3", 8, 8, 0},
        {"a.bmp", 9, 0, 0},
        {"a.gif", 10, 0, 0},
        {"a.JPG", 11, 0, 0},
        {"a.jpeg", 0, 0, 0},
        {"a.ico", 12, 0, 0},
        {"a.cur", 13, 0, 0},
        {"a.emf", 14, 0, 0},
        {"a.wmf", 15, 0, 0},
        {"a.png", 16, 0, 0},
        {"a.tiff", 17, 0, 0},
        {"a.tif", 0, 0, 0},
        {"VIDEO_TS.IFO", 18, 0, 18},
        {"disc.iso", 19, 0, 19},
        {"dir.log/file", 0, 0, 0},
        {".log", 20, 0, 20},
        {"x.log.", 0, 0, 0},
        {"\xC3\xA9t\xC3\xA9.flac", 5, 5, 5},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(classOf(r.name), r.cls) << r.name;
        EXPECT_EQ(audioClassOf(r.name), r.audio) << r.name;
        EXPECT_EQ(discoveryClassOf(r.name), r.discovery) << r.name;
    }
    for (int c = 2; c <= 20; ++c) EXPECT_EQ(classOf(std::string("x") + std::string(extensionOf(c))), c);
    EXPECT_TRUE(extensionOf(0).empty());
    EXPECT_TRUE(extensionOf(21).empty());
}

TEST(LeadingTrackNumber, ReadsOnlyTheLeadingDigits) {
    EXPECT_EQ(leadingTrackNumber("07 - Song.flac"), 7);
    EXPECT_EQ(leadingTrackNumber("Song 07.flac"), 0);
    EXPECT_EQ(leadingTrackNumber("100.flac"), 100);
    EXPECT_EQ(leadingTrackNumber("99999999999999999999.flac"), 1000);
}

// The state and track count of the folder entry of `Album`, or 0 / -1 when there is none.
std::pair<int, int> ripFolderOf(TempTree& t) {
    EntryList entries;
    EXPECT_TRUE(discoverLogs(t.root(), entries));
    for (const ExplorerEntry& e : entries)
        if (e.name == "Album/") return {e.state, e.tracks};
    return {0, -1};
}

TEST(Discovery, RipFolderNeedsACompleteNumberedSetOfOneClassOrAnImage) {
    struct Row {
        const char* what;
        void (*make)(TempTree&);
        int state, tracks;
    } rows[] = {
        {"01-12", [](TempTree& t) { t.tracks("Album", 12); }, 2, 12},
        {"00 keeps 12",
         [](TempTree& t) {
             t.tracks("Album", 12);
             t.file("Album/00 - HTOA.flac", "a");
         },
         2, 12},
        {"second 05",
         [](TempTree& t) {
             t.tracks("Album", 12);
             t.file("Album/05 - again.flac", "a");
         },
         0, -1},
        {"flac and wav",
         [](TempTree& t) {
             t.tracks("Album", 1);
             t.tracks("Album", 1, ".wav", 2);
         },
         0, -1},
        {"1 2 4",
         [](TempTree& t) {
             t.tracks("Album", 2);
             t.tracks("Album", 1, ".flac", 4);
         },
         0, -1},
        {"empty flac ignored",
         [](TempTree& t) {
             t.tracks("Album", 3);
             t.file("Album/04 - empty.flac", "");
         },
         2, 3},
        {"number 100",
         [](TempTree& t) {
             t.tracks("Album", 1);
             t.file("Album/100.flac", "a");
         },
         0, -1},
        {"only 00", [](TempTree& t) { t.file("Album/00.wv", "a"); }, 0, -1},
        {"mp3 is no track",
         [](TempTree& t) {
             t.tracks("Album", 2);
             t.file("Album/03.mp3", "a");
         },
         2, 2},
        {"apl is no track",
         [](TempTree& t) {
             t.tracks("Album", 2, ".ape");
             t.file("Album/01.apl", "a");
         },
         2, 2},
        {"empty iso", [](TempTree& t) { t.file("Album/disc.iso", ""); }, 4, 1},
        {"ifo beats tracks",
         [](TempTree& t) {
             t.tracks("Album", 3);
             t.file("Album/VIDEO_TS.IFO", "i");
         },
         4, 1},
        {"empty ifo ignored", [](TempTree& t) { t.file("Album/VIDEO_TS.IFO", ""); }, 0, -1},
        {"files without digits", [](TempTree& t) { t.file("Album/intro.flac", "a"); }, 0, -1},
    };
    for (const Row& r : rows) {
        TempTree t;
        r.make(t);
        const auto [state, tracks] = ripFolderOf(t);
        EXPECT_EQ(state, r.state) << r.what;
        EXPECT_EQ(tracks, r.tracks) << r.what;
    }
}

TEST(Discovery, EntriesAreSortedFoldedWithFolderNumbersInScanOrder) {
    TempTree t;
    t.fakeLog("root.log", kEac, 0);
    t.fakeLog("b/Z.log", kEac, 0);
    t.fakeLog("b/a.LOG", kEac, 0);
    t.tracks("B/c", 2);
    t.fakeLog("a/x.log", kEac, 0);
    t.file("a/empty.log", "");
    t.file("a/notes.txt", "n");
    EntryList entries;
    ASSERT_TRUE(discoverLogs(t.root(), entries));
    std::vector<std::string> names;
    for (const ExplorerEntry& e : entries) names.push_back(e.name);
    // "B" and "b" fold alike; their entries still come in directory order.
    const std::vector<std::string> expected = {"root.log", "a/x.log", "b/a.LOG", "b/Z.log", "B/c/"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(entries[0].folder, 1);
    EXPECT_EQ(entries[1].folder, 2);  // "a" sorts first, then "B" (3) with "B/c" (4), then "b" (5)
    EXPECT_EQ(entries[4].folder, 4);
    EXPECT_EQ(entries[2].folder, 5);
    for (const ExplorerEntry& e : entries) EXPECT_FALSE(e.processed()) << e.name;
    EXPECT_EQ(entries[0].state, kStateUnchecked);
    EXPECT_EQ(entries[4].kind, kKindMissing);
    EXPECT_EQ(entries[4].state, kStateTracks);
}

struct Scan {
    EntryList entries;
    const ExplorerEntry* find(const std::string& name) const {
        for (const ExplorerEntry& e : entries)
            if (e.name == name) return &e;
        return nullptr;
    }
};

Scan scan(const TempTree& t) {
    Scan s;
    EXPECT_TRUE(scanLogFolder(t.root(), s.entries, kFakeChecker));
    for (const ExplorerEntry& e : s.entries) EXPECT_TRUE(e.processed()) << e.name;
    return s;
}

TEST(Pairing, LogBesideItsTracksRepresentsTheFolderWhenTheTrackCountsAgree) {
    TempTree t;
    t.tracks("Album", 12);
    t.fakeLog("Album/rip.log", kEac, 12, 3062, 99);
    const Scan s = scan(t);
    ASSERT_EQ(s.entries.size(), 1u);
    const ExplorerEntry& log = s.entries[0];
    EXPECT_EQ(log.name, "Album/rip.log");
    EXPECT_EQ(log.kind, kEac);
    EXPECT_EQ(log.state, 3062);
    EXPECT_EQ(log.version, 99);
    EXPECT_EQ(log.tracks, 12);
    EXPECT_EQ(log.link, 0);
    EXPECT_TRUE(hasLogCrcCheck(log));

    TempTree eleven;
    eleven.tracks("Album", 12);
    eleven.fakeLog("Album/rip.log", kEac, 11);
    const Scan m = scan(eleven);
    ASSERT_EQ(m.entries.size(), 2u);
    EXPECT_EQ(m.entries[0].name, "Album/");
    EXPECT_EQ(m.entries[0].kind, kKindMissing);
    EXPECT_FALSE(m.entries[0].hidden());
    EXPECT_EQ(m.entries[1].kind, kEac);
    EXPECT_EQ(m.entries[1].state, 3060);
    EXPECT_EQ(m.entries[1].tracks, 0);  // checked alone: no rip folder, no track count
    EXPECT_FALSE(hasLogCrcCheck(m.entries[1]));
}

TEST(Pairing, LogAboveItsFlacsFolderHidesAndLinksIt) {
    TempTree t;
    t.fakeLog("Album/rip.log", kXld, 3, 3060, 14230);
    t.tracks("Album/Flacs", 3);
    const Scan s = scan(t);
    ASSERT_EQ(s.entries.size(), 2u);
    const ExplorerEntry* log = s.find("Album/rip.log");
    const ExplorerEntry* folder = s.find("Album/Flacs/");
    ASSERT_TRUE(log && folder);
    EXPECT_TRUE(folder->hidden());
    EXPECT_EQ(folder->kind, kKindRepresentedFolder);
    EXPECT_EQ(log->link, folder->folder);
    EXPECT_EQ(log->tracks, 3);
    EXPECT_EQ(log->kind, kXld);
    EXPECT_EQ(listedEntries(s.entries).size(), 1u);
}

TEST(Pairing, LogInAnExtrasFolderOfTheRipFolderBelongsToIt) {
    TempTree t;
    t.tracks("Album", 4);
    t.fakeLog("Album/Extras/rip.log", kEac, 4);
    const Scan s = scan(t);
    const ExplorerEntry* log = s.find("Album/Extras/rip.log");
    const ExplorerEntry* folder = s.find("Album/");
    ASSERT_TRUE(log && folder);
    EXPECT_TRUE(folder->hidden());
    EXPECT_EQ(log->link, folder->folder);
    EXPECT_EQ(log->tracks, 4);
}

TEST(Pairing, KindsDecideWhatAFolderNeeds) {
    TempTree t;
    t.file("Dvd/movie.iso", "");  // an image marker at any size
    t.fakeLog("Dvd/dvdd.log", kDvdDecrypter, 0);
    t.tracks("Cd", 2);
    t.fakeLog("Cd/dvdd.log", kDvdDecrypter, 0);  // a DVD log does not take a track folder
    t.tracks("Combo", 2);
    t.fakeLog("Combo/two.log", kCombined, 2);
    t.fakeLog("Marker/ac.log", 6, 0);
    t.fakeLog("Marker/tta.log", 7, 0);
    t.file("Broken/garbage.log", "\x01\x02 not a log");
    const Scan s = scan(t);
    EXPECT_EQ(s.find("Dvd/"), nullptr);
    ASSERT_NE(s.find("Dvd/dvdd.log"), nullptr);
    EXPECT_EQ(s.find("Dvd/dvdd.log")->kind, kDvdDecrypter);
    EXPECT_EQ(s.find("Dvd/dvdd.log")->tracks, 0);
    ASSERT_NE(s.find("Cd/"), nullptr);
    EXPECT_EQ(s.find("Cd/")->kind, kKindMissing);
    ASSERT_NE(s.find("Combo/"), nullptr);
    EXPECT_EQ(s.find("Combo/two.log")->kind, kCombined);
    EXPECT_EQ(s.find("Marker/ac.log"), nullptr);
    EXPECT_EQ(s.find("Marker/tta.log"), nullptr);
    const ExplorerEntry* broken = s.find("Broken/garbage.log");
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->kind, 0);
    EXPECT_EQ(broken->state, 3000);
}

TEST(Pairing, MissingStartFolderAndUnreadableLog) {
    TempTree t;
    t.tracks("", 2);
    t.fakeLog("locked.log", kEac, 3);
    ASSERT_EQ(chmod((t.root() + "locked.log").c_str(), 0), 0);
    const bool root = geteuid() == 0;  // root reads it anyway
    const Scan s = scan(t);
    ASSERT_EQ(s.entries.size(), 2u);
    EXPECT_EQ(s.entries[0].name, "");
    EXPECT_EQ(s.entries[0].kind, kKindMissing);
    EXPECT_EQ(logFolderText(s.entries[0]), "./");
    if (!root) {
        EXPECT_EQ(s.entries[1].state, 3000);
        EXPECT_EQ(s.entries[1].kind, 0);
    }
}

void countSteps(void* context, int phase, std::string_view, std::size_t index, std::size_t count) {
    auto* steps = static_cast<std::vector<std::pair<int, std::size_t>>*>(context);
    steps->push_back({phase, phase == kPhaseChecking ? index * 1000 + count : 0});
}

// Random trees of logs, tracks, images and category folders: whatever the layout, every listed
// entry is processed, nothing of kind 9 survives, and each hidden folder is linked to a listed log
// with its track count.
TEST(Pairing, InvariantsHoldOnRandomTrees) {
    std::uint32_t seed = 12345;
    auto next = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const char* parts[] = {"A", "b", "Flacs", "Image", "Video_TS", "Extras", "Log", "Misc", "C"};
    for (int round = 0; round < 30; ++round) {
        TempTree t;
        for (int n = 0; n < 25; ++n) {
            std::string dir;
            for (std::uint32_t depth = next(4); depth > 0; --depth) dir += std::string(parts[next(9)]) + "/";
            switch (next(5)) {
                case 0: t.tracks(dir, 1 + static_cast<int>(next(4))); break;
                case 1: t.file(dir + "disc.iso", ""); break;
                case 2:
                    t.fakeLog(dir + "r" + std::to_string(n) + ".log", 3 + static_cast<int>(next(5)),
                              1 + static_cast<int>(next(4)));
                    break;
                case 3: t.fakeLog(dir + "x" + std::to_string(n) + ".log", static_cast<int>(next(3)), 0); break;
                default: t.file(dir + "cover.jpg", "j"); break;
            }
        }
        const Scan s = scan(t);
        for (const ExplorerEntry& e : s.entries) {
            EXPECT_NE(e.kind, kKindRemoved) << e.name;
            EXPECT_NE(e.state, kStateUnchecked) << e.name;
            if (!e.hidden()) continue;
            EXPECT_EQ(e.kind, kKindRepresentedFolder) << e.name;
            int links = 0;
            for (const ExplorerEntry& l : s.entries)
                if (l.link == e.folder && !l.hidden()) {
                    ++links;
                    if (e.state == kStateTracks) {
                        EXPECT_EQ(l.tracks, e.tracks) << l.name;
                    }
                }
            EXPECT_EQ(links, 1) << e.name;
        }
        for (std::size_t i = 1; i < s.entries.size(); ++i) {
            const int c = compareNoCase(s.entries[i - 1].directoryPart(), s.entries[i].directoryPart());
            EXPECT_LE(c, 0) << s.entries[i].name;
        }
    }
}

TEST(Scanning, ReportsBothPhasesAndStopsWhenCancelled) {
    TempTree t;
    t.fakeLog("a/1.log", kEac, 0);
    t.fakeLog("b/2.log", kEac, 0);
    std::vector<std::pair<int, std::size_t>> steps;
    ScanControl control{&countSteps, &steps, nullptr};
    EntryList entries;
    ASSERT_TRUE(scanLogFolder(t.root(), entries, kFakeChecker, control));
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().first, kPhaseReading);
    EXPECT_EQ(steps.back(), std::make_pair(kPhaseChecking, std::size_t{2002}));

    std::atomic<bool> cancel{true};
    ScanControl cancelled{nullptr, nullptr, &cancel};
    EXPECT_FALSE(scanLogFolder(t.root(), entries, kFakeChecker, cancelled));
    EntryList found;
    ASSERT_TRUE(discoverLogs(t.root(), found));
    EXPECT_FALSE(pairAndCheck(t.root(), found, kFakeChecker, cancelled));
    EXPECT_FALSE(found[0].processed());
}

TEST(Scanning, ALinkBackUpTheTreeIsWalkedOnce) {
    TempTree t;
    t.fakeLog("a/1.log", kEac, 0);
    std::filesystem::create_directory_symlink(t.root(), t.root() + "a/loop");
    EntryList entries;
    ASSERT_TRUE(discoverLogs(t.root(), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a/1.log");
}

TEST(Scanning, AFolderThatCannotBeReadGivesNothing) {
    EntryList entries;
    EXPECT_TRUE(discoverLogs("/nonexistent/velmora/", entries));
    EXPECT_TRUE(entries.empty());
    int error = 0;
    EXPECT_TRUE(readFolderFiles("/nonexistent/velmora", &error).empty());
    EXPECT_EQ(error, ENOENT);
    TempTree t;
    t.file("a.txt");
    EXPECT_EQ(readFolderFiles(t.root(), &error).size(), 1u);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(readSubfolders("/nonexistent/velmora").empty());
}

// What a scan met and could not read, and a hook that takes files away at a chosen step: a
// removed file or folder cannot be read by root either, who reads through any permission bits.
struct ScanRecord {
    std::vector<std::pair<ScanFailure, std::string>> failures;
    std::function<void(int phase, std::string_view path)> onStep;

    static void step(void* context, int phase, std::string_view path, std::size_t, std::size_t) {
        auto* self = static_cast<ScanRecord*>(context);
        if (self->onStep) self->onStep(phase, path);
    }
    static void failed(void* context, ScanFailure what, std::string_view path) {
        static_cast<ScanRecord*>(context)->failures.emplace_back(what, std::string(path));
    }
};

TEST(Scanning, FoldersAndLogsThatCannotBeReadAreReported) {
    TempTree t;
    t.fakeLog("a/1.log", kEac, 0);
    t.fakeLog("b/2.log", kEac, 0);
    t.fakeLog("c/3.log", kEac, 0);
    t.fakeLog("d/4.log", kEac, 0);
    namespace fs = std::filesystem;
    // Without read permission "d/" cannot be listed, except by root: then only the removals count.
    const bool permissionsHold = geteuid() != 0;
    if (permissionsHold) fs::permissions(t.root() + "d", fs::perms::none);
    ScanRecord record;
    // "b/" goes while "a/" is read (its parent has listed it already); "c/3.log" goes once the
    // checks have begun (it was found, and cannot be read).
    record.onStep = [&](int phase, std::string_view path) {
        if (phase == kPhaseReading && path == t.root() + "a/") fs::remove_all(t.root() + "b");
        if (phase == kPhaseChecking) fs::remove(t.root() + "c/3.log");
    };
    ScanControl control{&ScanRecord::step, &record, nullptr, &ScanRecord::failed};
    EntryList entries;
    const bool done = scanLogFolder(t.root(), entries, kFakeChecker, control);
    if (permissionsHold) fs::permissions(t.root() + "d", fs::perms::owner_all);
    ASSERT_TRUE(done);

    std::vector<std::pair<ScanFailure, std::string>> expected = {{ScanFailure::Folder, t.root() + "b/"}};
    if (permissionsHold) expected.emplace_back(ScanFailure::Folder, t.root() + "d/");
    expected.emplace_back(ScanFailure::Log, t.root() + "c/3.log");
    EXPECT_EQ(record.failures, expected);
    std::vector<std::string> names;
    for (const ExplorerEntry& e : entries) names.push_back(e.name + "=" + std::to_string(e.state));
    std::vector<std::string> listed = {"a/1.log=3060", "c/3.log=3000"};
    if (!permissionsHold) listed.push_back("d/4.log=3060");
    EXPECT_EQ(names, listed);
}

TEST(ExplorerFolder, FilesAndSubfolders) {
    TempTree t;
    t.file("song.FLAC", "12345");
    t.file("x.jpg", "j");
    t.folder("zeta");
    t.folder("Alpha");
    t.folder("beta");
    const EntryList files = readFolderFiles(t.root());
    ASSERT_EQ(files.size(), 2u);
    for (const ExplorerEntry& e : files) {
        EXPECT_EQ(e.flags, kFlagProcessed);
        EXPECT_EQ(e.kind, e.name == "song.FLAC" ? kClassFlac : kClassJpg);
        if (e.name == "song.FLAC") {
            EXPECT_EQ(e.size, 5u);
        }
        EXPECT_GT(e.time.year, 2000);
    }
    EXPECT_EQ(readSubfolders(t.root()), (std::vector<std::string>{"Alpha", "beta", "zeta"}));
}

TEST(ExplorerFolder, FilesAreSortedByNameWithoutRegardToCase) {
    TempTree t;
    const std::vector<std::string> sorted = {
        "01 Intro.flac", "02 song.flac", "a.log",  "B.cue",     "b.log",
        "Cover.jpg",     "cover2.jpg",   "zz.txt", "Z_last.txt"};  // "_" comes after "Z"
    // Made in an order readdir would not sort by chance.
    for (const char* name : {"zz.txt", "b.log", "Cover.jpg", "01 Intro.flac", "Z_last.txt", "a.log", "B.cue",
                             "cover2.jpg", "02 song.flac"})
        t.file(name, "x");
    std::vector<std::string> names;
    for (const ExplorerEntry& e : readFolderFiles(t.root())) names.push_back(e.name);
    EXPECT_EQ(names, sorted);
}

TEST(ListText, SizesInGroupsOfThreeAndDates) {
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1 000"},
        {1234567, "1 234 567"},
        {123456, "123 456"},
        {18446744073709551615ull, "18 446 744 073 709 551 615"},
    };
    for (const auto& [n, text] : sizes) EXPECT_EQ(sizeText(n), text);
    EXPECT_EQ(dateText({2024, 3, 5, 14, 7, 9, 500}), "2024.03.05 14:07:09");
}

TEST(ListText, ColoursByKindAndVerdict) {
    struct Row {
        int kind, state;
        std::uint32_t colour;
    } rows[] = {
        {0, 3000, kColourText},    {0, kStateUnchecked, kColourUnchecked},
        {1, 2, kColourDarkRed},    {2, 3060, kColourOrange},
        {3, 3060, 0x00C000},       {4, 3060, 0x00C000},
        {5, 3060, 0x00C000},       {3, 3061, kColourOrange},
        {4, 3062, kColourOrange},  {3, 3063, kColourDarkRed},
        {0, 3063, kColourDarkRed}, {2, 3063, kColourDarkRed},
    };
    for (const Row& r : rows) {
        ExplorerEntry e;
        e.name = "rip.log";
        e.kind = r.kind;
        e.state = r.state;
        EXPECT_EQ(logEntryColour(e), r.colour) << r.kind << " " << r.state;
    }
}

TEST(ListText, FolderColumnAndSortComparisons) {
    ExplorerEntry a, b;
    a.name = "rip.log";
    b.name = "album/A.log";
    EXPECT_EQ(logFolderText(a), "./");
    EXPECT_EQ(logFolderText(b), "album/");
    EXPECT_EQ(columnText(b, kColumnFile, ExplorerMode::Logcheck), "A.log");
    EXPECT_EQ(columnText(b, kColumnFile, ExplorerMode::Explorer), "album/A.log");
    // Logcheck compares the file name part, folded: "rip.log" > "A.log".
    EXPECT_GT(compareEntries(a, b, kColumnFile, ExplorerMode::Logcheck), 0);
    EXPECT_LT(compareEntries(a, b, kColumnFolder, ExplorerMode::Logcheck), 0);
    a.size = 5;
    b.size = 1ull << 40;
    EXPECT_LT(compareEntries(a, b, kColumnSize, ExplorerMode::Explorer), 0);
    a.time = {2024, 1, 1, 0, 0, 0, 2};
    b.time = {2024, 1, 1, 0, 0, 0, 1};
    EXPECT_GT(compareEntries(a, b, kColumnDate, ExplorerMode::Explorer), 0);
    EXPECT_EQ(columnsOf(ExplorerMode::Logcheck),
              (std::vector<ListColumn>{kColumnFile, kColumnType, kColumnState, kColumnFolder}));
    EXPECT_EQ(columnTitle(kColumnSize), "Size");
}

TEST(ImageFit, FullWidthUnlessTheHeightDoesNotAllowIt) {
    struct Row {
        int pw, ph, w, h, dw, dh;
    } rows[] = {
        {100, 50, 400, 400, 400, 200}, {50, 100, 400, 400, 200, 400}, {400, 400, 400, 400, 400, 400},
        {3, 2, 10, 10, 10, 7},         {1, 1000, 400, 300, 0, 300},   {0, 10, 400, 400, 0, 0},
        {10, 10, 0, 400, 0, 0},
    };
    for (const Row& r : rows) {
        const FitSize s = fitPicture(r.pw, r.ph, r.w, r.h);
        EXPECT_EQ(s.width, r.dw) << r.pw << "x" << r.ph;
        EXPECT_EQ(s.height, r.dh) << r.pw << "x" << r.ph;
    }
}

}  // namespace
}  // namespace velmora

// The update run end to end over loopback: a publisher's server folder, a program folder with
// its older files, the run with callbacks standing in for the dialogs.
#include "update/updateRun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "checksum/crc32.h"
#include "drives/driveFile.h"
#include "shell/programPath.h"
#include "shell/settings.h"
#include "tests/support/scratchDir.h"
#include "tests/update/loopbackServer.h"
#include "update/publish.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::ScratchDir;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void put(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// A valid drive list of `date` holding one ARDB drive named `drive`.
void writeList(const std::string& path, std::int32_t date, const char* drive, std::int32_t helperVersion = 100) {
    DriveList list;
    list.header.programVersion = 100;
    list.header.programBuild = 1;
    list.header.updateVersion = helperVersion;
    list.header.updateBuild = 1;
    list.header.helpVersion = 20260101;
    list.header.listVersion = date;
    DriveEntry e;
    e.name = drive;
    e.offset = 6;
    e.users = 10;
    e.percent = 90;
    e.type = DriveType::Ardb;
    addDrive(list, e, DriveMergeMode::Load);
    recountDrives(list);
    ASSERT_TRUE(writeDriveList(list, path));
}

// Keeps the CRC-32 of `data` while changing five of its bytes: the generator polynomial's
// pattern added anywhere leaves the remainder alone.
void forgeSameCrc(std::string& data) {
    static const unsigned char kPattern[5] = {0x41, 0x06, 0x71, 0xDB, 0x01};
    for (int i = 0; i < 5; ++i) data[data.size() / 2 + static_cast<std::size_t>(i)] ^= static_cast<char>(kPattern[i]);
}

class UpdateRunTest : public ::testing::Test {
public:
    void SetUp() override {
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                              "no_proxy", "NO_PROXY"})
            ::unsetenv(v);
        fs::create_directories(program);
        fs::create_directories(release);
        key = SigningKey::generate();
        ASSERT_TRUE(key);
        // Installed: program and helper 1.00 build 1, help of 2026-01-01, list of 2026-01-01.
        put(program + "/Velmora", "old program");
        put(program + "/VelmoraUpdate", "old helper");
        put(program + "/Velmora.html", "<p>old help</p>");
        writeList(program + "/Velmora.dpl", 20260101, "OLD DRIVE");
        oldList = slurp(program + "/Velmora.dpl");
        // The release: everything newer.
        put(release + "/Velmora", std::string(5000, 'P') + "new program");
        put(release + "/VelmoraUpdate", std::string(3000, 'H') + "new helper");
        put(release + "/Velmora.html", std::string(4100, 'h') + "<p>new help</p>");
        writeList(release + "/Velmora.dpl", 20261224, "NEW DRIVE", 101);
        settings.writeString("update", "PublicKey", hexText(key->publicKey()));
        settings.writeInteger("update", "ConnectTimeout", 5);
        settings.writeInteger("update", "StallTimeout", 2);
        settings.writeInteger("update", "TransferTimeout", 30);
    }

    PublishResult publish(const SigningKey& by, std::int32_t version = 101, std::int32_t build = 1) {
        PublishRequest r;
        r.programFolder = release;
        r.serverFolder = site;
        r.digit = 3;
        r.programVersion = r.helperVersion = version;
        r.programBuild = r.helperBuild = build;
        r.helpDate = 20261220;
        return publishUpdate(r, by);
    }

    struct Seen {
        int choices = 0;
        UpdateOffer offer;
        std::vector<std::string> asked;  // credentials asked for, by file name
        bool helperStarted = false;
        HelperLaunch launch;
        bool resultShown = false;
        VersionRecord before, after;
        int progressCalls = 0;
        std::uint64_t lastAll = 0, allExpected = 0;
        std::uint64_t maxBlock = 0, lastReceived = 0;  // the largest read seen
        bool helperStarts = true;
        std::uint64_t cancelAt = 0;  // presses Cancel once this much of the run has arrived
        UpdateRun* current = nullptr;
    };

    // Runs the update, choosing everything offered (or `only` of it).
    UpdateRunResult run(Seen& seen, const std::array<bool, kUpdateFileCount>* only = nullptr,
                        CredentialsCallback credentials = {}) {
        DriveList list;
        loadDriveList(list, program + "/Velmora.dpl");
        UpdateHooks hooks;
        hooks.chooseFiles = [&](const UpdateOffer& offer, std::array<bool, kUpdateFileCount>& chosen) {
            ++seen.choices;
            seen.offer = offer;
            if (only)
                for (int i = 0; i < kUpdateFileCount; ++i) chosen[i] = chosen[i] && (*only)[i];
            return true;
        };
        hooks.askCredentials = credentials;
        hooks.progress = [&](const TransferProgress& p) {
            ++seen.progressCalls;
            EXPECT_LE(p.received, p.expected);
            EXPECT_LE(p.allReceived, p.allExpected);
            if (p.received > seen.lastReceived) seen.maxBlock = std::max(seen.maxBlock, p.received - seen.lastReceived);
            seen.lastReceived = p.received;
            seen.lastAll = p.allReceived;
            seen.allExpected = p.allExpected;
            if (seen.cancelAt && p.allReceived >= seen.cancelAt) seen.current->cancelFlag().store(true);
        };
        hooks.startHelper = [&](const HelperLaunch& l) {
            seen.helperStarted = true;
            seen.launch = l;
            return seen.helperStarts;
        };
        hooks.showResult = [&](const VersionRecord& b, const VersionRecord& a) {
            seen.resultShown = true;
            seen.before = b;
            seen.after = a;
        };
        UpdateRun update(files, settings, list, hooks);
        seen.current = &update;
        return update.run();
    }

    void expectNothingInstalled(const char* why) {
        EXPECT_EQ(slurp(program + "/Velmora"), "old program") << why;
        EXPECT_EQ(slurp(program + "/VelmoraUpdate"), "old helper") << why;
        EXPECT_EQ(slurp(program + "/Velmora.html"), "<p>old help</p>") << why;
        EXPECT_EQ(slurp(program + "/Velmora.dpl"), oldList) << why;
        expectNoLeftovers(why);
        EXPECT_FALSE(fs::exists(program + "/Velmora_tmp")) << why;
        EXPECT_FALSE(fs::exists(program + "/Velmora.ver")) << why;
    }
    // Nothing written beside the program holds a password typed in (or a mistyped one).
    void expectNoSecrets(const std::string& password);
    void expectNoLeftovers(const char* why) {
        for (const auto& entry : fs::directory_iterator(program)) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find(".bak"), std::string::npos) << why << ": " << name;
            if (name != "Velmora_tmp") {
                EXPECT_EQ(name.find("_tmp"), std::string::npos) << why << ": " << name;
            }
        }
    }

    ScratchDir dir{"velmora-update"};
    std::string program = dir / "program";
    std::string release = dir / "release";
    std::string site = dir / "site";
    ProgramFiles files{program + "/Velmora"};
    SettingsFile settings{program + "/Velmora.ini"};
    std::optional<SigningKey> key;
    std::string oldList;
};

TEST_F(UpdateRunTest, NewerFilesAreOfferedDownloadedVerifiedAndInstalled) {
    const PublishResult published = publish(*key);
    ASSERT_TRUE(published.ok) << published.error;
    EXPECT_EQ(published.published, 4);
    EXPECT_TRUE(fs::exists(site + "/Velmora/Velmora3"));
    EXPECT_TRUE(fs::exists(site + "/Velmora/VelmoraUpdate3"));
    EXPECT_TRUE(fs::exists(site + "/Velmora/Velmora3.html"));
    EXPECT_TRUE(fs::exists(site + "/Velmora/Velmora3.dpl"));
    LoopbackServer server(dir.path().string(), {"--root", site});
    ASSERT_NE(server.port(), 0);
    settings.writeString("update", "Server", server.address());

    Seen seen;
    const UpdateRunResult result = run(seen);
    ASSERT_EQ(seen.choices, 1);
    EXPECT_TRUE(seen.offer.recordTrusted);
    for (const UpdateFile f : kUpdateFiles) EXPECT_TRUE(seen.offer.available[f]) << static_cast<int>(f);
    EXPECT_EQ(result.outcome, UpdateOutcome::Restarting);
    for (const UpdateFile f : kUpdateFiles) {
        EXPECT_TRUE(result.fetched[static_cast<int>(f)].ok())
            << static_cast<int>(f) << " " << result.fetched[static_cast<int>(f)].detail;
        EXPECT_EQ(result.record.flags(f), kResultChosen | kResultUpdated);
    }
    // Helper and help replaced at once, the program staged for the helper.
    EXPECT_EQ(slurp(program + "/VelmoraUpdate"), slurp(release + "/VelmoraUpdate"));
    EXPECT_EQ(slurp(program + "/Velmora.html"), slurp(release + "/Velmora.html"));
    EXPECT_EQ(slurp(program + "/Velmora"), "old program");
    EXPECT_EQ(slurp(program + "/Velmora_tmp"), slurp(release + "/Velmora"));
    struct stat st {};
    ASSERT_EQ(::stat((program + "/Velmora_tmp").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    ASSERT_EQ(::stat((program + "/VelmoraUpdate").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // The help file carries the published date, at 01:41 for version 101.
    ASSERT_EQ(::stat((program + "/Velmora.html").c_str(), &st), 0);
    struct tm local {};
    const time_t written = st.st_mtime;
    localtime_r(&written, &local);
    EXPECT_EQ((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday, 20261220);
    EXPECT_EQ(local.tm_hour * 60 + local.tm_min, 101 + 60);
    expectNoLeftovers("installed");

    // The drive list: merged (the new ARDB drive arrives, the old one is purged) and carrying
    // the new local versions.
    DriveList list;
    ASSERT_EQ(loadDriveList(list, program + "/Velmora.dpl"), 0);
    EXPECT_TRUE(findDriveRun(list, "NEW DRIVE").found());
    EXPECT_TRUE(findDriveRun(list, "OLD DRIVE").found());
    EXPECT_EQ(list.header.listVersion, 20261224);
    EXPECT_EQ(list.header.updateVersion, 101);
    EXPECT_EQ(list.header.programVersion, 101);
    EXPECT_EQ(list.header.helpVersion, 20261220);

    // Velmora.ver for the restart, and the helper's command line.
    const auto restart = restartResult(files, list.header);
    ASSERT_TRUE(restart);
    EXPECT_EQ(restart->before[UpdateFile::Helper].version, 100);
    EXPECT_EQ(restart->after[UpdateFile::Helper].version, 101);
    EXPECT_EQ(restart->before.flags(UpdateFile::Program), kResultChosen | kResultUpdated);
    EXPECT_FALSE(fs::exists(program + "/Velmora.ver"));
    ASSERT_TRUE(seen.helperStarted);
    EXPECT_EQ(seen.launch.program, program + "/VelmoraUpdate");
    EXPECT_EQ(seen.launch.commandLine(), "/C:VELMORA /S:Velmora_tmp /D:Velmora");
    EXPECT_EQ(seen.launch.workingDirectory, program + "/");
    EXPECT_FALSE(seen.resultShown);
    EXPECT_GT(seen.progressCalls, 4);
    EXPECT_EQ(seen.lastAll, seen.allExpected);
    EXPECT_GT(seen.maxBlock, 0u);
    EXPECT_LE(seen.maxBlock, 2048u);

    // The same record again offers nothing: what was installed is not older any more.
    Seen again;
    run(again);
    EXPECT_TRUE(again.offer.recordTrusted);
    EXPECT_FALSE(again.offer.available[UpdateFile::Helper]);
    EXPECT_FALSE(again.offer.available[UpdateFile::Help]);
    EXPECT_FALSE(again.offer.available[UpdateFile::DriveList]);
}

TEST_F(UpdateRunTest, OnlyTheHelpFileIsReplacedAndTheResultShownAtOnce) {
    ASSERT_TRUE(publish(*key).ok);
    LoopbackServer server(dir.path().string(), {"--root", site});
    ASSERT_NE(server.port(), 0);
    settings.writeString("update", "Server", server.address());
    Seen seen;
    const std::array<bool, kUpdateFileCount> help{false, false, true, false};
    const UpdateRunResult result = run(seen, &help);
    EXPECT_EQ(result.outcome, UpdateOutcome::Updated);
    EXPECT_FALSE(seen.helperStarted);
    ASSERT_TRUE(seen.resultShown);
    EXPECT_EQ(seen.before.flags(UpdateFile::Help), kResultChosen | kResultUpdated);
    EXPECT_EQ(seen.before.flags(UpdateFile::Program), 0u);
    EXPECT_EQ(seen.after[UpdateFile::Help].date, 20261220);
    EXPECT_EQ(slurp(program + "/Velmora.html"), slurp(release + "/Velmora.html"));
    EXPECT_EQ(slurp(program + "/VelmoraUpdate"), "old helper");
    EXPECT_FALSE(fs::exists(program + "/Velmora.ver"));
    expectNoLeftovers("help only");
}

TEST_F(UpdateRunTest, AHelperThatDoesNotStartLeavesTheProgramAsItWas) {
    ASSERT_TRUE(publish(*key).ok);
    LoopbackServer server(dir.path().string(), {"--root", site});
    ASSERT_NE(server.port(), 0);
    settings.writeString("update", "Server", server.address());
    Seen seen;
    seen.helperStarts = false;
    const std::array<bool, kUpdateFileCount> programOnly{true, false, false, false};
    const UpdateRunResult result = run(seen, &programOnly);
    EXPECT_TRUE(seen.helperStarted);
    EXPECT_EQ(result.outcome, UpdateOutcome::HelperFailed);
    ASSERT_TRUE(seen.resultShown);
    EXPECT_EQ(seen.before.flags(UpdateFile::Program), kResultChosen);
    EXPECT_EQ(seen.after[UpdateFile::Program].version, 100);
    expectNothingInstalled("helper did not start");
    DriveList list;
    ASSERT_EQ(loadDriveList(list, program + "/Velmora.dpl"), 0);
    EXPECT_EQ(list.header.programVersion, 100);
}

TEST(RestartResult, AProgramTheHelperCouldNotReplaceShowsAsNotUpdated) {
    ScratchDir dir;
    const ProgramFiles files(dir / "Velmora");
    DriveListHeader now;
    now.programVersion = 100;
    now.programBuild = 1;
    VersionRecord before = localVersions(now);
    before.flags(UpdateFile::Program) = kResultChosen | kResultUpdated;
    ASSERT_TRUE(writeRestartRecord(files, before));
    auto r = restartResult(files, now);  // still the old program running
    ASSERT_TRUE(r);
    EXPECT_EQ(r->before.flags(UpdateFile::Program), kResultChosen);

    ASSERT_TRUE(writeRestartRecord(files, before));
    now.programBuild = 2;  // the new one
    r = restartResult(files, now);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->before.flags(UpdateFile::Program), kResultChosen | kResultUpdated);
    EXPECT_FALSE(restartResult(files, now));  // read once
}

TEST_F(UpdateRunTest, WithoutTheHelperNoProgramIsOffered) {
    ASSERT_TRUE(publish(*key).ok);
    fs::remove(program + "/VelmoraUpdate");
    LoopbackServer server(dir.path().string(), {"--root", site});
    ASSERT_NE(server.port(), 0);
    settings.writeString("update", "Server", server.address());
    Seen seen;
    const std::array<bool, kUpdateFileCount> none{};
    run(seen, &none);
    EXPECT_TRUE(seen.offer.recordTrusted);
    EXPECT_FALSE(seen.offer.available[UpdateFile::Program]);
    EXPECT_TRUE(seen.offer.available[UpdateFile::Helper]);
}

// Every refusal leaves the installed files as they were and no temporary file behind.
TEST_F(UpdateRunTest, RefusedDownloadsInstallNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> serverArgs;  // after --root (empty: the server mode alone)
        void (*prepare)(UpdateRunTest&);
        bool offered;  // whether the record was trusted and offered files
    };
    const Case cases[] = {
        {"signed by another key",
         {},
         [](UpdateRunTest& t) { ASSERT_TRUE(t.publish(*SigningKey::generate()).ok); },
         false},
        {"an older version",
         {},
         [](UpdateRunTest& t) {
             writeList(t.release + "/Velmora.dpl", 20251224, "NEW DRIVE");
             PublishRequest r;
             r.programFolder = t.release;
             r.serverFolder = t.site;
             r.programVersion = r.helperVersion = 99;
             r.programBuild = r.helperBuild = 9;
             r.helpDate = 20251220;
             ASSERT_TRUE(publishUpdate(r, *t.key).ok);
         },
         false},
        {"bytes changed, same size and CRC-32",
         {},
         [](UpdateRunTest& t) {
             ASSERT_TRUE(t.publish(*t.key).ok);
             for (const char* name : {"Velmora3", "VelmoraUpdate3", "Velmora3.html", "Velmora3.dpl"}) {
                 const std::string path = t.site + "/Velmora/" + name;
                 std::string data = slurp(path);
                 const std::uint32_t crc = crc32Of(data.data(), data.size());
                 forgeSameCrc(data);
                 ASSERT_EQ(crc32Of(data.data(), data.size()), crc);
                 put(path, data);
             }
         },
         true},
        {"truncated downloads", {"--truncate"}, [](UpdateRunTest& t) { ASSERT_TRUE(t.publish(*t.key).ok); }, true},
        {"files longer on the server",
         {},
         [](UpdateRunTest& t) {
             ASSERT_TRUE(t.publish(*t.key).ok);
             for (const char* name : {"Velmora3", "VelmoraUpdate3", "Velmora3.html", "Velmora3.dpl"})
                 std::ofstream(t.site + "/Velmora/" + name, std::ios::app) << "more";
         },
         true},
        {"a size above what the update accepts",
         {},
         [](UpdateRunTest& t) {
             ASSERT_TRUE(t.publish(*t.key).ok);
             const std::string path = t.site + "/Velmora/Velmora.ver";
             const std::string bytes = slurp(path);
             auto record = decodeVersionRecord(bytes.data(), bytes.size());
             ASSERT_TRUE(record);
             (*record)[UpdateFile::Program].size = kUpdateFileMax + 1;
             (*record)[UpdateFile::Helper].size = kUpdateFileMax + 1;
             (*record)[UpdateFile::Help].size = kUpdateFileMax + 1;
             (*record)[UpdateFile::DriveList].size = kUpdateDriveListMax + 1;
             RecordBytes resigned;
             ASSERT_TRUE(signVersionRecord(*record, *t.key, resigned));
             put(path, std::string(reinterpret_cast<const char*>(resigned.data()), resigned.size()));
         },
         true},
        {"files missing on the server",
         {},
         [](UpdateRunTest& t) {
             ASSERT_TRUE(t.publish(*t.key).ok);
             for (const char* name : {"Velmora3", "VelmoraUpdate3", "Velmora3.html", "Velmora3.dpl"})
                 fs::remove(t.site + "/Velmora/" + name);
         },
         true},
    };
    for (const Case& c : cases) {
        fs::remove_all(site);
        c.prepare(*this);
        std::vector<std::string> args = {"--root", site};
        args.insert(args.end(), c.serverArgs.begin(), c.serverArgs.end());
        LoopbackServer server(dir.path().string(), args);
        ASSERT_NE(server.port(), 0) << c.what;
        settings.writeString("update", "Server", server.address());
        Seen seen;
        const UpdateRunResult result = run(seen);
        EXPECT_EQ(seen.choices, 1) << c.what;
        EXPECT_EQ(seen.offer.available.any(), c.offered) << c.what;
        EXPECT_FALSE(seen.helperStarted) << c.what;
        if (c.offered) {
            EXPECT_EQ(result.outcome, UpdateOutcome::NothingUpdated) << c.what;
            for (const UpdateFile f : kUpdateFiles) EXPECT_FALSE(result.fetched[static_cast<int>(f)].ok()) << c.what;
            EXPECT_TRUE(seen.resultShown) << c.what;
            EXPECT_EQ(seen.before.flags(UpdateFile::Helper), kResultChosen) << c.what;
        }
        expectNothingInstalled(c.what);
    }
}

TEST_F(UpdateRunTest, ServersThatAnswerGarbageOrNothingOfferNothing) {
    for (const char* mode : {"--garbage", "--hang"}) {
        LoopbackServer server(dir.path().string(), {mode});
        ASSERT_NE(server.port(), 0) << mode;
        settings.writeString("update", "Server", server.address());
        Seen seen;
        const UpdateRunResult result = run(seen);
        EXPECT_EQ(seen.choices, 1) << mode;
        EXPECT_FALSE(seen.offer.recordTrusted) << mode;
        EXPECT_FALSE(seen.offer.available.any()) << mode;
        EXPECT_EQ(result.outcome, UpdateOutcome::NotChosen) << mode;
        if (std::string(mode) == "--hang") {
            EXPECT_EQ(seen.offer.recordFetch.status, FetchStatus::TimedOut);
        }
        expectNothingInstalled(mode);
    }
}

TEST_F(UpdateRunTest, CancelStopsTheTransferAndInstallsNothing) {
    ASSERT_TRUE(publish(*key).ok);
    LoopbackServer server(dir.path().string(), {"--root", site});
    ASSERT_NE(server.port(), 0);
    settings.writeString("update", "Server", server.address());
    Seen seen;
    seen.cancelAt = 1;  // at the first block of the first file
    const UpdateRunResult result = run(seen);
    EXPECT_EQ(result.outcome, UpdateOutcome::Cancelled);
    EXPECT_EQ(result.fetched[static_cast<int>(UpdateFile::Program)].status, FetchStatus::Cancelled);
    // Stopped at once: the later files were never fetched.
    EXPECT_LT(seen.lastAll, 5000u);
    EXPECT_FALSE(seen.resultShown);
    EXPECT_FALSE(seen.helperStarted);
    expectNothingInstalled("cancelled");
}

// A test CA and a server certificate for 127.0.0.1 signed by it, made with the openssl tool.
bool makeCertificates(const std::string& folder, const std::string& name) {
    const std::string f = folder + "/" + name;
    put(f + ".ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    const std::string commands =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + f + "-ca.key -out " + f +
        "-ca.pem -days 2 -subj /CN=VelmoraTestCA -addext basicConstraints=critical,CA:TRUE -addext "
        "keyUsage=keyCertSign,cRLSign && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
        f + ".key -out " + f +
        ".csr -subj /CN=127.0.0.1 && "
        "openssl x509 -req -in " +
        f + ".csr -CA " + f + "-ca.pem -CAkey " + f + "-ca.key -CAcreateserial -out " + f + ".pem -days 2 -extfile " +
        f + ".ext";
    return std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0;
}

TEST_F(UpdateRunTest, HttpsChecksTheCertificate) {
    ASSERT_TRUE(makeCertificates(dir.path().string(), "server"));
    ASSERT_TRUE(makeCertificates(dir.path().string(), "stranger"));
    ASSERT_TRUE(publish(*key).ok);
    LoopbackServer server(dir.path().string(), {"--root", site, "--tls", dir / "server.pem", dir / "server.key"});
    ASSERT_NE(server.port(), 0);
    settings.writeString("update", "Server", server.address("https"));

    // Another CA's server certificate (and the system's CAs) are refused.
    settings.writeString("update", "CAFile", dir / "stranger-ca.pem");
    Seen refused;
    run(refused);
    EXPECT_EQ(refused.offer.recordFetch.status, FetchStatus::Failed);
    EXPECT_FALSE(refused.offer.available.any());
    expectNothingInstalled("wrong CA");

    settings.writeString("update", "CAFile", dir / "server-ca.pem");
    Seen seen;
    const std::array<bool, kUpdateFileCount> helperAndList{false, true, false, true};
    const UpdateRunResult result = run(seen, &helperAndList);
    EXPECT_TRUE(seen.offer.recordTrusted) << seen.offer.recordFetch.detail;
    EXPECT_EQ(result.outcome, UpdateOutcome::Updated);
    EXPECT_EQ(slurp(program + "/VelmoraUpdate"), slurp(release + "/VelmoraUpdate"));
    DriveList list;
    ASSERT_EQ(loadDriveList(list, program + "/Velmora.dpl"), 0);
    EXPECT_TRUE(findDriveRun(list, "NEW DRIVE").found());
}

TEST_F(UpdateRunTest, ProxyCredentialsAreAskedAtEvery407AndNeverWritten) {
    ASSERT_TRUE(publish(*key).ok);
    const std::string password = "s3cret-Pass";
    LoopbackServer proxy(dir.path().string(),
                         {"--root", site, "--proxy", "tester:" + password, "--reject", "/Velmora/Velmora3.html"});
    ASSERT_NE(proxy.port(), 0);
    ::setenv("http_proxy", proxy.address().c_str(), 1);
    // The origin is never reached directly: the proxy serves the files itself.
    settings.writeString("update", "Server", "http://127.0.0.1:9");

    Seen seen;
    int asked = 0;
    const UpdateRunResult result = run(seen, nullptr, [&](std::string_view name, ProxyCredentials& c) {
        seen.asked.emplace_back(name);
        ++asked;
        if (name == "Velmora.html") return false;  // Cancel skips the file
        c.user = "tester";
        c.password = asked == 1 ? "mistyped" : password;  // a wrong answer is asked again
        return true;
    });
    const std::vector<std::string> expected = {"Velmora.ver", "Velmora.ver", "Velmora.html"};
    EXPECT_EQ(seen.asked, expected);
    EXPECT_TRUE(seen.offer.recordTrusted);
    EXPECT_EQ(result.outcome, UpdateOutcome::Restarting);
    EXPECT_EQ(result.fetched[static_cast<int>(UpdateFile::Help)].status, FetchStatus::HttpStatus);
    EXPECT_EQ(result.fetched[static_cast<int>(UpdateFile::Help)].httpCode, 407);
    EXPECT_EQ(slurp(program + "/Velmora.html"), "<p>old help</p>");
    EXPECT_EQ(slurp(program + "/VelmoraUpdate"), slurp(release + "/VelmoraUpdate"));
    EXPECT_EQ(result.record.flags(UpdateFile::Help), kResultChosen);
    expectNoSecrets(password);
}

TEST_F(UpdateRunTest, HttpsThroughAProxyThatWantsCredentialsOnConnect) {
    ASSERT_TRUE(makeCertificates(dir.path().string(), "server"));
    ASSERT_TRUE(publish(*key).ok);
    LoopbackServer origin(dir.path().string(), {"--root", site, "--tls", dir / "server.pem", dir / "server.key"});
    ASSERT_NE(origin.port(), 0);
    const std::string password = "tunnel-Pass";
    LoopbackServer proxy(dir.path().string(), {"--proxy", "tester:" + password});
    ASSERT_NE(proxy.port(), 0);
    ::setenv("https_proxy", proxy.address().c_str(), 1);
    settings.writeString("update", "Server", origin.address("https"));
    settings.writeString("update", "CAFile", dir / "server-ca.pem");

    // Cancel at the first 407: nothing is fetched.
    Seen cancelled;
    run(cancelled, nullptr, [&](std::string_view name, ProxyCredentials&) {
        cancelled.asked.emplace_back(name);
        return false;
    });
    EXPECT_EQ(cancelled.asked, std::vector<std::string>{"Velmora.ver"});
    EXPECT_EQ(cancelled.offer.recordFetch.httpCode, 407);
    EXPECT_FALSE(cancelled.offer.available.any());

    Seen seen;
    const std::array<bool, kUpdateFileCount> help{false, false, true, false};
    const UpdateRunResult result = run(seen, &help, [&](std::string_view name, ProxyCredentials& c) {
        seen.asked.emplace_back(name);
        c.user = "tester";
        c.password = password;
        return true;
    });
    EXPECT_EQ(seen.asked, std::vector<std::string>{"Velmora.ver"});
    EXPECT_TRUE(seen.offer.recordTrusted) << seen.offer.recordFetch.detail;
    EXPECT_EQ(result.outcome, UpdateOutcome::Updated);
    EXPECT_EQ(slurp(program + "/Velmora.html"), slurp(release + "/Velmora.html"));
    expectNoSecrets(password);
}

void UpdateRunTest::expectNoSecrets(const std::string& password) {
    for (const auto& entry : fs::recursive_directory_iterator(program)) {
        const std::string data = slurp(entry.path().string());
        EXPECT_EQ(data.find(password), std::string::npos) << entry.path();
        EXPECT_EQ(data.find("mistyped"), std::string::npos) << entry.path();
    }
}

}  // namespace
}  // namespace velmora

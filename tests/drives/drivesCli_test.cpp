// velmora-cli drives, run as a user runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "tests/support/scratchDir.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "drives/driveFile.h"
#include "tests/drives/corpusDrives.h"
#include "tests/support/cliRun.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

struct CliRun {
    int rc = -1;
    std::string out, err;
};

std::string quote(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DrivesCli : public ::testing::Test {
protected:
    CliRun cli(const std::vector<std::string>& args) const {
        std::string cmd = quote(std::string(VELMORA_BIN_DIR) + "/velmora-cli");
        for (const std::string& a : args) cmd += " " + quote(a);
        const fs::path err = dir_ / "stderr.txt";
        cmd += " 2>" + quote(err.string());
        const clitest::CliRun run = clitest::run(cmd);
        CliRun r;
        r.out = run.out;
        r.rc = run.status;
        r.err = slurp(err);
        return r;
    }
    // velmora-cli drives --drives <the test's list> ARGS...
    CliRun drives(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {"drives", "--drives", list_};
        all.insert(all.end(), args.begin(), args.end());
        return cli(all);
    }

    testing::ScratchDir scratch_{"velmora-drives-cli"};
    const fs::path& dir_ = scratch_.path();
    std::string list_ = scratch_.file("test.dpl");
};

TEST_F(DrivesCli, AddsAndEditsWithTheEditorsRules) {
    // A missing file starts a new list, and what is saved loads again.
    CliRun r = drives({"add", "My Drive", "-24"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("Total: 1, Double: 0, Purged: 0, User: 1, Disabled: 0, New: 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0\tMy Drive\t-24\t0\t0 %\tUser\t\tMyDrive"), std::string::npos) << r.out;
    DriveList list;
    ASSERT_EQ(loadDriveList(list, list_), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.header.programVersion, kVelmoraProgramVersion);

    // Refused input changes nothing on disk and says why.
    const std::string before = slurp(list_);
    struct Refused {
        std::vector<std::string> args;
        const char* why;
    } const refused[] = {
        {{"add", "my-drive", "-24"}, "already has offset -24"},
        {{"add", "x", "32768"}, "-32768..32767"},
        {{"add", "x", "6x"}, "not a decimal offset"},
        {{"add", "   ", "6"}, "empty"},
        {{"add", "[drives]", "6"}, "must not begin"},
        {{"add", ";x", "6"}, "must not begin"},
        {{"add", "tab\there", "6"}, "TAB"},
        {{"add", std::string(128, 'n'), "6"}, "127"},
        {{"modify", "5", "x", "1"}, "no record 5"},
        {{"enable", "0"}, "already enabled"},
        {{"user", "0"}, "type User"},
    };
    for (const Refused& f : refused) {
        const CliRun x = drives(f.args);
        EXPECT_EQ(x.rc, 1) << f.args[0] << " " << f.args[1];
        EXPECT_NE(x.err.find(f.why), std::string::npos) << x.err;
        EXPECT_EQ(slurp(list_), before) << f.args[0] << " " << f.args[1];
    }
    // -->Purged and back.
    r = drives({"purged", "0"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("Purged: 1, User: 0"), std::string::npos) << r.out;
    EXPECT_EQ(drives({"purged", "0"}).rc, 1);
    ASSERT_EQ(drives({"user", "0"}).rc, 0);

    // A second offset makes the drive Double; disabling one clears it.
    r = drives({"add", "MY DRIVE", "6"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("Double: 2"), std::string::npos) << r.out;
    r = drives({"disable", "0"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("Double: 0, Purged: 0, User: 2, Disabled: 1"), std::string::npos) << r.out;

    // Modify replaces a User record (the typed offset must be new for the drive).
    r = drives({"modify", "1", "My Drive", "12"});
    ASSERT_EQ(r.rc, 0) << r.err;
    r = drives({"list"});
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out,
              "Index\tDrive\tOffset\tUsers\tPercent\tType\tState\tSearch name\n"
              "0\tMy Drive\t-24\t0\t0 %\tUser\tDisabled\tMyDrive\n"
              "1\tMy Drive\t+12\t0\t0 %\tUser\t\tMyDrive\n"
              "Total: 2, Double: 0, Purged: 0, User: 2, Disabled: 1, New: 0\n");

    // Only User records can be modified.
    {
        DriveList l;
        ASSERT_EQ(loadDriveList(l, list_), 0);
        DriveEntry e;
        e.name = "ardb drive";
        e.offset = 30;
        e.users = 9;
        e.percent = 100;
        e.type = DriveType::Ardb;
        addDrive(l, e, DriveMergeMode::Load);
        ASSERT_TRUE(writeDriveList(l, list_));
    }
    r = drives({"modify", "0", "ardb drive", "31"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("only User records"), std::string::npos) << r.err;
    r = drives({"delete", "0"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("Total: 2,"), std::string::npos) << r.out;
}

TEST_F(DrivesCli, MergesAnotherListAndRefusesToOverwriteADamagedOne) {
    ASSERT_EQ(drives({"add", "kept", "6"}).rc, 0);
    DriveList download;
    DriveEntry e;
    e.name = "fresh drive";
    e.offset = 102;
    e.users = 5;
    e.percent = 100;
    e.type = DriveType::Ardb;
    addDrive(download, e, DriveMergeMode::Load);
    const std::string other = (dir_ / "download.dpl").string();
    ASSERT_TRUE(writeDriveList(download, other));
    CliRun r = drives({"merge", other, "--server"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("Total: 2, Double: 0, Purged: 0, User: 1, Disabled: 0, New: 1"), std::string::npos) << r.out;
    r = drives({"find", "FRESH-DRIVE"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("fresh drive\t+102\t5\t100 %\tARDB"), std::string::npos) << r.out;

    // A list file that is there but damaged is never overwritten by an edit.
    std::string text = slurp(list_);
    text[5] ^= 1;
    std::ofstream(list_, std::ios::binary) << text;
    r = drives({"add", "another", "6"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(list_), text);
    // Reading it runs with an empty list, and says why.
    r = drives({"list", "--json"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("\"records\": []"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("every drive is unknown"), std::string::npos) << r.err;
    r = drives({"merge", list_});
    EXPECT_EQ(r.rc, 1);
    // Nor is anything there that cannot be read at all.
    r = cli({"drives", "--drives", dir_.string(), "add", "another", "6"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("is not a regular file; it is left as it is"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_directory(dir_));
}

TEST_F(DrivesCli, ConcurrentWritersLoseNoReportedSuccess) {
    const std::string exe = quote(std::string(VELMORA_BIN_DIR) + "/velmora-cli");
    for (int trial = 0; trial < 4; ++trial) {
        fs::remove(list_);
        std::string script;
        for (int w = 0; w < 8; ++w) {
            const std::string name = "Drive " + std::to_string(trial) + "-" + std::to_string(w);
            script += "(" + exe + " drives --drives " + quote(list_) + " add " + quote(name) + " " + std::to_string(w) +
                      " >/dev/null 2>&1; echo $? >" + quote(scratch_.file("rc" + std::to_string(w))) + ") & ";
        }
        script += "wait";
        ASSERT_EQ(std::system(script.c_str()), 0);
        DriveList list;
        ASSERT_EQ(loadDriveList(list, list_), 0) << "trial " << trial;
        std::size_t succeeded = 0;
        for (int w = 0; w < 8; ++w) {
            if (slurp(scratch_.file("rc" + std::to_string(w))) != "0\n") continue;
            ++succeeded;
            const std::string name = "Drive " + std::to_string(trial) + "-" + std::to_string(w);
            EXPECT_TRUE(findDriveRun(list, name).found()) << name << " was reported added but is not in the file";
        }
        EXPECT_EQ(succeeded, 8u) << "trial " << trial;
        EXPECT_EQ(list.size(), succeeded);
    }
    // No writer leaves its temporary file behind.
    for (const auto& entry : fs::directory_iterator(dir_)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "test.dpl" || name == "test.dpl.lock" || name.rfind("rc", 0) == 0 || name == "stderr.txt")
            << name;
    }
}

TEST_F(DrivesCli, CutOrNulFilledListsAreRefusedAndNeverOverwritten) {
    for (int w = 0; w < 6; ++w) ASSERT_EQ(drives({"add", "drive " + std::to_string(w), "6"}).rc, 0);
    const std::string whole = slurp(list_);
    std::vector<std::string> damaged = {std::string(whole.size(), '\0'), whole + std::string(8, '\0')};
    for (const std::size_t cut : {whole.size() / 3, whole.size() / 2, whole.size() - 3, whole.size() - 1})
        damaged.push_back(whole.substr(0, cut));
    // A cut that ends on a line end inside the list still loads (a list needs no seal), but only
    // a cut through a line is meant here: make sure each text is one.
    for (const std::string& text : damaged) {
        ASSERT_FALSE(!text.empty() && text.back() == '\n' && text.find('\0') == std::string::npos);
        std::ofstream(list_, std::ios::binary | std::ios::trunc) << text;
        const CliRun add = drives({"add", "another", "12"});
        EXPECT_EQ(add.rc, 1) << text.size();
        EXPECT_NE(add.err.find("damaged"), std::string::npos) << add.err;
        EXPECT_EQ(slurp(list_), text) << "a damaged list was overwritten";
        const CliRun list = drives({"list"});
        EXPECT_NE(list.err.find("every drive is unknown"), std::string::npos) << list.err;
    }
    // A hand-written list without a seal is still fine.
    std::ofstream(list_, std::ios::binary | std::ios::trunc) << "[drives]\r\nhand drive\t6\t0\t0\t1\r\n";
    EXPECT_EQ(drives({"add", "another", "12"}).rc, 0);
}

TEST_F(DrivesCli, FifosAreRefusedNotWaitedFor) {
    const std::string fifo = scratch_.file("pipe.dpl");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(drives({"add", "kept", "6"}).rc, 0);
    // `timeout` turns a hang into status 124.
    const std::string exe = "timeout 20 " + quote(std::string(VELMORA_BIN_DIR) + "/velmora-cli");
    const struct {
        std::string args;
        int rc;
    } rows[] = {
        {"drives --drives " + quote(fifo) + " list", 0},
        {"drives --drives " + quote(list_) + " merge " + quote(fifo), 1},
        {"drives --drives " + quote(fifo) + " add x 6", 1},
        {"check --drives " + quote(fifo) + " " + quote(list_), 3},
    };
    for (const auto& row : rows) {
        const std::string cmd = exe + " " + row.args + " >/dev/null 2>" + quote(scratch_.file("err.txt"));
        const int st = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, row.rc) << row.args;
        EXPECT_NE(slurp(scratch_.file("err.txt")).find("not a regular file"), std::string::npos) << row.args;
    }
}

TEST_F(DrivesCli, ControlCharactersInNamesNeverReachTheTerminal) {
    // A hand-made list may hold such a name; the list shows it escaped.
    std::ofstream(list_, std::ios::binary) << "[drives]\r\nx\x1b[2Ky\x07\t6\t0\t0\t1\r\n";
    const CliRun r = drives({"list"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("x\\x1B[2Ky\\x07\t+6"), std::string::npos) << r.out;
    // And none can be added.
    const CliRun add = drives({"add", "forged\nx.log: EAC V1.00, Perfect", "6"});
    EXPECT_EQ(add.rc, 1);
    EXPECT_NE(add.err.find("control character"), std::string::npos) << add.err;
    EXPECT_EQ(add.err.find('\n'), add.err.size() - 1) << add.err;  // the refused name is shown escaped
}

TEST_F(DrivesCli, FindsTheDriveOfEveryCorpusLogInTheShippedList) {
    const std::vector<testing::CorpusDrive> rows = testing::corpusDrives();
    if (rows.empty() || !fs::exists(testing::offsetTablePath())) GTEST_SKIP() << "no corpus or offset table";
    for (const testing::CorpusDrive& d : rows) {
        // The default list is the program's own, beside velmora-cli.
        const CliRun r = cli({"drives", "find", d.logged});
        if (!d.tableName) {
            EXPECT_EQ(r.rc, 1) << d.file;
            EXPECT_NE(r.err.find("unknown drive"), std::string::npos) << r.err;
            continue;
        }
        EXPECT_EQ(r.rc, 0) << d.file << ": " << d.logged << "\n" << r.err;
        EXPECT_NE(r.out.find(d.tableOffset > 0 ? "\t+" + std::to_string(d.tableOffset) + "\t"
                                               : "\t" + std::to_string(d.tableOffset) + "\t"),
                  std::string::npos)
            << d.file << "\n"
            << r.out;
    }
}

// Ids of the log checker's drive messages.
constexpr int kUnknownDrive = 3106;

bool hasMessage(const nlohmann::json& file, int id) {
    for (const auto& m : file.at("messages")) {
        if (m.at("id").get<int>() == id) return true;
    }
    return false;
}

TEST_F(DrivesCli, CheckKnowsTheDriveOfEveryCorpusLogThatTheTableLists) {
    const std::vector<testing::CorpusDrive> rows = testing::corpusDrives();
    if (rows.empty() || !fs::exists(testing::offsetTablePath())) GTEST_SKIP() << "no corpus or offset table";
    std::vector<std::string> args = {"check", "--json"};
    for (const testing::CorpusDrive& d : rows) args.push_back(testing::corpusDir() + "/" + d.file);
    // The default list is the program's own, beside velmora-cli.
    const CliRun r = cli(args);
    ASSERT_NE(r.rc, 64) << r.err;
    EXPECT_EQ(r.err.find("every drive is unknown"), std::string::npos) << r.err;
    const nlohmann::json files = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(files.is_array()) << r.out.substr(0, 400);
    ASSERT_EQ(files.size(), rows.size());
    int unknown = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool isUnknown = hasMessage(files[i], kUnknownDrive);
        if (rows[i].tableName) {
            EXPECT_FALSE(isUnknown) << rows[i].file << ": " << rows[i].logged;
        }
        unknown += isUnknown ? 1 : 0;
    }
    // Drives the table does not list are unknown (a log stopped early by a fatal error may not
    // get that far).
    EXPECT_GE(unknown, 1);

    // With a damaged list the check runs with an empty one: every drive is unknown.
    std::string text = slurp(std::string(VELMORA_BIN_DIR) + "/Velmora.dpl");
    text[3] ^= 1;
    std::ofstream(list_, std::ios::binary) << text;
    const CliRun damaged = cli({"check", "--json", "--drives", list_, testing::corpusDir() + "/" + rows[0].file});
    EXPECT_NE(damaged.err.find("every drive is unknown"), std::string::npos) << damaged.err;
    const nlohmann::json one = nlohmann::json::parse(damaged.out, nullptr, false);
    ASSERT_TRUE(one.is_array() && one.size() == 1) << damaged.out.substr(0, 400);
    EXPECT_TRUE(hasMessage(one[0], kUnknownDrive));
}

}  // namespace
}  // namespace velmora

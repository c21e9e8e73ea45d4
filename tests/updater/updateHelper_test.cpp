// The update helper: its command line, and whole runs of VelmoraUpdate as separate processes in a
// scratch program folder, with stub programs that record how they were started.
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/programPath.h"
#include "tests/support/scratchDir.h"
#include "tests/updater/stubProgram.h"
#include "updater/updateHelper.h"

extern char** environ;

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;

struct ParseRow {
    const char* text;
    const char* windowClass;
    const char* source;
    const char* destination;
};

TEST(HelperCommandLine, OptionsValuesAndRepeats) {
    const std::string class127(127, 'c'), class128(128, 'c');
    const std::string path259(259, 'p'), path260(260, 'p');
    const ParseRow rows[] = {
        {"/C:VELMORA /S:Velmora_tmp /D:Velmora", "VELMORA", "Velmora_tmp", "Velmora"},
        {"/c:velmora /s:a /d:b", "velmora", "a", "b"},
        {"  /S:   spaced name  \t/D:\tb ", "", "spaced name", "b"},
        {"ignored text /S:a /D:b", "", "a", "b"},
        {"before/S:a /D:b", "", "a", "b"},
        {"/X:zzz /S:a /Q /D:b /Dx:c", "", "a", "b"},
        // A repeated option clears the value it had; the next one sets it again.
        {"/S:a /S:b /D:c", "", "", "c"},
        {"/S:a /D:b /D:c", "", "a", ""},
        {"/S:a /D:b /D:c /D:d", "", "a", "d"},
        {"/C:A /C:B /S:a /D:b", "", "a", "b"},
        // An empty value leaves the option unset, so the next one sets it.
        {"/S: /S:a /D:b", "", "a", "b"},
        // Paths keep their slashes; only a slash at the start of a word begins an option.
        {"/S:/opt/v/Velmora_tmp /D:/opt/v/Velmora", "", "/opt/v/Velmora_tmp", "/opt/v/Velmora"},
        {"/S:", "", "", ""},
        {"", "", "", ""},
    };
    for (const ParseRow& row : rows) {
        const HelperCommandLine line = parseHelperCommandLine(row.text);
        EXPECT_EQ(line.windowClass, row.windowClass) << row.text;
        EXPECT_EQ(line.source, row.source) << row.text;
        EXPECT_EQ(line.destination, row.destination) << row.text;
    }
    // At the limits; a longer value counts as not given.
    EXPECT_EQ(parseHelperCommandLine("/C:" + class127).windowClass, class127);
    EXPECT_EQ(parseHelperCommandLine("/C:" + class128).windowClass, "");
    EXPECT_EQ(parseHelperCommandLine("/S:" + path259 + " /D:" + path259).source, path259);
    EXPECT_EQ(parseHelperCommandLine("/S:" + path259 + " /D:" + path259).destination, path259);
    EXPECT_EQ(parseHelperCommandLine("/S:" + path260).source, "");
    EXPECT_EQ(parseHelperCommandLine("/D:" + path260).destination, "");
}

using velmora::testing::readFile;
using velmora::testing::stubProgram;
using velmora::testing::writeFile;

struct HelperRun {
    int status = -1;
    std::string err;
};

// Holds the single-instance socket of a window class, as the running program does.
class RunningProgram {
public:
    explicit RunningProgram(const std::string& windowClass) : path_(instanceSocketPath(windowClass)) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        ::unlink(path_.c_str());
        listening_ =
            ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 64) == 0;
    }
    ~RunningProgram() { close(); }
    bool listening() const { return listening_; }
    void close() {
        if (fd_ < 0) return;
        ::close(fd_);
        ::unlink(path_.c_str());
        fd_ = -1;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool listening_ = false;
};

class HelperRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        helper_ = dir_ / "VelmoraUpdate";
        fs::copy_file(std::string(VELMORA_BIN_DIR) + "/VelmoraUpdate", helper_);
        writeFile(dir_ / "Velmora", stubProgram("old"), 0755);
        writeFile(dir_ / "Velmora_tmp", stubProgram("new"), 0755);
        // A class of this test's own, so that no program of the user is waited for.
        windowClass_ = "VELMORATEST" + std::to_string(::getpid()) + "x" + std::to_string(counter_++);
    }

    // Runs the helper with these arguments, without a display (its messages on standard error).
    HelperRun run(const std::vector<std::string>& arguments, const char* platform = nullptr) {
        std::vector<std::string> env;
        if (platform) env.push_back(std::string("QT_QPA_PLATFORM=") + platform);
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            bool drop = false;
            for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "VELMORA_INSTANCE="})
                drop = drop || entry.rfind(name, 0) == 0;
            if (!drop) env.push_back(entry);
        }
        std::vector<char*> envp, argv;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = {helper_};
        args.insert(args.end(), arguments.begin(), arguments.end());
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        const std::string errFile = dir_ / "helper.err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The helper runs from elsewhere: relative names must still mean its own folder.
        posix_spawn_file_actions_addchdir_np(&actions, "/");
        HelperRun r;
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, helper_.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return r;
        int st = 0;
        if (::waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
        r.err = readFile(errFile);
        ::unlink(errFile.c_str());
        return r;
    }

    std::vector<std::string> started() const { return velmora::testing::startedLines(dir_.path().string()); }

    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string standardLine() const { return "/C:" + windowClass_ + " /S:Velmora_tmp /D:Velmora"; }

    velmora::testing::ScratchDir dir_{"velmora-updater"};
    std::string helper_;
    std::string windowClass_;
    static inline int counter_ = 0;
};

const std::string kMisuse = "Update message: Don't use this program directly!";

TEST_F(HelperRunTest, WithoutSourceOrDestinationOnlySaysNotToUseItDirectly) {
    const auto before = folderNames();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"/S:Velmora_tmp"}, {"/D:Velmora"}, {"/S:Velmora_tmp", "/D:Velmora", "/D:Velmora"}, {"  "}}) {
        const HelperRun r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.err.find(kMisuse), std::string::npos) << r.err;
        EXPECT_EQ(folderNames(), before);
        EXPECT_NE(readFile(dir_ / "Velmora").find("# old"), std::string::npos);
    }
}

TEST_F(HelperRunTest, ItsMessageBoxClosesItselfWhenNobodyAnswers) {
    const HelperRun r = run({}, "offscreen");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(kMisuse), std::string::npos) << r.err;
}

TEST_F(HelperRunTest, ReplacesTheProgramAndStartsItWithRst) {
    const HelperRun r = run({"/C:" + windowClass_, "/S:Velmora_tmp", "/D:Velmora"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = started();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(fs::canonical(lines[0]), fs::canonical(dir_.path()));  // its own folder
    EXPECT_EQ(lines[1], "new");
    EXPECT_EQ(lines[2], "/RST");  // and nothing else
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"Velmora", "VelmoraUpdate", "started"}));
}

TEST_F(HelperRunTest, LowerCaseOptionsFullPathsAndOneArgumentWork) {
    const HelperRun r = run({"/c:" + windowClass_ + " /s:" + (dir_ / "Velmora_tmp") + " /d:" + (dir_ / "Velmora")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(started().at(1), "new");
    EXPECT_FALSE(fs::exists(dir_ / "Velmora_tmp"));
}

TEST_F(HelperRunTest, AReadOnlyOldBackupDoesNotStopTheUpdate) {
    writeFile(dir_ / "Velmora.bak", "older backup", 0444);
    const HelperRun r = run({standardLine()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(started().at(1), "new");
    EXPECT_FALSE(fs::exists(dir_ / "Velmora.bak"));
}

TEST_F(HelperRunTest, WaitsForTheProgramToCloseThenUpdates) {
    RunningProgram program(windowClass_);
    ASSERT_TRUE(program.listening());
    std::thread closer([&program] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        program.close();
    });
    const HelperRun r = run({standardLine()});
    closer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(started().at(1), "new");
}

TEST_F(HelperRunTest, AProgramThatKeepsRunningIsLeftAloneAndNamed) {
    RunningProgram program(windowClass_);
    ASSERT_TRUE(program.listening());
    const auto before = folderNames();
    const HelperRun r = run({standardLine()});
    EXPECT_EQ(r.status, 1);
    // That one message and nothing else (no runtime error text for the exit code).
    EXPECT_EQ(r.err, "VelmoraUpdate: Fatal error: Can't update Velmora!\nPlease reinstall it manually!\n");
    EXPECT_EQ(folderNames(), before);  // nothing renamed, nothing started
    EXPECT_NE(readFile(dir_ / "Velmora").find("# old"), std::string::npos);
}

TEST_F(HelperRunTest, AMissingSourceRestoresTheOldProgramAndStartsIt) {
    fs::remove(dir_ / "Velmora_tmp");
    const HelperRun r = run({standardLine()});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = started();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "old");
    EXPECT_EQ(lines[2], "/RST");
    EXPECT_FALSE(fs::exists(dir_ / "Velmora.bak"));
}

TEST_F(HelperRunTest, AMissingDestinationIsReportedWithTheRenameError) {
    fs::remove(dir_ / "Velmora");
    const HelperRun r = run({"/C:" + windowClass_ + " /S:Velmora_tmp /D:Velmora"});
    EXPECT_EQ(r.status, ENOENT);
    EXPECT_EQ(r.err, "VelmoraUpdate: Fatal error: Can't update Velmora!\nPlease reinstall it manually!\n");
    EXPECT_TRUE(fs::exists(dir_ / "Velmora_tmp"));  // the source stays where it was
}

}  // namespace
}  // namespace velmora::updater

#include "shell/programPath.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <string>

#include "tests/support/scratchDir.h"

namespace velmora {
namespace {

// XDG_CONFIG_HOME pointed at a scratch folder for the test's lifetime (nothing lands in $HOME).
class ScopedConfigHome {
public:
    ScopedConfigHome() {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        if (old) old_ = old, hadOld_ = true;
        ::setenv("XDG_CONFIG_HOME", dir_.path().string().c_str(), 1);
    }
    ~ScopedConfigHome() {
        if (hadOld_)
            ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    std::string folder() const { return dir_.path().string() + "/Velmora/"; }

private:
    testing::ScratchDir dir_;
    std::string old_;
    bool hadOld_ = false;
};

TEST(ProgramFiles, CompanionFilesFollowTheExecutable) {
    struct Row {
        const char* exe;
        const char* dir;
        const char* base;
        const char* ini;
        const char* log;
    } rows[] = {
        {"/opt/v/Velmora", "/opt/v/", "Velmora", "/opt/v/Velmora.ini", "/opt/v/Velmora.log"},
        {"/opt/v/Velmora.exe", "/opt/v/", "Velmora", "/opt/v/Velmora.ini", "/opt/v/Velmora.log"},
        // An update being installed keeps its own settings and log but shares the rest.
        {"/opt/v/Velmora_tmp", "/opt/v/", "Velmora", "/opt/v/Velmora_tmp.ini", "/opt/v/Velmora_tmp.log"},
        {"/opt/v/Velmora_TMP.exe", "/opt/v/", "Velmora", "/opt/v/Velmora_TMP.ini", "/opt/v/Velmora_TMP.log"},
        // A point in a folder name is no extension.
        {"/opt/app.d/velmora-cli", "/opt/app.d/", "velmora-cli", "/opt/app.d/velmora-cli.ini",
         "/opt/app.d/velmora-cli.log"},
        {"/x/_tmp", "/x/", "_tmp", "/x/_tmp.ini", "/x/_tmp.log"},
    };
    // None of these folders exists, so the writable files go to the user's folder by their name.
    ScopedConfigHome config;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.exe);
        const ProgramFiles files(r.exe);
        EXPECT_EQ(files.directory(), r.dir);
        EXPECT_EQ(files.baseName(), r.base);
        const std::string ini = r.ini, log = r.log;
        EXPECT_EQ(files.settingsPath(), config.folder() + ini.substr(ini.rfind('/') + 1));
        EXPECT_EQ(files.activityLogPath(), config.folder() + log.substr(log.rfind('/') + 1));
    }
}

// Settings and the activity log sit beside the program while its folder can be written, and in
// $XDG_CONFIG_HOME/Velmora/ (made on demand) when it cannot, as in an installation under /usr.
TEST(ProgramFiles, WritableFilesGoToTheUsersFolderWhenTheProgramFolderIsReadOnly) {
    ScopedConfigHome config;
    testing::ScratchDir program;
    const ProgramFiles beside(program.file("Velmora"));
    EXPECT_TRUE(beside.folderWritable());
    EXPECT_EQ(beside.settingsPath(), program.file("Velmora.ini"));
    EXPECT_EQ(beside.activityLogPath(), program.file("Velmora.log"));

    const ProgramFiles installed("/nonexistent/usr/bin/Velmora");
    EXPECT_FALSE(installed.folderWritable());
    EXPECT_EQ(ProgramFiles::userConfigFolder(), config.folder());
    EXPECT_EQ(installed.settingsPath(), config.folder() + "Velmora.ini");
    EXPECT_EQ(installed.activityLogPath(), config.folder() + "Velmora.log");
    struct stat st {};
    ASSERT_EQ(::stat(config.folder().c_str(), &st), 0) << "the folder is made";
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The drive list and the manual are read, not written: they stay with the program.
    EXPECT_EQ(installed.path(ProgramFileKind::DriveList), "/nonexistent/usr/bin/Velmora.dpl");
}

TEST(ProgramFiles, PathRuleOptions) {
    const ProgramFiles files("/opt/v/Velmora_tmp");
    struct Row {
        ProgramFileKind kind;
        unsigned options;
        int digit;
        const char* expected;
    } rows[] = {
        {ProgramFileKind::Help, 0, 0, "/opt/v/Velmora.html"},
        {ProgramFileKind::DriveList, 0, 0, "/opt/v/Velmora.dpl"},
        {ProgramFileKind::Program, kPathTempSuffix | kPathNameOnly, 0, "Velmora_tmp"},
        {ProgramFileKind::VersionRecord, kPathServer, 0, "/Velmora/Velmora.ver"},
        {ProgramFileKind::VersionRecord, kPathServer | kPathPublish, 0, "/Velmora/Velmora.ver"},
        {ProgramFileKind::DriveList, kPathPublish, 0, "/opt/v/Publish/Velmora.dpl"},
        {ProgramFileKind::DriveList, kPathDirectoryOnly, 0, "/opt/v/"},
        {ProgramFileKind::DriveList, kPathDirectoryOnly | kPathPublish, 0, "/opt/v/Publish/"},
        {ProgramFileKind::UpdateHelper, kPathFixedName, 0, "/opt/v/VelmoraUpdate"},
        {ProgramFileKind::UpdateHelper, kPathTempSuffix, 0, "/opt/v/VelmoraUpdate_tmp"},
        {ProgramFileKind::VersionRecord, kPathDigitSuffix | kPathNameOnly, 7, "Velmora7.ver"},
        {ProgramFileKind::VersionRecord, kPathDigitSuffix | kPathTempSuffix | kPathNameOnly, 7, "Velmora_tmp.ver"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.expected);
        EXPECT_EQ(files.path(r.kind, r.options, r.digit), r.expected);
    }
    EXPECT_EQ(ProgramFiles("/opt/v/Other").path(ProgramFileKind::DriveList, kPathFixedName), "/opt/v/Velmora.dpl");
}

TEST(ProgramFiles, RunningExecutable) {
    const ProgramFiles& files = programFiles();
    EXPECT_EQ(files.baseName(), "test_shell");
    EXPECT_EQ(files.settingsPath(), files.directory() + "test_shell.ini");
}

// The program's single-instance socket and the update helper's look for it meet in one place.
TEST(InstanceSocket, NamedAfterTheClassAndTheUserInTheTemporaryFolder) {
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    const char* oldForced = std::getenv("VELMORA_INSTANCE");
    const std::string savedForced = oldForced ? oldForced : "";
    ::unsetenv("VELMORA_INSTANCE");
    const std::string uid = std::to_string(::getuid());
    ::unsetenv("TMPDIR");
    EXPECT_EQ(instanceSocketPath("VELMORA"), "/tmp/VELMORA-" + uid);
    ::setenv("TMPDIR", "/var/tmp/x//", 1);
    EXPECT_EQ(instanceSocketPath("VELMORA"), "/var/tmp/x/VELMORA-" + uid);
    ::setenv("VELMORA_INSTANCE", "test-name", 1);
    EXPECT_EQ(instanceSocketPath("VELMORA"), "/var/tmp/x/test-name");
    ::setenv("VELMORA_INSTANCE", "/run/user/socket", 1);
    EXPECT_EQ(instanceSocketPath("VELMORA"), "/run/user/socket");
    if (oldTmp)
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    if (oldForced)
        ::setenv("VELMORA_INSTANCE", savedForced.c_str(), 1);
    else
        ::unsetenv("VELMORA_INSTANCE");
}

}  // namespace
}  // namespace velmora

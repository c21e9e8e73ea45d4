#include "shell/programPath.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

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
    for (const Row& r : rows) {
        SCOPED_TRACE(r.exe);
        const ProgramFiles files(r.exe);
        EXPECT_EQ(files.directory(), r.dir);
        EXPECT_EQ(files.baseName(), r.base);
        EXPECT_EQ(files.settingsPath(), r.ini);
        EXPECT_EQ(files.activityLogPath(), r.log);
    }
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

}  // namespace
}  // namespace velmora

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "drives/driveFile.h"
#include "resources/text.h"
#include "tests/drives/corpusDrives.h"

namespace velmora {
namespace {

const std::string kShipped = std::string(VELMORA_BIN_DIR) + "/Velmora.dpl";

struct TableRow {
    std::string name;
    int offset, users, percent;
};

std::vector<TableRow> readTable() {
    std::vector<TableRow> rows;
    std::ifstream in(testing::offsetTablePath());
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream s(line);
        TableRow r;
        std::string f;
        std::getline(s, r.name, '\t');
        s >> r.offset >> r.users >> r.percent;
        rows.push_back(r);
    }
    return rows;
}

DriveList loadShipped() {
    DriveList list;
    EXPECT_EQ(loadDriveList(list, kShipped), 0) << kShipped;
    return list;
}

TEST(ShippedList, LoadsWithTheHeaderOfThisBuild) {
    const DriveList list = loadShipped();
    EXPECT_EQ(list.header.programVersion, 100);
    EXPECT_EQ(list.header.programBuild, 1);
    EXPECT_EQ(list.header.updateVersion, 100);
    EXPECT_EQ(list.header.updateBuild, 1);
    EXPECT_EQ(list.header.listVersion, 20231225);
    if (!std::filesystem::exists(testing::offsetTablePath())) {
        EXPECT_TRUE(list.empty());
    }
}

TEST(ShippedList, HoldsEveryRowOfTheOffsetTable) {
    if (!std::filesystem::exists(testing::offsetTablePath())) GTEST_SKIP() << "no offset table: empty list shipped";
    const DriveList list = loadShipped();
    const std::vector<TableRow> rows = readTable();
    ASSERT_GT(rows.size(), 4000u);
    // Rows whose names meet once normalized merge: users add up per record.
    std::map<std::pair<std::size_t, int>, long long> users;
    for (const TableRow& r : rows) {
        const DriveRun run = findDriveRun(list, r.name);
        ASSERT_TRUE(run.found()) << r.name;
        int hit = -1;
        for (int i = run.first; i <= run.last; ++i) {
            if (list[static_cast<std::size_t>(i)].offset == r.offset) hit = i;
        }
        ASSERT_GE(hit, 0) << r.name << " " << r.offset;
        EXPECT_EQ(list[static_cast<std::size_t>(hit)].type, DriveType::Ardb) << r.name;
        users[{static_cast<std::size_t>(hit), r.offset}] += r.users;
    }
    EXPECT_EQ(users.size(), list.size());  // no record that the table does not account for
    for (const auto& [key, sum] : users) EXPECT_EQ(list[key.first].users, sum) << list[key.first].name;
}

TEST(ShippedList, StrayOffsetsDoNotMakeWellSupportedDrivesDouble) {
    if (!std::filesystem::exists(testing::offsetTablePath())) GTEST_SKIP() << "no offset table";
    const DriveList list = loadShipped();
    // A low-count offset 0 beside a well-supported offset, and another spelling's stray offset.
    for (const char* name : {"pioneer bd-rw bdr-206", "plextor dvdr px-750a", "plextor dvdr px-820sa",
                             "slimtype dvd a ds8a1h", "sony cd-rw crx175e", "HL-DT-STDVDRAM GH24NS95"}) {
        const DriveRun run = findDriveRun(list, name);
        ASSERT_EQ(run.size(), 2) << name;
        int enabled = 0;
        for (int i = run.first; i <= run.last; ++i) {
            const DriveEntry& e = list[static_cast<std::size_t>(i)];
            EXPECT_EQ(e.state & DriveState::Double, 0u) << name;
            if (!e.disabled())
                ++enabled;
            else
                EXPECT_GT(e.users, 0) << name;  // kept, with its figures
        }
        EXPECT_EQ(enabled, 1) << name;
    }
    // A drive that is only known at offset 0 stays enabled.
    const DriveRun btc = findDriveRun(list, "btc bdv-316e");
    ASSERT_EQ(btc.size(), 1);
    EXPECT_FALSE(list[static_cast<std::size_t>(btc.first)].disabled());
}

TEST(ShippedList, FindsTheDriveOfEveryCorpusLogThatTheTableLists) {
    const std::vector<testing::CorpusDrive> drives = testing::corpusDrives();
    if (drives.empty() || !std::filesystem::exists(testing::offsetTablePath())) GTEST_SKIP() << "no corpus or table";
    const DriveList list = loadShipped();
    int listed = 0;
    for (const testing::CorpusDrive& d : drives) {
        const DriveRun run = findDriveRun(list, driveNameAsLogged(d.logged));
        if (!d.tableName) {
            EXPECT_FALSE(run.found()) << d.file << ": " << d.logged;
            continue;
        }
        ++listed;
        ASSERT_TRUE(run.found()) << d.file << ": " << d.logged;
        // The same records as the table's own name finds (spellings that differ only in blanks
        // and hyphens share one record, shown under the first spelling).
        const DriveRun byTable = findDriveRun(list, *d.tableName);
        EXPECT_EQ(std::make_pair(run.first, run.last), std::make_pair(byTable.first, byTable.last)) << d.file;
        // The table's offset is an enabled record of the run, and the drive is not Double.
        EXPECT_EQ(checkDriveOffset(list, run, d.tableOffset), DriveOffsetCheck::Good) << d.file;
    }
    EXPECT_GE(listed, 30);
}

}  // namespace
}  // namespace velmora

// The generator of the shipped list, run on small tables.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include "tests/support/scratchDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "drives/driveFile.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class MakeDriveList : public ::testing::Test {
protected:
    // Runs the generator; returns its exit status.
    int generate(const std::string& date, const std::string* table = nullptr) {
        std::string cmd = std::string(VELMORA_TOOLS_DIR) + "/make_drive_list '" + out() + "' " + date;
        if (table) {
            const std::string tsv = (dir_ / "table.tsv").string();
            std::ofstream(tsv, std::ios::binary) << *table;
            cmd += " '" + tsv + "'";
        }
        cmd += " >/dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string out() const { return (dir_ / "Velmora.dpl").string(); }
    testing::ScratchDir scratch_{"velmora-make-list"};
    const fs::path& dir_ = scratch_.path();
};

TEST_F(MakeDriveList, WithoutATableShipsAValidEmptyList) {
    ASSERT_EQ(generate("20231225"), 0);
    DriveList list;
    ASSERT_EQ(loadDriveList(list, out()), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.header.programVersion, 100);
    EXPECT_EQ(list.header.updateBuild, 1);
    EXPECT_EQ(list.header.listVersion, 20231225);
    EXPECT_EQ(list.aliases().size(), 3u);
}

TEST_F(MakeDriveList, MergesRepeatsAndDisablesStrayOffsets) {
    const std::string table =
        "name\toffset\tsubmissions\tpercent\n"
        "asus drw-24b1st\t6\t2\t100\n"
        "asus drw-24b1st\t6\t686\t100\n"
        "lite-on ltr-52246s\t6\t10\t90\n"
        "liteon ltr-52246s\t6\t30\t100\n"
        "lg electronics dvdram gh24ns95\t6\t1079\t100\n"
        "lg electronics dvd-ram gh24ns95\t667\t1\t100\n"  // another spelling, 0.1 %
        "plextor dvdr px-750a\t0\t7\t100\n"               // offset 0 beside 447 submissions
        "plextor dvdr px-750a\t102\t447\t100\n"
        "atapi dvd a dh16afsh\t6\t2\t100\n"  // both offsets have a real share
        "atapi dvd a dh16afsh\t-12\t1\t100\n"
        "btc bdv-316e\t0\t50\t100\n";  // known only at 0: stays
    ASSERT_EQ(generate("20231225", &table), 0);
    DriveList list;
    ASSERT_EQ(loadDriveList(list, out()), 0);
    EXPECT_EQ(list.size(), 9u);
    const auto run = [&](const char* logged) {
        std::vector<const DriveEntry*> r;
        const DriveRun found = findDriveRun(list, logged);
        for (int i = found.first; found.found() && i <= found.last; ++i)
            r.push_back(list.at(static_cast<std::size_t>(i)));
        return r;
    };
    ASSERT_EQ(run("ASUS    DRW-24B1ST").size(), 1u);
    EXPECT_EQ(run("ASUS    DRW-24B1ST")[0]->users, 688);
    ASSERT_EQ(run("LITE-ON LTR-52246S").size(), 1u);
    EXPECT_EQ(run("LITE-ON LTR-52246S")[0]->percent, 97);  // (10 x 90 + 30 x 100) / 40
    const auto lg = run("HL-DT-STDVDRAM GH24NS95");
    ASSERT_EQ(lg.size(), 2u);
    EXPECT_FALSE(lg[0]->disabled());  // +6
    EXPECT_TRUE(lg[1]->disabled());   // +667
    EXPECT_EQ(lg[1]->users, 1);
    const auto px = run("PLEXTOR DVDR   PX-750A");
    ASSERT_EQ(px.size(), 2u);
    EXPECT_TRUE(px[0]->disabled());
    EXPECT_FALSE(px[1]->disabled());
    for (const DriveEntry* e : run("ATAPI DVD A DH16AFSH")) EXPECT_EQ(e->state, DriveState::Double);
    EXPECT_FALSE(run("btc bdv-316e")[0]->disabled());
    EXPECT_EQ(list.counters.disabled, 2);
}

TEST_F(MakeDriveList, RefusesATableItCannotShipWhole) {
    const std::string bad[] = {
        "name\toffset\n",
        "name\toffset\tsubmissions\tpercent\nx\t40000\t1\t100\n",
        "name\toffset\tsubmissions\tpercent\n[x\t6\t1\t100\n",
        "name\toffset\tsubmissions\tpercent\nx\t6\t1\n",
        "name\toffset\tsubmissions\tpercent\nx\t6\tmany\t100\n",
    };
    for (const std::string& table : bad) EXPECT_NE(generate("20231225", &table), 0) << table;
    EXPECT_NE(generate("yesterday"), 0);
}

}  // namespace
}  // namespace velmora

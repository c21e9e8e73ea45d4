#include "drives/driveList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "resources/text.h"

#include "tests/drives/driveRecord.h"

namespace velmora {
namespace {

using testing::record;

DriveList listOf(std::initializer_list<DriveEntry> entries) {
    DriveList list;
    for (const DriveEntry& e : entries) addDrive(list, e, DriveMergeMode::Load);
    recountDrives(list);
    return list;
}

// The list's order must always be (search name by compareNoCase, offset).
void expectSorted(const DriveList& list) {
    for (std::size_t i = 1; i < list.size(); ++i) {
        const int c = compareNoCase(list[i - 1].searchName, list[i].searchName);
        ASSERT_TRUE(c < 0 || (c == 0 && list[i - 1].offset < list[i].offset)) << "at " << i;
    }
}

TEST(DriveNames, NormalizeKeepsOnlyAsciiLettersAndDigits) {
    EXPECT_EQ(normalizeDriveName("HL-DT-ST DVDRAM GH24NS95"), "HLDTSTDVDRAMGH24NS95");
    EXPECT_EQ(normalizeDriveName("  Plextor [px.716A] \xC3\xA9!"), "Plextorpx716A");
    EXPECT_EQ(normalizeDriveName("- . -"), "-.-");  // nothing to keep: all but the blanks
    // Spacing, hyphens, points and case do not change what a name finds.
    const DriveList list = listOf({record("Plextor DVDR   PX-716A", 30)});
    for (const char* typed : {"plextor dvdr px716a", "PLEXTOR-DVDR-PX.716A", "PlextorDVDRPX716A"}) {
        const DriveRun run = findDriveRun(list, typed);
        EXPECT_EQ(run.first, 0) << typed;
        EXPECT_EQ(run.last, 0) << typed;
    }
    EXPECT_FALSE(findDriveRun(list, "plextor dvdr px716").found());
    EXPECT_FALSE(findDriveRun(list, "plextor dvdr px716ab").found());
}

TEST(DriveNames, NamesWithoutAsciiLettersOrDigitsAreFoundByThemselvesOnly) {
    const char* omega = "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1";  // Greek
    const char* japanese = "\xE6\x97\xA5\xE6\x9C\xAC";               // two Japanese characters
    const DriveList list = listOf({record(japanese, 6), record("!!!", 12), record("Plextor", 30)});
    struct Row {
        std::string typed;
        const char* finds;  // the display name found, or nullptr
    } const rows[] = {
        {japanese, japanese}, {"!!!", "!!!"}, {" ! ! ! ", "!!!"}, {"plextor", "Plextor"},
        {omega, nullptr},     {"", nullptr},  {"   ", nullptr},   {"- . -", nullptr},
    };
    for (const Row& row : rows) {
        const DriveRun run = findDriveRun(list, row.typed);
        if (!row.finds) {
            EXPECT_FALSE(run.found()) << row.typed;
            continue;
        }
        ASSERT_TRUE(run.found()) << row.typed;
        EXPECT_EQ(run.first, run.last) << row.typed;
        EXPECT_EQ(list[static_cast<std::size_t>(run.first)].name, row.finds) << row.typed;
    }
    // Adding "Ωμέγα" is no duplicate of the Japanese drive: it gets a record of its own.
    DriveList more = list;
    DriveEntry e = record(omega, 6);
    e.type = DriveType::User;
    addDrive(more, e, DriveMergeMode::Load);
    EXPECT_EQ(more.size(), list.size() + 1);
}

TEST(DriveNames, NameAsLoggedDropsAdapterAndRevision) {
    const std::pair<const char*, const char*> rows[] = {
        {"PLEXTOR CD-R   PREMIUM   Adapter: 1  ID: 0", "PLEXTOR CD-R   PREMIUM"},
        {"HL-DT-ST DVDRAM GE24LU20 (revision OL00)", "HL-DT-ST DVDRAM GE24LU20"},
        {"  ASUS    DRW-24B1ST   a ", "ASUS    DRW-24B1ST   a"},
        {"Adapter only", "Adapter only"},  // the cut word must follow a blank, not start the value
        {"NoBlankAdapter: 1", "NoBlankAdapter: 1"},
    };
    for (const auto& [value, name] : rows) EXPECT_EQ(driveNameAsLogged(value), name) << value;
}

TEST(DriveNames, AliasReplacesAMatchingBeginningOnly) {
    DriveList list;
    list.addAlias("HL-DT-ST", "LG Electronics");
    list.addAlias("lg electronics dvd ram", "lgdvdram");  // chains on the result of the first
    list.addAlias("GH24", "nothing");                     // matches only in the middle
    EXPECT_EQ(makeSearchName("HL-DT-STBD-RE  GGW-H20L", list.aliases()), "LGElectronicsBDREGGWH20L");
    EXPECT_EQ(makeSearchName("HL-DT-ST DVDRAM GH24NS95", list.aliases()), "lgdvdramGH24NS95");
    EXPECT_EQ(makeSearchName("HL", list.aliases()), "HL");  // an alias longer than the name never matches

    addDrive(list, record("lg electronics bd-re ggw-h20l", 667, DriveType::Ardb, 50, 100), DriveMergeMode::Load);
    recountDrives(list);
    for (const char* logged : {"HL-DT-STBD-RE  GGW-H20L", "LG Electronics BD-RE GGW-H20L", "hldtst bdre ggwh20l"}) {
        EXPECT_EQ(findDriveRun(list, logged).first, 0) << logged;
    }
}

TEST(DriveList, KeepsSortedOrderUnderRandomAddsAndRemoves) {
    std::mt19937 rng(7);
    DriveList list;
    std::vector<std::pair<std::string, int>> model;
    const char* vendors[] = {"asus ", "ASUS-", "plextor ", "lite-on ", "liteon ", "tsstcorp "};
    for (int i = 0; i < 3000; ++i) {
        const std::string name = std::string(vendors[rng() % 6]) + "drw-" + std::to_string(rng() % 300);
        const int offset = static_cast<int>(rng() % 5) * 6;
        const int index = addDrive(list, record(name, offset, DriveType::User), DriveMergeMode::Load);
        ASSERT_GE(index, 0);
        EXPECT_EQ(list[static_cast<std::size_t>(index)].offset, offset);
        EXPECT_TRUE(equalNoCase(list[static_cast<std::size_t>(index)].searchName, normalizeDriveName(name)));
        if (i % 7 == 0) removeDrive(list, static_cast<int>(rng() % list.size()));
    }
    expectSorted(list);
    // Every remaining record is found through its own name, inside its run.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const DriveRun run = findDriveRun(list, list[i].name);
        ASSERT_TRUE(run.found());
        EXPECT_LE(run.first, static_cast<int>(i));
        EXPECT_GE(run.last, static_cast<int>(i));
    }
    EXPECT_EQ(list.at(list.size()), nullptr);
}

TEST(DriveList, RunHoldsEveryOffsetOfTheDriveAscending) {
    const DriveList list =
        listOf({record("b drive", 48), record("a drive", 6), record("B-Drive", -12),
                record("b drive", 0, DriveType::Ardb, 0, 0, DriveState::Disabled), record("c drive", 6)});
    const DriveRun run = findDriveRun(list, "BDRIVE");
    ASSERT_TRUE(run.found());
    ASSERT_EQ(run.size(), 3);
    EXPECT_EQ(list[static_cast<std::size_t>(run.first)].offset, -12);
    EXPECT_EQ(list[static_cast<std::size_t>(run.first) + 1].offset, 0);
    EXPECT_EQ(list[static_cast<std::size_t>(run.last)].offset, 48);
    EXPECT_FALSE(findDriveRun(list, "d drive").found());
    EXPECT_FALSE(findDriveRun(DriveList{}, "a drive").found());
}

TEST(AddDrive, MergesAndKeepsRecordsByType) {
    // Two ARDB records of one drive and offset: users summed, percent weighted and truncated.
    DriveList list = listOf({record("x", 6, DriveType::Ardb, 10, 100), record("X", 6, DriveType::Ardb, 30, 80)});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].users, 40);
    EXPECT_EQ(list[0].percent, 85);
    EXPECT_EQ(list[0].name, "x");
    list = listOf({record("x", 6, DriveType::Ardb, 2, 100), record("x", 6, DriveType::Ardb, 1, 0)});
    EXPECT_EQ(list[0].percent, 66);
    list = listOf({record("x", 6, DriveType::Ardb, 0, 100), record("x", 6, DriveType::Ardb, 0, 50)});
    EXPECT_EQ(list[0].percent, 0);

    // A second User record is not added; its index is the existing one.
    list = listOf({record("a", 1), record("user drive", 6, DriveType::User)});
    EXPECT_EQ(addDrive(list, record("USER-DRIVE", 6, DriveType::User, 5, 5), DriveMergeMode::Load), 1);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, "user drive");
    EXPECT_EQ(list[1].users, 0);

    // An ARDB record over a User or Purged one takes figures, type and state, keeps name and
    // its own Disabled bit.
    list = listOf({record("My Drive", 6, DriveType::User, 0, 0, DriveState::Disabled),
                   record("Old Drive", 6, DriveType::Purged)});
    addDrive(list, record("my drive", 6, DriveType::Ardb, 77, 99), DriveMergeMode::Load);
    addDrive(list, record("old drive", 6, static_cast<DriveType>(2 | kDriveTypeDisabledFlag), 3, 100),
             DriveMergeMode::Load);
    recountDrives(list);
    EXPECT_EQ(list[0].name, "My Drive");
    EXPECT_EQ(list[0].type, DriveType::Ardb);
    EXPECT_EQ(std::tie(list[0].users, list[0].percent), std::make_tuple(77, 99));
    EXPECT_TRUE(list[0].disabled());
    EXPECT_EQ(list[1].type, DriveType::Ardb);
    EXPECT_FALSE(list[1].disabled());

    // Bit 16 of the type (file form) is the Disabled bit; the type is the low four bits.
    list = listOf({record("z", 1, static_cast<DriveType>(18))});
    EXPECT_EQ(list[0].type, DriveType::Ardb);
    EXPECT_EQ(list[0].state, DriveState::Disabled);

    // Figures from a file never overflow when summed.
    list = listOf(
        {record("big", 1, DriveType::Ardb, 2147483647, 100), record("big", 1, DriveType::Ardb, 2147483647, 100)});
    EXPECT_EQ(list[0].users, 2147483647);
    EXPECT_EQ(list[0].percent, 100);
}

TEST(RecountDrives, SetsDoubleAndPurgedActiveAndCounts) {
    DriveList list = listOf({record("two", 6), record("two", 12)});
    EXPECT_EQ(list[0].state, DriveState::Double);
    EXPECT_EQ(list[1].state, DriveState::Double);
    EXPECT_EQ(list.counters.doubled, 2);
    setDriveEnabled(list, 1, false);
    EXPECT_EQ(list[0].state, 0u);
    EXPECT_EQ(list[1].state, DriveState::Disabled);
    EXPECT_EQ(list.counters.doubled, 0);
    EXPECT_EQ(list.counters.disabled, 1);

    // A Disabled record never gets Double or PurgedActive but still counts by its type.
    list = listOf({record("p", 0, DriveType::Purged), record("p", 6, DriveType::Purged, 0, 0, DriveState::Disabled),
                   record("u", 0, DriveType::User, 0, 0, DriveState::Disabled),
                   record("t", 0, static_cast<DriveType>(3))});
    EXPECT_EQ(list[0].state, DriveState::PurgedActive);
    EXPECT_EQ(list[1].state, DriveState::Disabled);
    const DriveCounters expected{4, 1, 2, 0, 2, 0};
    EXPECT_EQ(list.counters, expected);  // type 3 only in the total
    EXPECT_EQ(driveCountersText(list.counters), "Total: 4, Double: 0, Purged: 2, User: 1, Disabled: 2, New: 0");
    EXPECT_EQ(driveTypeText(static_cast<DriveType>(3)), "");
    EXPECT_EQ(driveTypeText(DriveType::Ardb), "ARDB");
    EXPECT_EQ(driveStateText(DriveState::Disabled | DriveState::Double | DriveState::New | DriveState::PurgedActive),
              "Disabled Double New");
}

TEST(EditingOperations, IgnoreIndicesOutOfRangeAndChangeTheFingerprint) {
    DriveList list = listOf({record("a", 1, DriveType::User), record("b", 2)});
    const std::uint32_t before = driveFingerprint(list);
    EXPECT_EQ(before, driveFingerprint(DriveList(list)));
    for (int bad : {-1, 2, 1000}) {
        removeDrive(list, bad);
        setDriveEnabled(list, bad, false);
        setDriveType(list, bad, DriveType::Purged);
    }
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(driveFingerprint(list), before);

    setDriveEnabled(list, 0, false);
    EXPECT_NE(driveFingerprint(list), before);
    setDriveEnabled(list, 0, true);  // undone: the same value again
    EXPECT_EQ(driveFingerprint(list), before);
    setDriveType(list, 1, DriveType::Purged);
    EXPECT_EQ(list[1].type, DriveType::Purged);
    EXPECT_EQ(list[1].state, DriveState::PurgedActive);
    EXPECT_NE(driveFingerprint(list), before);
    removeDrive(list, 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "b");
    EXPECT_EQ(list.counters.total, 1);
    EXPECT_EQ(list.counters.purged, 1);
    // Any field changes the value, also the offset alone.
    EXPECT_NE(driveFingerprint(listOf({record("a", 1)})), driveFingerprint(listOf({record("a", 2)})));
    EXPECT_NE(driveFingerprint(listOf({record("a", 1, DriveType::Ardb, 1)})),
              driveFingerprint(listOf({record("a", 1, DriveType::Ardb, 2)})));
}

TEST(MergeDriveList, ServerModeRefreshesPurgesAndMarksNew) {
    DriveList target =
        listOf({record("kept drive", 6, DriveType::Ardb, 10, 100, DriveState::Disabled),
                record("gone drive", 30, DriveType::Ardb, 50, 100), record("my drive", 48, DriveType::User)});
    DriveList download =
        listOf({record("kept drive", 6, DriveType::Ardb, 20, 90), record("fresh drive", 102, DriveType::Ardb, 5, 100),
                record("their drive", 1, DriveType::User), record("old drive", 2, DriveType::Purged),
                record("my drive", 48, DriveType::Ardb, 4, 100)});
    mergeDriveList(target, download, DriveMergeMode::Server);
    ASSERT_EQ(target.size(), 4u);
    const auto at = [&](const char* name) -> const DriveEntry& {
        return target[static_cast<std::size_t>(findDriveRun(target, name).first)];
    };
    EXPECT_EQ(at("kept drive").type, DriveType::Ardb);
    EXPECT_EQ(at("kept drive").users, 20);  // refreshed, not summed: it was purged first
    EXPECT_EQ(at("kept drive").percent, 90);
    EXPECT_TRUE(at("kept drive").disabled());  // the user's Disabled bit survives
    EXPECT_EQ(at("gone drive").type, DriveType::Purged);
    EXPECT_EQ(std::tie(at("gone drive").users, at("gone drive").percent), std::make_tuple(0, 0));
    EXPECT_EQ(at("fresh drive").state, DriveState::New);
    EXPECT_EQ(at("my drive").type, DriveType::Ardb);  // a User record taken over by the database
    EXPECT_FALSE(findDriveRun(target, "their drive").found());
    EXPECT_FALSE(findDriveRun(target, "old drive").found());
    EXPECT_EQ(target.counters.fresh, 1);
    EXPECT_EQ(target.counters.purged, 1);
}

TEST(MergeDriveList, NewAliasesReAddTheTargetsRecords) {
    DriveList target = listOf({record("HL-DT-ST DVDRAM GH24NS95", 6, DriveType::Ardb, 10, 100),
                               record("lg electronics dvdram gh24ns95", 6, DriveType::Ardb, 30, 100),
                               record("zz", 1, DriveType::User)});
    ASSERT_EQ(target.size(), 3u);
    DriveList source;
    source.addAlias("HL-DT-ST", "lg electronics");
    source.header.listVersion = 20231225;
    mergeDriveList(target, source, DriveMergeMode::Load);
    ASSERT_EQ(target.size(), 2u);  // the two names now collide and merge
    ASSERT_EQ(target.aliases().size(), 1u);
    EXPECT_EQ(target.header.listVersion, 0);  // headers are not merged
    const DriveRun run = findDriveRun(target, "HL-DT-STDVDRAM GH24NS95");
    ASSERT_EQ(run.size(), 1);
    EXPECT_EQ(target[static_cast<std::size_t>(run.first)].users, 40);
    expectSorted(target);
}

TEST(DriveRunReading, OffsetCheckFollowsEnabledRecordsOnly) {
    struct Row {
        std::vector<DriveEntry> records;
        int logOffset;
        DriveOffsetCheck expected;
        bool warns;
    };
    const Row rows[] = {
        {{record("d", 30)}, 30, DriveOffsetCheck::Good, false},
        {{record("d", 30)}, 48, DriveOffsetCheck::Bad, false},
        {{record("d", 6), record("d", 12)}, 6, DriveOffsetCheck::GoodDouble, true},
        {{record("d", 6), record("d", 12)}, 30, DriveOffsetCheck::Bad, true},
        {{record("d", 6, DriveType::Purged)}, 6, DriveOffsetCheck::GoodPurged, true},
        {{record("d", 6, DriveType::Purged)}, 7, DriveOffsetCheck::BadPurged, true},
        {{record("d", 6, DriveType::Ardb, 0, 0, DriveState::Disabled)}, 6, DriveOffsetCheck::Bad, false},
        {{record("d", 6, DriveType::Purged, 0, 0, DriveState::Disabled), record("d", 12)},
         12,
         DriveOffsetCheck::Good,
         false},
        {{record("other", 6)}, 6, DriveOffsetCheck::UnknownDrive, false},
    };
    for (const Row& row : rows) {
        DriveList list;
        for (const DriveEntry& e : row.records) addDrive(list, e, DriveMergeMode::Load);
        recountDrives(list);
        const DriveRun run = findDriveRun(list, "D");
        EXPECT_EQ(checkDriveOffset(list, run, row.logOffset), row.expected) << row.logOffset;
        EXPECT_EQ(driveRunWarns(list, run), row.warns) << row.logOffset;
    }
}

}  // namespace
}  // namespace velmora

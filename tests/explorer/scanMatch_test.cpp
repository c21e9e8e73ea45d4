// velmora-cli scan and the desktop program's Logcheck list give the same rows for the same tree:
// the real corpus logs arranged as rip folders (tracks beside the log, in a Flacs subfolder, no
// tracks, a folder of tracks without a log).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "drives/driveFile.h"
#include "drives/driveList.h"
#include "explorer/silentCheck.h"
#include "explorer/ui/explorerController.h"
#include "explorer/ui/fileListView.h"
#include "explorer/ui/folderTree.h"
#include "tests/support/cliRun.h"
#include "treeFixture.h"

namespace velmora::ui {
namespace {

namespace fs = std::filesystem;

std::string readCommand(const std::string& command) { return clitest::run(command).out; }

void arrangeCorpus(test::TempTree& t, const DriveList& drives) {
    const fs::path corpus = fs::path(VELMORA_SHARED_DIR) / "corpus" / "logs";
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    std::vector<fs::path> logs;
    for (const auto& e : fs::recursive_directory_iterator(corpus))
        if (e.is_regular_file() && e.path().extension() == ".log") logs.push_back(e.path());
    std::sort(logs.begin(), logs.end());
    ASSERT_GE(logs.size(), 40u);
    const SilentLogChecker checker = silentLogChecker(&drives);
    int i = 0;
    for (const fs::path& log : logs) {
        const std::string name = log.parent_path().filename().string() + "-" + log.stem().string();
        const int tracks = checker.check(checker.context, log.string()).tracks;
        std::string folder;
        switch (i++ % 4) {
            case 0:
                folder = "rips/" + name + "/";
                t.tracks(folder, tracks);
                break;
            case 1:
                folder = "rips/" + name + "/";
                t.tracks(folder + "Flacs", tracks);
                break;
            case 2: folder = "loose/" + log.parent_path().filename().string() + "/"; break;
            default: folder = ""; break;
        }
        fs::create_directories(t.root() + folder);
        fs::copy_file(log, t.root() + folder + name + ".log", fs::copy_options::overwrite_existing);
    }
    t.tracks("orphan", 5);
}

TEST(ScanMatchesTheList, CliRowsEqualTheLogcheckListOfTheSameTree) {
    // Both sides read the same drive list (the shipped one when the build made it).
    const std::string dpl = std::string(VELMORA_BIN_DIR) + "/Velmora.dpl";
    DriveList drives;
    loadDriveList(drives, dpl);
    test::TempTree t;
    arrangeCorpus(t, drives);

    const std::string json = readCommand(std::string(VELMORA_BIN_DIR) + "/velmora-cli scan --json --drives '" + dpl +
                                         "' '" + t.root() + "' 2>/dev/null");
    const nlohmann::json cli = nlohmann::json::parse(json, nullptr, false);
    ASSERT_TRUE(cli.is_array()) << json.substr(0, 200);

    FolderTree tree;
    FileList list;
    ExplorerController controller(&tree, &list);
    controller.setLogChecker(silentLogChecker(&drives));
    controller.setMode(ExplorerMode::Logcheck);
    controller.setStartFolder(t.root());
    controller.refillTree();
    controller.waitForScan();
    FileListModel& model = *list.listModel();

    ASSERT_EQ(static_cast<int>(cli.size()), model.rowCount());
    int checked = 0, hiddenFolders = 0, withTracks = 0;
    for (int r = 0; r < model.rowCount(); ++r) {
        const nlohmann::json& row = cli[static_cast<std::size_t>(r)];
        auto cell = [&](ListColumn c) {
            return model.data(model.index(r, model.sectionOf(c))).toString().toStdString();
        };
        EXPECT_EQ(row["file"], cell(kColumnFile)) << r;
        EXPECT_EQ(row["type"], cell(kColumnType)) << r;
        EXPECT_EQ(row["state"], cell(kColumnState)) << r;
        EXPECT_EQ(row["folder"], cell(kColumnFolder)) << r;
        if (row["kind"].get<int>() >= 3) ++checked;
        if (row["tracks"].get<int>() > 0) ++withTracks;
    }
    for (const ExplorerEntry& e : model.entries()) hiddenFolders += e.hidden() ? 1 : 0;
    // The real checker ran, rip folders were paired and the folder without a log stayed Missing.
    EXPECT_GE(checked, 30);
    EXPECT_GE(hiddenFolders, 2);
    EXPECT_GE(withTracks, 2 * hiddenFolders);
    EXPECT_NE(std::find_if(cli.begin(), cli.end(), [](const nlohmann::json& r) { return r["folder"] == "orphan/"; }),
              cli.end());
    EXPECT_NE(std::find_if(cli.begin(), cli.end(), [](const nlohmann::json& r) { return r["folder"] == "./"; }),
              cli.end());
}

TEST(ScanCommand, AFolderThatCannotBeReadIsAClearError) {
    const std::string out =
        readCommand(std::string(VELMORA_BIN_DIR) + "/velmora-cli scan /nonexistent/velmora 2>&1; echo rc=$?");
    EXPECT_NE(out.find("cannot read folder: /nonexistent/velmora"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=66"), std::string::npos) << out;
}

}  // namespace
}  // namespace velmora::ui

// velmora-cli publish keygen|sign: the key pair, the server folder and its signed record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "drives/driveFile.h"
#include "tests/support/cliRun.h"
#include "tests/support/scratchDir.h"
#include "update/versionRecord.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string cli(const std::string& args) { return clitest::cliPath() + " " + args + " 2>/dev/null"; }

TEST(PublishCli, KeygenThenSignMakesAServerFolderThatVerifies) {
    testing::ScratchDir dir;
    const std::string priv = dir / "private.pem", pub = dir / "public.txt";
    ASSERT_EQ(clitest::run(cli("publish keygen " + priv + " " + pub)).status, 0);
    struct stat st {};
    ASSERT_EQ(::stat(priv.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Never over an existing key.
    EXPECT_EQ(clitest::run(cli("publish keygen " + priv + " " + dir / "other.txt")).status, 1);
    std::string publicText = slurp(pub);
    ASSERT_FALSE(publicText.empty());
    publicText.pop_back();
    const auto publicKey = parsePublicKey(publicText);
    ASSERT_TRUE(publicKey);

    const std::string program = dir / "program";
    fs::create_directories(program);
    std::ofstream(program + "/Velmora") << "program bytes";
    std::ofstream(program + "/Velmora.html") << "<p>help</p>";
    DriveList list;
    list.header.listVersion = 20261201;
    ASSERT_TRUE(writeDriveList(list, program + "/Velmora.dpl"));

    const clitest::CliRun signed_ =
        clitest::run(cli("publish sign --key " + priv + " --digit 4 --program-version 102.7 --help-date 20261111 " +
                         program + " " + dir / "site"));
    ASSERT_EQ(signed_.status, 0) << signed_.out;
    EXPECT_NE(signed_.out.find("Velmora: 1.02 (Build 7)"), std::string::npos) << signed_.out;
    EXPECT_EQ(slurp(dir / "site/Velmora/Velmora4"), "program bytes");
    EXPECT_EQ(slurp(dir / "site/Velmora/Velmora4.html"), "<p>help</p>");
    EXPECT_TRUE(fs::exists(dir / "site/Velmora/Velmora4.dpl"));
    EXPECT_FALSE(fs::exists(dir / "site/Velmora/VelmoraUpdate4"));  // not in the program folder

    const std::string bytes = slurp(dir / "site/Velmora/Velmora.ver");
    ASSERT_EQ(bytes.size(), kVersionRecordSize);
    RecordBytes record;
    std::copy(bytes.begin(), bytes.end(), record.begin());
    const auto r = verifyPublishedRecord(record, *publicKey);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fileSetDigit(), 4);
    EXPECT_EQ((*r)[UpdateFile::Program].version, 102);
    EXPECT_EQ((*r)[UpdateFile::Program].build, 7);
    EXPECT_EQ((*r)[UpdateFile::Program].sha256, sha256Of("program bytes", 13));
    EXPECT_EQ((*r)[UpdateFile::Help].date, 20261111);
    EXPECT_EQ((*r)[UpdateFile::DriveList].date, 20261201);
    EXPECT_EQ((*r)[UpdateFile::Helper].size, 0u);
}

TEST(PublishCli, UsageAndFailures) {
    testing::ScratchDir dir;
    const std::string priv = dir / "private.pem";
    ASSERT_EQ(clitest::run(cli("publish keygen " + priv + " " + dir / "public.txt")).status, 0);
    const std::string program = dir / "program";
    fs::create_directories(program);
    std::ofstream(program + "/Velmora") << "x";
    struct Case {
        std::string args;
        int status;
    };
    const Case cases[] = {
        {"publish", 64},
        {"publish keygen", 64},
        {"publish sign " + program + " " + dir / "site", 64},  // no --key
        {"publish sign --key " + priv + " --digit 12 " + program + " " + dir / "site", 64},
        {"publish sign --key " + priv + " --program-version 1 " + program + " " + dir / "site", 64},
        {"publish sign --key " + dir / "missing.pem" + " " + program + " " + dir / "site", 1},
        {"publish sign --key " + dir / "public.txt" + " " + program + " " + dir / "site", 1},
        {"publish sign --key " + priv + " " + dir / "empty" + " " + dir / "site", 1},
        {"publish sign --help", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(clitest::run(cli(c.args)).status, c.status) << c.args;
    EXPECT_FALSE(fs::exists(dir / "site/Velmora/Velmora.ver"));
}

}  // namespace
}  // namespace velmora

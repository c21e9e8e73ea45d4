#include "shell/settings.h"

#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmora-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (dir_ / "Velmora.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    void writeFile(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string fileText() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(SettingsTest, MissingFileGivesDefaults) {
    const SettingsFile s(path_);
    EXPECT_EQ(s.readString("common", "StartDir", "dflt"), "dflt");
    EXPECT_EQ(s.readInteger("common", "Codec", 0, 4, 3), 3);
}

TEST_F(SettingsTest, LookupIgnoresCaseTrimsAndTakesTheFirstMatch) {
    writeFile(
        "Orphan=before any section\n"
        "[Common]\r\n"
        "  startdir =   /music/a b  \r\n"
        "; Codec=3\r\n"
        "Quoted=\"  spaced  \"\r\n"
        "Single='x'\r\n"
        "Half=\"x\r\n"
        "Eq=a=b\r\n"
        "Empty=\r\n"
        "STARTDIR=/second\r\n"
        "[flac]\r\n"
        "Level=5\r\n"
        "[COMMON]\r\n"
        "Later=ignored, the first section of a name wins\r\n");
    const SettingsFile s(path_);
    EXPECT_EQ(s.readString("common", "StartDir"), "/music/a b");
    EXPECT_EQ(s.readString("common", "Codec", "none"), "none");
    EXPECT_EQ(s.readString("common", "quoted"), "  spaced  ");
    EXPECT_EQ(s.readString("common", "Single"), "x");
    EXPECT_EQ(s.readString("common", "Half"), "\"x");
    EXPECT_EQ(s.readString("common", "Eq"), "a=b");
    EXPECT_EQ(s.readString("common", "Empty", "dflt"), "");
    EXPECT_EQ(s.readString("common", "Later", "dflt"), "dflt");
    EXPECT_EQ(s.readString("common", "Orphan", "dflt"), "dflt");
    EXPECT_EQ(s.readInteger("FLAC", "level", 0, 8, 8), 5);
}

TEST_F(SettingsTest, StringValuesKeepAtMost259Characters) {
    const std::string longValue(300, 'a');
    // 258 ASCII characters and then a two-byte character: the cut must not split it.
    const std::string utf8 = std::string(258, 'b') + "\xC3\xA9" + "tail";
    writeFile("[s]\nlong=" + longValue + "\nutf8=" + utf8 + "\n");
    const SettingsFile s(path_);
    EXPECT_EQ(s.readString("s", "long"), std::string(259, 'a'));
    EXPECT_EQ(s.readString("s", "utf8"), std::string(258, 'b'));
}

TEST_F(SettingsTest, IntegerRule) {
    struct Row {
        const char* text;
        int expected;  // range 0-4, default 2
    } rows[] = {
        {"3", 3},
        {" 4 ", 4},
        {"9", 4},
        {"-7", 0},
        {"2x", 2},
        {"x2", 2},
        {"", 2},
        {"+1", 1},
        {"0x3", 2},
        {"1 2", 2},
        {"99999999999999999999999", 4},
        {"-99999999999999999999999", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        writeFile(std::string("[common]\nCodec=") + r.text + "\n");
        EXPECT_EQ(SettingsFile(path_).readInteger("common", "Codec", 0, 4, 2), r.expected);
    }
    // A value longer than 63 characters is read as its first 63: still all digits, so clamped.
    writeFile("[common]\nCodec=" + std::string(70, '1') + "\n");
    EXPECT_EQ(SettingsFile(path_).readInteger("common", "Codec", 0, 4, 2), 4);
    writeFile("[common]\nCodec=" + std::string(63, '1') + "x\n");
    EXPECT_EQ(SettingsFile(path_).readInteger("common", "Codec", 0, 4, 2), 4);
}

TEST_F(SettingsTest, WritesKeepOtherLinesAndRoundTrip) {
    writeFile("; my settings\n[Common]\nStartDir=/old\n\n[mp3]\nMode=1\n");
    SettingsFile s(path_);
    ASSERT_TRUE(s.writeString("common", "startdir", "/new/dir"));
    ASSERT_TRUE(s.writeInteger("common", "Codec", 3));     // new key in an existing section
    ASSERT_TRUE(s.writeInteger("flac", "Level", -5));      // new section
    ASSERT_TRUE(s.writeString("mp3", "Mode", "a=b ; c"));  // '=' and ';' inside a value
    EXPECT_EQ(fileText(),
              "; my settings\n[Common]\nstartdir=/new/dir\nCodec=3\n\n[mp3]\nMode=a=b ; c\n[flac]\nLevel=-5\n");
    EXPECT_EQ(s.readString("COMMON", "StartDir"), "/new/dir");
    EXPECT_EQ(s.readInteger("common", "codec", 0, 4, 0), 3);
    EXPECT_EQ(s.readInteger("flac", "Level", -10, 10, 0), -5);
    EXPECT_EQ(s.readString("mp3", "Mode"), "a=b ; c");
    // No stray files beside the settings.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SettingsTest, WritingKeepsCrLfFilesCrLfAndCreatesMissingFiles) {
    writeFile("[a]\r\nK=1\r\n");
    SettingsFile s(path_);
    ASSERT_TRUE(s.writeInteger("a", "K", 2));
    ASSERT_TRUE(s.writeInteger("a", "L", 3));
    EXPECT_EQ(fileText(), "[a]\r\nK=2\r\nL=3\r\n");

    SettingsFile fresh((dir_ / "new.ini").string());
    ASSERT_TRUE(fresh.writeString("conversion", "OutDir", "/out"));
    EXPECT_EQ(fresh.readString("conversion", "OutDir"), "/out");
}

TEST_F(SettingsTest, RefusesTextsThatWouldForgeOtherKeys) {
    writeFile("[common]\nCodec=1\n");
    SettingsFile s(path_);
    EXPECT_FALSE(s.writeString("conversion", "OutDir", "/x\n[common]\nCodec=4"));
    EXPECT_FALSE(s.writeString("conversion", "OutDir", "/x\rCodec=4"));
    EXPECT_FALSE(s.writeString("bad]name", "Key", "1"));
    EXPECT_FALSE(s.writeString("common", "Key=x", "1"));
    EXPECT_FALSE(s.writeString("common", "", "1"));
    EXPECT_EQ(fileText(), "[common]\nCodec=1\n");
}

// Two programs saving at once (the desktop program and velmora-cli): a save may be lost, but
// the file is always one writer's whole text.
TEST_F(SettingsTest, ConcurrentWritersNeverMixTheirTexts) {
    std::vector<pid_t> children;
    for (int w = 0; w < 4; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            SettingsFile s(path_);
            const std::string value(200000, static_cast<char>('a' + w));
            for (int i = 0; i < 30; ++i) s.writeString("w", "K" + std::to_string(w), value);
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream in(fileText());
    std::string line;
    int keys = 0;
    while (std::getline(in, line)) {
        if (line == "[w]") continue;
        ASSERT_EQ(line.size(), 3u + 200000u) << line.substr(0, 20);
        const char c = static_cast<char>('a' + (line[1] - '0'));
        EXPECT_EQ(line.substr(3), std::string(200000, c));
        ++keys;
    }
    EXPECT_GE(keys, 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SettingsTest, UnwritableFolderFailsWithoutHarm) {
    SettingsFile s((dir_ / "missing" / "Velmora.ini").string());
    EXPECT_FALSE(s.writeInteger("common", "Codec", 1));
    EXPECT_EQ(s.readInteger("common", "Codec", 0, 4, 0), 0);
}

TEST_F(SettingsTest, StartDirMustBeAnExistingFullFolderPath) {
    fs::create_directories(dir_ / "music");
    std::ofstream(dir_ / "file.txt") << "x";
    const std::string programDir = "/opt/velmora/";
    struct Row {
        std::string value;
        std::string expected;
    } rows[] = {
        {(dir_ / "music").string(), (dir_ / "music").string() + "/"},
        {(dir_ / "music").string() + "/", (dir_ / "music").string() + "/"},
        {(dir_ / "deleted").string(), programDir},
        {(dir_ / "file.txt").string(), programDir},
        {"music", programDir},
        {"", programDir},
    };
    SettingsFile s(path_);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        ASSERT_TRUE(writeStartDir(s, r.value));
        EXPECT_EQ(readStartDir(s, programDir), r.expected);
    }
    EXPECT_EQ(readStartDir(s, "/opt/velmora"), "/opt/velmora/");
}

}  // namespace
}  // namespace velmora

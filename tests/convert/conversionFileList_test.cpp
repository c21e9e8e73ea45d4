#include "convert/conversionFileList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "resources/text.h"
#include "tests/convert/fixtures.h"

namespace velmora {
namespace {

using testing::ScratchDir;
using testing::writeWav;
namespace fs = std::filesystem;

std::vector<std::string> pathsOf(const ConversionFileList& list, const std::string& root) {
    std::vector<std::string> out;
    for (const ConversionFile& f : list.entries()) out.push_back(f.path.substr(root.size() + 1));
    return out;
}

TEST(ConversionPaths, FormatOfExtension) {
    struct Row {
        const char* path;
        AudioFormat format;
    } rows[] = {
        {"/a/x.wav", AudioFormat::Wav},      {"/a/X.WAV", AudioFormat::Wav},   {"/a/x.ape", AudioFormat::Ape},
        {"/a/x.apl", AudioFormat::ApeLink},  {"/a/x.FLac", AudioFormat::Flac}, {"/a/x.wv", AudioFormat::WavPack},
        {"/a/x.mp2", AudioFormat::Mp2},      {"/a/x.mp3", AudioFormat::Mp3},   {"/a/x.ogg", AudioFormat::None},
        {"/a/x.wav.txt", AudioFormat::None}, {"/a.wav/x", AudioFormat::None},  {"/a/wav", AudioFormat::None},
    };
    for (const Row& r : rows) EXPECT_EQ(audioFormatOfPath(r.path), r.format) << r.path;
}

TEST(ConversionPaths, Destinations) {
    struct Row {
        const char* source;
        const char* input;
        const char* output;
        const char* extension;
        const char* expected;
    } rows[] = {
        {"/m/A/x.wav", "/m/", "", ".flac", "/m/A/x.flac"},
        {"/m/A/x.y.wav", "/m/", "", ".flac", "/m/A/x.y.flac"},
        {"/m/A.b/x", "/m/", "", ".wv", "/m/A.b/x.wv"},
        {"/m/A/x.wav", "/m/", "/out/", ".flac", "/out/A/x.flac"},
        {"/m/A/B/x.flac", "/m/", "/out", ".wav", "/out/A/B/x.wav"},
        {"/m/x.flac", "/m/", "/out/", ".wav", "/out/x.wav"},
        // The input folder matches without regard to case, as it was found.
        {"/M/a/x.flac", "/m/", "/out/", ".wav", "/out/a/x.wav"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(destinationPath(r.source, r.input, r.output, r.extension), r.expected) << r.source;
}

TEST(ConversionPaths, RootIsTheMountPointOfThePath) {
    ScratchDir dir("velmora-root");
    writeWav(dir / "A/x.wav", 10);
    const std::string root = fileSystemRoot(dir / "A/x.wav");
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(root.back(), '/');
    EXPECT_TRUE(startsWithNoCase(dir / "A/x.wav", root));
    // A folder and a name not made yet are taken by what exists of them.
    EXPECT_EQ(fileSystemRoot(dir / "A"), root);
    EXPECT_EQ(fileSystemRoot(dir / "not/yet/there.wav"), root);
    EXPECT_EQ(fileSystemRoot("/"), "/");
    EXPECT_TRUE(onRoot(dir / "A/x.wav", root));
    struct stat a {
    }, b{};
    if (::stat("/proc", &b) == 0 && ::stat(dir.path().c_str(), &a) == 0 && a.st_dev != b.st_dev) {
        EXPECT_EQ(fileSystemRoot("/proc/self"), "/proc/");
        EXPECT_FALSE(onRoot("/proc/self", root));
    }
}

TEST(ConversionFileList, AddRules) {
    ScratchDir dir;
    const std::string root = dir.path().string();
    writeWav(dir / "b.wav", 100);
    writeWav(dir / "A.wav", 100);
    writeWav(dir / "a.wav", 50);  // differs from A.wav in case only: another file here
    writeWav(dir / "c.txt", 100);
    testing::writeBytes(dir / "empty.wav", testing::makeWav(2, 16, 44100, ""));
    testing::writeBytes(dir / "garbage.wav", "this is not a wave file at all, only text");
    fs::create_directories(dir / "folder.wav");
    ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    ASSERT_EQ(link((dir / "b.wav").c_str(), (dir / "hardlink.wav").c_str()), 0);

    ConversionFileList list;
    EXPECT_EQ(list.addFile(dir / "b.wav"), 100u);
    EXPECT_EQ(list.addFile(dir / "A.wav"), 100u);
    EXPECT_EQ(list.addFile(dir / "a.wav"), 50u);
    for (const char* refused :
         {"b.wav", "c.txt", "empty.wav", "garbage.wav", "folder.wav", "pipe.wav", "hardlink.wav", "missing.wav"})
        EXPECT_EQ(list.addFile(dir / refused), 0u) << refused;
    // The same file by another spelling of its path.
    EXPECT_EQ(list.addFile(root + "/./sub/../b.wav"), 0u);
    const fs::path cwd = fs::current_path();
    fs::current_path(root);
    EXPECT_EQ(list.addFile("b.wav"), 0u);
    fs::current_path(cwd);

    EXPECT_EQ(pathsOf(list, root), (std::vector<std::string>{"A.wav", "a.wav", "b.wav"}));
    EXPECT_EQ(list.entries()[0].format, AudioFormat::Wav);
    EXPECT_EQ(list.totalFrames(), 250u);
    list.remove(2);
    EXPECT_EQ(list.addFile(dir / "hardlink.wav"), 100u);
    EXPECT_EQ(pathsOf(list, root), (std::vector<std::string>{"A.wav", "a.wav", "hardlink.wav"}));
}

TEST(ConversionFileList, FoldersAreWalkedRecursivelyOnce) {
    ScratchDir dir;
    const std::string root = dir.path().string();
    writeWav(dir / "top.wav", 10);
    writeWav(dir / "Music/b/y.wav", 10);
    writeWav(dir / "Music/a/x.wav", 10);
    writeWav(dir / "Music/a/deep/z.wav", 10);
    writeWav(dir / "Music/a/notes.txt", 10);
    fs::create_directory_symlink(dir.path() / "Music", dir.path() / "Music/a/loop");

    ConversionFileList flat;
    EXPECT_EQ(flat.addFolder(root, false), 1u);

    ConversionFileList list;
    EXPECT_EQ(list.addFolder(root + "/Music", true), 3u);
    EXPECT_EQ(pathsOf(list, root), (std::vector<std::string>{"Music/a/deep/z.wav", "Music/a/x.wav", "Music/b/y.wav"}));
    EXPECT_EQ(list.inputFolder(), root + "/Music/");
    EXPECT_EQ(list.addFolder(root + "/Music/b", true), 0u);  // listed already
}

TEST(ConversionFileList, InputFolderIsTheLongestCommonFolder) {
    ScratchDir dir;
    const std::string root = dir.path().string();
    ConversionFileList list;
    EXPECT_EQ(list.inputFolder(), "");
    writeWav(dir / "Music/A/x.wav", 10);
    writeWav(dir / "Music/B/y.wav", 10);
    writeWav(dir / "Music/AB/z.wav", 10);
    list.addFile(dir / "Music/A/x.wav");
    EXPECT_EQ(list.inputFolder(), root + "/Music/A/");
    list.addFile(dir / "Music/AB/z.wav");  // "Music/A" is a prefix of "Music/AB" but not its folder
    EXPECT_EQ(list.inputFolder(), root + "/Music/");
    list.addFile(dir / "Music/B/y.wav");
    EXPECT_EQ(list.inputFolder(), root + "/Music/");
}

}  // namespace
}  // namespace velmora

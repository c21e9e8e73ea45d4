// velmora-cli convert, info and crc on MP3 files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/audio/fixtures.h"
#include "tests/support/cliRun.h"

namespace velmora {
namespace {

// The output of a command; `status` gets its exit status.
std::string output(const std::string& command, int* status = nullptr) {
    const clitest::CliRun r = clitest::run(command);
    if (status) *status = r.status;
    return r.out;
}

std::string cli() { return std::string(VELMORA_BIN_DIR) + "/velmora-cli"; }

// The eight-digit values of "Name: XXXXXXXX  path" lines.
std::string values(const std::string& s) {
    std::string v;
    for (std::size_t pos = 0; (pos = s.find(": ", pos)) != std::string::npos; pos += 2) v += s.substr(pos + 2, 8) + " ";
    return v;
}

TEST(CliMp3, ConvertsBothWaysAndDescribesAndChecksumsWhatItWrote) {
    testing::ScratchDir dir;
    // Two seconds of 44.1 kHz stereo, not all alike.
    testing::writeFile(dir.file("a.wav"), testing::makeWav(2, 16, 44100, testing::patternBytes(4 * 88200)));
    std::ofstream(dir.file("v.ini")) << "[mp3]\nLevel=2\nBitrate=160\nMode=1\nChannel=1\nFlags=16\n";
    int status = -1;
    output(cli() + " convert --to mp3 --settings " + dir.file("v.ini") + " " + dir.file("a.wav"), &status);
    ASSERT_EQ(status, 0);
    const std::string info = output(cli() + " info " + dir.file("a.mp3"), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(info, "Length : 0:02.0 (Frequency : 44100 / Channels : 2 / Bits : 16)\n" + std::string(48, '-') +
                        "\nVendor = VLMA3.99r\n");

    output(cli() + " convert --to wav --settings " + dir.file("v.ini") + " --out " + dir.file("back") + " " +
               dir.file("a.mp3"),
           &status);
    ASSERT_EQ(status, 0);
    const testing::Bytes back = testing::readFile(dir.file("back/a.wav"));
    EXPECT_EQ(back.size(), 44u + 4 * 88200);
    const std::string fromMp3 = output(cli() + " crc --wave --skip-zero " + dir.file("a.mp3"), &status);
    EXPECT_EQ(status, 0);
    const std::string fromWav = output(cli() + " crc --wave --skip-zero " + dir.file("back/a.wav"));
    EXPECT_EQ(values(fromMp3).size(), 18u);
    EXPECT_EQ(values(fromMp3), values(fromWav));
}

TEST(CliMp3, InfoOfARealFileShowsItsId3v24Tag) {
    int status = -1;
    const std::string out =
        output(cli() + " info " + std::string(VELMORA_SHARED_DIR) + "/corpus/audio/mp3-id3v24.mp3", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.rfind("Length : 0:00.7 (Frequency : 44100 / Channels : 2 / Bits : 16)\n", 0), 0u) << out;
    EXPECT_NE(out.find("\nTitle = Home\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nVendor = LAME3.98r\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace velmora

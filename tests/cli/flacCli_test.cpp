// velmora-cli info and crc on FLAC files made by the reference encoder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <string>

#include "tests/audio/fixtures.h"
#include "tests/support/cliRun.h"

namespace velmora {
namespace {

using clitest::cliPath;
using clitest::output;

TEST(CliFlac, InfoShowsTheTagLines) {
    testing::ScratchDir dir;
    testing::writeFile(dir.file("a.wav"),
                       testing::makeWav(2, 16, 44100, testing::patternBytes(4 * 44100 * 2 + 4 * 4410)));
    ASSERT_EQ(std::system(("flac -s -f -T ARTIST=First -T TITLE=Song -T ARTIST=Second -T MOOD=calm -o " +
                           dir.file("a.flac") + " " + dir.file("a.wav"))
                              .c_str()),
              0);
    int status = -1;
    const std::string out = output(cliPath() + " info " + dir.file("a.flac"), &status);
    EXPECT_EQ(status, 0);
    const std::string rule(48, '-');
    const std::string vendor = output("metaflac --show-vendor-tag " + dir.file("a.flac"));
    EXPECT_EQ(out, "Length : 0:02.1 (Frequency : 44100 / Channels : 2 / Bits : 16)\n" + rule + "\n" + "Vendor = " +
                       vendor + "Artist = First\nTitle = Song\n" + rule + "\nARTIST = Second\nMOOD = calm\n");
}

TEST(CliFlac, WaveCrcOfAFlacIsTheCrcOfItsSource) {
    testing::ScratchDir dir;
    testing::writeFile(dir.file("a.wav"), testing::makeWav(2, 16, 44100, testing::patternBytes(4 * 30000)));
    ASSERT_EQ(std::system(("flac -s -f -8 -o " + dir.file("a.flac") + " " + dir.file("a.wav")).c_str()), 0);
    int status = -1;
    const std::string fromFlac = output(cliPath() + " crc --wave --skip-zero " + dir.file("a.flac"), &status);
    EXPECT_EQ(status, 0);
    const std::string fromWav = output(cliPath() + " crc --wave --skip-zero " + dir.file("a.wav"));
    auto values = [](const std::string& s) {
        std::string v;
        for (std::size_t pos = 0; (pos = s.find(": ", pos)) != std::string::npos; pos += 2)
            v += s.substr(pos + 2, 8) + " ";
        return v;
    };
    EXPECT_EQ(values(fromFlac).size(), 18u);
    EXPECT_EQ(values(fromFlac), values(fromWav));

    // A damaged file says so.
    testing::Bytes f = testing::readFile(dir.file("a.flac"));
    f[f.size() - 100] ^= 0x10;
    testing::writeFile(dir.file("b.flac"), f);
    testing::writeFile(dir.file("err"), {});
    output(cliPath() + " crc --wave " + dir.file("b.flac") + " 2>" + dir.file("err"), &status);
    EXPECT_EQ(status, 1);
    const testing::Bytes err = testing::readFile(dir.file("err"));
    EXPECT_NE(std::string(err.begin(), err.end()).find("damaged file."), std::string::npos);
}

}  // namespace
}  // namespace velmora

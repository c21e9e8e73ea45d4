// velmora-cli crc and info on Monkey's Audio files and image links.
#include <gtest/gtest.h>

#include <string>

#include "tests/audio/fixtures.h"
#include "tests/support/cliRun.h"

namespace velmora {
namespace {

using clitest::cliPath;
using clitest::run;

std::string corpus(const char* name) { return std::string(VELMORA_SHARED_DIR) + "/corpus/audio/" + name; }

TEST(CliApe, WaveCrcOfTheReferenceEncodersFiles) {
    const auto r = run(cliPath() + " crc --wave " + corpus("ape-normal.ape") + " " + corpus("ape-insane-apev2.ape"));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Wave CRC: 94DCCFB5  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Wave CRC: D3C5B4EE  "), std::string::npos) << r.out;
}

TEST(CliApe, InfoAndCrcOfAnImageLink) {
    testing::ScratchDir dir;
    const testing::Bytes audio = testing::patternBytes(4 * 90000, 3);
    testing::writeFile(dir / "image.wav", testing::makeWav(2, 16, 44100, audio));
    ASSERT_EQ(run(cliPath() + " convert --settings " + (dir / "v.ini") + " --to ape --level 1 --same-folder " +
                  (dir / "image.wav") + " >/dev/null")
                  .status,
              0);
    testing::writeFile(dir / "part.apl", [] {
        const std::string t =
            "[Monkey's Audio Image Link File]\nImage File=image.ape\nStart Block=44100\n"
            "Finish Block=88200\n";
        return testing::Bytes(t.begin(), t.end());
    }());
    // The link's blocks as a WAV of their own: both must give the same audio CRC.
    testing::writeFile(
        dir / "part.wav",
        testing::makeWav(2, 16, 44100, testing::Bytes(audio.begin() + 4 * 44100, audio.begin() + 4 * 88200)));
    const auto link = run(cliPath() + " crc --wave " + (dir / "part.apl"));
    const auto wav = run(cliPath() + " crc --wave " + (dir / "part.wav"));
    EXPECT_EQ(link.status, 0);
    ASSERT_GE(link.out.size(), 18u);
    EXPECT_EQ(link.out.substr(0, 18), wav.out.substr(0, 18));
    const auto info = run(cliPath() + " info " + (dir / "part.apl"));
    EXPECT_EQ(info.out, "Length : 0:01.0 (Frequency : 44100 / Channels : 2 / Bits : 16)\n");
}

TEST(CliApe, InfoShowsTheApev2Fields) {
    const auto r = run(cliPath() + " info " + corpus("ape-normal.ape"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Length : 0:01.2 (Frequency : 44100 / Channels : 2 / Bits : 16)");
    EXPECT_NE(r.out.find("\nArtist = Audioslave\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nGenre = Alternative\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace velmora

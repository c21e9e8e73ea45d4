// velmora-cli info and crc on WavPack files: the mode line, the tags, the audio CRC.
#include <gtest/gtest.h>

#include <string>

#include "tests/audio/fixtures.h"
#include "tests/support/cliRun.h"

namespace velmora {
namespace {

using clitest::cliPath;
using clitest::CliRun;
using clitest::run;

TEST(CliWavPack, InfoNamesTheModeAfterTheLengthLine) {
    if (!testing::haveTool("wavpack")) GTEST_SKIP() << "wavpack not installed";
    testing::ScratchDir dir;
    testing::writeFile(dir.file("a.wav"), testing::makeWav(2, 16, 44100, testing::patternBytes(4 * 44100)));
    const std::string length = "Length : 0:01.0 (Frequency : 44100 / Channels : 2 / Bits : 16)\n";
    const std::string rule(48, '-');
    struct Case {
        std::string make, mode;
    };
    const Case cases[] = {
        {"wavpack -q -y -h -w Title=Song " + dir.file("a.wav") + " -o " + dir.file("a.wv"), "High"},
        {"wavpack -q -y -x4 " + dir.file("a.wav") + " -o " + dir.file("a.wv"), "Extra high 4"},
        {"rm -f " + dir.file("a.wv") + " && " + cliPath() + " convert --to wv --level 0 --same-folder --settings " +
             dir.file("v.ini") + " " + dir.file("a.wav"),
         "Fast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        ASSERT_EQ(run(c.make).status, 0);
        const CliRun out = run(cliPath() + " info " + dir.file("a.wv"));
        EXPECT_EQ(out.status, 0);
        const std::string tags = c.mode == "High" ? rule + "\nTitle = Song\n" : "";
        EXPECT_EQ(out.out, length + "Mode : " + c.mode + "\n" + tags);
        EXPECT_NE(run(cliPath() + " crc --wave " + dir.file("a.wv")).out.find("Wave CRC: "), std::string::npos);
    }
}

}  // namespace
}  // namespace velmora

// velmora-cli crc and info against md5sum, python3's zlib and the shapes of their outputs.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <regex>
#include <string>

#include "tests/audio/fixtures.h"
#include "tests/support/cliRun.h"

namespace velmora {
namespace {

using clitest::cliPath;
using clitest::CliRun;
using clitest::run;

std::string field(const std::string& out, const std::string& name) {
    std::smatch m;
    const std::regex re("(^|\n)" + std::regex_replace(name, std::regex(R"([()])"), R"(\$&)") + ": ([0-9A-Fa-f]+)  ");
    return std::regex_search(out, m, re) ? m[2].str() : std::string("<none>");
}

std::string md5sum(const std::string& path) {
    const CliRun r = run("md5sum '" + path + "'");
    return r.out.substr(0, 32);
}

std::string zlibCrc(const std::string& path, bool dataChunkOnly = false) {
    // An independent CRC-32; for a WAV optionally over its data chunk only, found by walking
    // the RIFF chunks.
    const std::string script = dataChunkOnly ? R"(
import sys, zlib, struct
d = open(sys.argv[1], 'rb').read()
i = 12
while i + 8 <= len(d):
    tag, size = d[i:i+4], struct.unpack('<I', d[i+4:i+8])[0]
    if tag == b'data':
        print('%08X' % zlib.crc32(d[i+8:i+8+size])); break
    i += 8 + size + (size & 1)
)"
                                             : R"(
import sys, zlib
c = 0
with open(sys.argv[1], 'rb') as f:
    while True:
        b = f.read(1 << 22)
        if not b: break
        c = zlib.crc32(b, c)
print('%08X' % c)
)";
    const CliRun r = run("python3 -c \"$(cat <<'PY'\n" + script + "\nPY\n)\" '" + path + "'");
    return r.out.substr(0, 8);
}

TEST(CliCrc, AgreesWithMd5sumAndZlib) {
    if (!testing::haveTool("md5sum") || !testing::haveTool("python3")) GTEST_FAIL() << "md5sum and python3 are needed";
    testing::ScratchDir dir;
    testing::writeFile(dir.file("empty"), {});
    testing::writeFile(dir.file("one"), {0x5A});
    testing::writeFile(dir.file("odd"), testing::patternBytes(1000003));
    for (const char* name : {"empty", "one", "odd"}) {
        const std::string path = dir.file(name);
        const CliRun r = run(cliPath() + " crc --sfv --md5 '" + path + "'");
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(field(r.out, "MD5"), md5sum(path)) << name;
        EXPECT_EQ(field(r.out, "Sfv"), zlibCrc(path)) << name;
    }
    EXPECT_EQ(field(run(cliPath() + " crc --sfv --md5 " + dir.file("empty")).out, "Sfv"), "00000000");
}

TEST(CliCrc, AgreesOnAFileOfSeveralHundredMebibytes) {
    if (!testing::haveTool("md5sum") || !testing::haveTool("python3")) GTEST_FAIL() << "md5sum and python3 are needed";
    testing::ScratchDir dir;
    const std::string path = dir.file("big.bin");
    // 320 MiB and 7 bytes: not a multiple of any piece or block size.
    ASSERT_EQ(std::system(("head -c 335544327 /dev/urandom > '" + path + "'").c_str()), 0);
    const CliRun r = run(cliPath() + " crc --md5 --sfv '" + path + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(field(r.out, "MD5"), md5sum(path));
    EXPECT_EQ(field(r.out, "Sfv"), zlibCrc(path));
}

TEST(CliCrc, WaveCrcIsTheCrcOfTheDataChunk) {
    testing::ScratchDir dir;
    const std::string path = dir.file("a.wav");
    testing::writeFile(path, testing::makeWav(2, 16, 44100, testing::patternBytes(4 * 30001), testing::listChunk()));
    const CliRun r = run(cliPath() + " crc '" + path + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(field(r.out, "Wave CRC"), zlibCrc(path, true));
    EXPECT_EQ(field(r.out, "Sfv"), zlibCrc(path));
    EXPECT_EQ(field(r.out, "MD5"), md5sum(path));
    EXPECT_NE(field(r.out, "Wave CRC (skip zero)"), "<none>");
    // Only what was asked, in a fixed order.
    const CliRun w = run(cliPath() + " crc --skip-zero --wave '" + path + "'");
    EXPECT_EQ(w.out, "Wave CRC: " + zlibCrc(path, true) + "  " + path +
                         "\nWave CRC (skip zero): " + field(r.out, "Wave CRC (skip zero)") + "  " + path + "\n");
}

using testing::Bytes;

TEST(CliCrc, FailuresGiveStatusOneAndAMessage) {
    testing::ScratchDir dir;
    testing::writeFile(dir.file("notes.txt"), {'h', 'i'});
    Bytes bad = testing::makeWav(2, 16, 44100, testing::patternBytes(40));
    bad[34] = 32;  // 32-bit samples
    testing::writeFile(dir.file("bad.wav"), bad);
    struct Row {
        std::string args;
        int status;
        std::string stdoutHas, stderrHas;
    };
    const Row rows[] = {
        {"crc " + dir.file("missing"), 1, "", "No such file or directory"},
        {"crc " + dir.file("notes.txt"), 0, "Sfv: ", ""},
        {"crc --wave " + dir.file("notes.txt"), 1, "", "not an audio file"},
        {"crc --md5 --wave " + dir.file("bad.wav"), 1, "MD5: ", "Audio result : unsupported file."},
        {"crc", 64, "", "FILE"},
        {"info " + dir.file("bad.wav"), 1, "Unsupported audio file.", "unsupported file."},
        {"info " + dir.file("notes.txt"), 1, "Unsupported audio file.", ""},
    };
    for (const Row& r : rows) {
        const CliRun out = run(cliPath() + " " + r.args + " 2>" + dir.file("err"));
        const std::string err = [&] {
            const Bytes b = testing::readFile(dir.file("err"));
            return std::string(b.begin(), b.end());
        }();
        EXPECT_EQ(out.status, r.status) << r.args;
        EXPECT_NE(out.out.find(r.stdoutHas), std::string::npos) << r.args << ": " << out.out;
        EXPECT_NE(err.find(r.stderrHas), std::string::npos) << r.args << ": " << err;
        if (r.status == 1 && r.stdoutHas.empty()) {
            EXPECT_EQ(out.out, "") << r.args;
        }
    }
}

TEST(CliInfo, LengthLine) {
    testing::ScratchDir dir;
    struct Row {
        int channels, bits;
        std::uint32_t rate, frames;
        std::string line;
    };
    const Row rows[] = {
        {2, 16, 44100, 44100 * 83 + 4410 * 7 + 100, "Length : 1:23.7 (Frequency : 44100 / Channels : 2 / Bits : 16)"},
        {1, 8, 8000, 799, "Length : 0:00.0 (Frequency : 8000 / Channels : 1 / Bits : 8)"},
        {2, 24, 96000, 96000 * 600, "Length : 10:00.0 (Frequency : 96000 / Channels : 2 / Bits : 24)"},
    };
    for (const Row& r : rows) {
        const std::string path = dir.file("i.wav");
        const std::size_t bytes = std::size_t{r.frames} * r.channels * r.bits / 8;
        testing::writeFile(path, testing::makeWav(r.channels, r.bits, r.rate, Bytes(bytes, 0), Bytes(bytes & 1, 0)));
        const CliRun out = run(cliPath() + " info " + path);
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.out, r.line + "\n");
    }
}

}  // namespace
}  // namespace velmora

// WavPack through the stream library: files of the reference encoder, our files against the
// reference decoder, block lengths, refused kinds of file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/tags/tagSet.h"
#include "audio/wavpack/wavpack.h"
#include "audio/wavpack/wavpackCodec.h"
#include "checksum/crc32.h"
#include "tests/audio/fixtures.h"
#include "tests/audio/flac/signals.h"
#include "tests/audio/streamRun.h"

namespace velmora {
namespace {

using testing::Bytes;
using testing::ScratchDir;

int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

using testing::pcmBytes;

struct Source {
    std::string name;
    int channels, bits;
    std::uint32_t rate;
    std::vector<std::int32_t> samples;
    Bytes tail;
    Bytes wav = {};  // the whole file, when it is not the canonical one
};

std::vector<Source> sources() {
    std::vector<Source> c;
    c.push_back({"music16", 2, 16, 44100, testing::musicLike(50000, 2, 16), {}});
    c.push_back({"music24", 2, 24, 48000, testing::musicLike(12000, 2, 24), {}});
    c.push_back({"mono16", 1, 16, 22050, testing::musicLike(30000, 1, 16), {}});
    c.push_back({"mono8", 1, 8, 8000, testing::musicLike(9000, 1, 8), {}});
    c.push_back({"noise24", 2, 24, 44100, testing::fullNoise(6000, 2, 24), {}});
    c.push_back({"list", 2, 16, 44100, testing::musicLike(9000, 2, 16), testing::listChunk()});
    // Silence with a few clicks: the run-length mode of the coder, entered and left again.
    std::vector<std::int32_t> quiet(2 * 30000, 0);
    for (std::size_t i = 1000; i < quiet.size(); i += 7919) quiet[i] = static_cast<std::int32_t>(i % 300) - 150;
    c.push_back({"quiet", 2, 16, 44100, quiet, {}});
    // The same signal in both channels, and samples whose low bits are always zero.
    auto same = testing::musicLike(20000, 1, 16);
    std::vector<std::int32_t> twin;
    for (std::int32_t v : same) twin.insert(twin.end(), {v, v});
    c.push_back({"twin", 2, 16, 44100, twin, {}});
    auto coarse = testing::musicLike(20000, 2, 16);
    for (auto& v : coarse) v &= ~7;
    c.push_back({"coarse", 2, 16, 44100, coarse, {}});
    c.push_back({"single", 2, 16, 44100, {1234, -4321}, {}});
    // Headers as other tools write them: the extensible format, a chunk ahead of the data.
    const auto ext = testing::musicLike(8000, 2, 24);
    c.push_back({"ext24",
                 2,
                 24,
                 48000,
                 ext,
                 {},
                 testing::extensibleWav(2, 24, 48000, pcmBytes(ext, 24), {}, testing::listChunk())});
    const auto bext = testing::musicLike(8000, 2, 16);
    c.push_back({"bext",
                 2,
                 16,
                 44100,
                 bext,
                 {},
                 testing::withChunksBeforeData(testing::makeWav(2, 16, 44100, pcmBytes(bext, 16), testing::listChunk()),
                                               testing::riffChunk("bext", Bytes(31, 'b')))});
    return c;
}

std::string writeSource(const ScratchDir& dir, const Source& s) {
    const std::string path = dir.file(s.name + ".wav");
    testing::writeFile(path, !s.wav.empty()
                                 ? s.wav
                                 : testing::makeWav(s.channels, s.bits, s.rate, pcmBytes(s.samples, s.bits), s.tail));
    return path;
}

TEST(WavPackStream, ReferenceFilesDecodeToTheReferenceDecodersOutput) {
    if (!testing::haveTool("wavpack") || !testing::haveTool("wvunpack")) GTEST_SKIP() << "wavpack not installed";
    ScratchDir dir;
    const char* modes[] = {"-f", "", "-h", "-hh", "-x1", "-x2", "-x3", "-x4", "-x5", "-x6", "-hhx6"};
    int n = 0;
    for (const Source& src : sources()) {
        const std::string wav = writeSource(dir, src);
        for (const char* mode : modes) {
            const std::string md5 = (n++ % 2) ? " -m" : "";
            SCOPED_TRACE(src.name + " " + mode + md5);
            const std::string wv = dir.file("ref.wv"), ref = dir.file("ref.wav"), ours = dir.file("ours.wav");
            ASSERT_EQ(run("wavpack -q -y " + std::string(mode) + md5 + " " + wav + " -o " + wv), 0);
            ASSERT_EQ(run("wvunpack -q -y " + wv + " -o " + ref), 0);
            const auto o = testing::convertFile(wv, AudioFormat::WavPack, ours, AudioFormat::Wav);
            ASSERT_EQ(o.result, AudioResult::Ok) << o.detail;
            EXPECT_TRUE(testing::readFile(ours) == testing::readFile(ref));
            EXPECT_TRUE(testing::readFile(ours) == testing::readFile(wav));
        }
    }
}

TEST(WavPackStream, OurFilesPassTheReferenceDecoderAndRoundTripAtEveryLevel) {
    const bool tool = testing::haveTool("wvunpack");
    ScratchDir dir;
    for (const Source& src : sources()) {
        const std::string wav = writeSource(dir, src);
        const Bytes original = testing::readFile(wav);
        for (unsigned level = 0; level <= 9; ++level) {
            SCOPED_TRACE(src.name + " level " + std::to_string(level));
            const std::string wv = dir.file("out.wv"), back = dir.file("back.wav"), ref = dir.file("ref.wav");
            const auto enc = testing::convertFile(wav, AudioFormat::Wav, wv, AudioFormat::WavPack, level);
            ASSERT_EQ(enc.result, AudioResult::Ok) << enc.detail;
            const auto dec = testing::convertFile(wv, AudioFormat::WavPack, back, AudioFormat::Wav);
            ASSERT_EQ(dec.result, AudioResult::Ok) << dec.detail;
            EXPECT_TRUE(testing::readFile(back) == original);
            if (!tool) continue;
            EXPECT_EQ(run("wvunpack -q -vm " + wv), 0);
            ASSERT_EQ(run("wvunpack -q -y " + wv + " -o " + ref), 0);
            EXPECT_TRUE(testing::readFile(ref) == original);
        }
    }
}

TEST(WavPackStream, CorpusFileDecodesToItsCrcAndDsdIsRefused) {
    const std::string dirPath = std::string(VELMORA_SHARED_DIR) + "/corpus/audio/";
    Bytes pcm;
    const auto o = testing::decodeFile(dirPath + "wavpack-apev2.wv", AudioFormat::WavPack, &pcm);
    ASSERT_EQ(o.result, AudioResult::Ok) << o.detail;
    EXPECT_EQ(pcm.size(), 374496u);
    EXPECT_EQ(crc32Of(pcm.data(), pcm.size()), 0xD3C5B4EEu);

    const auto dsd = testing::decodeFile(dirPath + "wavpack-dsd128.wv", AudioFormat::WavPack);
    EXPECT_EQ(dsd.result, AudioResult::Unsupported);

    AudioStream s;
    ASSERT_EQ(AudioOpenRead(dirPath + "wavpack-apev2.wv", AudioFormat::WavPack, s, {}, kOpenReadTags), AudioResult::Ok);
    ASSERT_NE(s.tags, nullptr);
    EXPECT_STREQ(s.tags->text(9), "Sinner's Prayer");
    EXPECT_GT(s.tagBytesEnd, 0u);
    AudioCloseRead(s);

    // Its digest sits in the last block, before the tag: a changed digest is found at the close.
    ScratchDir dir;
    Bytes f = testing::readFile(dirPath + "wavpack-apev2.wv");
    std::size_t last = 0;
    for (std::size_t pos = 0; pos + 32 <= f.size() && std::equal(f.begin() + pos, f.begin() + pos + 4, "wvpk");) {
        last = pos;
        wavpack::BlockHeader h;
        wavpack::parseHeader(&f[pos], h);
        pos += 8 + std::size_t{h.size};
    }
    ASSERT_EQ(f[last + 32] & 0x3F, wavpack::kIdMd5);
    f[last + 34] ^= 1;
    Bytes block(f.begin() + static_cast<std::ptrdiff_t>(last),
                f.begin() + static_cast<std::ptrdiff_t>(last) + 8 + 48 - 6);
    wavpack::appendBlockChecksum(block);
    std::copy(block.begin(), block.end(), f.begin() + static_cast<std::ptrdiff_t>(last));
    testing::writeFile(dir.file("md5.wv"), f);
    const auto bad = testing::decodeFile(dir.file("md5.wv"), AudioFormat::WavPack);
    EXPECT_EQ(bad.result, AudioResult::Damaged);
    EXPECT_EQ(bad.detail, wavpack::kFaultMd5);
}

TEST(WavPackStream, TagsOfTheSourceGoIntoAnApeTagAtTheEnd) {
    ScratchDir dir;
    const std::string corpus = std::string(VELMORA_SHARED_DIR) + "/corpus/audio/wavpack-apev2.wv";
    ASSERT_EQ(testing::convertFile(corpus, AudioFormat::WavPack, dir.file("t.wv"), AudioFormat::WavPack, 0).result,
              AudioResult::Ok);
    AudioStream s;
    ASSERT_EQ(AudioOpenRead(dir.file("t.wv"), AudioFormat::WavPack, s, {}, kOpenReadTags), AudioResult::Ok);
    ASSERT_NE(s.tags, nullptr);
    EXPECT_STREQ(s.tags->text(9), "Sinner's Prayer");
    AudioCloseRead(s);
    Bytes pcm;
    ASSERT_EQ(testing::decodeFile(dir.file("t.wv"), AudioFormat::WavPack, &pcm).result, AudioResult::Ok);
    EXPECT_EQ(crc32Of(pcm.data(), pcm.size()), 0xD3C5B4EEu);
    if (testing::haveTool("wvunpack")) {
        EXPECT_EQ(run("wvunpack -q -vm " + dir.file("t.wv")), 0);
    }
}

// The sample counts of the blocks of a file, in order (0 for a block without audio).
std::vector<std::uint32_t> blockSamples(const Bytes& f) {
    std::vector<std::uint32_t> out;
    for (std::size_t pos = 0; pos + wavpack::kHeaderSize <= f.size();) {
        wavpack::BlockHeader h;
        wavpack::parseHeader(&f[pos], h);
        out.push_back(h.blockSamples);
        pos += 8 + std::size_t{h.size};
    }
    return out;
}

TEST(WavPackStream, BlockLengthsFollowRateChannelsAndMode) {
    EXPECT_EQ(wavPackBlockLength(kWavPackNormal, 44100, 2), 22050u);
    EXPECT_EQ(wavPackBlockLength(kWavPackHigh, 44100, 2), 44100u);
    EXPECT_EQ(wavPackBlockLength(kWavPackVeryHigh, 44100, 2), 44100u);
    EXPECT_EQ(wavPackBlockLength(kWavPackExtra1 + 5, 44100, 2), 22050u);
    EXPECT_EQ(wavPackBlockLength(kWavPackFast, 8000, 1), 64000u);
    EXPECT_EQ(wavPackBlockLength(kWavPackHigh, 192000, 2), 48000u);

    ScratchDir dir;
    struct Case {
        unsigned level;
        int channels;
        std::uint32_t rate, frames;
        bool list;
        std::vector<std::uint32_t> blocks;
    };
    const Case cases[] = {
        {kWavPackNormal, 2, 44100, 50000, false, {22050, 22050, 5900}},
        {kWavPackHigh, 2, 44100, 50000, false, {44100, 5900}},
        {kWavPackFast, 1, 8000, 70000, false, {64000, 6000}},
        // Chunks after the audio: one more block without samples carries them.
        {kWavPackNormal, 2, 44100, 30000, true, {22050, 7950, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const Source src{"b",
                         c.channels,
                         16,
                         c.rate,
                         testing::musicLike(c.frames, static_cast<unsigned>(c.channels), 16),
                         c.list ? testing::listChunk() : Bytes{}};
        const std::string wav = writeSource(dir, src), wv = dir.file("b.wv");
        ASSERT_EQ(testing::convertFile(wav, AudioFormat::Wav, wv, AudioFormat::WavPack, c.level).result,
                  AudioResult::Ok);
        EXPECT_EQ(blockSamples(testing::readFile(wv)), c.blocks);
    }
}

TEST(WavPackStream, HybridFloatManyChannelsAreUnsupported) {
    if (!testing::haveTool("wavpack") || !testing::haveTool("sox")) GTEST_SKIP() << "wavpack or sox not installed";
    ScratchDir dir;
    const std::string wav = writeSource(dir, {"h", 2, 16, 44100, testing::musicLike(20000, 2, 16), {}});
    ASSERT_EQ(run("sox -n -r 44100 -c 2 -e floating-point -b 32 " + dir.file("f.wav") + " synth 0.5 sine 440"), 0);
    ASSERT_EQ(run("sox -n -r 44100 -c 3 -b 16 " + dir.file("c3.wav") + " synth 0.5 sine 440"), 0);
    const std::string cmds[] = {
        "wavpack -q -y -b3 " + wav + " -o " + dir.file("x.wv"),
        "wavpack -q -y -b3 -c " + wav + " -o " + dir.file("x.wv"),
        "wavpack -q -y " + dir.file("f.wav") + " -o " + dir.file("x.wv"),
        "wavpack -q -y " + dir.file("c3.wav") + " -o " + dir.file("x.wv"),
    };
    for (const std::string& cmd : cmds) {
        SCOPED_TRACE(cmd);
        ASSERT_EQ(run(cmd), 0);
        const auto o = testing::decodeFile(dir.file("x.wv"), AudioFormat::WavPack);
        EXPECT_EQ(o.result, AudioResult::Unsupported);
    }
}

TEST(WavPackStream, ModeIsKnownFromTheConfigurationSubBlock) {
    if (!testing::haveTool("wavpack")) GTEST_SKIP() << "wavpack not installed";
    ScratchDir dir;
    const std::string wav = writeSource(dir, {"m", 2, 16, 44100, testing::musicLike(5000, 2, 16), {}});
    const std::pair<const char*, int> cases[] = {{"-f", 0}, {"", 1}, {"-h", 2}, {"-hh", 3}, {"-x1", 4}, {"-hx6", 9}};
    for (const auto& [mode, level] : cases) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(run("wavpack -q -y " + std::string(mode) + " " + wav + " -o " + dir.file("m.wv")), 0);
        AudioStream s;
        ASSERT_EQ(AudioOpenRead(dir.file("m.wv"), AudioFormat::WavPack, s), AudioResult::Ok);
        EXPECT_EQ(wavPackModeOf(s), level);
        AudioCloseRead(s);
    }
    // Ours say their level too.
    for (int level = 0; level <= 9; ++level) {
        ASSERT_EQ(testing::convertFile(wav, AudioFormat::Wav, dir.file("o.wv"), AudioFormat::WavPack,
                                       static_cast<unsigned>(level))
                      .result,
                  AudioResult::Ok);
        AudioStream s;
        ASSERT_EQ(AudioOpenRead(dir.file("o.wv"), AudioFormat::WavPack, s), AudioResult::Ok);
        EXPECT_EQ(wavPackModeOf(s), level);
        AudioCloseRead(s);
    }
}

}  // namespace
}  // namespace velmora

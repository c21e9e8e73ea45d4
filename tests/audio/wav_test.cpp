#include "audio/wav/wav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/stream.h"
#include "tests/audio/fixtures.h"

namespace velmora {
namespace {

using testing::Bytes;

struct Outcome {
    AudioResult code;
    std::uint32_t detail;
};

Outcome openWav(const std::string& path, AudioStream& s) {
    const AudioResult r = AudioOpenRead(path, AudioFormat::Wav, s);
    return {r, s.resultDetail};
}

TEST(WavHeader, ChecksInOrderWithTheirDetails) {
    testing::ScratchDir dir;
    const Bytes audio = testing::patternBytes(400);
    auto base = [&] { return testing::makeWav(2, 16, 44100, audio); };
    struct Row {
        const char* name;
        Bytes file;
        AudioResult code;
        std::uint32_t detail;
    };
    std::vector<Row> rows;
    rows.push_back({"canonical", base(), AudioResult::Ok, 0});
    {
        Bytes b = base();
        b.resize(43);
        rows.push_back({"43 bytes", b, AudioResult::Invalid, 0});
    }
    {
        Bytes b = base();
        b[0] = 'r';
        rows.push_back({"not RIFF", b, AudioResult::Invalid, 0});
    }
    {
        Bytes b = testing::makeWav(2, 16, 44100, {});
        rows.push_back({"no data", b, AudioResult::Damaged, kWavBadFormatField});
    }
    {
        // A fmt chunk of 18 bytes (cbSize 0) moves "data" along.
        Bytes b = base();
        testing::put32(b, 16, 18);
        b.insert(b.begin() + 36, {0, 0});
        testing::put32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
        rows.push_back({"fmt of 18 bytes", b, AudioResult::Ok, 0});
    }
    {
        Bytes b = base();
        b.insert(b.begin() + 36, {'f', 'a', 'c', 't', 4, 0, 0, 0, 0, 0, 0, 0});
        testing::put32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
        rows.push_back({"chunk between fmt and data", b, AudioResult::Ok, 0});
    }
    {
        Bytes b = base();
        testing::put16(b, 20, 3);
        rows.push_back({"float", b, AudioResult::Unsupported, kWavNotCanonical});
    }
    {
        Bytes b = testing::extensibleWav(2, 24, 44100, testing::patternBytes(600));
        rows.push_back({"extensible PCM", b, AudioResult::Ok, 0});
        b[44] = 3;  // the sub-format GUID of IEEE float
        rows.push_back({"extensible float", b, AudioResult::Unsupported, kWavNotCanonical});
    }
    {
        Bytes b = base();
        std::copy_n("JUNK", 4, b.begin() + 36);
        rows.push_back({"no data chunk", b, AudioResult::Damaged, kWavBadSize});
        std::copy_n("WAVX", 4, b.begin() + 8);
        rows.push_back({"RIFF but not WAVE", b, AudioResult::Unsupported, kWavNotCanonical});
    }
    {
        // "fmt " after a chunk that claims more bytes than the header holds.
        Bytes b = base();
        b.insert(b.begin() + 12, {'J', 'U', 'N', 'K', 0x00, 0x00, 0x01, 0x00});
        testing::put32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
        rows.push_back({"chunk longer than the file", b, AudioResult::Damaged, kWavBadSize});
    }
    rows.push_back({"22050 Hz", testing::makeWav(2, 16, 22050, audio), AudioResult::Ok, 0});
    rows.push_back({"22000 Hz", testing::makeWav(2, 16, 22000, audio), AudioResult::Unsupported, kWavBadRate});
    rows.push_back({"3 channels", testing::makeWav(3, 16, 44100, testing::patternBytes(6 * 50)),
                    AudioResult::Unsupported, kWavTooManyChannels});
    rows.push_back({"0 channels", testing::makeWav(0, 16, 44100, audio), AudioResult::Damaged, kWavBadFormatField});
    rows.push_back({"32-bit", testing::makeWav(2, 32, 44100, audio), AudioResult::Unsupported, kWavBadBits});
    {
        Bytes b = base();
        testing::put16(b, 32, 2);
        rows.push_back({"wrong block align", b, AudioResult::Damaged, kWavBadFormatField});
    }
    {
        Bytes b = base();
        testing::put32(b, 28, 1000);
        rows.push_back({"wrong byte rate", b, AudioResult::Damaged, kWavBadFormatField});
    }
    {
        Bytes b = base();
        testing::put32(b, 4, static_cast<std::uint32_t>(b.size()));  // 8 more than the file
        rows.push_back({"RIFF claims more than the file", b, AudioResult::Damaged, kWavBadSize});
    }
    {
        Bytes b = base();
        testing::put32(b, 4, 0x80000000u);
        rows.push_back({"negative RIFF size", b, AudioResult::Damaged, kWavBadSize});
    }
    {
        Bytes b = base();
        testing::put32(b, 4, 0x7FFFFFFCu);
        rows.push_back({"RIFF end past 2^31", b, AudioResult::Damaged, kWavBadSize});
    }
    {
        Bytes b = base();
        testing::put32(b, 40, 404);
        rows.push_back({"data beyond the RIFF", b, AudioResult::Damaged, kWavBadSize});
    }
    {
        Bytes b = base();
        testing::put32(b, 40, 398);
        rows.push_back({"data not whole frames", b, AudioResult::Damaged, kWavBadFormatField});
    }
    for (const Row& r : rows) {
        const std::string path = dir.file("h.wav");
        testing::writeFile(path, r.file);
        AudioStream s;
        const Outcome o = openWav(path, s);
        EXPECT_EQ(o.code, r.code) << r.name;
        EXPECT_EQ(o.detail, r.detail) << r.name;
        if (r.code != AudioResult::Ok) {
            EXPECT_EQ(s.layout, kLayoutInvalid) << r.name;
            EXPECT_EQ(s.totalFrames, 0u) << r.name;
        }
        EXPECT_EQ(AudioCloseRead(s), r.code) << r.name;
    }
}

TEST(WavHeader, FormatFieldsOfEachLayout) {
    testing::ScratchDir dir;
    struct Row {
        int channels, bits, layout;
    };
    for (Row r : {Row{1, 8, 0}, Row{2, 8, 1}, Row{1, 16, 2}, Row{2, 16, 3}, Row{1, 24, 4}, Row{2, 24, 5}}) {
        const int align = r.channels * r.bits / 8;
        testing::writeFile(dir.file("l.wav"),
                           testing::makeWav(r.channels, r.bits, 48000, testing::patternBytes(align * 10)));
        AudioStream s;
        ASSERT_EQ(AudioOpenRead(dir.file("l.wav"), AudioFormat::Wav, s), AudioResult::Ok);
        EXPECT_EQ(s.layout, r.layout);
        EXPECT_EQ(s.channels, r.channels);
        EXPECT_EQ(s.bitsPerSample, r.bits);
        EXPECT_EQ(s.blockAlign, align);
        EXPECT_EQ(s.sampleRate, 48000u);
        EXPECT_EQ(s.totalFrames, 10u);
        EXPECT_EQ(s.readerFormat, AudioFormat::Wav);
        AudioCloseRead(s);
    }
}

void writeEachBlock(AudioStream& s, int*, void*) { AudioWriteBlock(s); }

// Source to destination the way the conversion runner does it.
AudioResult copyWav(const std::string& from, const std::string& to) {
    AudioStream s;
    AudioResult r = AudioOpenRead(from, AudioFormat::Wav, s, {}, kOpenReadTags);
    if (r == AudioResult::Ok) {
        s.writerFormat = AudioFormat::Wav;
        r = AudioOpenWrite(to, s);
        if (r == AudioResult::Ok) r = AudioReadAll(s, writeEachBlock);
        const AudioResult closed = AudioCloseWrite(s);
        if (r == AudioResult::Ok) r = closed;
    }
    const AudioResult closedRead = AudioCloseRead(s);
    return r == AudioResult::Ok ? closedRead : r;
}

TEST(WavCopy, ComesOutByteIdentical) {
    testing::ScratchDir dir;
    struct Row {
        const char* name;
        Bytes file;
    };
    const Bytes list = testing::listChunk();
    const Row rows[] = {
        {"16-bit stereo", testing::makeWav(2, 16, 44100, testing::patternBytes(4 * 20001))},
        {"24-bit stereo", testing::makeWav(2, 24, 96000, testing::patternBytes(6 * 8193))},
        {"8-bit mono, odd frames, padded", testing::makeWav(1, 8, 8000, testing::patternBytes(8191), {0})},
        {"8-bit stereo", testing::makeWav(2, 8, 11025, testing::patternBytes(2 * 9000))},
        {"LIST after the data", testing::makeWav(2, 16, 44100, testing::patternBytes(4 * 1000), list)},
        {"bytes after the RIFF chunk",
         testing::makeWav(1, 16, 44100, testing::patternBytes(2 * 77), {1, 2, 3, 4}, false)},
        {"24-bit mono, odd data, padded LIST", testing::makeWav(1, 24, 44100, testing::patternBytes(3 * 5),
                                                                [&] {
                                                                    Bytes t = {0};
                                                                    t.insert(t.end(), list.begin(), list.end());
                                                                    return t;
                                                                }())},
    };
    for (const Row& r : rows) {
        testing::writeFile(dir.file("in.wav"), r.file);
        AudioStream s;
        ASSERT_EQ(AudioOpenRead(dir.file("in.wav"), AudioFormat::Wav, s), AudioResult::Ok) << r.name;
        EXPECT_EQ(s.wavHeader, nullptr) << r.name << ": a canonical header is rebuilt, not carried";
        AudioCloseRead(s);
        EXPECT_EQ(copyWav(dir.file("in.wav"), dir.file("out.wav")), AudioResult::Ok) << r.name;
        EXPECT_EQ(testing::readFile(dir.file("out.wav")), r.file) << r.name;
    }
}

TEST(WavCopy, HeadersOfOtherWritersComeOutByteIdentical) {
    testing::ScratchDir dir;
    struct Row {
        const char* name;
        Bytes file;
        std::uint32_t audioAt;
    };
    const Bytes list = testing::listChunk();
    const Bytes bext = testing::riffChunk("bext", testing::patternBytes(602, 7));
    const Bytes junk = testing::riffChunk("JUNK", Bytes(28, 0));
    const Bytes fact = testing::riffChunk("fact", {0x10, 0x27, 0, 0});
    const Bytes odd = testing::riffChunk("odd ", {1, 2, 3});
    const Bytes canonicalAudio = testing::patternBytes(4 * 3001);
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    const Row rows[] = {
        {"extensible 24-bit stereo", testing::extensibleWav(2, 24, 48000, testing::patternBytes(6 * 4001)), 68},
        {"extensible 16-bit, LIST before and after", testing::extensibleWav(2, 16, 44100, canonicalAudio, list, list),
         static_cast<std::uint32_t>(68 + list.size())},
        {"extensible 8-bit mono, odd frames", testing::extensibleWav(1, 8, 22050, testing::patternBytes(1001)), 68},
        {"JUNK, bext and fact before the data",
         testing::withChunksBeforeData(testing::makeWav(2, 16, 44100, canonicalAudio), cat({junk, bext, fact})),
         static_cast<std::uint32_t>(44 + junk.size() + bext.size() + fact.size())},
        {"odd chunk with its pad byte before the data",
         testing::withChunksBeforeData(testing::makeWav(1, 16, 44100, canonicalAudio, list), odd),
         static_cast<std::uint32_t>(44 + odd.size())},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        testing::writeFile(dir.file("in.wav"), r.file);
        AudioStream s;
        ASSERT_EQ(AudioOpenRead(dir.file("in.wav"), AudioFormat::Wav, s), AudioResult::Ok);
        EXPECT_EQ(s.wavHeaderLength, r.audioAt);
        ASSERT_NE(s.wavHeader, nullptr);
        EXPECT_TRUE(std::equal(s.wavHeader, s.wavHeader + r.audioAt, r.file.begin()));
        AudioCloseRead(s);
        EXPECT_EQ(copyWav(dir.file("in.wav"), dir.file("out.wav")), AudioResult::Ok);
        EXPECT_EQ(testing::readFile(dir.file("out.wav")), r.file) << r.name;
    }
}

// The chunks ahead of the audio are carried up to kWavMaxHeader bytes of header and come out
// whole; one chunk more than that is refused as too big, and a chunk that claims more than the
// file holds is a cut file, however large the claim.
TEST(WavRead, ChunksBeforeTheDataAreCarriedUpToTheirBound) {
    testing::ScratchDir dir;
    const Bytes audio = testing::patternBytes(4 * 500);
    const std::size_t junkAtBound = kWavMaxHeader - kWavHeaderSize - 8;  // header ends at the bound
    struct Row {
        const char* name;
        Bytes file;
        AudioResult code;
        std::uint32_t detail;
    };
    Bytes claimsTooMuch =
        testing::withChunksBeforeData(testing::makeWav(2, 16, 44100, audio), testing::riffChunk("JUNK", Bytes(16, 0)));
    testing::put32(claimsTooMuch, 40, 0x7FFFFFF0);  // the JUNK chunk's size
    const Row rows[] = {
        {"header at the bound",
         testing::withChunksBeforeData(testing::makeWav(2, 16, 44100, audio),
                                       testing::riffChunk("JUNK", Bytes(junkAtBound, 0))),
         AudioResult::Ok, 0},
        {"header past the bound",
         testing::withChunksBeforeData(testing::makeWav(2, 16, 44100, audio),
                                       testing::riffChunk("JUNK", Bytes(junkAtBound + 2, 0))),
         AudioResult::TooBig, kWavHeaderTooBig},
        {"a chunk larger than the file", claimsTooMuch, AudioResult::Damaged, kWavBadSize},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        testing::writeFile(dir.file("in.wav"), r.file);
        AudioStream s;
        const Outcome o = openWav(dir.file("in.wav"), s);
        EXPECT_EQ(o.code, r.code);
        EXPECT_EQ(o.detail, r.detail);
        if (o.code == AudioResult::Ok) {
            EXPECT_EQ(s.wavHeaderLength, kWavMaxHeader);
        }
        AudioCloseRead(s);
        if (r.code != AudioResult::Ok) continue;
        EXPECT_EQ(copyWav(dir.file("in.wav"), dir.file("out.wav")), AudioResult::Ok);
        EXPECT_EQ(testing::readFile(dir.file("out.wav")), r.file);
    }
}

TEST(WavCopy, OddDataWithoutPadByteGetsItsLastByteAsTrailer) {
    testing::ScratchDir dir;
    const Bytes audio = testing::patternBytes(7);
    const Bytes in = testing::makeWav(1, 8, 8000, audio);
    testing::writeFile(dir.file("in.wav"), in);
    AudioStream s;
    ASSERT_EQ(AudioOpenRead(dir.file("in.wav"), AudioFormat::Wav, s), AudioResult::Ok);
    EXPECT_EQ(s.totalFrames, 7u);
    ASSERT_EQ(s.trailerLength, 1u);
    EXPECT_EQ(s.trailerInRiff, 0u);
    EXPECT_EQ(s.trailer[0], audio.back());
    AudioCloseRead(s);
    EXPECT_EQ(copyWav(dir.file("in.wav"), dir.file("out.wav")), AudioResult::Ok);
    Bytes expected = in;
    expected.push_back(audio.back());
    EXPECT_EQ(testing::readFile(dir.file("out.wav")), expected);
}

TEST(WavRead, EightBitSamplesArriveSigned) {
    testing::ScratchDir dir;
    testing::writeFile(dir.file("s.wav"), testing::makeWav(1, 8, 8000, {0x00, 0x80, 0xFF, 0x7F, 0x81}, {0}));
    AudioStream s;
    ASSERT_EQ(AudioOpenRead(dir.file("s.wav"), AudioFormat::Wav, s), AudioResult::Ok);
    Bytes seen;
    AudioReadAll(
        s,
        [](AudioStream& st, int*, void* ctx) {
            auto* out = static_cast<Bytes*>(ctx);
            out->insert(out->end(), st.block, st.block + st.blockFrames * st.blockAlign);
        },
        &seen);
    EXPECT_EQ(seen, (Bytes{0x80, 0x00, 0x7F, 0xFF, 0x01}));
    AudioCloseRead(s);
}

TEST(WavWrite, FewerFramesThanAnnouncedFailsTheCloseAndWritesNoTrailer) {
    testing::ScratchDir dir;
    const Bytes list = testing::listChunk();
    testing::writeFile(dir.file("in.wav"), testing::makeWav(2, 16, 44100, testing::patternBytes(4 * 9000), list));
    AudioStream s;
    ASSERT_EQ(AudioOpenRead(dir.file("in.wav"), AudioFormat::Wav, s), AudioResult::Ok);
    s.writerFormat = AudioFormat::Wav;
    ASSERT_EQ(AudioOpenWrite(dir.file("out.wav"), s), AudioResult::Ok);
    struct Ctx {
        int blocks = 0;
    } ctx;
    EXPECT_EQ(AudioReadAll(
                  s,
                  [](AudioStream& st, int* cancel, void* c) {
                      AudioWriteBlock(st);
                      *cancel = ++static_cast<Ctx*>(c)->blocks == 1;
                  },
                  &ctx),
              AudioResult::Cancelled);
    EXPECT_EQ(s.framesWritten, 8192u);
    EXPECT_EQ(AudioCloseWrite(s), AudioResult::Internal);
    EXPECT_EQ(s.writerFormat, AudioFormat::Wav) << "a failed close leaves the field";
    EXPECT_EQ(s.result, AudioResult::Cancelled) << "the first failure stays";
    AudioCloseRead(s);
    EXPECT_EQ(testing::readFile(dir.file("out.wav")).size(), 44u + 8192u * 4u);
}

TEST(WavWrite, RefusesAHeaderItsSizesCannotHold) {
    testing::ScratchDir dir;
    AudioStream s;
    testing::writeFile(dir.file("in.wav"), testing::makeWav(2, 24, 44100, testing::patternBytes(6)));
    ASSERT_EQ(AudioOpenRead(dir.file("in.wav"), AudioFormat::Wav, s), AudioResult::Ok);
    s.totalFrames = 0x3FFFFFFF;  // 6 GiB of audio, as a long FLAC source could announce
    s.writerFormat = AudioFormat::Wav;
    EXPECT_EQ(AudioOpenWrite(dir.file("big.wav"), s), AudioResult::TooBig);
    EXPECT_EQ(AudioCloseWrite(s), AudioResult::TooBig);
    AudioCloseRead(s);
}

TEST(WavRead, FilesWrittenBySox) {
    if (!testing::haveTool("sox")) GTEST_FAIL() << "sox is not installed";
    testing::ScratchDir dir;
    struct Row {
        const char* args;
        int channels, bits;
        std::uint32_t rate;
    };
    const Row rows[] = {{"-r 44100 -b 16 -c 2", 2, 16, 44100},
                        {"-r 22050 -b 8 -c 1", 1, 8, 22050},
                        {"-r 96000 -b 24 -c 2 -t wavpcm", 2, 24, 96000},
                        {"-r 48000 -b 16 -c 1", 1, 16, 48000},
                        {"-r 44100 -b 24 -c 2", 2, 24, 44100}};  // WAVE_FORMAT_EXTENSIBLE
    for (const Row& r : rows) {
        const std::string path = dir.file("sox.wav");
        const std::string cmd =
            std::string("sox -n ") + r.args + " " + path + " synth 0.377 sine 440 sine 660 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const Bytes file = testing::readFile(path);
        AudioStream s;
        ASSERT_EQ(AudioOpenRead(path, AudioFormat::Wav, s), AudioResult::Ok) << r.args;
        EXPECT_EQ(s.channels, r.channels);
        EXPECT_EQ(s.bitsPerSample, r.bits);
        EXPECT_EQ(s.sampleRate, r.rate);
        const std::uint32_t expectedFrames = static_cast<std::uint32_t>(0.377 * r.rate + 0.5);
        EXPECT_NEAR(static_cast<double>(s.totalFrames), expectedFrames, 1.0) << r.args;
        Bytes seen;
        EXPECT_EQ(AudioReadAll(
                      s,
                      [](AudioStream& st, int*, void* ctx) {
                          auto* out = static_cast<Bytes*>(ctx);
                          out->insert(out->end(), st.block, st.block + st.blockFrames * st.blockAlign);
                      },
                      &seen),
                  AudioResult::Ok);
        const std::size_t audioAt = s.wavHeader ? s.wavHeaderLength : 44;
        EXPECT_EQ(s.wavHeader != nullptr, r.bits == 24 && std::string(r.args).find("wavpcm") == std::string::npos);
        Bytes expected(file.begin() + audioAt, file.begin() + audioAt + s.totalFrames * s.blockAlign);
        if (r.bits == 8)
            for (auto& b : expected) b ^= 0x80;
        EXPECT_EQ(seen, expected) << r.args;
        EXPECT_EQ(AudioCloseRead(s), AudioResult::Ok);
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(WavRead, MangledFilesGiveAResultAndNeverReadOutside) {
    // Random damage to the header and the length of a file with a trailer: every open ends in a
    // result code, and a file that opens decodes exactly its announced frames.
    testing::ScratchDir dir;
    const Bytes good = testing::makeWav(2, 16, 44100, testing::patternBytes(4 * 300), testing::listChunk());
    std::uint32_t x = 7;
    auto next = [&] { return x = x * 1103515245u + 12345u, x >> 8; };
    for (int round = 0; round < 400; ++round) {
        Bytes b = good;
        for (int k = static_cast<int>(next() % 4); k >= 0; --k) b[next() % 44] = static_cast<std::uint8_t>(next());
        if (next() % 3 == 0) b.resize(next() % (b.size() + 1));
        const std::string path = dir.file("m.wav");
        testing::writeFile(path, b);
        AudioStream s;
        const AudioResult r = AudioOpenRead(path, AudioFormat::Wav, s);
        if (r == AudioResult::Ok) {
            ASSERT_LE(44 + std::uint64_t{s.totalFrames} * s.blockAlign + s.trailerLength, b.size() + 1) << round;
            std::uint64_t frames = 0;
            EXPECT_EQ(AudioReadAll(
                          s, [](AudioStream& st, int*, void* c) { *static_cast<std::uint64_t*>(c) += st.blockFrames; },
                          &frames),
                      AudioResult::Ok)
                << round;
            EXPECT_EQ(frames, s.totalFrames) << round;
        } else {
            EXPECT_TRUE(r == AudioResult::Invalid || r == AudioResult::Damaged || r == AudioResult::Unsupported)
                << round << ": " << static_cast<int>(r);
        }
        AudioCloseRead(s);
    }
}

}  // namespace
}  // namespace velmora

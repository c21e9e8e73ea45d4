// FLAC through the stream library: round trips, files of the reference encoder, damaged files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/describe.h"
#include "audio/flac/flac.h"
#include "audio/flac/flacFormat.h"
#include "audio/stream.h"
#include "audio/tags/tagSet.h"
#include "tests/audio/fixtures.h"
#include "tests/audio/flac/signals.h"
#include "tests/audio/streamRun.h"

namespace velmora {
namespace {

using testing::Bytes;
using testing::ScratchDir;

using testing::pcmBytes;

using Outcome = testing::RunOutcome;

// One conversion as the conversion runner does it.
Outcome convert(const std::string& from, AudioFormat fromFormat, const std::string& to, AudioFormat toFormat,
                unsigned level = 5) {
    return testing::convertFile(from, fromFormat, to, toFormat, level);
}

// Decodes a file completely; the stream's first failure and detail.
Outcome decode(const std::string& path, Bytes* pcm = nullptr) {
    return testing::decodeFile(path, AudioFormat::Flac, pcm);
}

bool flacAccepts(const std::string& path) {
    return std::system(("flac -t -s '" + path + "' 2>/dev/null").c_str()) == 0;
}

int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Offset of the first frame: after the metadata blocks.
std::size_t firstFrameOffset(const Bytes& f) {
    std::size_t pos = 4;
    for (;;) {
        const bool last = f[pos] & 0x80;
        const std::size_t len = (std::size_t{f[pos + 1]} << 16) | (f[pos + 2] << 8) | f[pos + 3];
        pos += 4 + len;
        if (last) return pos;
    }
}

std::uint32_t be24(const Bytes& f, std::size_t at) {
    return (std::uint32_t{f[at]} << 16) | (f[at + 1] << 8) | f[at + 2];
}

struct Source {
    const char* name;
    int channels, bits;
    std::vector<std::int32_t> samples;
    Bytes tail;
};

std::vector<Source> corpus() {
    std::vector<Source> c;
    c.push_back({"music16", 2, 16, testing::musicLike(30000, 2, 16), {}});
    c.push_back({"music24", 2, 24, testing::musicLike(10000, 2, 24), {}});
    c.push_back({"mono8", 1, 8, testing::musicLike(7000, 1, 8), {}});
    c.push_back({"silence", 2, 16, std::vector<std::int32_t>(2 * 10000, 0), {}});
    c.push_back({"single", 2, 16, {1234, -4321}, {}});
    c.push_back({"block4096", 2, 16, testing::musicLike(4096, 2, 16), {}});
    c.push_back({"block4097", 2, 16, testing::musicLike(4097, 2, 16), {}});
    c.push_back({"block1152", 1, 16, testing::musicLike(1152, 1, 16), {}});
    c.push_back({"block1153", 1, 16, testing::musicLike(1153, 1, 16), {}});
    c.push_back({"list", 2, 16, testing::musicLike(5000, 2, 16), testing::listChunk()});
    // An odd data chunk: its pad byte, then the LIST chunk.
    Bytes padded = {0};
    const Bytes list = testing::listChunk();
    padded.insert(padded.end(), list.begin(), list.end());
    c.push_back({"mono8odd", 1, 8, testing::musicLike(7001, 1, 8), padded});
    return c;
}

TEST(FlacStream, WavToFlacToWavIsByteIdenticalAtEveryLevel) {
    ScratchDir dir;
    for (const Source& src : corpus()) {
        const Bytes wav = testing::makeWav(src.channels, src.bits, 44100, pcmBytes(src.samples, src.bits), src.tail);
        const std::string in = dir.file(std::string(src.name) + ".wav");
        testing::writeFile(in, wav);
        for (unsigned level = 0; level <= 8; ++level) {
            SCOPED_TRACE(std::string(src.name) + " level " + std::to_string(level));
            const std::string flac = dir.file("out.flac"), back = dir.file("back.wav");
            const Outcome enc = convert(in, AudioFormat::Wav, flac, AudioFormat::Flac, level);
            ASSERT_EQ(enc.result, AudioResult::Ok) << enc.detail;
            EXPECT_TRUE(flacAccepts(flac));
            const Outcome dec = convert(flac, AudioFormat::Flac, back, AudioFormat::Wav);
            ASSERT_EQ(dec.result, AudioResult::Ok) << dec.detail;
            EXPECT_TRUE(testing::readFile(back) == wav);
        }
    }
}

// The frame headers of a file we wrote: block size in STREAMINFO, channel assignment per frame.
struct Layout {
    unsigned minBlock = 0, maxBlock = 0;
    std::uint32_t minFrame = 0, maxFrame = 0;
    std::vector<unsigned> assignments;
};

Layout layoutOf(const Bytes& f) {
    Layout l;
    l.minBlock = (f[8] << 8) | f[9];
    l.maxBlock = (f[10] << 8) | f[11];
    l.minFrame = be24(f, 12);
    l.maxFrame = be24(f, 15);
    // Frame starts: sync code at positions the decoder would reach; scanning is enough here as
    // the test signals are short and the check is on the header bytes only.
    for (std::size_t pos = firstFrameOffset(f); pos + 4 < f.size(); ++pos)
        if (f[pos] == 0xFF && f[pos + 1] == 0xF8 && flac::crc8(&f[pos], 5) == f[pos + 5] && (f[pos + 3] & 1) == 0)
            l.assignments.push_back(f[pos + 3] >> 4);
    return l;
}

TEST(FlacStream, MonoUsesTheLevelsBlockSizeAndNoStereoDecorrelation) {
    ScratchDir dir;
    const auto pcm = testing::musicLike(20000, 1, 16);
    testing::writeFile(dir.file("m.wav"), testing::makeWav(1, 16, 44100, pcmBytes(pcm, 16)));
    for (const auto& [level, block] : {std::pair{5u, 4096u}, std::pair{1u, 1152u}}) {
        ASSERT_EQ(convert(dir.file("m.wav"), AudioFormat::Wav, dir.file("m.flac"), AudioFormat::Flac, level).result,
                  AudioResult::Ok);
        const Layout l = layoutOf(testing::readFile(dir.file("m.flac")));
        EXPECT_EQ(l.minBlock, block);
        EXPECT_EQ(l.maxBlock, block);
        ASSERT_FALSE(l.assignments.empty());
        for (unsigned a : l.assignments) EXPECT_EQ(a, 0u);
    }
}

TEST(FlacStream, FrameSizesLeaveOutTheShortLastFrame) {
    ScratchDir dir;
    // Exactly two blocks: two full frames, no empty third one.
    testing::writeFile(dir.file("a.wav"),
                       testing::makeWav(2, 16, 44100, pcmBytes(testing::musicLike(8192, 2, 16), 16)));
    ASSERT_EQ(convert(dir.file("a.wav"), AudioFormat::Wav, dir.file("a.flac"), AudioFormat::Flac).result,
              AudioResult::Ok);
    const Bytes a = testing::readFile(dir.file("a.flac"));
    const Layout la = layoutOf(a);
    EXPECT_EQ(la.assignments.size(), 2u);
    EXPECT_GT(la.minFrame, 0u);
    EXPECT_EQ(la.minFrame + la.maxFrame, a.size() - firstFrameOffset(a));

    // Fewer samples than one block: one short frame, no frame size known.
    testing::writeFile(dir.file("b.wav"),
                       testing::makeWav(2, 16, 44100, pcmBytes(testing::musicLike(1000, 2, 16), 16)));
    ASSERT_EQ(convert(dir.file("b.wav"), AudioFormat::Wav, dir.file("b.flac"), AudioFormat::Flac).result,
              AudioResult::Ok);
    const Layout lb = layoutOf(testing::readFile(dir.file("b.flac")));
    EXPECT_EQ(lb.minFrame, 0u);
    EXPECT_EQ(lb.maxFrame, 0u);
    EXPECT_TRUE(flacAccepts(dir.file("b.flac")));
}

TEST(FlacStream, MetadataLayoutVendorAndPadding) {
    ScratchDir dir;
    testing::writeFile(dir.file("a.wav"),
                       testing::makeWav(2, 16, 44100, pcmBytes(testing::musicLike(3000, 2, 16), 16)));
    ASSERT_EQ(convert(dir.file("a.wav"), AudioFormat::Wav, dir.file("a.flac"), AudioFormat::Flac).result,
              AudioResult::Ok);
    const Bytes f = testing::readFile(dir.file("a.flac"));
    // fLaC, STREAMINFO, VORBIS_COMMENT with the vendor and no comments, PADDING of 4096 (last).
    EXPECT_EQ(f[4], 0);
    const std::size_t vc = 8 + 34;
    EXPECT_EQ(f[vc], 4);
    const std::string vendor = kFlacVendor;
    EXPECT_EQ(be24(f, vc + 1), 8 + vendor.size());
    EXPECT_EQ(std::string(f.begin() + vc + 8, f.begin() + vc + 8 + vendor.size()), vendor);
    const std::size_t pad = vc + 4 + 8 + vendor.size();
    EXPECT_EQ(f[pad], 0x81);
    EXPECT_EQ(be24(f, pad + 1), 4096u);

    // The vendor text of a decoded file lands in slot 0.
    AudioStream s;
    ASSERT_EQ(AudioOpenRead(dir.file("a.flac"), AudioFormat::Flac, s, {}, kOpenReadTags), AudioResult::Ok);
    ASSERT_NE(s.tags, nullptr);
    EXPECT_STREQ(s.tags->text(kTagVendor), kFlacVendor);
    EXPECT_EQ(AudioCloseRead(s), AudioResult::Ok);
}

TEST(FlacStream, SilenceIsConstantSubframes) {
    ScratchDir dir;
    // A steady non-zero value is as constant as digital silence.
    Bytes dc(4 * 4096 * 3);
    for (std::size_t i = 0; i < dc.size(); i += 2) dc[i] = 0xE8, dc[i + 1] = 0x03;  // 1000
    testing::writeFile(dir.file("dc.wav"), testing::makeWav(2, 16, 44100, dc));
    ASSERT_EQ(convert(dir.file("dc.wav"), AudioFormat::Wav, dir.file("dc.flac"), AudioFormat::Flac).result,
              AudioResult::Ok);
    const Bytes d = testing::readFile(dir.file("dc.flac"));
    EXPECT_EQ(d.size() - firstFrameOffset(d), 3u * 14u);

    testing::writeFile(dir.file("z.wav"), testing::makeWav(2, 16, 44100, Bytes(4 * 4096 * 3, 0)));
    ASSERT_EQ(convert(dir.file("z.wav"), AudioFormat::Wav, dir.file("z.flac"), AudioFormat::Flac).result,
              AudioResult::Ok);
    const Bytes f = testing::readFile(dir.file("z.flac"));
    // Each frame: 6 header bytes (frame number < 128), two constant subframes of 3 bytes, CRC-16.
    std::size_t pos = firstFrameOffset(f);
    EXPECT_EQ(f.size() - pos, 3u * 14u);
    for (int frame = 0; frame < 3; ++frame, pos += 14) {
        EXPECT_EQ(f[pos + 6], 0x00) << frame;  // pad bit, type 000000 (constant), no wasted bits
        EXPECT_EQ(f[pos + 9], 0x00) << frame;
    }
}

// The "data" chunk of a RIFF file, found by walking its chunks (the reference decoder may write
// an extensible format chunk).
Bytes dataChunk(const Bytes& f) {
    std::size_t pos = 12;
    while (pos + 8 <= f.size()) {
        const std::size_t len = f[pos + 4] | (f[pos + 5] << 8) | (f[pos + 6] << 16) | (std::size_t{f[pos + 7]} << 24);
        if (std::equal(f.begin() + static_cast<std::ptrdiff_t>(pos), f.begin() + static_cast<std::ptrdiff_t>(pos) + 4,
                       "data"))
            return Bytes(f.begin() + static_cast<std::ptrdiff_t>(pos) + 8,
                         f.begin() + static_cast<std::ptrdiff_t>(std::min(f.size(), pos + 8 + len)));
        pos += 8 + len + (len & 1);
    }
    return {};
}

// Files of the reference encoder decode to the very samples its decoder gives.
TEST(FlacStream, FilesOfTheReferenceEncoderDecodeExactly) {
    ScratchDir dir;
    const Bytes wav =
        testing::makeWav(2, 16, 44100, pcmBytes(testing::musicLike(50000, 2, 16), 16), testing::listChunk());
    testing::writeFile(dir.file("src.wav"), wav);
    const Bytes wav24 = testing::makeWav(2, 24, 48000, pcmBytes(testing::musicLike(20000, 2, 24), 24));
    testing::writeFile(dir.file("src24.wav"), wav24);
    const Bytes wav8 = testing::makeWav(1, 8, 22050, pcmBytes(testing::musicLike(9000, 1, 8), 8));
    testing::writeFile(dir.file("src8.wav"), wav8);
    struct Case {
        const char* options;
        const char* source;
    } cases[] = {
        {"-0", "src.wav"},
        {"-5", "src.wav"},
        {"-8", "src.wav"},
        {"-5 --no-padding", "src.wav"},
        {"-5 -T ARTIST=Someone -T TITLE=Something", "src.wav"},
        {"-8 -b 1024 --lax -l 32 -r 8", "src.wav"},
        {"-5", "src24.wav"},
        {"-8", "src8.wav"},
        {"-5 --keep-foreign-metadata", "src.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + c.source);
        const std::string flac = dir.file("peer.flac"), ref = dir.file("ref.wav"), ours = dir.file("ours.wav");
        ASSERT_EQ(run(std::string("flac -f -s ") + c.options + " -o " + flac + " " + dir.file(c.source)), 0);
        ASSERT_EQ(run("flac -d -f -s -o " + ref + " " + flac), 0);
        const Outcome o = convert(flac, AudioFormat::Flac, ours, AudioFormat::Wav);
        ASSERT_EQ(o.result, AudioResult::Ok) << o.detail;
        const Bytes a = testing::readFile(ref), b = testing::readFile(ours);
        const Bytes da = dataChunk(a), db = dataChunk(b);
        EXPECT_FALSE(da.empty());
        EXPECT_TRUE(da == db);
        if (std::string(c.options).find("foreign") != std::string::npos) {
            EXPECT_TRUE(b == wav);
        }
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Comments as metaflac lists them, names upper-cased, sorted.
std::vector<std::string> exportedTags(const std::string& path) {
    const std::string list = path + ".tags";
    std::system(("metaflac --export-tags-to='" + list + "' '" + path + "'").c_str());
    const Bytes b = testing::readFile(list);
    std::vector<std::string> out;
    std::string line;
    for (std::uint8_t c : b) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        const std::size_t eq = line.find('=');
        for (std::size_t i = 0; i < eq && eq != std::string::npos; ++i)
            line[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
        out.push_back(line);
        line.clear();
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(FlacStream, CommentsSurviveAConversion) {
    ScratchDir dir;
    testing::writeFile(dir.file("a.wav"),
                       testing::makeWav(2, 16, 44100, pcmBytes(testing::musicLike(5000, 2, 16), 16)));
    const std::string title = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xC3\xA9t\xC3\xA9";
    ASSERT_EQ(run("flac -f -s -T 'TITLE=" + title +
                  "' -T ARTIST=One -T ARTIST=Two -T DATE=2001 -T TRACKNUMBER=7"
                  " -T 'ALBUM ARTIST=Band' -T REPLAYGAIN_TRACK_GAIN=-3.1 -o " +
                  dir.file("a.flac") + " " + dir.file("a.wav")),
              0);
    ASSERT_EQ(convert(dir.file("a.flac"), AudioFormat::Flac, dir.file("b.flac"), AudioFormat::Flac).result,
              AudioResult::Ok);
    EXPECT_TRUE(flacAccepts(dir.file("b.flac")));
    const std::vector<std::string> before = exportedTags(dir.file("a.flac")), after = exportedTags(dir.file("b.flac"));
    EXPECT_EQ(before.size(), 7u);
    EXPECT_EQ(after, before);
}

TEST(FlacStream, AnId3v2TagBeforeTheStreamIsReadAndSkipped) {
    ScratchDir dir;
    const Bytes wav = testing::makeWav(2, 16, 44100, pcmBytes(testing::musicLike(5000, 2, 16), 16));
    testing::writeFile(dir.file("a.wav"), wav);
    ASSERT_EQ(run("flac -f -s -o " + dir.file("a.flac") + " " + dir.file("a.wav")), 0);
    // ID3v2.3 with TIT2 "Song" and TPE1 "Singer", 20 bytes of padding.
    Bytes id3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    for (const auto& [id, text] : {std::pair{"TIT2", std::string("Song")}, std::pair{"TPE1", std::string("Singer")}}) {
        id3.insert(id3.end(), id, id + 4);
        const std::size_t len = text.size() + 1;
        id3.insert(id3.end(), {0, 0, 0, static_cast<std::uint8_t>(len), 0, 0, 0});
        id3.insert(id3.end(), text.begin(), text.end());
    }
    id3.resize(id3.size() + 20, 0);
    id3[9] = static_cast<std::uint8_t>(id3.size() - 10);
    Bytes f = id3;
    const Bytes flac = testing::readFile(dir.file("a.flac"));
    f.insert(f.end(), flac.begin(), flac.end());
    testing::writeFile(dir.file("id3.flac"), f);

    AudioStream s;
    ASSERT_EQ(AudioOpenRead(dir.file("id3.flac"), AudioFormat::Flac, s, {}, kOpenReadTags), AudioResult::Ok);
    EXPECT_EQ(s.tagBytesStart, id3.size());
    ASSERT_NE(s.tags, nullptr);
    EXPECT_STREQ(s.tags->text(kTagTitle), "Song");
    EXPECT_STREQ(s.tags->text(kTagArtist), "Singer");
    EXPECT_NE(s.tags->text(kTagVendor), nullptr);
    AudioCloseRead(s);
    ASSERT_EQ(convert(dir.file("id3.flac"), AudioFormat::Flac, dir.file("back.wav"), AudioFormat::Wav).result,
              AudioResult::Ok);
    EXPECT_TRUE(testing::readFile(dir.file("back.wav")) == wav);
}

TEST(FlacStream, AStoredWavHeaderMustAgreeWithStreamInfo) {
    ScratchDir dir;
    const Bytes wav =
        testing::makeWav(2, 16, 44100, pcmBytes(testing::musicLike(3000, 2, 16), 16), testing::listChunk());
    testing::writeFile(dir.file("a.wav"), wav);
    ASSERT_EQ(convert(dir.file("a.wav"), AudioFormat::Wav, dir.file("a.flac"), AudioFormat::Flac).result,
              AudioResult::Ok);
    Bytes f = testing::readFile(dir.file("a.flac"));
    // The "fmt " chunk's rate inside the second "riff" block: 44100 -> 48000.
    const std::string fmt =
        "riff"
        "fmt ";
    const auto at = std::search(f.begin(), f.end(), fmt.begin(), fmt.end());
    ASSERT_NE(at, f.end());
    const std::size_t rate = static_cast<std::size_t>(at - f.begin()) + 4 + 12;
    f[rate] = 0x80, f[rate + 1] = 0xBB;
    testing::writeFile(dir.file("b.flac"), f);
    const Outcome o = decode(dir.file("b.flac"));
    EXPECT_EQ(o.result, AudioResult::Damaged);
    EXPECT_EQ(o.detail, 2u);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// WAVs as the reference tools write them (WAVE_FORMAT_EXTENSIBLE, chunks before "data") go to
// FLAC and back unchanged, and the reference decoder restores them from our FLAC too.
TEST(FlacStream, WavsOfOtherToolsGoToFlacAndBackByteIdentical) {
    ScratchDir dir;
    const Bytes src16 = testing::makeWav(2, 16, 44100, pcmBytes(testing::musicLike(30000, 2, 16), 16));
    const Bytes src24 = testing::makeWav(2, 24, 48000, pcmBytes(testing::musicLike(20000, 2, 24), 24));
    const Bytes mono = testing::makeWav(1, 16, 44100, pcmBytes(testing::musicLike(20001, 1, 16), 16));
    testing::writeFile(dir.file("src16.wav"), src16);
    testing::writeFile(dir.file("src24.wav"), src24);
    testing::writeFile(dir.file("mono.wav"), mono);
    ASSERT_EQ(run("flac -f -s -5 -o " + dir.file("src24.flac") + " " + dir.file("src24.wav")), 0);
    const std::string in = dir.file("in.wav");
    struct Case {
        const char* name;
        std::string command;  // writes `in`
    } cases[] = {
        {"flac -d, 24-bit", "flac -d -f -s -o " + in + " " + dir.file("src24.flac")},
        {"ffmpeg, 24-bit with LIST before the data",
         "ffmpeg -v error -y -i " + dir.file("src16.wav") + " -c:a pcm_s24le " + in},
        {"ffmpeg, 16-bit mono", "ffmpeg -v error -y -i " + dir.file("mono.wav") + " " + in},
        {"sox, 24-bit extensible with fact", "sox " + dir.file("src16.wav") + " -b 24 " + in},
        {"sox, 8-bit mono", "sox " + dir.file("mono.wav") + " -b 8 " + in},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(c.command), 0) << c.command;
        const Bytes original = testing::readFile(in);
        for (unsigned level : {0u, 8u}) {
            const Outcome enc = convert(in, AudioFormat::Wav, dir.file("ours.flac"), AudioFormat::Flac, level);
            ASSERT_EQ(enc.result, AudioResult::Ok) << enc.detail;
            EXPECT_TRUE(flacAccepts(dir.file("ours.flac")));
            const Outcome dec =
                convert(dir.file("ours.flac"), AudioFormat::Flac, dir.file("back.wav"), AudioFormat::Wav);
            ASSERT_EQ(dec.result, AudioResult::Ok) << dec.detail;
            EXPECT_TRUE(testing::readFile(dir.file("back.wav")) == original) << "level " << level;
        }
        // A header of its own is carried for the reference decoder too; a canonical one it builds.
        AudioStream s;
        ASSERT_EQ(AudioOpenRead(in, AudioFormat::Wav, s), AudioResult::Ok);
        const bool carried = s.wavHeader != nullptr;
        AudioCloseRead(s);
        ASSERT_EQ(run(std::string("flac -d -f -s ") + (carried ? "--keep-foreign-metadata" : "") + " -o " +
                      dir.file("peer.wav") + " " + dir.file("ours.flac")),
                  0);
        EXPECT_TRUE(testing::readFile(dir.file("peer.wav")) == original) << "flac -d, carried header: " << carried;
    }
}

// The reference encoder's own copy of such a header (--keep-foreign-metadata) is read as it is.
TEST(FlacStream, ForeignMetadataWithChunksBeforeTheDataIsCarried) {
    ScratchDir dir;
    const Bytes wav = testing::withChunksBeforeData(
        testing::makeWav(2, 16, 44100, pcmBytes(testing::musicLike(12000, 2, 16), 16), testing::listChunk()),
        testing::riffChunk("bext", testing::patternBytes(602, 3)));
    testing::writeFile(dir.file("src.wav"), wav);
    const Bytes ext =
        testing::extensibleWav(2, 24, 96000, pcmBytes(testing::musicLike(7000, 2, 24), 24), testing::listChunk());
    testing::writeFile(dir.file("ext.wav"), ext);
    for (const char* name : {"src.wav", "ext.wav"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(run("flac -f -s --keep-foreign-metadata -o " + dir.file("peer.flac") + " " + dir.file(name)), 0);
        const Outcome o = convert(dir.file("peer.flac"), AudioFormat::Flac, dir.file("back.wav"), AudioFormat::Wav);
        ASSERT_EQ(o.result, AudioResult::Ok) << o.detail;
        EXPECT_TRUE(testing::readFile(dir.file("back.wav")) == testing::readFile(dir.file(name)));
    }
}

// A stream written to a pipe cannot announce its length: STREAMINFO says 0 samples. It is read
// to its end, and what is written from it gets the real length.
TEST(FlacStream, UnknownLengthIsLearnedByDecoding) {
    ScratchDir dir;
    struct Case {
        const char* name;
        int channels, bits;
        std::uint32_t frames;
        bool ffmpeg;  // else our own file with its total wiped (ffmpeg writes no 8-bit FLAC)
    } cases[] = {{"16-bit stereo", 2, 16, 50001, true},
                 {"24-bit stereo", 2, 24, 9000, true},
                 {"8-bit mono, odd", 1, 8, 7001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes audio = pcmBytes(testing::musicLike(c.frames, c.channels, c.bits), c.bits);
        const Bytes wav = testing::makeWav(c.channels, c.bits, 44100, audio, (audio.size() & 1) ? Bytes{0} : Bytes{});
        testing::writeFile(dir.file("src.wav"), wav);
        const std::string piped = dir.file("piped.flac");
        if (c.ffmpeg) {
            const std::string pipe = "ffmpeg -v error -y -i " + dir.file("src.wav") + " -f flac - | cat > " + piped;
            ASSERT_EQ(std::system(pipe.c_str()), 0);
        } else {
            ASSERT_EQ(convert(dir.file("src.wav"), AudioFormat::Wav, piped, AudioFormat::Flac).result, AudioResult::Ok);
            Bytes f = testing::readFile(piped);
            f[21] &= 0xF0;
            f[22] = f[23] = f[24] = f[25] = 0;
            testing::writeFile(piped, f);
        }
        const Bytes f = testing::readFile(piped);
        ASSERT_GT(f.size(), 26u);
        ASSERT_EQ(f[21] & 0x0F, 0);
        ASSERT_EQ(f[22] | f[23] | f[24] | f[25], 0) << "ffmpeg announced the length after all";

        AudioStream s;
        ASSERT_EQ(AudioOpenRead(piped, AudioFormat::Flac, s), AudioResult::Ok) << s.resultDetail;
        EXPECT_TRUE(s.lengthUnknown);
        EXPECT_EQ(s.totalFrames, 0u);
        EXPECT_NE(audioLengthLine(s).find("Length : unknown"), std::string::npos) << audioLengthLine(s);
        AudioCloseRead(s);

        const Outcome toWav = convert(piped, AudioFormat::Flac, dir.file("back.wav"), AudioFormat::Wav);
        ASSERT_EQ(toWav.result, AudioResult::Ok) << toWav.detail;
        EXPECT_EQ(toWav.totalFrames, c.frames);
        EXPECT_TRUE(testing::readFile(dir.file("back.wav")) == wav);

        const Outcome toFlac = convert(piped, AudioFormat::Flac, dir.file("ours.flac"), AudioFormat::Flac);
        ASSERT_EQ(toFlac.result, AudioResult::Ok) << toFlac.detail;
        EXPECT_TRUE(flacAccepts(dir.file("ours.flac")));
        const Outcome again = decode(dir.file("ours.flac"));
        EXPECT_EQ(again.result, AudioResult::Ok);
        EXPECT_EQ(again.totalFrames, c.frames) << "the written STREAMINFO holds the length";
        // A writer that cannot put the length in afterwards refuses the source up front.
        EXPECT_EQ(convert(piped, AudioFormat::Flac, dir.file("ours.ape"), AudioFormat::Ape).result,
                  AudioResult::Unsupported);
    }
}

}  // namespace
}  // namespace velmora

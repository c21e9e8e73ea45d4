// Monkey's Audio through the stream library: files of the format's own encoder, round trips at
// every level, ffmpeg as a second decoder, image links and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/ape/ape.h"
#include "audio/describe.h"
#include "audio/stream.h"
#include "audio/tags/endTags.h"
#include "audio/tags/tagSet.h"
#include "checksum/crc32.h"
#include "checksum/md5.h"
#include "tests/audio/fixtures.h"
#include "tests/audio/streamRun.h"

namespace velmora {
namespace {

using testing::Bytes;
using testing::ScratchDir;

constexpr std::uint32_t kFrame = 73728;  // blocks per frame below Extra high

struct Outcome {
    AudioResult result = AudioResult::Ok;
    std::uint32_t detail = 0;
    std::uint32_t framesRead = 0, totalFrames = 0;
    std::uint32_t tagBytesEnd = 0;
    Bytes pcm;  // the block buffers, as delivered
    TagSet tags;
};

using testing::convertFile;
using testing::writeEachBlock;

Outcome decode(const std::string& path, AudioFormat format = AudioFormat::Ape, unsigned flags = kOpenReadTags) {
    AudioStream s;
    Outcome o;
    AudioResult r = AudioOpenRead(path, format, s, {}, flags);
    if (r == AudioResult::Ok) {
        if (s.tags) o.tags = *s.tags;
        r = AudioReadAll(
            s,
            [](AudioStream& st, int*, void* ctx) {
                auto* out = static_cast<Bytes*>(ctx);
                out->insert(out->end(), st.block, st.block + std::size_t{st.blockFrames} * st.blockAlign);
            },
            &o.pcm);
    }
    o.framesRead = s.framesRead;
    o.totalFrames = s.totalFrames;
    o.tagBytesEnd = s.tagBytesEnd;
    const AudioResult c = AudioCloseRead(s);
    o.result = r == AudioResult::Ok ? c : r;
    o.detail = s.resultDetail;
    return o;
}

// Music-like audio: two detuned tones with a slow sweep and a little noise, so the predictors
// have something to find and the residuals something to code.
Bytes music(std::uint32_t frames, int channels, int bits, std::uint32_t seed = 1) {
    Bytes b;
    const int bytes = bits / 8;
    const double full = std::ldexp(1.0, bits - 1) - 1;
    std::uint32_t x = seed;
    for (std::uint32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            x = x * 1103515245u + 12345u;
            const double t = i / 44100.0;
            const double v = 0.45 * std::sin(2 * M_PI * (220 + 30 * c) * t + 3 * std::sin(0.7 * t)) +
                             0.25 * std::sin(2 * M_PI * 1375 * t) + 0.02 * ((x >> 16) / 32768.0 - 1);
            std::int32_t s = static_cast<std::int32_t>(std::lround(v * full));
            if (bits == 8) s += 128;
            for (int k = 0; k < bytes; ++k) b.push_back(static_cast<std::uint8_t>(s >> (8 * k)));
        }
    }
    return b;
}

std::string corpus(const char* name) { return std::string(VELMORA_SHARED_DIR) + "/corpus/audio/" + name; }

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

class ApeStream : public ::testing::Test {
protected:
    // Writes `wav`, converts it to .ape at `level`; the .ape's path.
    std::string encode(const Bytes& wav, unsigned level, const std::string& name = "a") {
        testing::writeFile(dir / (name + ".wav"), wav);
        const auto o =
            convertFile(dir / (name + ".wav"), AudioFormat::Wav, dir / (name + ".ape"), AudioFormat::Ape, level);
        EXPECT_EQ(o.result, AudioResult::Ok) << "level " << level;
        return dir / (name + ".ape");
    }
    ScratchDir dir;
};

TEST_F(ApeStream, FilesOfTheReferenceEncoderDecodeExactlyWithTheirTags) {
    struct Case {
        const char* file;
        std::size_t bytes;
        std::uint32_t crc;
        const char* artist;
    } cases[] = {
        {"ape-normal.ape", 214048, 0x94DCCFB5, "Audioslave"},
        {"ape-insane-apev2.ape", 374496, 0xD3C5B4EE, "Beth Hart & Joe Bonamassa"},
    };
    for (const Case& c : cases) {
        const Outcome o = decode(corpus(c.file));
        ASSERT_EQ(o.result, AudioResult::Ok) << c.file << " detail " << o.detail;
        EXPECT_EQ(o.pcm.size(), c.bytes) << c.file;
        EXPECT_EQ(crc32Of(o.pcm.data(), o.pcm.size()), c.crc) << c.file;
        ASSERT_NE(o.tags.text(kTagArtist), nullptr) << c.file;
        EXPECT_EQ(std::string(o.tags.text(kTagArtist)), c.artist) << c.file;
        EXPECT_GT(o.tagBytesEnd, 32u) << c.file;
    }
}

// The descriptor's MD5: over the stored WAV header, the frames, the terminating data, then the
// header and the seek table. The reference encoder's files show the order; ours must follow it.
bool md5Matches(const Bytes& f) {
    const std::uint32_t desc = le32(f, 8), head = le32(f, 12), seek = le32(f, 16), wav = le32(f, 20),
                        frames = le32(f, 24), term = le32(f, 32);
    const std::size_t headAt = desc, seekAt = headAt + head, wavAt = seekAt + seek, framesAt = wavAt + wav;
    if (framesAt + frames + term > f.size()) return false;
    Md5Context c;
    md5Init(c);
    md5Update(c, f.data() + wavAt, std::size_t{wav} + frames + term);
    md5Update(c, f.data() + headAt, head);
    md5Update(c, f.data() + seekAt, seek);
    std::uint8_t digest[16];
    md5Final(c, digest);
    return std::memcmp(digest, f.data() + 36, 16) == 0;
}

TEST_F(ApeStream, DescriptorMd5CoversThePartsInTheReferenceOrder) {
    EXPECT_TRUE(md5Matches(testing::readFile(corpus("ape-normal.ape"))));
    EXPECT_TRUE(md5Matches(testing::readFile(corpus("ape-insane-apev2.ape"))));
    const Bytes wav = testing::makeWav(2, 16, 44100, music(kFrame + 100, 2, 16), testing::listChunk());
    for (unsigned level : {0u, 4u}) EXPECT_TRUE(md5Matches(testing::readFile(encode(wav, level)))) << level;
}

TEST_F(ApeStream, DescriptionOfTheExplorerAndInfo) {
    const AudioDescription d = describeAudio(corpus("ape-insane-apev2.ape"), AudioFormat::Ape);
    ASSERT_TRUE(d.opened);
    ASSERT_GE(d.lines.size(), 3u);
    EXPECT_EQ(d.lines[0].text, "Length : 0:02.1 (Frequency : 44100 / Channels : 2 / Bits : 16)");
    bool artist = false, musicBrainz = false;
    for (const DescriptionLine& l : d.lines) {
        artist |= l.text == "Artist = Beth Hart & Joe Bonamassa";
        musicBrainz |= l.text.rfind("MUSICBRAINZ_", 0) == 0 || l.text.rfind("MusicBrainz ", 0) == 0;
    }
    EXPECT_TRUE(artist);
    EXPECT_TRUE(musicBrainz);
}

TEST_F(ApeStream, WavWithListChunkSurvivesEveryLevelByteForByte) {
    const Bytes wav = testing::makeWav(2, 16, 44100, music(kFrame + 5000, 2, 16), testing::listChunk());
    for (unsigned level = 0; level < 5; ++level) {
        const std::string ape = encode(wav, level);
        const auto back = convertFile(ape, AudioFormat::Ape, dir / "back.wav", AudioFormat::Wav, 0);
        ASSERT_EQ(back.result, AudioResult::Ok) << "level " << level << " detail " << back.detail;
        EXPECT_EQ(testing::readFile(dir / "back.wav"), wav) << "level " << level;
    }
}

TEST_F(ApeStream, OtherLayoutsSurviveTheirRoundTrip) {
    struct Case {
        int channels, bits;
        std::uint32_t rate, frames;
        unsigned level;
    } cases[] = {
        {1, 8, 22050, 30001, 2},  // odd length: the trailer keeps the data's last byte
        {1, 16, 48000, 20000, 3}, {2, 8, 11025, 9000, 1}, {2, 24, 96000, 40000, 4}, {1, 24, 44100, 12345, 0},
    };
    for (const Case& c : cases) {
        const Bytes wav = testing::makeWav(c.channels, c.bits, c.rate, music(c.frames, c.channels, c.bits, c.frames));
        const std::string ape = encode(wav, c.level);
        const auto back = convertFile(ape, AudioFormat::Ape, dir / "back.wav", AudioFormat::Wav, 0);
        ASSERT_EQ(back.result, AudioResult::Ok) << c.channels << "x" << c.bits << " detail " << back.detail;
        // An odd data chunk without its pad byte gets one on the way (as a WAV copy does too).
        ASSERT_EQ(convertFile(dir / "a.wav", AudioFormat::Wav, dir / "copy.wav", AudioFormat::Wav, 0).result,
                  AudioResult::Ok);
        const Bytes expected = testing::readFile(dir / "copy.wav");
        EXPECT_EQ(expected.size(), wav.size() + (wav.size() & 1));
        EXPECT_EQ(testing::readFile(dir / "back.wav"), expected) << c.channels << "x" << c.bits;
    }
}

TEST_F(ApeStream, FfmpegDecodesOurFilesToTheSourceSamples) {
    if (!testing::haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        int channels, bits;
        unsigned level;
        const char* sampleFormat;
    } cases[] = {
        {2, 16, 0, "s16le"}, {2, 16, 1, "s16le"}, {2, 16, 2, "s16le"}, {2, 16, 3, "s16le"},
        {2, 16, 4, "s16le"}, {1, 16, 2, "s16le"}, {1, 8, 1, "u8"},     {2, 24, 2, "s24le"},
    };
    for (const Case& c : cases) {
        const Bytes audio = music(2 * kFrame + 777, c.channels, c.bits, 7);
        const std::string ape = encode(testing::makeWav(c.channels, c.bits, 44100, audio), c.level);
        const std::string out = dir / "ffmpeg.raw";
        const std::string cmd = "ffmpeg -v error -y -i '" + ape + "' -f " + c.sampleFormat + " '" + out + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        EXPECT_EQ(testing::readFile(out), audio) << c.channels << "x" << c.bits << " level " << c.level;
    }
}

TEST_F(ApeStream, ExactMultipleOfTheFrameLengthEndsWithAFullFrame) {
    const Bytes audio = music(2 * kFrame, 2, 16);
    const std::string ape = encode(testing::makeWav(2, 16, 44100, audio), 1);
    const Bytes file = testing::readFile(ape);
    EXPECT_EQ(le32(file, 52 + 8), kFrame);  // blocks in the final frame
    EXPECT_EQ(le32(file, 52 + 12), 2u);     // frames
    const Outcome o = decode(ape);
    ASSERT_EQ(o.result, AudioResult::Ok);
    EXPECT_EQ(o.framesRead, 2 * kFrame);
    EXPECT_EQ(o.pcm, audio);
}

TEST_F(ApeStream, SilentAndEqualChannelFramesCarryTheirSpecialCodes) {
    struct Case {
        const char* what;
        Bytes audio;
        std::uint32_t codes;
    };
    Bytes equal = music(5000, 1, 16);
    Bytes doubled;
    for (std::size_t i = 0; i < equal.size(); i += 2)
        doubled.insert(doubled.end(), {equal[i], equal[i + 1], equal[i], equal[i + 1]});
    const Case cases[] = {
        {"silent stereo", Bytes(4 * 5000, 0), 7},
        {"equal channels", doubled, 4},
        {"plain stereo", music(5000, 2, 16), 0},
    };
    for (const Case& c : cases) {
        const std::string ape = encode(testing::makeWav(2, 16, 44100, c.audio), 2);
        const Bytes file = testing::readFile(ape);
        const std::size_t first = 52 + 24 + 4 + 44;
        ASSERT_EQ(le32(file, 52 + 24), first) << c.what;  // the seek table's one entry
        const std::uint32_t word = le32(file, first);
        EXPECT_EQ((word & 0x80000000u) != 0, c.codes != 0) << c.what;
        if (c.codes) {
            EXPECT_EQ(le32(file, first + 4), c.codes) << c.what;
        }
        if (c.codes == 7) {
            EXPECT_LE(le32(file, 24), 16u) << "no coded values";
        }
        const Outcome o = decode(ape);
        ASSERT_EQ(o.result, AudioResult::Ok) << c.what;
        EXPECT_EQ(o.pcm, c.audio) << c.what;
    }
}

// A file that stores no WAV header (format flag 0x20) gets one made from its own header; the
// audio is the same, the terminating data stays with it.
TEST_F(ApeStream, WavHeaderBuiltWhenNoneIsStored) {
    const Bytes audio = music(20000, 2, 16);
    const Bytes tail = testing::listChunk();
    const Bytes stored = testing::readFile(encode(testing::makeWav(2, 16, 44100, audio, tail), 1));
    // Same file without the 44 header bytes: the sizes must still add up.
    const std::size_t headerData = 52 + 24 + 4;
    Bytes built(stored.begin(), stored.begin() + headerData);
    built.insert(built.end(), stored.begin() + headerData + 44, stored.end());
    testing::put32(built, 20, 0);
    testing::put16(built, 52 + 2, 0x20);
    testing::writeFile(dir / "built.ape", built);
    const Outcome o = decode(dir / "built.ape");
    ASSERT_EQ(o.result, AudioResult::Ok) << o.detail;
    EXPECT_EQ(o.pcm, audio);
    ASSERT_EQ(convertFile(dir / "built.ape", AudioFormat::Ape, dir / "back.wav", AudioFormat::Wav, 0).result,
              AudioResult::Ok);
    const Bytes back = testing::readFile(dir / "back.wav");
    ASSERT_GE(back.size(), tail.size());
    EXPECT_EQ(Bytes(back.end() - static_cast<std::ptrdiff_t>(tail.size()), back.end()), tail);
}

TEST_F(ApeStream, DamagedFilesGiveTheirReasons) {
    const std::string ape = encode(testing::makeWav(2, 16, 44100, music(30000, 2, 16)), 2);
    const Bytes good = testing::readFile(ape);
    const std::size_t first = 52 + 24 + 4 + 44;
    struct Case {
        const char* what;
        Bytes file;
        AudioResult result;
        std::uint32_t detail;
    };
    Bytes flipped = good;
    flipped[first + (good.size() - first) / 2] ^= 0x10;
    Bytes old = good;
    testing::put16(old, 4, 3980);
    Bytes longer = good;
    longer.push_back(0);
    Bytes headerData = good;
    testing::put16(headerData, 52 + 24 + 4 + 22, 1);  // the stored WAV header says mono
    Bytes notApe = good;
    notApe[0] = 'X';
    const Case cases[] = {
        {"flipped bit", flipped, AudioResult::Damaged, kApeBadFrameCrc},
        {"version 3980", old, AudioResult::Unsupported, kApeOldVersion},
        {"one byte more", longer, AudioResult::Damaged, kApeBadSizes},
        {"stored header disagrees", headerData, AudioResult::Damaged, kApeBadHeaderData},
        {"not Monkey's Audio", notApe, AudioResult::Invalid, 0},
    };
    for (const Case& c : cases) {
        testing::writeFile(dir / "bad.ape", c.file);
        const Outcome o = decode(dir / "bad.ape");
        EXPECT_EQ(o.result, c.result) << c.what;
        EXPECT_EQ(o.detail, c.detail) << c.what;
    }
}

TEST_F(ApeStream, CutOrScrambledFilesFailWithoutHarm) {
    const std::string ape = encode(testing::makeWav(2, 16, 44100, music(kFrame + 1000, 2, 16)), 3);
    const Bytes good = testing::readFile(ape);
    std::uint32_t x = 99;
    for (int round = 0; round < 40; ++round) {
        Bytes f = good;
        x = x * 1103515245u + 12345u;
        if (round % 2 == 0) {
            f.resize(x % f.size());
        } else {
            // Scramble a run of bytes after the descriptor; the sizes still add up.
            const std::size_t at = 52 + (x >> 8) % (f.size() - 60);
            for (std::size_t i = at; i < std::min(f.size(), at + 16); ++i)
                f[i] = static_cast<std::uint8_t>(x >> (i % 24));
        }
        testing::writeFile(dir / "bad.ape", f);
        const Outcome o = decode(dir / "bad.ape");
        if (o.result == AudioResult::Ok) {
            EXPECT_EQ(o.pcm.size(), std::size_t{o.totalFrames} * 4) << round;
        }
    }
}

TEST_F(ApeStream, ImageLinkDecodesItsBlocksAndCarriesItsOwnTags) {
    const Bytes audio = music(kFrame + 3000, 2, 16);
    encode(testing::makeWav(2, 16, 44100, audio), 1, "image");
    struct Case {
        std::uint32_t start, finish;
    } cases[] = {{100, 200}, {kFrame + 50, kFrame + 2500}, {kFrame - 10, kFrame + 10}};
    for (const Case& c : cases) {
        std::string text =
            "[Monkey's Audio Image Link File]\r\nImage File=image.ape\r\nStart Block=" + std::to_string(c.start) +
            "\r\nFinish Block=" + std::to_string(c.finish) + "\r\n";
        Bytes link(text.begin(), text.end());
        TagSet tags;
        tags.store(kTagTitle, {}, "Track two", 9, TagEncoding::Utf8);
        const Bytes tag = buildApeTag(&tags);
        link.insert(link.end(), tag.begin(), tag.end());
        testing::writeFile(dir / "track.apl", link);
        const Outcome o = decode(dir / "track.apl", AudioFormat::ApeLink);
        ASSERT_EQ(o.result, AudioResult::Ok) << c.start << " detail " << o.detail;
        EXPECT_EQ(o.framesRead, c.finish - c.start);
        EXPECT_EQ(o.pcm, Bytes(audio.begin() + 4 * c.start, audio.begin() + 4 * c.finish)) << c.start;
        ASSERT_NE(o.tags.text(kTagTitle), nullptr);
        EXPECT_STREQ(o.tags.text(kTagTitle), "Track two");
    }
    testing::writeFile(dir / "broken.apl", Bytes{'[', 'x', ']'});
    EXPECT_NE(decode(dir / "broken.apl", AudioFormat::ApeLink).result, AudioResult::Ok);
}

TEST_F(ApeStream, TagsOfTheSourceAreWrittenAsApev2) {
    const std::string flacLike = encode(testing::makeWav(2, 16, 44100, music(3000, 2, 16)), 0, "src");
    // Put a tag on the source by hand, then convert .ape to .ape.
    Bytes src = testing::readFile(flacLike);
    TagSet tags;
    tags.store(kTagArtist, {}, "Someone", 7, TagEncoding::Utf8);
    tags.store(kTagSlotByKey, "REPLAYGAIN_TRACK_GAIN", "-3.2 dB", 7, TagEncoding::Utf8);
    const Bytes tag = buildApeTag(&tags);
    src.insert(src.end(), tag.begin(), tag.end());
    testing::writeFile(dir / "tagged.ape", src);
    ASSERT_EQ(convertFile(dir / "tagged.ape", AudioFormat::Ape, dir / "copy.ape", AudioFormat::Ape, 4).result,
              AudioResult::Ok);
    const Outcome o = decode(dir / "copy.ape");
    ASSERT_EQ(o.result, AudioResult::Ok);
    ASSERT_NE(o.tags.text(kTagArtist), nullptr);
    EXPECT_STREQ(o.tags.text(kTagArtist), "Someone");
    EXPECT_EQ(o.tagBytesEnd, tag.size());
}

// Frames written follows the blocks coded, also from inside a frame, and never goes back.
TEST_F(ApeStream, WriteCallbackReportsProgressInsideFrames) {
    testing::writeFile(dir / "a.wav", testing::makeWav(2, 16, 44100, music(kFrame + 40000, 2, 16)));
    AudioStream s;
    ASSERT_EQ(AudioOpenRead(dir / "a.wav", AudioFormat::Wav, s), AudioResult::Ok);
    s.writerFormat = AudioFormat::Ape;
    s.writerSettings[1] = 0;
    std::vector<std::uint32_t> seen;
    s.writeCallback = [](AudioStream& st, void* ctx) {
        static_cast<std::vector<std::uint32_t>*>(ctx)->push_back(st.framesWritten);
    };
    s.writeContext = &seen;
    ASSERT_EQ(AudioOpenWrite(dir / "a.ape", s), AudioResult::Ok);
    EXPECT_EQ(AudioReadAll(s, writeEachBlock), AudioResult::Ok);
    EXPECT_EQ(AudioCloseWrite(s), AudioResult::Ok);
    AudioCloseRead(s);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    for (std::uint32_t v : {36864u, kFrame, kFrame + 36864, kFrame + 40000})
        EXPECT_NE(std::find(seen.begin(), seen.end(), v), seen.end()) << v;
    EXPECT_EQ(seen.back(), kFrame + 40000);
}

TEST_F(ApeStream, WriterClosedShortOfTheAnnouncedLengthFails) {
    testing::writeFile(dir / "a.wav", testing::makeWav(2, 16, 44100, music(20000, 2, 16)));
    AudioStream s;
    ASSERT_EQ(AudioOpenRead(dir / "a.wav", AudioFormat::Wav, s), AudioResult::Ok);
    s.writerFormat = AudioFormat::Ape;
    s.writerSettings[1] = 2;
    ASSERT_EQ(AudioOpenWrite(dir / "a.ape", s), AudioResult::Ok);
    AudioReadAll(s, [](AudioStream& st, int* cancel, void*) {
        AudioWriteBlock(st);
        *cancel = 1;
    });
    EXPECT_EQ(AudioCloseWrite(s), AudioResult::Internal);
    AudioCloseRead(s);
}

}  // namespace
}  // namespace velmora

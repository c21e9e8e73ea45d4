// MPEG audio through the stream library: what we write is what lame, mpg123 and ffprobe read;
// what lame, ffmpeg and real files hold decodes to mpg123's count after our trimming; damaged
// files end with their reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mpeg/mpeg.h"
#include "audio/mpeg/mpegFrame.h"
#include "audio/stream.h"
#include "audio/tags/id3v2.h"
#include "audio/tags/streamTags.h"
#include "audio/tags/tagSet.h"
#include "tests/audio/fixtures.h"
#include "tests/support/cliRun.h"

namespace velmora {
namespace {

using testing::Bytes;
using testing::ScratchDir;

const std::string kCorpus = std::string(VELMORA_SHARED_DIR) + "/corpus/audio/";

std::string capture(const std::string& command) { return clitest::run(command).out; }
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
bool haveTools() {
    return testing::haveTool("lame") && testing::haveTool("mpg123") && testing::haveTool("ffmpeg") &&
           testing::haveTool("ffprobe");
}

// Two tones, different per channel, so that a shift or a swap shows.
Bytes tones(int channels, int bits, std::uint32_t rate, std::uint32_t frames) {
    Bytes b;
    for (std::uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double v =
                0.4 * std::sin(2 * M_PI * (c ? 660.0 : 440.0) * i / rate) + 0.2 * std::sin(2 * M_PI * 97.0 * i / rate);
            const std::int32_t s = static_cast<std::int32_t>(v * ((1 << (bits - 1)) - 1));
            if (bits == 8) b.push_back(static_cast<std::uint8_t>(s + 128));
            for (int k = 0; bits > 8 && k < bits / 8; ++k) b.push_back(static_cast<std::uint8_t>(s >> (8 * k)));
        }
    return b;
}

std::string makeWavFile(ScratchDir& dir, const std::string& name, int channels, int bits, std::uint32_t rate,
                        std::uint32_t frames) {
    const std::string path = dir.file(name);
    testing::writeFile(path, testing::makeWav(channels, bits, rate, tones(channels, bits, rate, frames)));
    return path;
}

struct Decoded {
    AudioResult result = AudioResult::Ok;
    std::uint32_t detail = 0;
    std::uint32_t totalFrames = 0, framesRead = 0;
    int channels = 0;
    std::uint32_t rate = 0;
    std::vector<std::int16_t> pcm;
};

Decoded decode(const std::string& path, AudioFormat format = AudioFormat::Mp3, bool keep = false) {
    AudioStream s;
    Decoded d;
    AudioResult r = AudioOpenRead(path, format, s, {}, kOpenReadTags);
    d.totalFrames = s.totalFrames;
    d.channels = s.channels;
    d.rate = s.sampleRate;
    if (r == AudioResult::Ok) {
        r = AudioReadAll(
            s,
            [](AudioStream& st, int*, void* ctx) {
                auto* out = static_cast<std::vector<std::int16_t>*>(ctx);
                if (!out) return;
                const auto* p = reinterpret_cast<const std::int16_t*>(st.block);
                out->insert(out->end(), p, p + std::size_t{st.blockFrames} * static_cast<unsigned>(st.channels));
            },
            keep ? &d.pcm : nullptr);
    }
    d.framesRead = s.framesRead;
    const AudioResult c = AudioCloseRead(s);
    d.result = r == AudioResult::Ok ? c : r;
    d.detail = s.resultDetail;
    return d;
}

void writeEachBlock(AudioStream& s, int* cancel, void*) {
    if (AudioWriteBlock(s) != AudioResult::Ok) *cancel = 1;
}

struct Mp3Settings {
    unsigned bitrate = 128, flags = 0, quality = 5, mode = 0, channel = 1;
};

// One conversion as the conversion runner makes it; `tags` are put into the stream's tag set
// before the writer opens (a WAV source has none of its own).
AudioResult convert(const std::string& from, AudioFormat fromFormat, const std::string& to, AudioFormat toFormat,
                    const Mp3Settings& m = {}, const std::vector<std::pair<unsigned, std::string>>& tags = {}) {
    AudioStream s;
    AudioResult r = AudioOpenRead(from, fromFormat, s, {}, kOpenReadTags);
    if (r == AudioResult::Ok) {
        for (const auto& [slot, text] : tags)
            streamTagSet(s)->store(static_cast<int>(slot), {}, text.data(), text.size(), TagEncoding::Utf8);
        s.writerFormat = toFormat;
        s.writerSettings[0] = m.bitrate | (m.flags << 16);
        s.writerSettings[1] = m.quality | (m.mode << 8) | (m.channel << 16);
        r = AudioOpenWrite(to, s);
        if (r == AudioResult::Ok) r = AudioReadAll(s, writeEachBlock);
        const AudioResult w = AudioCloseWrite(s);
        if (r == AudioResult::Ok) r = w;
    }
    const AudioResult c = AudioCloseRead(s);
    return r == AudioResult::Ok ? c : r;
}

// Samples per channel mpg123 gives; `gapless` lets it trim by the LAME tag as we do.
std::uint64_t mpg123Frames(const std::string& path, int channels, bool gapless) {
    const std::string out =
        capture("mpg123 -q " + std::string(gapless ? "" : "--no-gapless ") + "-s '" + path + "' 2>/dev/null | wc -c");
    return std::stoull(out) / (2 * static_cast<unsigned>(channels));
}

std::uint32_t wavFrames(const std::string& path) {
    AudioStream s;
    AudioOpenRead(path, AudioFormat::Wav, s);
    const std::uint32_t n = s.totalFrames;
    AudioCloseRead(s);
    return n;
}

// The frames of a file (after any ID3v2 tag): offsets of each header.
std::vector<std::size_t> frameOffsets(const Bytes& file) {
    std::vector<std::size_t> at;
    std::size_t p = id3v2TagSize(file.data(), file.size());
    mpeg::FrameHeader h;
    while (p + 4 <= file.size() && mpeg::parseHeader(file.data() + p, h).check == mpeg::HeaderCheck::Ok &&
           p + h.frameLength <= file.size()) {
        at.push_back(p);
        p += h.frameLength;
    }
    return at;
}

class MpegStream : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveTools()) GTEST_SKIP() << "lame, mpg123, ffmpeg and ffprobe are needed";
    }
    ScratchDir dir;
};

TEST_F(MpegStream, WhatWeWriteDecodesToTheSourceLengthEverywhere) {
    struct Case {
        const char* name;
        int channels, bits;
        std::uint32_t rate, frames;
        Mp3Settings m;
        const char* infoId;
    };
    const Case cases[] = {
        {"cbr", 2, 16, 44100, 100000, {128, 0, 5, 0, 1}, "Info"},
        {"abr-stereo-crc",
         2,
         16,
         44100,
         77777,
         {160, kMp3FlagCrc | kMp3FlagCopyright | kMp3FlagPrivate, 2, 1, 0},
         "Info"},
        {"vbr", 2, 16, 48000, 65432, {0, 0, 2, 2, 1}, "Xing"},
        {"mono-mpeg2", 1, 16, 22050, 30001, {64, 0, 7, 0, 1}, "Info"},
        {"8bit", 2, 8, 32000, 40000, {128, 0, 5, 0, 1}, "Info"},
        {"24bit-mono", 1, 24, 48000, 50000, {192, 0, 5, 2, 2}, "Xing"},
        {"short", 2, 16, 44100, 100, {128, 0, 5, 0, 1}, "Info"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = makeWavFile(dir, std::string(c.name) + ".wav", c.channels, c.bits, c.rate, c.frames);
        const std::string mp3 = dir.file(std::string(c.name) + ".mp3");
        ASSERT_EQ(convert(wav, AudioFormat::Wav, mp3, AudioFormat::Mp3, c.m), AudioResult::Ok);

        const Decoded ours = decode(mp3);
        EXPECT_EQ(ours.result, AudioResult::Ok);
        EXPECT_EQ(ours.totalFrames, c.frames);
        EXPECT_EQ(ours.framesRead, c.frames);
        EXPECT_EQ(ours.channels, c.channels);
        EXPECT_EQ(mpg123Frames(mp3, c.channels, true), c.frames);
        const std::string back = dir.file(std::string(c.name) + "-lame.wav");
        ASSERT_EQ(run("lame --quiet --decode '" + mp3 + "' '" + back + "'"), 0);
        EXPECT_EQ(wavFrames(back), c.frames);

        const Bytes file = testing::readFile(mp3);
        const std::vector<std::size_t> frames = frameOffsets(file);
        ASSERT_GT(frames.size(), 2u);
        mpeg::FrameHeader first, audio;
        mpeg::parseHeader(file.data() + frames[0], first);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()) + frames[0] + 4 + first.sideInfoSize, 4),
                  c.infoId);
        mpeg::XingInfo x;
        ASSERT_TRUE(mpeg::parseXing(file.data() + frames[0], first.frameLength, first, x));
        EXPECT_EQ(x.frames, frames.size() - 1);
        EXPECT_EQ(x.bytes, file.size() - frames[0]);
        EXPECT_EQ(std::string(x.version, 9), "VLMA3.99r");
        mpeg::parseHeader(file.data() + frames[1], audio);
        EXPECT_EQ(audio.crc, (c.m.flags & kMp3FlagCrc) != 0);
        EXPECT_EQ(audio.copyright, (c.m.flags & kMp3FlagCopyright) != 0);
        EXPECT_EQ(audio.privateBit, (c.m.flags & kMp3FlagPrivate) != 0);
        EXPECT_TRUE(audio.original);
        if (c.channels == 1) {
            EXPECT_EQ(audio.channelMode, mpeg::kMono);
        } else if (c.m.channel == 0) {
            EXPECT_EQ(audio.channelMode, mpeg::kStereo);
        }
        if (c.m.mode == 0 && c.channels == 2) {
            EXPECT_EQ(audio.bitrate, c.m.bitrate);
        }
    }
}

TEST_F(MpegStream, TagsWeWriteAreReadBackByUsAndByFfprobe) {
    const std::string wav = makeWavFile(dir, "t.wav", 2, 16, 44100, 20000);
    const std::string title40 = "A title of exactly forty characters here";
    ASSERT_EQ(title40.size(), 40u);
    const std::string japanese = "\xE6\x98\xA5\xE3\x81\xAE\xE6\xB5\xB7";  // 春の海
    const std::string v1 = dir.file("v1.mp3"), jp = dir.file("jp.mp3");
    ASSERT_EQ(convert(wav, AudioFormat::Wav, v1, AudioFormat::Mp3, {128, kMp3FlagId3v1, 5, 0, 1},
                      {{kTagTitle, title40}, {kTagArtist, "Some Artist"}, {kTagGenre, "Jazz"}, {kTagTrack, "4"}}),
              AudioResult::Ok);
    ASSERT_EQ(convert(wav, AudioFormat::Wav, jp, AudioFormat::Mp3, {128, 0, 5, 0, 1},
                      {{kTagTitle, japanese}, {kTagAlbum, "\xC3\x89t\xC3\xA9"}}),
              AudioResult::Ok);

    const Bytes a = testing::readFile(v1);
    ASSERT_GT(a.size(), 4096u + 128);
    EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "ID3\x03");
    EXPECT_EQ(std::string(a.end() - 128, a.end() - 125), "TAG");
    EXPECT_EQ(std::string(a.end() - 125, a.end() - 95), title40.substr(0, 29) + std::string(1, '\0'));
    EXPECT_EQ(a[a.size() - 2], 4);
    EXPECT_EQ(a[a.size() - 1], 8);
    const Decoded withV1 = decode(v1);
    EXPECT_EQ(withV1.result, AudioResult::Ok);
    EXPECT_EQ(withV1.framesRead, 20000u);
    {
        AudioStream s;
        ASSERT_EQ(AudioOpenRead(v1, AudioFormat::Mp3, s, {}, kOpenReadTags), AudioResult::Ok);
        EXPECT_EQ(s.tagBytesEnd, 128u);
        EXPECT_STREQ(s.tags->text(kTagTitle), title40.c_str());  // ID3v2 wins over the cut ID3v1
        AudioCloseRead(s);
    }
    const Bytes b = testing::readFile(jp);
    EXPECT_NE(std::string(b.end() - 128, b.end() - 125), "TAG");

    AudioStream s;
    ASSERT_EQ(AudioOpenRead(jp, AudioFormat::Mp3, s, {}, kOpenReadTags), AudioResult::Ok);
    ASSERT_NE(s.tags, nullptr);
    EXPECT_STREQ(s.tags->text(kTagTitle), japanese.c_str());
    EXPECT_STREQ(s.tags->text(kTagAlbum), "\xC3\x89t\xC3\xA9");
    EXPECT_STREQ(s.tags->text(kTagVendor), "VLMA3.99r");
    EXPECT_EQ(s.tagBytesStart, 4096u);
    EXPECT_EQ(s.totalFrames, 20000u);
    AudioCloseRead(s);

    const auto probe = [&](const std::string& path) {
        return capture("ffprobe -v error -show_entries format_tags=title,artist,album,genre,track -of default=nw=1 '" +
                       path + "'");
    };
    const std::string pa = probe(v1), pj = probe(jp);
    EXPECT_NE(pa.find("TAG:title=" + title40), std::string::npos) << pa;
    EXPECT_NE(pa.find("TAG:artist=Some Artist"), std::string::npos) << pa;
    EXPECT_NE(pa.find("TAG:genre=Jazz"), std::string::npos) << pa;
    EXPECT_NE(pj.find("TAG:title=" + japanese), std::string::npos) << pj;
    EXPECT_NE(pj.find("TAG:album=\xC3\x89t\xC3\xA9"), std::string::npos) << pj;
}

TEST_F(MpegStream, OtherEncodersFilesDecodeToMpg123sCountAfterTrimming) {
    const std::string s44 = makeWavFile(dir, "s44.wav", 2, 16, 44100, 99999);
    const std::string s22 = makeWavFile(dir, "s22.wav", 2, 16, 22050, 50001);
    const std::string s8 = makeWavFile(dir, "s8.wav", 1, 16, 8000, 20000);
    struct Case {
        const char* name;
        std::string make;
        AudioFormat format;
        int channels;
        std::uint32_t source;  // frames of the WAV, when the file says how to trim to them
    };
    const std::string out = dir.file("");
    const Case cases[] = {
        {"cbr.mp3", "lame --quiet -b 192 '" + s44 + "'", AudioFormat::Mp3, 2, 99999},
        {"abr.mp3", "lame --quiet --abr 140 '" + s44 + "'", AudioFormat::Mp3, 2, 99999},
        {"vbr.mp3", "lame --quiet -V 4 '" + s44 + "'", AudioFormat::Mp3, 2, 99999},
        {"mpeg2.mp3", "lame --quiet -b 64 '" + s22 + "'", AudioFormat::Mp3, 2, 50001},
        {"mpeg25.mp3", "lame --quiet -b 8 '" + s8 + "'", AudioFormat::Mp3, 1, 0},  // no room for an Info frame
        {"noinfo.mp3", "lame --quiet -t -b 128 '" + s44 + "'", AudioFormat::Mp3, 2, 0},
        {"layer2.mp2", "ffmpeg -loglevel error -y -i '" + s44 + "' -c:a mp2 -b:a 192k", AudioFormat::Mp2, 2, 0},
        {"layer2-mono.mp2", "ffmpeg -loglevel error -y -i '" + s22 + "' -ac 1 -c:a mp2 -b:a 64k", AudioFormat::Mp2, 1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = out + c.name;
        ASSERT_EQ(run(c.make + " '" + path + "'"), 0);
        const Decoded d = decode(path, c.format, true);
        ASSERT_EQ(d.result, AudioResult::Ok) << d.detail;
        EXPECT_EQ(d.framesRead, d.totalFrames);
        const std::uint64_t raw = mpg123Frames(path, c.channels, false);
        if (c.source) {
            EXPECT_EQ(d.framesRead, c.source);
            EXPECT_EQ(d.framesRead, mpg123Frames(path, c.channels, true));
        } else {
            EXPECT_EQ(d.framesRead, raw - kMpegDefaultSkip);
        }
        // Sample for sample the same audio as mpg123's, up to the decoders' rounding.
        const std::string pcm =
            capture("mpg123 -q " + std::string(c.source ? "" : "--no-gapless ") + "-s '" + path + "' 2>/dev/null");
        std::vector<std::int16_t> ref(pcm.size() / 2);
        std::memcpy(ref.data(), pcm.data(), ref.size() * 2);
        const std::size_t lead = c.source ? 0 : (raw - d.framesRead) * static_cast<unsigned>(c.channels);
        ASSERT_GE(ref.size(), lead + d.pcm.size());
        int worst = 0;
        for (std::size_t i = 0; i < d.pcm.size(); ++i) worst = std::max(worst, std::abs(d.pcm[i] - ref[lead + i]));
        EXPECT_LE(worst, 4);
    }
}

TEST_F(MpegStream, TheCorpusFilesDecodeAndTheirTagsAreRead) {
    const Decoded v24 = decode(kCorpus + "mp3-id3v24.mp3");
    EXPECT_EQ(v24.result, AudioResult::Ok);
    EXPECT_EQ(v24.framesRead, mpg123Frames(kCorpus + "mp3-id3v24.mp3", 2, true));
    AudioStream s;
    ASSERT_EQ(AudioOpenRead(kCorpus + "mp3-id3v24.mp3", AudioFormat::Mp3, s, {}, kOpenReadTags), AudioResult::Ok);
    ASSERT_NE(s.tags, nullptr);
    EXPECT_STREQ(s.tags->text(kTagTitle), "Home");
    EXPECT_STREQ(s.tags->text(kTagAlbum), "Friday Night Lights [Original Movie Soundtrack]");
    EXPECT_STREQ(s.tags->text(kTagYear), "2004");
    EXPECT_STREQ(s.tags->text(kTagGenre), "Soundtrack");
    EXPECT_STREQ(s.tags->text(kTagComposer), "Explosions in the Sky");
    EXPECT_STREQ(s.tags->text(kTagVendor), "LAME3.98r");
    AudioCloseRead(s);

    // The UTF-16 tag fills the whole file: its fields are read, and there is no audio after it.
    const Bytes utf16 = testing::readFile(kCorpus + "mp3-id3v23-utf16.mp3");
    const std::size_t size = id3v2TagSize(utf16.data(), utf16.size());
    ASSERT_EQ(size, utf16.size());
    TagSet tags;
    parseId3v2(utf16.data(), utf16.data() + 10, size - 10, tags);
    EXPECT_STREQ(tags.text(kTagTitle), "Redial (Feat. LeafRunner and Nowacking)");
    EXPECT_STREQ(tags.text(kTagArtist), "YourEnigma");
    EXPECT_STREQ(tags.text(kTagYear), "2014");
    // Nothing but the tag: an empty stream (as mpg123 gives none), with the tag's fields.
    const Decoded none = decode(kCorpus + "mp3-id3v23-utf16.mp3");
    EXPECT_EQ(none.result, AudioResult::Ok);
    EXPECT_EQ(none.totalFrames, 0u);
    EXPECT_EQ(none.framesRead, mpg123Frames(kCorpus + "mp3-id3v23-utf16.mp3", 2, true));
    ASSERT_EQ(AudioOpenRead(kCorpus + "mp3-id3v23-utf16.mp3", AudioFormat::Mp3, s, {}, kOpenReadTags), AudioResult::Ok);
    ASSERT_NE(s.tags, nullptr);
    EXPECT_STREQ(s.tags->text(kTagTitle), "Redial (Feat. LeafRunner and Nowacking)");
    EXPECT_STREQ(s.tags->text(kTagComment), "Visit http://yourenigma.bandcamp.com");
    AudioCloseRead(s);

    // No Info frame in either: skip the default delay; the sine file starts after 215 bytes of
    // junk and ends in a cut frame.
    for (const auto& [name, channels] : {std::pair{"mp3-layer3-sine.mp3", 2}, std::pair{"mp3-layer3-32khz.mp3", 1}}) {
        SCOPED_TRACE(name);
        const Decoded d = decode(kCorpus + name);
        EXPECT_EQ(d.result, AudioResult::Ok);
        EXPECT_EQ(d.channels, channels);
        EXPECT_EQ(d.framesRead, mpg123Frames(kCorpus + name, channels, false) - kMpegDefaultSkip);
    }
}

// A lame CBR file and the frames in it, to damage.
struct Specimen {
    Bytes file;
    std::vector<std::size_t> frames;
};
Specimen specimen(ScratchDir& dir) {
    const std::string wav = makeWavFile(dir, "d.wav", 2, 16, 44100, 44100);
    const std::string mp3 = dir.file("d.mp3");
    EXPECT_EQ(run("lame --quiet -b 128 '" + wav + "' '" + mp3 + "'"), 0);
    Specimen s{testing::readFile(mp3), {}};
    s.frames = frameOffsets(s.file);
    return s;
}

TEST_F(MpegStream, DamagedFilesEndWithTheirReason) {
    const Specimen sp = specimen(dir);
    ASSERT_GT(sp.frames.size(), 20u);
    const std::size_t info = sp.frames[0], tenth = sp.frames[10];
    struct Case {
        const char* name;
        Bytes bytes;
        AudioResult open, read;
        std::uint32_t detail;
    };
    std::vector<Case> cases;
    auto with = [&](const char* name, AudioResult open, AudioResult read, std::uint32_t detail, auto change) {
        Bytes b = sp.file;
        change(b);
        cases.push_back({name, b, open, read, detail});
    };
    with("free format", AudioResult::Unsupported, AudioResult::Ok, mpeg::kBadBitrate,
         [&](Bytes& b) { b[info + 2] &= 0x0F; });
    with("garbage between frames", AudioResult::Ok, AudioResult::Damaged, mpeg::kBadSync, [&](Bytes& b) {
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(tenth), {1, 2, 3, 4, 5, 6, 7});
    });
    with("bitrate 15 later", AudioResult::Ok, AudioResult::Damaged, mpeg::kBadBitrate,
         [&](Bytes& b) { b[tenth + 2] |= 0xF0; });
    with("rate changes", AudioResult::Ok, AudioResult::Damaged, mpeg::kBadSync,
         [&](Bytes& b) { b[tenth + 2] = static_cast<std::uint8_t>((b[tenth + 2] & 0xF3) | 0x04); });
    with("cut short", AudioResult::Ok, AudioResult::Damaged, mpeg::kFrameTooLong,
         [&](Bytes& b) { b.resize(tenth + 100); });
    with("main data overrun", AudioResult::Ok, AudioResult::Damaged, mpeg::kMainDataOverrun, [&](Bytes& b) {
        // no bit reservoir, and part2_3_length of granule 0, channel 0 at its largest
        b[tenth + 4] = 0;
        b[tenth + 5] &= 0x7F;
        b[tenth + 6] |= 0x0F;
        b[tenth + 7] = 0xFF;
    });
    with("reserved emphasis", AudioResult::Unsupported, AudioResult::Ok, mpeg::kBadEmphasis,
         [&](Bytes& b) { b[info + 3] = static_cast<std::uint8_t>((b[info + 3] & 0xFC) | 2); });
    cases.push_back({"not audio", testing::patternBytes(5000), AudioResult::Damaged, AudioResult::Ok, mpeg::kBadSync});
    cases.push_back({"empty", {}, AudioResult::Damaged, AudioResult::Ok, mpeg::kFrameTooLong});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("damaged.mp3");
        testing::writeFile(path, c.bytes);
        AudioStream s;
        const AudioResult open = AudioOpenRead(path, AudioFormat::Mp3, s, {}, kOpenReadTags);
        EXPECT_EQ(open, c.open);
        if (open == AudioResult::Ok) {
            EXPECT_EQ(AudioReadAll(s, nullptr), c.read);
            EXPECT_LT(s.framesRead, s.totalFrames);
        }
        EXPECT_EQ(s.resultDetail, c.detail);
        AudioCloseRead(s);
    }
}

TEST_F(MpegStream, WithoutAnInfoFrameTheLengthIsEstimated) {
    Specimen sp = specimen(dir);
    const std::size_t info = sp.frames[0], length = sp.frames[1] - sp.frames[0];
    Bytes plain = sp.file;
    plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(info),
                plain.begin() + static_cast<std::ptrdiff_t>(info + length));
    const std::string path = dir.file("plain.mp3");
    testing::writeFile(path, plain);
    const std::uint64_t samples = std::uint64_t{plain.size()} * 8 * 44100 / 128000;
    const std::uint64_t frames = (samples + 576) / 1152;
    // Shown only, the length is the estimate; opened for decoding, the frames are counted.
    AudioStream shown;
    ASSERT_EQ(AudioOpenRead(path, AudioFormat::Mp3, shown, {}, kOpenReadTags | kOpenNoTrailer | kOpenLengthEstimate),
              AudioResult::Ok);
    EXPECT_EQ(shown.totalFrames, frames * 1152 - kMpegDefaultSkip);
    AudioCloseRead(shown);
    const Decoded d = decode(path);
    EXPECT_EQ(d.result, AudioResult::Ok);
    EXPECT_EQ(d.totalFrames, d.framesRead);
    EXPECT_EQ(d.framesRead, (sp.frames.size() - 1) * 1152 - kMpegDefaultSkip);

    // A version text with a control character leaves the tag set alone.
    Bytes odd = sp.file;
    odd[info + 36 + 120 + 4] = 0x07;
    testing::writeFile(path, odd);
    AudioStream s;
    ASSERT_EQ(AudioOpenRead(path, AudioFormat::Mp3, s, {}, kOpenReadTags), AudioResult::Ok);
    EXPECT_TRUE(s.tags == nullptr || s.tags->text(kTagVendor) == nullptr);
    EXPECT_EQ(s.totalFrames, 44100u);
    AudioCloseRead(s);
}

TEST_F(MpegStream, AVariableBitrateFileWithoutAnInfoFrameConvertsWhole) {
    const std::string wav = makeWavFile(dir, "v.wav", 2, 16, 44100, 100000);
    const std::string mp3 = dir.file("v.mp3");
    ASSERT_EQ(run("lame --quiet --vbr-new -V2 -t '" + wav + "' '" + mp3 + "'"), 0);
    {
        const Bytes file = testing::readFile(mp3);
        const std::size_t first = frameOffsets(file).at(0);
        mpeg::FrameHeader h;
        mpeg::XingInfo xing;
        ASSERT_EQ(mpeg::parseHeader(file.data() + first, h).check, mpeg::HeaderCheck::Ok);
        ASSERT_FALSE(mpeg::parseXing(file.data() + first, h.frameLength, h, xing));
    }
    const std::uint64_t expected = mpg123Frames(mp3, 2, false) - kMpegDefaultSkip;
    const Decoded d = decode(mp3);
    EXPECT_EQ(d.result, AudioResult::Ok);
    EXPECT_EQ(d.totalFrames, expected);
    EXPECT_EQ(d.framesRead, expected);
    const std::string back = dir.file("v.wav.wav"), ape = dir.file("v.ape");
    ASSERT_EQ(convert(mp3, AudioFormat::Mp3, back, AudioFormat::Wav), AudioResult::Ok);
    EXPECT_EQ(wavFrames(back), expected);
    ASSERT_EQ(convert(mp3, AudioFormat::Mp3, ape, AudioFormat::Ape, {128, 0, 2, 0, 1}), AudioResult::Ok);  // level 2
    AudioStream s;
    ASSERT_EQ(AudioOpenRead(ape, AudioFormat::Ape, s), AudioResult::Ok);
    EXPECT_EQ(s.totalFrames, expected);
    EXPECT_EQ(AudioReadAll(s, nullptr), AudioResult::Ok);
    EXPECT_EQ(s.framesRead, expected);
    AudioCloseRead(s);

    // Garbage after some frames still ends decoding with its reason.
    Bytes broken = testing::readFile(mp3);
    const std::size_t at = frameOffsets(broken)[40];
    broken.insert(broken.begin() + static_cast<std::ptrdiff_t>(at), {1, 2, 3});
    testing::writeFile(mp3, broken);
    const Decoded b = decode(mp3);
    EXPECT_EQ(b.result, AudioResult::Damaged);
    EXPECT_EQ(b.detail, mpeg::kBadSync);
}

TEST_F(MpegStream, OneMpegFramePerBlockAndCancelStopsAfterOne) {
    Specimen sp = specimen(dir);
    const std::string path = dir.file("d.mp3");
    AudioStream s;
    ASSERT_EQ(AudioOpenRead(path, AudioFormat::Mp2, s), AudioResult::Ok);
    EXPECT_EQ(s.readerFormat, AudioFormat::Mp2);
    EXPECT_EQ(s.blockSize, kMpegBlockFrames);
    std::vector<std::uint32_t> sizes;
    EXPECT_EQ(AudioReadAll(
                  s,
                  [](AudioStream& st, int* cancel, void* ctx) {
                      static_cast<std::vector<std::uint32_t>*>(ctx)->push_back(st.blockFrames);
                      *cancel = 1;
                  },
                  &sizes),
              AudioResult::Cancelled);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(s.framesRead, sizes[0]);
    EXPECT_LE(sizes[0], 1152u);
    AudioCloseRead(s);

    // Uncancelled, the blocks are whole frames apart from the trimmed first and last.
    sizes.clear();
    ASSERT_EQ(AudioOpenRead(path, AudioFormat::Mp3, s), AudioResult::Ok);
    EXPECT_EQ(AudioReadAll(
                  s,
                  [](AudioStream& st, int*, void* ctx) {
                      static_cast<std::vector<std::uint32_t>*>(ctx)->push_back(st.blockFrames);
                  },
                  &sizes),
              AudioResult::Ok);
    AudioCloseRead(s);
    ASSERT_GT(sizes.size(), 3u);
    for (std::size_t i = 1; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 1152u) << i;
    std::uint64_t sum = 0;
    for (std::uint32_t n : sizes) sum += n;
    EXPECT_EQ(sum, 44100u);
}

TEST_F(MpegStream, Mp3ConvertsToWavAndFlacLosingNothingMore) {
    const std::string wav = makeWavFile(dir, "src.wav", 2, 16, 44100, 30000);
    const std::string mp3 = dir.file("src.mp3");
    ASSERT_EQ(convert(wav, AudioFormat::Wav, mp3, AudioFormat::Mp3, {192, 0, 2, 0, 1}, {{kTagTitle, "T"}}),
              AudioResult::Ok);
    const Decoded direct = decode(mp3, AudioFormat::Mp3, true);
    const std::string back = dir.file("back.wav"), flac = dir.file("back.flac");
    ASSERT_EQ(convert(mp3, AudioFormat::Mp3, back, AudioFormat::Wav), AudioResult::Ok);
    ASSERT_EQ(convert(mp3, AudioFormat::Mp3, flac, AudioFormat::Flac), AudioResult::Ok);
    for (const auto& [path, format] : {std::pair{back, AudioFormat::Wav}, std::pair{flac, AudioFormat::Flac}}) {
        AudioStream s;
        std::vector<std::int16_t> pcm;
        ASSERT_EQ(AudioOpenRead(path, format, s), AudioResult::Ok);
        AudioReadAll(
            s,
            [](AudioStream& st, int*, void* ctx) {
                const auto* p = reinterpret_cast<const std::int16_t*>(st.block);
                static_cast<std::vector<std::int16_t>*>(ctx)->insert(
                    static_cast<std::vector<std::int16_t>*>(ctx)->end(), p, p + std::size_t{st.blockFrames} * 2);
            },
            &pcm);
        AudioCloseRead(s);
        EXPECT_EQ(pcm, direct.pcm);
    }
}

TEST_F(MpegStream, ASourceOfUnknownLengthBecomesAnMp3OfItsRealLength) {
    const std::string wav = makeWavFile(dir, "u.wav", 2, 16, 44100, 54321);
    const std::string flac = dir.file("u.flac"), mp3 = dir.file("u.mp3");
    ASSERT_EQ(convert(wav, AudioFormat::Wav, flac, AudioFormat::Flac), AudioResult::Ok);
    Bytes f = testing::readFile(flac);
    f[21] &= 0xF0;  // STREAMINFO's total samples: unknown
    f[22] = f[23] = f[24] = f[25] = 0;
    testing::writeFile(flac, f);
    ASSERT_EQ(convert(flac, AudioFormat::Flac, mp3, AudioFormat::Mp3), AudioResult::Ok);
    const Decoded d = decode(mp3);
    EXPECT_EQ(d.result, AudioResult::Ok);
    EXPECT_EQ(d.framesRead, 54321u);
    EXPECT_EQ(mpg123Frames(mp3, 2, true), 54321u);
}

}  // namespace
}  // namespace velmora

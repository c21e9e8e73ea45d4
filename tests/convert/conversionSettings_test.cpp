#include "convert/conversionSettings.h"

#include <gtest/gtest.h>

#include "shell/settings.h"
#include "tests/convert/fixtures.h"

namespace velmora {
namespace {

using testing::ScratchDir;

TEST(CodecTable, IndexFormatAndNames) {
    const AudioFormat formats[] = {AudioFormat::Ape, AudioFormat::Flac, AudioFormat::Mp3, AudioFormat::Wav,
                                   AudioFormat::WavPack};
    for (int i = 0; i < kCodecCount; ++i) {
        EXPECT_EQ(codecInfo(i).format, formats[i]);
        EXPECT_EQ(codecOfFormat(formats[i]), i);
        EXPECT_EQ(codecOfName(codecInfo(i).extension), i);
    }
    EXPECT_EQ(codecOfName("FLAC"), kCodecFlac);
    EXPECT_EQ(codecOfName("ogg"), -1);
    EXPECT_EQ(codecOfFormat(AudioFormat::Mp2), -1);
    EXPECT_EQ(codecInfo(kCodecWav).levelMax, -1);
}

TEST(ConversionSettingsFile, DefaultsOfAnEmptyFile) {
    ScratchDir dir;
    ConversionSettings s;
    readConversionSettings(SettingsFile(dir / "none.ini"), s);
    EXPECT_EQ(s.codec, kCodecApe);
    EXPECT_FALSE(s.useOutputFolder);
    EXPECT_EQ(s.codecs[kCodecApe].level(), 4);
    EXPECT_EQ(s.codecs[kCodecFlac].level(), 8);
    EXPECT_EQ(s.codecs[kCodecMp3].level(), 9);
    EXPECT_EQ(s.codecs[kCodecWv].level(), 9);
    EXPECT_EQ(s.codecs[kCodecWav].word1 | s.codecs[kCodecWav].word2, 0u);
    EXPECT_EQ(s.codecs[kCodecMp3].mp3Bitrate(), 192);
    EXPECT_EQ(s.codecs[kCodecApe].word1, 0u);
}

TEST(ConversionSettingsFile, ValuesAreClampedOrFallBack) {
    struct Row {
        const char* ini;
        int codec, flacLevel, bitrate, mode, channel;
        unsigned flags;
        bool useOut, id3;
    } rows[] = {
        {"[common]\nCodec=9\n", 4, 8, 192, 0, 0, 0, false, false},
        {"[common]\nCodec=7\n", 4, 8, 192, 0, 0, 0, false, false},
        {"[common]\nCodec=2x\n", 0, 8, 192, 0, 0, 0, false, false},
        {"[common]\nCodec=abc\n[flac]\nLevel=12\n", 0, 8, 192, 0, 0, 0, false, false},
        {"[common]\nCodec=-1\n[flac]\nLevel=-3\n", 0, 0, 192, 0, 0, 0, false, false},
        {"[mp3]\nBitrate=200\n", 0, 8, 192, 0, 0, 0, false, false},
        {"[mp3]\nBitrate=128\nMode=2\nChannel=5\nFlags=19\n", 0, 8, 128, 2, 2, 19, false, true},
        // Clamped into 0-320 first, which makes it a bitrate of the list.
        {"[mp3]\nBitrate=999\nFlags=300\n", 0, 8, 320, 0, 0, 255, false, true},
        {"[mp3]\nBitrate=-5\n", 0, 8, 192, 0, 0, 0, false, false},
        {"[conversion]\nUseOutDir=1\n", 0, 8, 192, 0, 0, 0, false, false},
        {"[conversion]\nUseOutDir=1\nOutDir=   \n", 0, 8, 192, 0, 0, 0, false, false},
        {"[conversion]\nUseOutDir=1\nOutDir=/out\n", 0, 8, 192, 0, 0, 0, true, false},
        {"[conversion]\nUseOutDir=5\nOutDir=/out\n", 0, 8, 192, 0, 0, 0, true, false},
        {"[conversion]\nUseOutDir=x\nOutDir=/out\n", 0, 8, 192, 0, 0, 0, false, false},
    };
    ScratchDir dir;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ini);
        testing::writeBytes(dir / "v.ini", r.ini);
        ConversionSettings s;
        readConversionSettings(SettingsFile(dir / "v.ini"), s);
        EXPECT_EQ(s.codec, r.codec);
        EXPECT_EQ(s.codecs[kCodecFlac].level(), r.flacLevel);
        const CodecSettings& m = s.codecs[kCodecMp3];
        EXPECT_EQ(m.mp3Bitrate(), r.bitrate);
        EXPECT_EQ(m.mp3Mode(), r.mode);
        EXPECT_EQ(m.mp3Channel(), r.channel);
        EXPECT_EQ(m.mp3Flags(), r.flags);
        EXPECT_EQ(m.level(), 9);
        EXPECT_EQ(s.useOutputFolder, r.useOut);
        EXPECT_EQ(s.writeId3v1, r.id3);
    }
}

TEST(ConversionSettingsFile, SaveWritesOnlyTheChosenCodecAndRoundTrips) {
    ScratchDir dir;
    SettingsFile file(dir / "v.ini");
    ConversionSettings s;
    readConversionSettings(file, s);
    s.codec = kCodecFlac;
    s.codecs[kCodecFlac].setLevel(3);
    s.codecs[kCodecApe].setLevel(1);  // not the chosen codec: not saved
    s.useOutputFolder = false;
    s.outputFolder = "/not/saved/";
    ASSERT_TRUE(saveConversionSettings(file, s));
    EXPECT_EQ(testing::readBytes(dir / "v.ini"), "[common]\nCodec=1\n[conversion]\nUseOutDir=0\n[flac]\nLevel=3\n");

    s.codec = kCodecMp3;
    s.useOutputFolder = true;
    s.outputFolder = "/music/out/";
    s.codecs[kCodecMp3].word1 = 160 | (0x05u << 16);
    s.codecs[kCodecMp3].word2 = 2 | (1u << 8) | (2u << 16);
    s.writeId3v1 = true;
    ASSERT_TRUE(saveConversionSettings(file, s));
    ConversionSettings back;
    readConversionSettings(file, back);
    EXPECT_EQ(back.codec, kCodecMp3);
    EXPECT_TRUE(back.useOutputFolder);
    EXPECT_EQ(back.outputFolder, "/music/out/");
    EXPECT_EQ(back.codecs[kCodecFlac].level(), 3);
    EXPECT_EQ(back.codecs[kCodecApe].level(), 4);
    EXPECT_EQ(back.codecs[kCodecMp3].mp3Bitrate(), 160);
    EXPECT_EQ(back.codecs[kCodecMp3].mp3Flags(), 0x15u);
    EXPECT_EQ(back.codecs[kCodecMp3].level(), 2);
    EXPECT_EQ(back.codecs[kCodecMp3].mp3Mode(), 1);
    EXPECT_EQ(back.codecs[kCodecMp3].mp3Channel(), 2);
    EXPECT_TRUE(back.writeId3v1);

    // Unticking the ID3 box clears the bit, keeping the others.
    back.writeId3v1 = false;
    ASSERT_TRUE(saveConversionSettings(file, back));
    ConversionSettings again;
    readConversionSettings(file, again);
    EXPECT_EQ(again.codecs[kCodecMp3].mp3Flags(), 0x05u);
    EXPECT_FALSE(again.writeId3v1);
}

}  // namespace
}  // namespace velmora

// MPEG frame headers, layer III side information and the Xing/Info frame, in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/mpeg/mpegFrame.h"

namespace velmora::mpeg {
namespace {

struct HeaderCase {
    std::uint8_t bytes[4];
    HeaderCheck check;
    std::uint32_t reason;
    unsigned length, samples, rate, bitrate;
    int layer;
};

TEST(MpegHeader, ChecksInOrderAndFrameLengths) {
    const HeaderCase cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, HeaderCheck::Ok, 0, 417, 1152, 44100, 128, 3},  // MPEG-1 layer III
        {{0xFF, 0xFB, 0x92, 0x64}, HeaderCheck::Ok, 0, 418, 1152, 44100, 128, 3},  // padded
        {{0xFF, 0xF3, 0x84, 0xC4}, HeaderCheck::Ok, 0, 192, 576, 24000, 64, 3},    // MPEG-2 layer III
        {{0xFF, 0xE3, 0x28, 0xC4}, HeaderCheck::Ok, 0, 144, 576, 8000, 16, 3},     // MPEG-2.5
        {{0xFF, 0xFD, 0xA0, 0x00}, HeaderCheck::Ok, 0, 626, 1152, 44100, 192, 2},  // layer II
        {{0xFF, 0xFF, 0x90, 0x00}, HeaderCheck::Ok, 0, 312, 384, 44100, 288, 1},   // layer I: (12*288000/44100)*4
        {{0xFF, 0x7B, 0x90, 0x64}, HeaderCheck::Damaged, kBadSync, 0, 0, 0, 0, 0},
        {{0xFE, 0xFB, 0x90, 0x64}, HeaderCheck::Damaged, kBadSync, 0, 0, 0, 0, 0},
        {{0xFF, 0xEB, 0x90, 0x64}, HeaderCheck::Unsupported, kBadVersion, 0, 0, 0, 0, 0},
        {{0xFF, 0xF9, 0x90, 0x64}, HeaderCheck::Unsupported, kBadLayer, 0, 0, 0, 0, 0},
        {{0xFF, 0xFB, 0x00, 0x64}, HeaderCheck::Unsupported, kBadBitrate, 0, 0, 0, 0, 0},
        {{0xFF, 0xFB, 0xF0, 0x64}, HeaderCheck::Damaged, kBadBitrate, 0, 0, 0, 0, 0},
        {{0xFF, 0xFB, 0x9C, 0x64}, HeaderCheck::Unsupported, kBadRate, 0, 0, 0, 0, 0},
        {{0xFF, 0xFB, 0x90, 0x66}, HeaderCheck::Unsupported, kBadEmphasis, 0, 0, 0, 0, 0},
        // free format wins over a reserved rate: the checks run in their order
        {{0xFF, 0xFB, 0x0C, 0x66}, HeaderCheck::Unsupported, kBadBitrate, 0, 0, 0, 0, 0},
    };
    for (const HeaderCase& c : cases) {
        FrameHeader h;
        const HeaderResult r = parseHeader(c.bytes, h);
        SCOPED_TRACE(testing::Message() << std::hex << int(c.bytes[1]) << int(c.bytes[2]) << int(c.bytes[3]));
        EXPECT_EQ(r.check, c.check);
        EXPECT_EQ(r.reason, c.reason);
        if (c.check != HeaderCheck::Ok) continue;
        EXPECT_EQ(h.frameLength, c.length);
        EXPECT_EQ(h.samples, c.samples);
        EXPECT_EQ(h.sampleRate, c.rate);
        EXPECT_EQ(h.bitrate, c.bitrate);
        EXPECT_EQ(h.layer, c.layer);
    }
}

TEST(MpegHeader, SideInfoSizesAndMainData) {
    FrameHeader h;
    const std::uint8_t mono[4] = {0xFF, 0xFB, 0x90, 0xC4};
    ASSERT_EQ(parseHeader(mono, h).check, HeaderCheck::Ok);
    EXPECT_EQ(h.sideInfoSize, 17u);
    EXPECT_EQ(h.channels(), 1);
    const std::uint8_t crcStereo[4] = {0xFF, 0xFA, 0x90, 0x64};
    ASSERT_EQ(parseHeader(crcStereo, h).check, HeaderCheck::Ok);
    EXPECT_TRUE(h.crc);
    EXPECT_EQ(h.sideInfoSize, 32u);
    EXPECT_EQ(mainDataBytes(h), 417u - 4 - 2 - 32);

    // main_data_begin 300 (9 bits) and one granule/channel with part2_3_length 4000.
    std::vector<std::uint8_t> frame(417, 0);
    std::memcpy(frame.data(), crcStereo, 4);
    std::uint8_t* side = frame.data() + 6;
    side[0] = 300 >> 1;
    side[1] = static_cast<std::uint8_t>((300 & 1) << 7);
    // part2_3_length of granule 0, channel 0 starts at bit 9 + 3 + 8 = 20
    const unsigned value = 4000;
    side[2] = static_cast<std::uint8_t>((side[2] & 0xF0) | (value >> 8));
    side[3] = static_cast<std::uint8_t>(value & 0xFF);
    unsigned begin = 0;
    std::uint32_t bits = 0;
    ASSERT_TRUE(readSideInfo(frame.data(), h, begin, bits));
    EXPECT_EQ(begin, 300u);
    EXPECT_EQ(bits, 4000u);
}

TEST(InfoFrame, WhatIsBuiltIsReadBackAndCarriesValidCrcs) {
    std::vector<std::uint8_t> frame(417, 0xAA);
    const std::uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x64};
    std::memcpy(frame.data(), header, 4);
    LameTagFields f;
    f.vbr = true;
    f.method = 4;
    f.frames = 1234;
    f.bytes = 567890;
    f.delay = 576;
    f.padding = 1300;
    f.lowpass = 19650;
    f.stereoMode = 3;
    f.sourceRate = 44100;
    ASSERT_TRUE(buildInfoFrame(frame.data(), frame.size(), f));
    FrameHeader h;
    ASSERT_EQ(parseHeader(frame.data(), h).check, HeaderCheck::Ok);
    XingInfo x;
    ASSERT_TRUE(parseXing(frame.data(), frame.size(), h, x));
    EXPECT_TRUE(x.vbr);
    EXPECT_EQ(x.flags, 15u);
    EXPECT_EQ(x.frames, 1234u);
    EXPECT_EQ(x.bytes, 567890u);
    EXPECT_EQ(std::string(x.version, 9), "VLMA3.99r");
    ASSERT_TRUE(x.hasDelays);
    EXPECT_EQ(x.delay, 576u);
    EXPECT_EQ(x.padding, 1300u);
    const std::uint8_t* t = frame.data() + 36 + 120;
    EXPECT_EQ(t[9], 4);
    EXPECT_EQ(t[10], 197);
    EXPECT_EQ(t[24] >> 2 & 7, 3);
    EXPECT_EQ(t[24] >> 6, 1);
    EXPECT_EQ((t[34] << 8 | t[35]), crc16(0, frame.data(), 190));
    EXPECT_EQ(frame[416], 0);  // the rest of the frame is cleared

    // Too short a frame (MPEG-2.5 at 8 kbit/s) cannot hold the tag.
    std::vector<std::uint8_t> tiny(72, 0);
    const std::uint8_t small[4] = {0xFF, 0xE3, 0x18, 0xC4};
    std::memcpy(tiny.data(), small, 4);
    EXPECT_FALSE(buildInfoFrame(tiny.data(), tiny.size(), f));
}

TEST(InfoFrame, FieldsCutOffByTheFrameEndCountAsAbsent) {
    std::vector<std::uint8_t> frame(36 + 8 + 4, 0);
    const std::uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x64};
    std::memcpy(frame.data(), header, 4);
    std::memcpy(frame.data() + 36, "Info\0\0\0\x0F", 8);
    frame[36 + 8 + 3] = 99;
    FrameHeader h;
    parseHeader(frame.data(), h);
    XingInfo x;
    ASSERT_TRUE(parseXing(frame.data(), frame.size(), h, x));
    EXPECT_FALSE(x.vbr);
    EXPECT_EQ(x.flags & kXingFrames, kXingFrames);
    EXPECT_EQ(x.frames, 99u);
    EXPECT_EQ(x.flags & kXingBytes, 0u);
    EXPECT_FALSE(x.hasVersion);
    EXPECT_FALSE(x.hasDelays);
    std::memcpy(frame.data() + 36, "Xinf", 4);
    EXPECT_FALSE(parseXing(frame.data(), frame.size(), h, x));
}

TEST(InfoFrame, TocAndCrc16) {
    const std::uint8_t check[] = "123456789";
    EXPECT_EQ(crc16(0, check, 9), 0xBB3D);  // CRC-16/ARC check value
    std::vector<std::uint32_t> offsets;
    for (std::uint32_t i = 0; i < 200; ++i) offsets.push_back(100 + i * 100);  // after a 100-byte Info frame
    std::uint8_t toc[100];
    buildToc(offsets, 20100, toc);
    EXPECT_EQ(toc[0], 0);
    EXPECT_EQ(toc[1], (100 + 2 * 100) * 256 / 20100);
    EXPECT_EQ(toc[50], (100 + 100 * 100) * 256 / 20100);
    EXPECT_EQ(toc[99], (100 + 198 * 100) * 256 / 20100);
}

}  // namespace
}  // namespace velmora::mpeg

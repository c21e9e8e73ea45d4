#include "audio/mpeg/mpegFrame.h"

#include <cstring>

#include "audio/bits.h"

namespace velmora::mpeg {
namespace {

// kbit/s by [MPEG-1 or not][layer - 1][index]; index 0 (free format) and 15 never get here.
constexpr unsigned short kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
constexpr unsigned kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
void putBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

constexpr std::size_t kLameExtension = 36;  // version text .. tag CRC

}  // namespace

HeaderResult parseHeader(const std::uint8_t* p, FrameHeader& h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return {HeaderCheck::Damaged, kBadSync};
    const unsigned version = (p[1] >> 3) & 3;
    if (version == 1) return {HeaderCheck::Unsupported, kBadVersion};
    const unsigned layerBits = (p[1] >> 1) & 3;
    if (layerBits == 0) return {HeaderCheck::Unsupported, kBadLayer};
    const unsigned bitrateIndex = p[2] >> 4;
    if (bitrateIndex == 0) return {HeaderCheck::Unsupported, kBadBitrate};
    if (bitrateIndex == 15) return {HeaderCheck::Damaged, kBadBitrate};
    const unsigned rateIndex = (p[2] >> 2) & 3;
    if (rateIndex == 3) return {HeaderCheck::Unsupported, kBadRate};
    const unsigned emphasis = p[3] & 3;
    if (emphasis == 2) return {HeaderCheck::Unsupported, kBadEmphasis};

    h.version = static_cast<Version>(version);
    h.layer = static_cast<int>(4 - layerBits);
    h.crc = (p[1] & 1) == 0;
    h.bitrate = kBitrates[h.version == Version::Mpeg1 ? 0 : 1][h.layer - 1][bitrateIndex];
    h.sampleRate = kRates[version][rateIndex];
    h.padding = (p[2] >> 1) & 1;
    h.privateBit = (p[2] & 1) != 0;
    h.channelMode = static_cast<int>(p[3] >> 6);
    h.modeExtension = (p[3] >> 4) & 3;
    h.copyright = (p[3] & 8) != 0;
    h.original = (p[3] & 4) != 0;
    h.emphasis = emphasis;
    const unsigned bps = h.bitrate * 1000;
    const bool mono = h.channelMode == kMono;
    switch (h.layer) {
        case 1:
            h.frameLength = (12 * bps / h.sampleRate + h.padding) * 4;
            h.samples = 384;
            h.sideInfoSize = 0;
            break;
        case 2:
            h.frameLength = 144 * bps / h.sampleRate + h.padding;
            h.samples = 1152;
            h.sideInfoSize = 0;
            break;
        default:
            h.frameLength = (h.lsf() ? 72 : 144) * bps / h.sampleRate + h.padding;
            h.samples = h.lsf() ? 576 : 1152;
            h.sideInfoSize = h.lsf() ? (mono ? 9 : 17) : (mono ? 17 : 32);
            break;
    }
    return {};
}

bool sameStream(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate && a.channels() == b.channels();
}

unsigned mainDataBytes(const FrameHeader& h) {
    const unsigned used = 4 + (h.crc ? 2 : 0) + h.sideInfoSize;
    return h.frameLength > used ? h.frameLength - used : 0;
}

bool readSideInfo(const std::uint8_t* frame, const FrameHeader& h, unsigned& mainDataBegin, std::uint32_t& mainBits) {
    const unsigned start = 4 + (h.crc ? 2 : 0);
    if (h.layer != 3 || h.frameLength < start + h.sideInfoSize) return false;
    BitReader br(frame + start, h.sideInfoSize);
    const unsigned channels = static_cast<unsigned>(h.channels());
    std::uint32_t v = 0;
    mainBits = 0;
    if (!h.lsf()) {
        br.read(9, v);
        mainDataBegin = v;
        br.skip(channels == 1 ? 5 : 3);  // private bits
        br.skip(4 * channels);           // scfsi
        for (unsigned gr = 0; gr < 2; ++gr)
            for (unsigned ch = 0; ch < channels; ++ch) {
                br.read(12, v);
                mainBits += v;
                br.skip(59 - 12);
            }
    } else {
        br.read(8, v);
        mainDataBegin = v;
        br.skip(channels == 1 ? 1 : 2);
        for (unsigned ch = 0; ch < channels; ++ch) {
            br.read(12, v);
            mainBits += v;
            br.skip(63 - 12);
        }
    }
    return !br.failed();
}

bool parseXing(const std::uint8_t* frame, std::size_t length, const FrameHeader& h, XingInfo& out) {
    out = XingInfo{};
    if (h.layer != 3) return false;
    std::size_t pos = 4 + h.sideInfoSize;
    if (pos + 8 > length) return false;
    const bool xing = std::memcmp(frame + pos, "Xing", 4) == 0;
    if (!xing && std::memcmp(frame + pos, "Info", 4) != 0) return false;
    out.vbr = xing;
    out.flags = be32(frame + pos + 4);
    pos += 8;
    // A field that does not fit in the frame counts as absent, and so does everything after it.
    auto field = [&](std::uint32_t flag, std::size_t size, std::uint32_t* value) {
        if (!(out.flags & flag)) return true;
        if (pos + size > length) {
            out.flags &= ~flag;
            return false;
        }
        if (value) *value = be32(frame + pos);
        pos += size;
        return true;
    };
    if (!field(kXingFrames, 4, &out.frames) || !field(kXingBytes, 4, &out.bytes) || !field(kXingToc, 100, nullptr) ||
        !field(kXingQuality, 4, nullptr))
        return true;
    if (pos + 9 > length) return true;
    out.hasVersion = true;
    std::memcpy(out.version, frame + pos, 9);
    if (pos + 24 > length) return true;
    const std::uint8_t* d = frame + pos + 21;
    out.hasDelays = true;
    out.delay = (unsigned{d[0]} << 4) | (d[1] >> 4);
    out.padding = ((unsigned{d[1]} & 0x0F) << 8) | d[2];
    return true;
}

std::uint16_t crc16(std::uint16_t crc, const std::uint8_t* data, std::size_t length) {
    static const auto table = [] {
        struct Table {
            std::uint16_t v[256];
        } t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
            t.v[i] = static_cast<std::uint16_t>(c);
        }
        return t;
    }();
    for (std::size_t i = 0; i < length; ++i) crc = static_cast<std::uint16_t>((crc >> 8) ^ table.v[(crc ^ data[i]) & 0xFF]);
    return crc;
}

void buildToc(const std::vector<std::uint32_t>& offsets, std::uint32_t totalBytes, std::uint8_t toc[100]) {
    std::memset(toc, 0, 100);
    if (offsets.empty() || totalBytes == 0) return;
    for (std::size_t i = 1; i < 100; ++i) {
        const std::size_t frame = i * offsets.size() / 100;
        const std::uint64_t scaled = std::uint64_t{offsets[frame]} * 256 / totalBytes;
        toc[i] = static_cast<std::uint8_t>(scaled > 255 ? 255 : scaled);
    }
}

bool buildInfoFrame(std::uint8_t* frame, std::size_t length, const LameTagFields& f) {
    FrameHeader h;
    if (length < 4 || parseHeader(frame, h).check != HeaderCheck::Ok || h.layer != 3) return false;
    std::size_t pos = 4 + h.sideInfoSize;
    if (pos + 8 + 4 + 4 + 100 + 4 + kLameExtension > length) return false;
    std::memset(frame + 4, 0, length - 4);
    std::uint8_t* const start = frame;
    std::memcpy(frame + pos, f.vbr ? "Xing" : "Info", 4);
    putBe32(frame + pos + 4, kXingFrames | kXingBytes | kXingToc | kXingQuality);
    putBe32(frame + pos + 8, f.frames);
    putBe32(frame + pos + 12, f.bytes);
    std::memcpy(frame + pos + 16, f.toc, 100);
    putBe32(frame + pos + 116, f.quality);
    std::uint8_t* t = frame + pos + 120;
    std::memcpy(t, kLameTagVersion, 9);
    t[9] = static_cast<std::uint8_t>(f.method & 0x0F);
    const unsigned lowpass = (f.lowpass + 50) / 100;
    t[10] = static_cast<std::uint8_t>(lowpass > 255 ? 255 : lowpass);
    // t[11..18]: replay gain, left as zeros
    t[19] = static_cast<std::uint8_t>(0x10 | (f.athType & 0x0F));  // psychoacoustics of LAME 3.9x, ATH type
    t[20] = static_cast<std::uint8_t>(f.bitrate > 255 ? 255 : f.bitrate);
    const unsigned delay = f.delay > 0xFFF ? 0xFFF : f.delay;
    const unsigned padding = f.padding > 0xFFF ? 0xFFF : f.padding;
    t[21] = static_cast<std::uint8_t>(delay >> 4);
    t[22] = static_cast<std::uint8_t>(((delay & 0x0F) << 4) | (padding >> 8));
    t[23] = static_cast<std::uint8_t>(padding);
    const unsigned rateBits = f.sourceRate <= 32000 ? 0 : f.sourceRate < 48000 ? 1 : f.sourceRate == 48000 ? 2 : 3;
    t[24] = static_cast<std::uint8_t>((f.noiseShaping & 3) | ((f.stereoMode & 7) << 2) | (rateBits << 6));
    // t[25]: MP3 gain 0; t[26..27]: preset 0
    putBe32(t + 28, f.bytes);
    t[32] = static_cast<std::uint8_t>(f.musicCrc >> 8);
    t[33] = static_cast<std::uint8_t>(f.musicCrc);
    const std::uint16_t tagCrc = crc16(0, start, static_cast<std::size_t>(t + 34 - start));
    t[34] = static_cast<std::uint8_t>(tagCrc >> 8);
    t[35] = static_cast<std::uint8_t>(tagCrc);
    return true;
}

}  // namespace velmora::mpeg

#include "audio/mpeg/mpegFrame.h"

#include <cstring>

#include "audio/bits.h"
#include "audio/bytes.h"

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
    ByteReader r(frame, length);
    if (!r.skip(4 + h.sideInfoSize) || r.left() < 8) return false;
    const bool xing = r.startsWith("Xing");
    if (!xing && !r.startsWith("Info")) return false;
    r.skip(4);
    out.vbr = xing;
    out.flags = r.u32be();
    // A field that does not fit in the frame counts as absent, and so does everything after it.
    auto field = [&](std::uint32_t flag, std::size_t size, std::uint32_t* value) {
        if (!(out.flags & flag)) return true;
        if (r.left() < size) {
            out.flags &= ~flag;
            return false;
        }
        if (value) {
            *value = r.u32be();
        } else {
            r.skip(size);
        }
        return true;
    };
    if (!field(kXingFrames, 4, &out.frames) || !field(kXingBytes, 4, &out.bytes) || !field(kXingToc, 100, nullptr) ||
        !field(kXingQuality, 4, nullptr))
        return true;
    ByteReader lame = r;
    if (!lame.copy(out.version, 9)) return true;
    out.hasVersion = true;
    if (!lame.skip(21 - 9) || lame.left() < 3) return true;
    const std::uint32_t delays = lame.u24be();
    out.hasDelays = true;
    out.delay = delays >> 12;
    out.padding = delays & 0xFFF;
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
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ table.v[(crc ^ data[i]) & 0xFF]);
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
    storeBe(frame + pos + 4, kXingFrames | kXingBytes | kXingToc | kXingQuality, 4);
    storeBe(frame + pos + 8, f.frames, 4);
    storeBe(frame + pos + 12, f.bytes, 4);
    std::memcpy(frame + pos + 16, f.toc, 100);
    storeBe(frame + pos + 116, f.quality, 4);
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
    storeBe(t + 21, (delay << 12) | padding, 3);
    const unsigned rateBits = f.sourceRate <= 32000 ? 0 : f.sourceRate < 48000 ? 1 : f.sourceRate == 48000 ? 2 : 3;
    t[24] = static_cast<std::uint8_t>((f.noiseShaping & 3) | ((f.stereoMode & 7) << 2) | (rateBits << 6));
    // t[25]: MP3 gain 0; t[26..27]: preset 0
    storeBe(t + 28, f.bytes, 4);
    storeBe(t + 32, f.musicCrc, 2);
    storeBe(t + 34, crc16(0, start, static_cast<std::size_t>(t + 34 - start)), 2);
    return true;
}

}  // namespace velmora::mpeg

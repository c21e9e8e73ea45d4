// The MP3 writer: libmp3lame encodes; we walk the frames it produces as they go by, so that the
// close can write the Xing/Info frame (frame count, byte count, table of contents, music CRC)
// over the placeholder the encoder put first.
#include <lame/lame.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/bytes.h"
#include "audio/mpeg/mpeg.h"
#include "audio/mpeg/mpegFrame.h"
#include "audio/mpeg/mpegShared.h"
#include "audio/tags/endTags.h"
#include "audio/tags/id3v2.h"
#include "audio/tags/tagSet.h"

namespace velmora {
namespace {

using namespace mpeg;

constexpr std::size_t kOutputSize = 16 * 1024;
// Frames per encoder call: the encoder wants 1.25 x samples + 7200 bytes of room at most.
constexpr std::size_t kChunkFrames = 4096;
static_assert(kChunkFrames * 5 / 4 + 7200 <= kOutputSize);

enum Mp3Mode : unsigned { kModeCbr = 0, kModeAbr = 1, kModeVbr = 2 };

struct MpegWriter : StreamFile {
    lame_global_flags* lame = nullptr;
    std::uint8_t* out = nullptr;  // the side's work buffer
    std::int64_t firstFrameAt = 0;
    unsigned mode = kModeCbr;
    unsigned flags = 0;
    std::vector<int> wide;  // 8- and 24-bit samples widened for the encoder, per channel
    // The walk over the encoded bytes.
    bool lost = false;            // a frame header the walk could not read: no Info frame then
    std::uint64_t written = 0;    // MPEG bytes so far
    std::uint64_t nextFrame = 0;  // where the next frame header starts
    std::uint8_t header[4] = {};
    unsigned headerHave = 0;
    std::uint8_t infoHeader[4] = {};
    std::uint32_t infoLength = 0;             // the placeholder frame
    std::vector<std::uint32_t> frameOffsets;  // audio frames, from the placeholder's start
    std::uint16_t musicCrc = 0;
};

void walkFrames(MpegWriter& w, const std::uint8_t* data, std::size_t n) {
    std::size_t i = 0;
    while (i < n && !w.lost) {
        const std::uint64_t at = w.written + i;
        if (at < w.nextFrame) {
            i += static_cast<std::size_t>(std::min<std::uint64_t>(n - i, w.nextFrame - at));
            continue;
        }
        while (w.headerHave < 4 && i < n) w.header[w.headerHave++] = data[i++];
        if (w.headerHave < 4) break;
        FrameHeader h;
        if (parseHeader(w.header, h).check != HeaderCheck::Ok || h.frameLength == 0) {
            w.lost = true;
            break;
        }
        if (w.nextFrame == 0 && w.infoLength == 0) {
            w.infoLength = h.frameLength;
            std::memcpy(w.infoHeader, w.header, 4);
        } else {
            w.frameOffsets.push_back(static_cast<std::uint32_t>(w.nextFrame));
        }
        w.nextFrame += h.frameLength;
        w.headerHave = 0;
    }
    // The music CRC covers everything after the placeholder.
    if (w.infoLength > 0 && w.written + n > w.infoLength) {
        const std::size_t from = w.written >= w.infoLength ? 0 : static_cast<std::size_t>(w.infoLength - w.written);
        w.musicCrc = crc16(w.musicCrc, data + from, n - from);
    }
    w.written += n;
}

AudioResult putEncoded(MpegWriter& w, int bytes) {
    if (bytes < 0) return sideFail(w, AudioResult::NoMemory);
    if (bytes == 0) return w.result;
    walkFrames(w, w.out, static_cast<std::size_t>(bytes));
    return sideWrite(w, w.out, static_cast<std::size_t>(bytes));
}

AudioResult configure(MpegWriter& w, const AudioStream& s) {
    lame_global_flags* g = w.lame;
    const unsigned bitrate = s.writerSettings[0] & 0xFFFF;
    w.flags = s.writerSettings[0] >> 16;
    const unsigned level = std::min(s.writerSettings[1] & 0xFF, 9u);
    w.mode = (s.writerSettings[1] >> 8) & 0xFF;
    const unsigned channel = (s.writerSettings[1] >> 16) & 0xFF;
    lame_set_num_channels(g, s.channels);
    lame_set_in_samplerate(g, static_cast<int>(s.sampleRate));
    // Only a hint to the encoder; a source of unknown length leaves it at its default.
    if (!s.lengthUnknown) lame_set_num_samples(g, s.totalFrames);
    lame_set_quality(g, static_cast<int>(level));
    switch (w.mode) {
        case kModeAbr:
            lame_set_VBR(g, vbr_abr);
            lame_set_VBR_mean_bitrate_kbps(g, static_cast<int>(bitrate));
            break;
        case kModeVbr:
            lame_set_VBR(g, vbr_default);
            lame_set_VBR_q(g, static_cast<int>(level));
            break;
        default:
            w.mode = kModeCbr;
            lame_set_VBR(g, vbr_off);
            lame_set_brate(g, static_cast<int>(bitrate));
            break;
    }
    lame_set_mode(g, s.channels == 1 ? MONO : channel == 0 ? STEREO : JOINT_STEREO);
    lame_set_error_protection(g, (w.flags & kMp3FlagCrc) ? 1 : 0);
    lame_set_copyright(g, (w.flags & kMp3FlagCopyright) ? 1 : 0);
    lame_set_extension(g, (w.flags & kMp3FlagPrivate) ? 1 : 0);
    lame_set_original(g, 1);
    lame_set_bWriteVbrTag(g, 1);  // the placeholder we overwrite at the end
    lame_set_write_id3tag_automatic(g, 0);
    if (startMpegEncoder(g) < 0) return sideFail(w, AudioResult::Unsupported, 0);
    return w.result;
}

unsigned stereoModeField(MPEG_mode mode) {
    switch (mode) {
        case MONO: return 0;
        case DUAL_CHANNEL: return 2;
        case JOINT_STEREO: return 3;
        default: return 1;
    }
}

AudioResult writeInfoFrame(MpegWriter& w, const AudioStream& s) {
    if (w.lost || w.infoLength == 0) return w.result;
    lame_global_flags* g = w.lame;
    LameTagFields f;
    f.vbr = w.mode == kModeVbr;
    f.method = w.mode == kModeVbr ? 4 : w.mode == kModeAbr ? 2 : 1;
    f.frames = static_cast<std::uint32_t>(w.frameOffsets.size());
    f.bytes = static_cast<std::uint32_t>(w.written);
    const int quality = 100 - 10 * lame_get_VBR_q(g) - lame_get_quality(g);
    f.quality = quality < 0 ? 0 : static_cast<unsigned>(quality);
    f.lowpass = static_cast<unsigned>(std::max(0, lame_get_lowpassfreq(g)));
    f.athType = static_cast<unsigned>(std::max(0, lame_get_ATHtype(g)));
    const int rate = w.mode == kModeVbr   ? lame_get_VBR_min_bitrate_kbps(g)
                     : w.mode == kModeAbr ? lame_get_VBR_mean_bitrate_kbps(g)
                                          : lame_get_brate(g);
    f.bitrate = static_cast<unsigned>(std::max(0, rate));
    f.delay = static_cast<unsigned>(std::max(0, lame_get_encoder_delay(g)));
    f.padding = static_cast<unsigned>(std::max(0, lame_get_encoder_padding(g)));
    f.stereoMode = stereoModeField(lame_get_mode(g));
    f.sourceRate = s.sampleRate;
    f.musicCrc = w.musicCrc;
    buildToc(w.frameOffsets, f.bytes, f.toc);

    std::vector<std::uint8_t> frame(w.infoLength, 0);
    std::memcpy(frame.data(), w.infoHeader, 4);
    if (!buildInfoFrame(frame.data(), frame.size(), f)) return w.result;  // too short to say it all
    AudioResult r = sideSeek(w, w.firstFrameAt, 0);
    if (r == AudioResult::Ok) r = sideWrite(w, frame.data(), frame.size());
    if (r == AudioResult::Ok) r = sideSeek(w, 0, 2);
    return r;
}

}  // namespace

AudioResult mp3OpenWrite(const std::string& path, AudioStream& stream) {
    auto* w = newSideState<MpegWriter>(stream, AudioFormat::Mp3, true);
    if (!w) return AudioSetResult(stream, AudioResult::NoMemory, 0);
    w->out = static_cast<std::uint8_t*>(allocate(0, kOutputSize));
    w->work = w->out;
    if (!w->out) return sideFail(*w, AudioResult::NoMemory);
    if (stream.channels < 1 || stream.channels > 2 || stream.bitsPerSample % 8 != 0 || stream.bitsPerSample < 8 ||
        stream.bitsPerSample > 24)
        return sideFail(*w, AudioResult::Unsupported, 0);
    w->lame = openMpegEncoder();
    if (!w->lame) return sideFail(*w, AudioResult::NoMemory);
    AudioResult r = configure(*w, stream);
    if (r != AudioResult::Ok) return r;
    r = openSideFile(*w, path, true, {});
    if (r != AudioResult::Ok) return r;
    if (stream.tags) {
        const std::vector<std::uint8_t> id3 = buildId3v2(*stream.tags);
        if (!id3.empty()) {
            r = sideWrite(*w, id3.data(), id3.size());
            if (r != AudioResult::Ok) return r;
        }
    }
    w->firstFrameAt = w->file->position;
    return w->result;
}

AudioResult mp3WriteBlock(AudioStream& stream) {
    auto* w = static_cast<MpegWriter*>(stream.writer);
    if (!w) return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    AudioResult r = w->result;
    const std::size_t channels = static_cast<std::size_t>(w->channels);
    const unsigned bytesPerSample = static_cast<unsigned>(w->bitsPerSample / 8);
    for (std::uint32_t done = 0; r == AudioResult::Ok && done < stream.blockFrames;) {
        const std::uint32_t n = std::min<std::uint32_t>(stream.blockFrames - done, kChunkFrames);
        const std::uint8_t* in = stream.block + std::size_t{done} * channels * bytesPerSample;
        int bytes;
        if (bytesPerSample == 2) {
            auto* pcm = reinterpret_cast<short*>(const_cast<std::uint8_t*>(in));
            bytes = channels == 2
                        ? lame_encode_buffer_interleaved(w->lame, pcm, static_cast<int>(n), w->out, kOutputSize)
                        : lame_encode_buffer(w->lame, pcm, pcm, static_cast<int>(n), w->out, kOutputSize);
        } else {
            // The encoder takes full-scale 32-bit samples: 8- and 24-bit ones keep all their bits.
            w->wide.resize(std::size_t{kChunkFrames} * 2);
            int* left = w->wide.data();
            int* right = left + kChunkFrames;
            for (std::uint32_t i = 0; i < n; ++i)
                for (std::size_t c = 0; c < channels; ++c) {
                    const std::uint8_t* p = in + (i * channels + c) * bytesPerSample;
                    const std::uint32_t sample =
                        static_cast<std::uint32_t>(bytesPerSample == 1 ? loadSignedLe<1>(p) : loadSignedLe<3>(p));
                    const int v = static_cast<int>(sample << (32 - 8 * bytesPerSample));
                    (c == 0 ? left : right)[i] = v;
                }
            bytes = lame_encode_buffer_int(w->lame, left, channels == 2 ? right : left, static_cast<int>(n), w->out,
                                           kOutputSize);
        }
        r = putEncoded(*w, bytes);
        done += n;
    }
    if (r == AudioResult::Ok) stream.framesWritten += stream.blockFrames;
    if (stream.writeCallback) stream.writeCallback(stream, stream.writeContext);
    return r;
}

AudioResult mp3CloseWrite(AudioStream& stream, std::uint32_t& detail) {
    auto* w = static_cast<MpegWriter*>(stream.writer);
    if (!w) return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    if (w->result == AudioResult::Ok && w->lame && w->file) {
        AudioResult r = putEncoded(*w, lame_encode_flush(w->lame, w->out, kOutputSize));
        if (r == AudioResult::Ok) r = writeInfoFrame(*w, stream);
        std::uint8_t tag[kId3v1Size];
        if (r == AudioResult::Ok && (w->flags & kMp3FlagId3v1) && stream.tags && buildId3v1(*stream.tags, tag))
            sideWrite(*w, tag, sizeof tag);
    }
    closeMpegEncoder(w->lame);
    w->lame = nullptr;
    return finishClose(stream, w, true, detail);
}

}  // namespace velmora

// The MPEG audio reader: our own frame walk in front of libmp3lame's decoder.
//
// The decoder is fed one whole, already checked frame at a time. It gives samples back in
// frame order but not always at once (it wants some bytes ahead before its first frame), and it
// gives nothing for a first frame whose main data lies before the stream. To keep the sample
// count a function of the frames alone, every frame fed is queued, each batch of samples the
// decoder returns is matched to the oldest queued frame, and frames that produce nothing come
// out as silence of their length. The trimming of delay and padding then works on that count.
#include <lame/lame.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "audio/mpeg/mpeg.h"
#include "audio/mpeg/mpegFrame.h"
#include "audio/mpeg/mpegShared.h"
#include "audio/tags/endTags.h"
#include "audio/tags/streamTags.h"
#include "audio/tags/tagSet.h"

namespace velmora {
namespace {

using namespace mpeg;

constexpr std::size_t kWindowSize = 16 * 1024;
constexpr std::size_t kDecoderOut = 4096;  // samples per channel the decoder may hand back at once
// Bytes of silence after the last frame: the decoder looks this far ahead before its first frame.
constexpr std::size_t kFlushBytes = 256;

struct MpegReader : StreamFile {
    hip_t hip = nullptr;
    std::uint8_t* window = nullptr;  // the side's work buffer
    std::size_t begin = 0, end = 0;
    std::int64_t fileLeft = 0;    // audio bytes of the file not yet in the window
    std::int64_t audioStart = 0;  // file position of the first frame
    std::int64_t audioEnd = 0;
    FrameHeader first;
    std::uint32_t frameCount = 0;  // frames to decode
    std::uint32_t framesFed = 0;
    bool estimated = false;  // frameCount is the estimate from the file size
    bool flushed = false;
    std::uint64_t skip = 0;             // samples dropped at the start
    std::uint64_t keepEnd = 0;          // skip + the stream's total frames
    std::uint64_t produced = 0;         // samples (per channel) counted so far
    std::deque<bool> queue;             // frames fed and not yet answered; true: expect nothing
    std::vector<std::int16_t> pending;  // interleaved samples kept, waiting for delivery
    std::size_t pendingAt = 0;
    short left[kDecoderOut] = {};
    short right[kDecoderOut] = {};
};

AudioResult fail(StreamFile& side, HeaderResult h) {
    return sideFail(side, h.check == HeaderCheck::Unsupported ? AudioResult::Unsupported : AudioResult::Damaged,
                    h.reason);
}

std::size_t available(const MpegReader& rd) { return rd.end - rd.begin; }

// Makes at least `want` bytes available when the file still has them.
AudioResult fill(MpegReader& rd, std::size_t want) {
    if (available(rd) >= want || rd.fileLeft == 0) return rd.result;
    const std::size_t have = available(rd);
    std::memmove(rd.window, rd.window + rd.begin, have);
    rd.begin = 0;
    rd.end = have;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(kWindowSize - have), rd.fileLeft));
    const AudioResult r = sideRead(rd, rd.window + rd.end, count);
    if (r != AudioResult::Ok) return r;
    rd.end += count;
    rd.fileLeft -= static_cast<std::int64_t>(count);
    return rd.result;
}

// Checks the frame at the window's start: header, length, and for layer III that its main data
// can be where the side information says. `last` is compared with for a frame that follows.
AudioResult checkFrame(MpegReader& rd, FrameHeader& h, const FrameHeader* follows, unsigned* mainDataBegin) {
    AudioResult r = fill(rd, 4);
    if (r != AudioResult::Ok) return r;
    if (available(rd) < 4) return sideFail(rd, AudioResult::Damaged, kFrameTooLong);
    const HeaderResult check = parseHeader(rd.window + rd.begin, h);
    if (check.check != HeaderCheck::Ok) return fail(rd, check);
    if (follows && !sameStream(*follows, h)) return sideFail(rd, AudioResult::Damaged, kBadSync);
    r = fill(rd, h.frameLength);
    if (r != AudioResult::Ok) return r;
    if (available(rd) < h.frameLength) return sideFail(rd, AudioResult::Damaged, kFrameTooLong);
    if (h.layer == 3 && mainDataBegin) {
        std::uint32_t bits = 0;
        if (!readSideInfo(rd.window + rd.begin, h, *mainDataBegin, bits) ||
            bits > (std::uint64_t{*mainDataBegin} + mainDataBytes(h)) * 8)
            return sideFail(rd, AudioResult::Damaged, kMainDataOverrun);
    }
    return rd.result;
}

// Counts `count` samples per channel and keeps those inside the trimmed range; `l`/`r` null
// means silence.
void emit(MpegReader& rd, const short* l, const short* r, std::uint64_t count) {
    const std::uint64_t from = std::max(rd.produced, rd.skip);
    const std::uint64_t to = std::min(rd.produced + count, rd.keepEnd);
    if (from < to) {
        const std::size_t first = static_cast<std::size_t>(from - rd.produced);
        const std::size_t n = static_cast<std::size_t>(to - from);
        const int channels = rd.first.channels();
        const std::size_t at = rd.pending.size();
        rd.pending.resize(at + n * static_cast<std::size_t>(channels));
        std::int16_t* out = rd.pending.data() + at;
        if (!l) {
            std::fill(out, out + n * static_cast<std::size_t>(channels), std::int16_t{0});
        } else if (channels == 1) {
            std::memcpy(out, l + first, n * sizeof(std::int16_t));
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                out[2 * i] = l[first + i];
                out[2 * i + 1] = r[first + i];
            }
        }
    }
    rd.produced += count;
}

// Frames that were to give nothing go out as silence until the first that was to give samples.
void emitSilentFrames(MpegReader& rd) {
    while (!rd.queue.empty() && rd.queue.front()) {
        rd.queue.pop_front();
        emit(rd, nullptr, nullptr, rd.first.samples);
    }
}

void answer(MpegReader& rd, int samples) {
    emitSilentFrames(rd);
    if (rd.queue.empty()) return;  // nothing was waiting for these
    rd.queue.pop_front();
    const std::uint64_t frame = rd.first.samples;
    const std::uint64_t got = std::min<std::uint64_t>(static_cast<std::uint64_t>(samples), frame);
    emit(rd, rd.left, rd.right, got);
    if (got < frame) emit(rd, nullptr, nullptr, frame - got);
}

// Feeds bytes (or none) and takes every frame the decoder has ready.
void decode(MpegReader& rd, const std::uint8_t* data, std::size_t length) {
    int idle = 0;
    // A frame answered with nothing leaves the decoder ready for the next one, so only two
    // empty answers in a row mean that it waits for more bytes.
    while (idle < 2) {
        const int n = hip_decode1(rd.hip, const_cast<unsigned char*>(data), length, rd.left, rd.right);
        data = nullptr;
        length = 0;
        if (n > 0) {
            idle = 0;
            answer(rd, std::min(n, static_cast<int>(kDecoderOut)));
        } else if (n == 0) {
            ++idle;
        } else {
            answer(rd, 0);  // the decoder gave up on this frame
            idle = 0;
            if (rd.queue.empty()) break;
        }
    }
}

AudioResult feedFrame(MpegReader& rd) {
    FrameHeader h;
    unsigned mainDataBegin = 0;
    if (rd.estimated) {
        // An estimated count is only near the truth: the frames end where the audio ends, and
        // a last frame cut short (as by an interrupted download) is where players stop too.
        AudioResult r = fill(rd, 4);
        if (r != AudioResult::Ok) return r;
        bool end = available(rd) < 4;
        if (!end && parseHeader(rd.window + rd.begin, h).check == HeaderCheck::Ok) {
            r = fill(rd, h.frameLength);
            if (r != AudioResult::Ok) return r;
            end = available(rd) < h.frameLength;
        }
        if (end && rd.fileLeft == 0) {
            rd.frameCount = rd.framesFed;
            return rd.result;
        }
    }
    AudioResult r = checkFrame(rd, h, &rd.first, &mainDataBegin);
    if (r != AudioResult::Ok) return r;
    // Main data from before the first frame the decoder sees does not exist for it.
    rd.queue.push_back(rd.framesFed == 0 && h.layer == 3 && mainDataBegin > 0);
    const std::uint8_t* frame = rd.window + rd.begin;
    rd.begin += h.frameLength;
    ++rd.framesFed;
    decode(rd, frame, h.frameLength);
    return rd.result;
}

void flush(MpegReader& rd) {
    if (!rd.queue.empty()) {
        static const std::uint8_t silence[kFlushBytes] = {};
        decode(rd, silence, sizeof silence);
    }
    while (!rd.queue.empty()) {
        rd.queue.pop_front();
        emit(rd, nullptr, nullptr, rd.first.samples);
    }
    rd.flushed = true;
}

AudioResult decodeMpeg(StreamFile& side, std::uint32_t frames) {
    auto& rd = static_cast<MpegReader&>(side);
    AudioStream& s = *rd.owner;
    const std::size_t channels = static_cast<std::size_t>(rd.first.channels());
    while (rd.pending.size() - rd.pendingAt == 0) {
        rd.pending.clear();
        rd.pendingAt = 0;
        if (rd.framesFed < rd.frameCount) {
            const AudioResult r = feedFrame(rd);
            if (r != AudioResult::Ok) return r;
        } else if (!rd.flushed) {
            flush(rd);
        } else {
            break;
        }
    }
    const std::size_t have = (rd.pending.size() - rd.pendingAt) / channels;
    const std::size_t n = std::min<std::size_t>({have, frames, s.blockSize});
    if (n > 0) std::memcpy(s.block, rd.pending.data() + rd.pendingAt, n * channels * sizeof(std::int16_t));
    rd.pendingAt += n * channels;
    s.blockFrames = static_cast<std::uint32_t>(n);
    return rd.result;
}

// Some files carry bytes (zeros, left-overs of an edit) between the tags and the first frame,
// and players start at the first frame anyway. Only when the audio does not begin with a frame
// sync is the first window searched, and only for a frame that the next frame follows, so that
// noise is not taken for a frame. Without such a pair the usual checks report the start.
AudioResult skipLeadingJunk(MpegReader& rd) {
    AudioResult r = fill(rd, kWindowSize);
    if (r != AudioResult::Ok) return r;
    const std::uint8_t* p = rd.window + rd.begin;
    const std::size_t n = available(rd);
    if (n < 4 || (p[0] == 0xFF && (p[1] & 0xE0) == 0xE0)) return rd.result;
    for (std::size_t at = 1; at + 4 <= n; ++at) {
        FrameHeader h, next;
        if (p[at] != 0xFF || parseHeader(p + at, h).check != HeaderCheck::Ok) continue;
        const std::size_t following = at + h.frameLength;
        const bool endsAudio = following == n && rd.fileLeft == 0;
        if (endsAudio ||
            (following + 4 <= n && parseHeader(p + following, next).check == HeaderCheck::Ok && sameStream(h, next))) {
            rd.begin += at;
            rd.audioStart += static_cast<std::int64_t>(at);
            break;
        }
    }
    return rd.result;
}

std::uint64_t clampedSub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Without a frame count in an Info frame the length can only be guessed from the first bitrate,
// which for variable bitrate is far off; a conversion writes its header from the length, so the
// headers of the frames are walked (nothing is decoded) to count exactly what decoding will give.
// The walk ends at the end of the audio or at a last frame cut short, as decoding does; a frame
// that fails its checks is counted too, so that decoding reaches it and reports it.
AudioResult countFrames(MpegReader& rd, std::uint64_t& frames) {
    const std::int64_t start = rd.audioEnd - rd.fileLeft - static_cast<std::int64_t>(available(rd));
    frames = 0;
    for (;;) {
        AudioResult r = fill(rd, 4);
        if (r != AudioResult::Ok) return r;
        if (available(rd) < 4) break;
        FrameHeader h;
        if (parseHeader(rd.window + rd.begin, h).check != HeaderCheck::Ok || !sameStream(rd.first, h)) {
            ++frames;
            break;
        }
        r = fill(rd, h.frameLength);
        if (r != AudioResult::Ok) return r;
        if (available(rd) < h.frameLength) break;
        rd.begin += h.frameLength;
        ++frames;
    }
    rd.begin = rd.end = 0;
    rd.fileLeft = rd.audioEnd - start;
    return sideSeek(rd, start, 0);
}

// A file that is all tag (its ID3v2 tag reaches the end) has no frame to take the format from:
// it opens as an empty stream, as players treat it, and its tags are still shown.
AudioResult openEmpty(MpegReader& rd) {
    AudioStream& s = *rd.owner;
    s.sampleRate = 44100;
    s.channels = 2;
    s.bitsPerSample = 16;
    s.blockAlign = 4;
    s.layout = sampleLayout(2, 16);
    s.totalFrames = 0;
    s.blockSize = kMpegBlockFrames;
    rd.formatFields() = s.formatFields();
    rd.first.channelMode = kStereo;
    rd.first.samples = kMpegBlockFrames;
    rd.flushed = true;
    return rd.result;
}

AudioResult openMpeg(MpegReader& rd, unsigned flags) {
    AudioStream& s = *rd.owner;
    AudioResult r = readTagAtStart(rd, flags);
    if (r == AudioResult::Ok) r = readTagsAtEnd(rd, flags);
    if (r != AudioResult::Ok) return r;
    rd.audioStart = s.tagBytesStart;
    rd.audioEnd = std::max<std::int64_t>(rd.audioStart, rd.file->size - s.tagBytesEnd);
    r = sideSeek(rd, rd.audioStart, 0);
    if (r != AudioResult::Ok) return r;
    rd.fileLeft = rd.audioEnd - rd.audioStart;
    if (rd.fileLeft == 0 && s.tagBytesStart > 0) return openEmpty(rd);

    r = skipLeadingJunk(rd);
    if (r != AudioResult::Ok) return r;
    r = checkFrame(rd, rd.first, nullptr, nullptr);
    if (r != AudioResult::Ok) return r;
    FrameHeader rateFrame = rd.first;
    XingInfo xing;
    const bool info = parseXing(rd.window + rd.begin, rd.first.frameLength, rd.first, xing);
    bool validDelay = false, validPadding = false;
    if (info) {
        if (xing.hasVersion && std::all_of(xing.version, xing.version + 9, [](char c) {
                return static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) <= 127;
            })) {
            TagSet* tags = streamTagSet(s);
            if (!tags) return sideFail(rd, AudioResult::NoMemory);
            tags->store(kTagVendor, {}, xing.version, 9, TagEncoding::Latin1);
            s.tagSize = static_cast<std::uint32_t>(tags->blockSize());
        }
        validDelay = xing.hasDelays && xing.delay < 3001;
        validPadding = xing.hasDelays && xing.padding < 3001;
        rd.begin += rd.first.frameLength;  // it holds no audio
        r = fill(rd, 4);
        if (r != AudioResult::Ok) return r;
        if (available(rd) > 0) {
            r = checkFrame(rd, rateFrame, &rd.first, nullptr);
            if (r != AudioResult::Ok) return r;
        }
    }

    const std::uint64_t spf = rd.first.samples;
    if (validDelay) {
        rd.skip = std::uint64_t{xing.delay} + kMpegDecoderDelay;
    } else if (!validPadding) {
        rd.skip = kMpegDefaultSkip;
    }
    const std::uint64_t cut = validPadding ? clampedSub(xing.padding, kMpegDecoderDelay) : 0;

    std::uint64_t frames;
    if (info && (xing.flags & kXingFrames)) {
        frames = xing.frames;
    } else if (!(flags & kOpenLengthEstimate)) {
        r = countFrames(rd, frames);
        if (r != AudioResult::Ok) return r;
    } else {
        const std::uint64_t bytes = static_cast<std::uint64_t>(rd.audioEnd - rd.audioStart);
        const std::uint64_t samples = bytes * 8 * rateFrame.sampleRate / (std::uint64_t{rateFrame.bitrate} * 1000);
        frames = (samples + spf / 2) / spf;
        rd.estimated = true;
    }
    const std::uint64_t total = clampedSub(clampedSub(frames * spf, rd.skip), cut);
    if (total > 0x7FFFFFFF) return sideFail(rd, AudioResult::Unsupported, 0);
    rd.frameCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, 0xFFFFFFFF));
    rd.keepEnd = rd.skip + total;

    s.sampleRate = rd.first.sampleRate;
    s.channels = rd.first.channels();
    s.bitsPerSample = 16;
    s.blockAlign = 2 * s.channels;
    s.layout = sampleLayout(s.channels, 16);
    s.totalFrames = static_cast<std::uint32_t>(total);
    s.blockSize = kMpegBlockFrames;
    rd.formatFields() = s.formatFields();

    rd.hip = openMpegDecoder();
    if (!rd.hip) return sideFail(rd, AudioResult::NoMemory);
    return rd.result;
}

}  // namespace

AudioResult mpegOpenRead(const std::string& path, AudioStream& stream, FileObserver observer, unsigned flags,
                         AudioFormat format) {
    auto* rd = newSideState<MpegReader>(stream, format, false);
    if (!rd) return AudioSetResult(stream, AudioResult::NoMemory, 0);
    rd->window = static_cast<std::uint8_t*>(allocate(0, kWindowSize));
    rd->work = rd->window;
    if (!rd->window) return sideFail(*rd, AudioResult::NoMemory);
    AudioResult r = openSideFile(*rd, path, false, observer);
    if (r != AudioResult::Ok) return r;
    return openMpeg(*rd, flags);
}

AudioResult mpegReadAll(AudioStream& stream, AudioBlockCallback callback, void* context) {
    auto* rd = static_cast<MpegReader*>(stream.reader);
    if (!rd) return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    return readAllBlocks(stream, *rd, decodeMpeg, callback, context);
}

AudioResult mpegCloseRead(AudioStream& stream, std::uint32_t& detail) {
    auto* rd = static_cast<MpegReader*>(stream.reader);
    if (!rd) return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    closeMpegDecoder(rd->hip);
    rd->hip = nullptr;
    return finishClose(stream, rd, false, detail);
}

}  // namespace velmora

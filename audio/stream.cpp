#include "audio/stream.h"

#include <cstring>

#include "audio/side.h"
#include "audio/flac/flac.h"
#include "audio/mpeg/mpeg.h"
#include "audio/wav/wav.h"
#include "resources/strings.h"
#include "runtime/runtime.h"

// Per-format hooks: each operation below is one switch on AudioFormat. A new format adds its
// include here and one case to each switch it supports.

namespace velmora {
namespace {

// Keeps the first failure in the stream's slot without touching the thread's error word (the
// side's own call already took it).
AudioResult keepInStream(AudioStream& stream, AudioResult code, const StreamFile* side) {
    if (code != AudioResult::Ok && stream.result == AudioResult::Ok) {
        stream.result = code;
        stream.resultDetail = (side && side->result == code) ? side->resultDetail : 0;
    }
    return code;
}

void initStream(AudioStream& stream) {
    stream = AudioStream{};
    stream.layout = kLayoutStereo16;
    stream.channels = 2;
    stream.bitsPerSample = 16;
    stream.blockAlign = 4;
    stream.sampleRate = 44100;
    stream.blockSize = kDefaultBlockFrames;
}

}  // namespace

bool isKnownSampleRate(std::uint32_t rate) {
    for (std::uint32_t r : kSampleRates)
        if (r == rate) return true;
    return false;
}

AudioResult AudioSetResult(AudioResultSlot slot, AudioResult code, std::uint32_t detail) {
    const std::uint32_t word = takeError();
    if (code == AudioResult::Ok) {
        if (word & kErrorNoMemory) {
            code = AudioResult::NoMemory;
            detail = 0;
        } else if ((word & kErrorFile) && (word & kErrorCodeMask)) {
            code = AudioResult::Io;
            detail = word & kErrorCodeMask;
        } else {
            return slot.code;
        }
    }
    if (code == AudioResult::Io && detail == 0) return slot.code;
    if (slot.code == AudioResult::Ok) {
        slot.code = code;
        slot.detail = detail;
    }
    return code;
}

AudioResult AudioSetResult(AudioStream& stream, AudioResult code, std::uint32_t detail) {
    return AudioSetResult(AudioResultSlot{stream.result, stream.resultDetail}, code, detail);
}

AudioResult AudioOpenRead(const std::string& path, AudioFormat format, AudioStream& stream, FileObserver observer,
                          unsigned flags) {
    takeError();
    initStream(stream);
    const std::string shortPath = shortenPath(path);
    AudioFormat opened = format;
    AudioResult r;
    switch (format) {
        case AudioFormat::Wav: r = wavOpenRead(shortPath, stream, observer); break;
        case AudioFormat::Flac: r = flacOpenRead(shortPath, stream, observer, flags); break;
        case AudioFormat::Mp2:
        case AudioFormat::Mp3: r = mpegOpenRead(shortPath, stream, observer, flags, format); break;
        default:
            r = AudioSetResult(stream, AudioResult::Internal, 0);
            break;
    }
    keepInStream(stream, r, stream.reader);
    if (r == AudioResult::Ok) {
        stream.readerFormat = opened;
    } else {
        stream.layout = kLayoutInvalid;
    }
    return r;
}

AudioResult AudioOpenWrite(const std::string& path, AudioStream& stream) {
    takeError();
    if (stream.writer) return keepInStream(stream, AudioResult::Internal, nullptr);  // already open
    const std::string shortPath = shortenPath(path);
    AudioResult r;
    switch (stream.writerFormat) {
        case AudioFormat::Wav: r = wavOpenWrite(shortPath, stream); break;
        case AudioFormat::Flac: r = flacOpenWrite(shortPath, stream); break;
        case AudioFormat::Mp3: r = mp3OpenWrite(shortPath, stream); break;
        default: r = AudioSetResult(stream, AudioResult::Internal, 0); break;
    }
    return keepInStream(stream, r, stream.writer);
}

AudioResult AudioReadAll(AudioStream& stream, AudioBlockCallback callback, void* context) {
    takeError();
    if (!stream.reader || stream.readerFormat == AudioFormat::None)
        return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    AudioResult r;
    switch (stream.readerFormat) {
        case AudioFormat::Wav: r = wavReadAll(stream, callback, context); break;
        case AudioFormat::Flac: r = flacReadAll(stream, callback, context); break;
        case AudioFormat::Mp2:
        case AudioFormat::Mp3: r = mpegReadAll(stream, callback, context); break;
        default: r = AudioSetResult(stream, AudioResult::Internal, 0); break;
    }
    return keepInStream(stream, r, stream.reader);
}

AudioResult AudioWriteBlock(AudioStream& stream) {
    takeError();
    if (!stream.writer) return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    AudioResult r;
    switch (stream.writerState) {
        case AudioFormat::Wav: r = wavWriteBlock(stream); break;
        case AudioFormat::Flac: r = flacWriteBlock(stream); break;
        case AudioFormat::Mp3: r = mp3WriteBlock(stream); break;
        default: r = AudioSetResult(stream, AudioResult::Internal, 0); break;
    }
    return keepInStream(stream, r, stream.writer);
}

AudioResult AudioCloseWrite(AudioStream& stream) {
    takeError();
    if (!stream.writer) {
        const bool known = stream.writerFormat == AudioFormat::None || stream.writerFormat == AudioFormat::Wav ||
                           stream.writerFormat == AudioFormat::Ape || stream.writerFormat == AudioFormat::Flac ||
                           stream.writerFormat == AudioFormat::WavPack || stream.writerFormat == AudioFormat::Mp3;
        return AudioSetResult(stream, known ? AudioResult::Uninitialized : AudioResult::Internal, 0);
    }
    AudioResult r;
    // Copy the side's detail before the close frees the side.
    std::uint32_t detail = 0;
    switch (stream.writerState) {
        case AudioFormat::Wav: r = wavCloseWrite(stream, detail); break;
        case AudioFormat::Flac: r = flacCloseWrite(stream, detail); break;
        case AudioFormat::Mp3: r = mp3CloseWrite(stream, detail); break;
        default: r = AudioSetResult(stream, AudioResult::Internal, 0); return r;
    }
    if (r != AudioResult::Ok && stream.result == AudioResult::Ok) {
        stream.result = r;
        stream.resultDetail = detail;
    }
    if (r == AudioResult::Ok) stream.writerFormat = AudioFormat::None;
    return r;
}

AudioResult AudioCloseRead(AudioStream& stream) {
    takeError();
    AudioResult r;
    std::uint32_t detail = 0;
    switch (stream.readerState) {
        case AudioFormat::Wav: r = wavCloseRead(stream, detail); break;
        case AudioFormat::Flac: r = flacCloseRead(stream, detail); break;
        case AudioFormat::Mp2:
        case AudioFormat::Mp3: r = mpegCloseRead(stream, detail); break;
        case AudioFormat::None: r = AudioSetResult(stream, AudioResult::Uninitialized, 0); break;
        default: r = AudioSetResult(stream, AudioResult::Internal, 0); break;
    }
    // Whatever the format, the trailer and the tag set go with the reader.
    freeAndClear(stream.trailer);
    stream.trailerLength = 0;
    stream.trailerInRiff = 0;
    if (stream.releaseTags) stream.releaseTags(stream);
    stream.releaseTags = nullptr;
    stream.tags = nullptr;
    stream.tagSize = 0;
    if (r != AudioResult::Ok && stream.result == AudioResult::Ok) {
        stream.result = r;
        stream.resultDetail = detail;
    }
    if (r == AudioResult::Ok) stream.readerFormat = AudioFormat::None;
    return r;
}

std::string AudioResultMessage(AudioResult code) {
    const int c = static_cast<int>(code);
    if (c < 1 || c > 9) return {};
    return std::string(stringText(kStringAudioResultPrefix + static_cast<unsigned>(c)));
}

std::string AudioResultText(AudioResult code) {
    return std::string(stringText(kStringAudioResultPrefix)) + AudioResultMessage(code);
}

void AudioResultText(AudioResult code, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    const std::string text = AudioResultText(code);
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace velmora

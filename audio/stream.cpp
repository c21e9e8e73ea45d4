#include "audio/stream.h"

#include <cstring>

#include "audio/formats.h"
#include "audio/side.h"
#include "resources/strings.h"
#include "runtime/runtime.h"

// Each operation below finds the format's hooks in its row of the format table (audio/formats.cpp).

namespace velmora {
namespace {

// Keeps the first failure in the stream's slot without touching the thread's error word (the
// side's own call already took it).
AudioResult keepInStream(AudioStream& stream, AudioResult code, const StreamFile* side) {
    return stream.slot().keep(code, (side && side->result == code) ? side->resultDetail : 0);
}

const AudioFormatOps* opsOf(AudioFormat format) {
    const AudioFormatInfo* info = audioFormatInfo(format);
    return info ? &info->ops : nullptr;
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
    return AudioSetResult(stream.slot(), code, detail);
}

AudioResult AudioOpenRead(const std::string& path, AudioFormat format, AudioStream& stream, FileObserver observer,
                          unsigned flags) {
    takeError();
    initStream(stream);
    const AudioFormatInfo* info = audioFormatInfo(format);
    AudioResult r;
    if (info && info->ops.openRead) {
        r = info->ops.openRead(shortenPath(path), stream, observer, flags | info->openFlags);
    } else {
        r = AudioSetResult(stream, AudioResult::Internal, 0);
    }
    keepInStream(stream, r, stream.reader);
    if (r == AudioResult::Ok) {
        stream.readerFormat = info->streamFormat();
    } else {
        stream.layout = kLayoutInvalid;
    }
    return r;
}

AudioResult AudioOpenWrite(const std::string& path, AudioStream& stream) {
    takeError();
    if (stream.writer) return keepInStream(stream, AudioResult::Internal, nullptr);  // already open
    const AudioFormatOps* ops = opsOf(stream.writerFormat);
    if (!ops || !ops->openWrite) return AudioSetResult(stream, AudioResult::Internal, 0);
    const AudioFormatInfo* info = audioFormatInfo(stream.writerFormat);
    if (stream.lengthUnknown && !info->lengthAtClose) return AudioSetResult(stream, AudioResult::Unsupported, 0);
    return keepInStream(stream, ops->openWrite(shortenPath(path), stream), stream.writer);
}

AudioResult AudioReadAll(AudioStream& stream, AudioBlockCallback callback, void* context) {
    takeError();
    if (!stream.reader || stream.readerFormat == AudioFormat::None)
        return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    const AudioFormatOps* ops = opsOf(stream.readerFormat);
    if (!ops || !ops->readAll) return AudioSetResult(stream, AudioResult::Internal, 0);
    return keepInStream(stream, ops->readAll(stream, callback, context), stream.reader);
}

AudioResult AudioWriteBlock(AudioStream& stream) {
    takeError();
    if (!stream.writer) return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    const AudioFormatOps* ops = opsOf(stream.writerState);
    if (!ops || !ops->writeBlock) return AudioSetResult(stream, AudioResult::Internal, 0);
    return keepInStream(stream, ops->writeBlock(stream), stream.writer);
}

AudioResult AudioCloseWrite(AudioStream& stream) {
    takeError();
    if (!stream.writer) {
        const AudioFormatInfo* info = audioFormatInfo(stream.writerFormat);
        const bool known = stream.writerFormat == AudioFormat::None || (info && info->writable);
        return AudioSetResult(stream, known ? AudioResult::Uninitialized : AudioResult::Internal, 0);
    }
    const AudioFormatOps* ops = opsOf(stream.writerState);
    if (!ops || !ops->closeWrite) return AudioSetResult(stream, AudioResult::Internal, 0);
    // The side's detail comes back through `detail`: the close frees the side.
    std::uint32_t detail = 0;
    const AudioResult r = ops->closeWrite(stream, detail);
    stream.slot().keep(r, detail);
    if (r == AudioResult::Ok) stream.writerFormat = AudioFormat::None;
    return r;
}

AudioResult AudioCloseRead(AudioStream& stream) {
    takeError();
    AudioResult r;
    std::uint32_t detail = 0;
    const AudioFormatOps* ops = opsOf(stream.readerState);
    if (stream.readerState == AudioFormat::None) {
        r = AudioSetResult(stream, AudioResult::Uninitialized, 0);
    } else if (!ops || !ops->closeRead) {
        r = AudioSetResult(stream, AudioResult::Internal, 0);
    } else {
        r = ops->closeRead(stream, detail);
    }
    // Whatever the format, the carried header, the trailer and the tag set go with the reader.
    freeAndClear(stream.wavHeader);
    stream.wavHeaderLength = 0;
    stream.lengthUnknown = false;
    freeAndClear(stream.trailer);
    stream.trailerLength = 0;
    stream.trailerInRiff = 0;
    if (stream.releaseTags) stream.releaseTags(stream);
    stream.releaseTags = nullptr;
    stream.tags = nullptr;
    stream.tagSize = 0;
    stream.slot().keep(r, detail);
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

#include "audio/wav/wav.h"

#include <cstring>

#include "audio/bytes.h"

namespace velmora {
namespace {

struct WavSide : StreamFile {};

// The canonical header, field by field.
struct WavHeader {
    std::string_view riffId, waveId, fmtId, dataId;
    std::uint32_t riffSize = 0, fmtSize = 0, dataSize = 0;
    std::uint16_t formatTag = 0, channels = 0, blockAlign = 0, bitsPerSample = 0;
    std::uint32_t sampleRate = 0, bytesPerSecond = 0;
};

WavHeader parseHeader(const std::uint8_t* h) {
    ByteReader r(h, kWavHeaderSize);
    auto id = [&r] { return std::string_view(reinterpret_cast<const char*>(r.bytes(4)), 4); };
    WavHeader w;
    w.riffId = id();
    w.riffSize = r.u32le();
    w.waveId = id();
    w.fmtId = id();
    w.fmtSize = r.u32le();
    w.formatTag = r.u16le();
    w.channels = r.u16le();
    w.sampleRate = r.u32le();
    w.bytesPerSecond = r.u32le();
    w.blockAlign = r.u16le();
    w.bitsPerSample = r.u16le();
    w.dataId = id();
    w.dataSize = r.u32le();
    return w;
}

AudioResult headerFails(StreamFile& side, AudioStream& stream, AudioResult code, std::uint32_t detail) {
    stream.layout = kLayoutInvalid;
    stream.totalFrames = 0;
    side.layout = kLayoutInvalid;
    return AudioSetResult(side.slot(), code, detail);
}

// The size checks: how much of the file is audio and how much follows it.
AudioResult checkSizes(StreamFile& side, AudioStream& s, std::int32_t riff, std::uint32_t data, std::int64_t fileSize) {
    const std::int64_t riffEnd = std::int64_t{riff} + 8;
    if (riff < 0 || riffEnd > 0x7FFFFFFF) return headerFails(side, s, AudioResult::Damaged, kWavBadSize);
    std::int64_t afterRiff = 0;
    if (fileSize != 0) {
        if (fileSize < riffEnd) return headerFails(side, s, AudioResult::Damaged, kWavBadSize);
        afterRiff = fileSize - riffEnd;
    }
    const std::int64_t insideRiff = riffEnd - kWavHeaderSize - std::int64_t{data};
    if (insideRiff < 0) return headerFails(side, s, AudioResult::Damaged, kWavBadSize);
    std::int64_t trailer = insideRiff + afterRiff;
    if (trailer > 0x7FFFFFFF) return headerFails(side, s, AudioResult::Damaged, kWavBadSize);
    if (data == 0 || data % static_cast<std::uint32_t>(s.blockAlign) != 0)
        return headerFails(side, s, AudioResult::Damaged, kWavBadFormatField);
    const std::uint32_t frames = data / static_cast<std::uint32_t>(s.blockAlign);
    // An odd data chunk without its pad byte: the trailer starts one byte early (with the last
    // audio byte) so that the writer's copy ends up padded.
    if ((std::int64_t{data} + trailer) & 1) ++trailer;
    if (frames > 0x3FFFFFFF) return headerFails(side, s, AudioResult::Unsupported, kWavTooLong);
    s.trailerInRiff = static_cast<std::uint32_t>(insideRiff);
    s.trailerLength = static_cast<std::uint32_t>(trailer);
    s.totalFrames = frames;
    return AudioResult::Ok;
}

AudioResult decodeWav(StreamFile& side, std::uint32_t frames) {
    AudioStream& s = *side.owner;
    const std::size_t bytes = std::size_t{frames} * static_cast<std::size_t>(s.blockAlign);
    const AudioResult r = sideRead(side, s.block, bytes);
    if (r != AudioResult::Ok) return r;
    if (s.bitsPerSample == 8) flipSign8(s.block, bytes);
    return r;
}

}  // namespace

AudioResult wavCheckHeader(StreamFile& side, const std::uint8_t* h, std::int64_t fileSize) {
    AudioStream& s = *side.owner;
    const WavHeader w = parseHeader(h);
    if (w.riffId != "RIFF") return headerFails(side, s, AudioResult::Invalid, 0);
    if (w.waveId != "WAVE" || w.fmtId != "fmt " || w.fmtSize != 16 || w.formatTag != 1 || w.dataId != "data")
        return headerFails(side, s, AudioResult::Unsupported, kWavNotCanonical);
    s.channels = w.channels;
    if (s.channels == 0) return headerFails(side, s, AudioResult::Damaged, kWavBadFormatField);
    if (s.channels > 2) return headerFails(side, s, AudioResult::Unsupported, kWavTooManyChannels);
    s.bitsPerSample = w.bitsPerSample;
    if (s.bitsPerSample != 8 && s.bitsPerSample != 16 && s.bitsPerSample != 24)
        return headerFails(side, s, AudioResult::Unsupported, kWavBadBits);
    s.blockAlign = s.channels * s.bitsPerSample / 8;
    if (w.blockAlign != s.blockAlign) return headerFails(side, s, AudioResult::Damaged, kWavBadFormatField);
    s.layout = sampleLayout(s.channels, s.bitsPerSample);
    const std::uint32_t rate = w.sampleRate;
    if (!isKnownSampleRate(rate)) return headerFails(side, s, AudioResult::Unsupported, kWavBadRate);
    s.sampleRate = rate;
    if (w.bytesPerSecond != rate * static_cast<std::uint32_t>(s.blockAlign))
        return headerFails(side, s, AudioResult::Damaged, kWavBadFormatField);
    const AudioResult sizes = checkSizes(side, s, static_cast<std::int32_t>(w.riffSize), w.dataSize, fileSize);
    if (sizes != AudioResult::Ok) return sizes;
    side.layout = s.layout;
    side.channels = s.channels;
    side.bitsPerSample = s.bitsPerSample;
    side.blockAlign = s.blockAlign;
    side.sampleRate = s.sampleRate;
    side.totalFrames = s.totalFrames;
    return AudioSetResult(side.slot(), AudioResult::Ok, 0);
}

void wavBuildHeader(const AudioStream& s, std::uint8_t* h) {
    const std::uint32_t data = static_cast<std::uint32_t>(s.blockAlign) * s.totalFrames;
    std::memcpy(h, "RIFF", 4);
    storeLe(h + 4, data + s.trailerInRiff + 36, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    storeLe(h + 16, 16, 4);
    storeLe(h + 20, 1, 2);
    storeLe(h + 22, static_cast<std::uint32_t>(s.channels), 2);
    storeLe(h + 24, s.sampleRate, 4);
    storeLe(h + 28, s.sampleRate * static_cast<std::uint32_t>(s.blockAlign), 4);
    storeLe(h + 32, static_cast<std::uint32_t>(s.blockAlign), 2);
    storeLe(h + 34, static_cast<std::uint32_t>(s.bitsPerSample), 2);
    std::memcpy(h + 36, "data", 4);
    storeLe(h + 40, data, 4);
}

AudioResult wavOpenRead(const std::string& path, AudioStream& stream, FileObserver observer) {
    auto* side = newSideState<WavSide>(stream, AudioFormat::Wav, false);
    if (!side) {
        takeError();  // the allocation's own record; the WAV reader reports 2 for it
        return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    }
    AudioResult r = openSideFile(*side, path, false, observer);
    if (r != AudioResult::Ok) return r;
    if (side->file->size < kWavHeaderSize) return sideFail(*side, AudioResult::Invalid);
    std::uint8_t header[kWavHeaderSize];
    r = sideRead(*side, header, sizeof header);
    if (r != AudioResult::Ok) return r;
    r = wavCheckHeader(*side, header, side->file->size);
    if (r != AudioResult::Ok || stream.trailerLength == 0) return r;
    stream.trailer = static_cast<std::uint8_t*>(allocate(0, stream.trailerLength));
    if (!stream.trailer) return AudioSetResult(side->slot(), AudioResult::NoMemory, 0);
    r = sideSeek(*side, side->file->size - stream.trailerLength, 0);
    if (r == AudioResult::Ok) r = sideRead(*side, stream.trailer, stream.trailerLength);
    if (r == AudioResult::Ok) r = sideSeek(*side, kWavHeaderSize, 0);
    return r;
}

AudioResult wavReadAll(AudioStream& stream, AudioBlockCallback callback, void* context) {
    return readAllBlocks(stream, *stream.reader, decodeWav, callback, context);
}

AudioResult wavCloseRead(AudioStream& stream, std::uint32_t& detail) {
    freeAndClear(stream.trailer);
    StreamFile* side = stream.reader;
    if (!side) return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    closeSideFile(*side);  // a failed close of a file only read from loses nothing
    takeError();
    const AudioResult r = side->result;
    detail = side->resultDetail;
    deleteSideState(stream, side, false);
    return r;
}

AudioResult wavOpenWrite(const std::string& path, AudioStream& stream) {
    auto* side = newSideState<WavSide>(stream, AudioFormat::Wav, true);
    if (!side) {
        takeError();
        return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    }
    AudioResult r = openSideFile(*side, path, true, {});
    if (r != AudioResult::Ok) return r;
    // The header holds 32-bit sizes, and a file of 2 GiB or more could not be read back.
    const std::uint64_t total = std::uint64_t{static_cast<std::uint32_t>(stream.blockAlign)} * stream.totalFrames +
                                stream.trailerLength + kWavHeaderSize;
    if (total >= static_cast<std::uint64_t>(kMaxSourceBytes)) return sideFail(*side, AudioResult::TooBig);
    std::uint8_t header[kWavHeaderSize];
    wavBuildHeader(stream, header);
    return sideWrite(*side, header, sizeof header);
}

AudioResult wavWriteBlock(AudioStream& stream) {
    StreamFile* side = stream.writer;
    if (!side) return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    if (side->result != AudioResult::Ok) {
        if (stream.writeCallback) stream.writeCallback(stream, stream.writeContext);
        return side->result;
    }
    const std::size_t bytes = std::size_t{stream.blockFrames} * static_cast<std::size_t>(side->blockAlign);
    if (!stream.block || stream.blockFrames > stream.blockSize) return sideFail(*side, AudioResult::Internal);
    // WATCHOUT: the sign change is done in place, so after this call the shared block buffer
    // holds the file's unsigned 8-bit samples, not the signed ones the reader delivered.
    if (side->bitsPerSample == 8) flipSign8(stream.block, bytes);
    const AudioResult r = sideWrite(*side, stream.block, bytes);
    if (r == AudioResult::Ok) stream.framesWritten += stream.blockFrames;
    if (stream.writeCallback) stream.writeCallback(stream, stream.writeContext);
    return r;
}

AudioResult wavCloseWrite(AudioStream& stream, std::uint32_t& detail) {
    StreamFile* side = stream.writer;
    if (!side) return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    if (side->result == AudioResult::Ok) {
        if (stream.framesWritten != side->totalFrames) {
            sideFail(*side, AudioResult::Internal);
        } else if (stream.trailer && stream.trailerLength) {
            if (sideSeek(*side, 0, 2) == AudioResult::Ok) sideWrite(*side, stream.trailer, stream.trailerLength);
        }
    }
    // Unlike a reader's, a writer's failed close may mean data never reached the disk.
    const std::uint32_t closeError = closeSideFile(*side);
    takeError();
    if (side->result == AudioResult::Ok && closeError != 0) {
        side->result = AudioResult::Io;
        side->resultDetail = closeError;
    }
    const AudioResult r = side->result;
    detail = side->resultDetail;
    deleteSideState(stream, side, true);
    return r;
}

}  // namespace velmora

#include "audio/side.h"

#include <cstring>

namespace velmora {

void attachSide(AudioStream& stream, StreamFile& side, AudioFormat format, bool writer) {
    side.owner = &stream;
    if (writer) {
        stream.writer = &side;
        stream.writerState = format;
        side.formatFields() = stream.formatFields();
    } else {
        stream.reader = &side;
        stream.readerState = format;
    }
}

void deleteSideState(AudioStream& stream, StreamFile* side, bool writer) {
    if (!side) return;
    if (writer) {
        if (stream.writer == side) stream.writer = nullptr;
        stream.writerState = AudioFormat::None;
    } else {
        if (stream.reader == side) stream.reader = nullptr;
        stream.readerState = AudioFormat::None;
    }
    side->~StreamFile();
    freeBlock(side);
}

AudioResult openSideFile(StreamFile& side, const std::string& path, bool writer, FileObserver observer) {
    const unsigned mode = !writer                                   ? kFileModeReader
                          : side.owner && side.owner->writerNewFile ? kFileNew
                                                                    : kFileModeWriter;
    side.file = FileOpen(path, mode, observer);
    if (!side.file) return AudioSetResult(side.slot(), AudioResult::NoMemory, 0);
    if (side.file->handle < 0) return AudioSetResult(side.slot(), AudioResult::Io, side.file->firstError);
    if (side.file->size >= kMaxSourceBytes) return AudioSetResult(side.slot(), AudioResult::TooBig, 0);
    return AudioSetResult(side.slot(), AudioResult::Ok, 0);
}

std::uint32_t closeSideFile(StreamFile& side) {
    freeAndClear(side.work);
    const std::uint32_t error = FileClose(side.file);
    side.file = nullptr;
    return error;
}

AudioResult finishClose(AudioStream& stream, StreamFile* side, bool writer, std::uint32_t& detail) {
    const std::uint32_t closeError = side->file ? closeSideFile(*side) : 0;
    takeError();
    if (writer && closeError != 0) side->slot().keep(AudioResult::Io, closeError);
    const AudioResult r = side->result;
    detail = side->resultDetail;
    deleteSideState(stream, side, writer);
    return r;
}

AudioResult closeReader(AudioStream& stream, std::uint32_t& detail, StoredMd5 md5) {
    freeAndClear(stream.trailer);
    StreamFile* side = stream.reader;
    if (!side) return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    if (md5.digest && side->result == AudioResult::Ok && stream.totalFrames > 0 &&
        stream.framesRead == stream.totalFrames) {
        std::uint8_t digest[16];
        md5Final(*md5.running, digest);
        if (std::memcmp(digest, md5.digest, 16) != 0) sideFail(*side, AudioResult::Damaged, md5.mismatch);
    }
    return finishClose(stream, side, false, detail);
}

namespace {

AudioResult afterFileCall(StreamFile& side) {
    if (side.file && side.file->firstError) return side.slot().keep(AudioResult::Io, side.file->firstError);
    return side.result;
}

}  // namespace

AudioResult sideRead(StreamFile& side, void* buffer, std::size_t count) {
    if (!side.file) return sideFail(side, AudioResult::Uninitialized);
    FileRead(*side.file, buffer, count);
    return afterFileCall(side);
}

AudioResult sideWrite(StreamFile& side, const void* buffer, std::size_t count) {
    if (!side.file) return sideFail(side, AudioResult::Uninitialized);
    FileWrite(*side.file, buffer, count);
    return afterFileCall(side);
}

AudioResult sideSeek(StreamFile& side, std::int64_t offset, int origin) {
    if (!side.file) return sideFail(side, AudioResult::Uninitialized);
    FileSeek(*side.file, offset, origin);
    return afterFileCall(side);
}

AudioResult readAllBlocks(AudioStream& stream, StreamFile& side, DecodeBlock decode, AudioBlockCallback callback,
                          void* context) {
    if (side.result != AudioResult::Ok) return side.result;
    stream.block = static_cast<std::uint8_t*>(allocate(0, std::size_t{stream.blockSize} * 8));
    if (!stream.block) return AudioSetResult(side.slot(), AudioResult::NoMemory, 0);
    stream.framesRead = 0;
    int cancel = 0;
    AudioResult r = AudioResult::Ok;
    while (r == AudioResult::Ok && cancel == 0 && (stream.lengthUnknown || stream.framesRead < stream.totalFrames)) {
        const std::uint32_t left = stream.lengthUnknown ? stream.blockSize : stream.totalFrames - stream.framesRead;
        const std::uint32_t n = left < stream.blockSize ? left : stream.blockSize;
        stream.blockFrames = n;
        r = decode(side, n);
        if (r != AudioResult::Ok) break;
        if (stream.blockFrames == 0) {
            // Without an announced length the codec running dry is the end; otherwise it came
            // before the announced length.
            if (stream.lengthUnknown) {
                stream.lengthUnknown = false;
                stream.totalFrames = side.totalFrames = stream.framesRead;
            }
            break;
        }
        // No stream of ours holds more than a WAV can (and the counters can count).
        if (stream.lengthUnknown && stream.framesRead + std::uint64_t{stream.blockFrames} > kMaxStreamFrames) {
            r = AudioResult::Unsupported;
            break;
        }
        stream.framesRead += stream.blockFrames;
        if (callback) callback(stream, &cancel, context);
        if (cancel != 0) r = AudioResult::Cancelled;
    }
    freeAndClear(stream.block);
    stream.blockFrames = 0;
    const std::uint32_t detail = r == AudioResult::Io            ? side.resultDetail
                                 : r == AudioResult::Unsupported ? kStreamTooLong
                                                                 : 0;
    return AudioSetResult(side.slot(), r, detail);
}

void flipSign8(std::uint8_t* data, std::size_t length) {
    // Adding 0x80 to a byte is flipping its top bit, so whole words go at once.
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, data + i, 8);
        w ^= 0x8080808080808080ull;
        std::memcpy(data + i, &w, 8);
    }
    for (; i < length; ++i) data[i] ^= 0x80;
}

}  // namespace velmora

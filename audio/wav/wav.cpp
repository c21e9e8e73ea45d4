#include "audio/wav/wav.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/bytes.h"

namespace velmora {
namespace {

struct WavSide : StreamFile {
    bool sizesAtClose = false;  // the source's length was unknown when the header was written
};

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The KSDATAFORMAT_SUBTYPE_PCM GUID after its first two bytes (which hold the format code).
constexpr std::uint8_t kPcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

AudioResult headerFails(StreamFile& side, AudioStream& stream, AudioResult code, std::uint32_t detail) {
    stream.layout = kLayoutInvalid;
    stream.totalFrames = 0;
    side.layout = kLayoutInvalid;
    return AudioSetResult(side.slot(), code, detail);
}

// The size checks: how much of the file is audio and how much follows it.
AudioResult checkSizes(StreamFile& side, AudioStream& s, std::uint32_t headerLength, std::int32_t riff,
                       std::uint32_t data, std::int64_t fileSize) {
    const std::int64_t riffEnd = std::int64_t{riff} + 8;
    if (riff < 0 || riffEnd > 0x7FFFFFFF) return headerFails(side, s, AudioResult::Damaged, kWavBadSize);
    std::int64_t afterRiff = 0;
    if (fileSize != 0) {
        if (fileSize < riffEnd) return headerFails(side, s, AudioResult::Damaged, kWavBadSize);
        afterRiff = fileSize - riffEnd;
    }
    const std::int64_t insideRiff = riffEnd - headerLength - std::int64_t{data};
    if (insideRiff < 0) return headerFails(side, s, AudioResult::Damaged, kWavBadSize);
    std::int64_t trailer = insideRiff + afterRiff;
    if (trailer > 0x7FFFFFFF) return headerFails(side, s, AudioResult::Damaged, kWavBadSize);
    if (data == 0 || data % static_cast<std::uint32_t>(s.blockAlign) != 0)
        return headerFails(side, s, AudioResult::Damaged, kWavBadFormatField);
    const std::uint32_t frames = data / static_cast<std::uint32_t>(s.blockAlign);
    // An odd data chunk without its pad byte: the trailer starts one byte early (with the last
    // audio byte) so that the writer's copy ends up padded.
    if ((std::int64_t{data} + trailer) & 1) ++trailer;
    if (frames > kMaxStreamFrames) return headerFails(side, s, AudioResult::Unsupported, kWavTooLong);
    s.trailerInRiff = static_cast<std::uint32_t>(insideRiff);
    s.trailerLength = static_cast<std::uint32_t>(trailer);
    s.totalFrames = frames;
    return AudioResult::Ok;
}

// The header holds 32-bit sizes, and a file of 2 GiB or more could not be read back.
bool fitsInWav(const AudioStream& s, std::uint64_t frames, std::size_t headerLength) {
    const std::uint64_t total =
        std::uint64_t{static_cast<std::uint32_t>(s.blockAlign)} * frames + s.trailerLength + headerLength + 1;
    return total < static_cast<std::uint64_t>(kMaxSourceBytes);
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

namespace {

// Where the chunk walk got to: the first audio byte, or how many bytes it needs to go on, and
// whether that is past the most header a reader carries.
struct AudioSearch {
    std::uint32_t audioAt = 0;
    std::size_t need = 0;
    bool overBound = false;
};

AudioSearch findAudio(const std::uint8_t* h, std::size_t length) {
    AudioSearch found;
    if (length < 12) {
        found.need = 12;
        return found;
    }
    ByteReader file(h, length);
    if (!file.expect("RIFF") || !file.skip(4) || !file.expect("WAVE")) return found;
    for (;;) {
        const std::size_t pos = file.position();
        if (file.left() < 8) {
            found.need = pos + 8;
            return found;
        }
        if (file.startsWith("data")) {
            found.audioAt = static_cast<std::uint32_t>(pos + 8);
            return found;
        }
        file.skip(4);
        const std::uint32_t size = file.u32le();
        const std::size_t next = pos + 8 + std::size_t{size} + (size & 1);
        if (next + 8 > kWavMaxHeader) {
            found.need = next + 8;
            found.overBound = true;
            return found;
        }
        if (!file.seek(next)) {
            found.need = next + 8;
            return found;
        }
    }
}

}  // namespace

std::uint32_t wavFindAudio(const std::uint8_t* h, std::size_t length, std::size_t& need) {
    const AudioSearch found = findAudio(h, length);
    need = found.overBound ? 0 : found.need;
    return found.audioAt;
}

AudioResult wavCheckHeader(StreamFile& side, const std::uint8_t* h, std::uint32_t headerLength, std::int64_t fileSize) {
    AudioStream& s = *side.owner;
    ByteReader file(h, headerLength);
    if (!file.expect("RIFF")) return headerFails(side, s, AudioResult::Invalid, 0);
    const std::uint32_t riff = file.u32le();
    // The chunks between "WAVE" and the closing "data": the first "fmt " gives the format; the
    // others are only carried.
    ByteReader fmt;
    bool haveFmt = false;
    std::uint32_t data = 0;
    bool layoutOk = headerLength >= kWavHeaderSize && file.expect("WAVE");
    if (layoutOk) {
        ByteReader chunks = file.sub(headerLength - 20);
        layoutOk = file.expect("data");
        data = file.u32le();
        while (layoutOk && chunks.left() > 0) {
            const bool isFmt = chunks.startsWith("fmt ");
            chunks.skip(4);
            const std::uint32_t size = chunks.u32le();
            ByteReader body = chunks.sub(size);
            if (size & 1) chunks.skip(1);
            if (chunks.failed()) {
                layoutOk = false;
            } else if (isFmt && !haveFmt) {
                fmt = body;
                haveFmt = true;
            }
        }
    }
    if (!layoutOk || !haveFmt || fmt.size() < 16)
        return headerFails(side, s, AudioResult::Unsupported, kWavNotCanonical);
    const std::uint16_t tag = fmt.u16le();
    const std::uint16_t channels = fmt.u16le();
    const std::uint32_t rate = fmt.u32le();
    const std::uint32_t bytesPerSecond = fmt.u32le();
    const std::uint16_t blockAlign = fmt.u16le();
    const std::uint16_t bits = fmt.u16le();
    bool pcm = tag == kFormatPcm;
    if (tag == kFormatExtensible && fmt.size() >= 40) {
        const std::uint16_t extensionSize = fmt.u16le();
        fmt.skip(2 + 4);  // valid bits, channel mask
        const std::uint16_t subFormat = fmt.u16le();
        const std::uint8_t* guidTail = fmt.bytes(sizeof kPcmGuidTail);
        pcm = extensionSize >= 22 && subFormat == kFormatPcm && guidTail &&
              std::memcmp(guidTail, kPcmGuidTail, sizeof kPcmGuidTail) == 0;
    }
    if (!pcm) return headerFails(side, s, AudioResult::Unsupported, kWavNotCanonical);
    s.channels = channels;
    if (s.channels == 0) return headerFails(side, s, AudioResult::Damaged, kWavBadFormatField);
    if (s.channels > 2) return headerFails(side, s, AudioResult::Unsupported, kWavTooManyChannels);
    s.bitsPerSample = bits;
    if (s.bitsPerSample != 8 && s.bitsPerSample != 16 && s.bitsPerSample != 24)
        return headerFails(side, s, AudioResult::Unsupported, kWavBadBits);
    s.blockAlign = s.channels * s.bitsPerSample / 8;
    if (blockAlign != s.blockAlign) return headerFails(side, s, AudioResult::Damaged, kWavBadFormatField);
    s.layout = sampleLayout(s.channels, s.bitsPerSample);
    if (!isKnownSampleRate(rate)) return headerFails(side, s, AudioResult::Unsupported, kWavBadRate);
    s.sampleRate = rate;
    if (bytesPerSecond != rate * static_cast<std::uint32_t>(s.blockAlign))
        return headerFails(side, s, AudioResult::Damaged, kWavBadFormatField);
    const AudioResult sizes = checkSizes(side, s, headerLength, static_cast<std::int32_t>(riff), data, fileSize);
    if (sizes != AudioResult::Ok) return sizes;
    side.formatFields() = s.formatFields();
    return AudioSetResult(side.slot(), AudioResult::Ok, 0);
}

AudioResult wavKeepHeader(StreamFile& side, const std::uint8_t* h, std::uint32_t headerLength) {
    AudioStream& s = *side.owner;
    freeAndClear(s.wavHeader);
    s.wavHeaderLength = 0;
    // The canonical layout is rebuilt from the format fields, so it needs no copy.
    ByteReader fmt(h, headerLength);
    if (headerLength == kWavHeaderSize && fmt.seek(16) && fmt.u32le() == 16 && fmt.u16le() == kFormatPcm)
        return side.result;
    s.wavHeader = static_cast<std::uint8_t*>(allocate(0, headerLength));
    if (!s.wavHeader) return AudioSetResult(side.slot(), AudioResult::NoMemory, 0);
    std::memcpy(s.wavHeader, h, headerLength);
    s.wavHeaderLength = headerLength;
    return side.result;
}

void wavBuildHeader(const AudioStream& s, std::uint8_t* h) {
    const std::uint32_t data = static_cast<std::uint32_t>(s.blockAlign) * s.totalFrames;
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(s.blockAlign);
    ByteWriter w(h, kWavHeaderSize);
    w.text("RIFF");
    w.u32le(data + s.trailerInRiff + 36);
    w.text("WAVE");
    w.text("fmt ");
    w.u32le(16);
    w.u16le(kFormatPcm);
    w.u16le(static_cast<std::uint32_t>(s.channels));
    w.u32le(s.sampleRate);
    w.u32le(s.sampleRate * blockAlign);
    w.u16le(blockAlign);
    w.u16le(static_cast<std::uint32_t>(s.bitsPerSample));
    w.text("data");
    w.u32le(data);
}

std::vector<std::uint8_t> wavHeaderBytes(const AudioStream& s, std::uint32_t frames, bool padded) {
    const std::uint32_t data = static_cast<std::uint32_t>(s.blockAlign) * frames;
    const std::uint32_t inRiff = s.trailerInRiff + (padded ? 1 : 0);
    if (!s.wavHeader || s.wavHeaderLength < kWavHeaderSize) {
        std::vector<std::uint8_t> h(kWavHeaderSize);
        AudioStream sized = s;
        sized.totalFrames = frames;
        sized.trailerInRiff = inRiff;
        wavBuildHeader(sized, h.data());
        return h;
    }
    std::vector<std::uint8_t> h(s.wavHeader, s.wavHeader + s.wavHeaderLength);
    ByteWriter sizes(h.data(), h.size());
    sizes.seek(4);
    sizes.u32le(s.wavHeaderLength - 8 + data + inRiff);
    sizes.seek(h.size() - 4);
    sizes.u32le(data);
    return h;
}

AudioResult wavOpenRead(const std::string& path, AudioStream& stream, FileObserver observer, unsigned flags) {
    auto* side = newSideState<WavSide>(stream, AudioFormat::Wav, false);
    if (!side) {
        takeError();  // the allocation's own record; the WAV reader reports 2 for it
        return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    }
    AudioResult r = openSideFile(*side, path, false, observer);
    if (r != AudioResult::Ok) return r;
    const std::int64_t size = side->file->size;
    if (size < kWavHeaderSize) return sideFail(*side, AudioResult::Invalid);
    // Read the start of the file, and more while the chunks lead past it, up to "data".
    std::vector<std::uint8_t> head;
    AudioSearch found;
    // Only the header's own bytes are read, so a file observer sees the file read in order. The
    // buffer never grows past the file nor past kWavMaxHeader.
    for (std::size_t want = kWavHeaderSize;;) {
        const std::size_t had = head.size();
        head.resize(want);
        r = sideRead(*side, head.data() + had, want - had);
        if (r != AudioResult::Ok) return r;
        found = findAudio(head.data(), head.size());
        if (found.audioAt != 0 || found.need == 0 || found.overBound || static_cast<std::int64_t>(found.need) > size)
            break;
        want = found.need;
    }
    const std::uint32_t audioAt = found.audioAt;
    if (audioAt == 0) {
        // A file that names itself RIFF/WAVE but whose chunks never reach "data" is cut short.
        ByteReader start(head.data(), head.size());
        const bool riff = start.expect("RIFF");
        const bool wave = riff && start.skip(4) && start.expect("WAVE");
        const bool cut = wave && static_cast<std::int64_t>(found.need) > size;
        if (!riff) return headerFails(*side, stream, AudioResult::Invalid, 0);
        if (cut) return headerFails(*side, stream, AudioResult::Damaged, kWavBadSize);
        // Chunks ahead of the audio that the file really holds, but more of them than any
        // writer puts there (a few kilobytes of LIST, bext or JUNK): too much to carry.
        if (found.overBound) return headerFails(*side, stream, AudioResult::TooBig, kWavHeaderTooBig);
        return headerFails(*side, stream, AudioResult::Unsupported, kWavNotCanonical);
    }
    r = wavCheckHeader(*side, head.data(), audioAt, size);
    if (r == AudioResult::Ok) r = wavKeepHeader(*side, head.data(), audioAt);
    if (r != AudioResult::Ok) return r;
    if (stream.trailerLength != 0 && (flags & kOpenNoTrailer)) {
        // Not wanted: the stream has none, so that nothing counts bytes it does not hold.
        stream.trailerLength = stream.trailerInRiff = 0;
    }
    if (stream.trailerLength > kMaxTrailerBytes)
        return AudioSetResult(side->slot(), AudioResult::TooBig, kTrailerTooBig);
    if (stream.trailerLength != 0) {
        stream.trailer = static_cast<std::uint8_t*>(allocate(0, stream.trailerLength));
        if (!stream.trailer) return AudioSetResult(side->slot(), AudioResult::NoMemory, 0);
        r = sideSeek(*side, size - stream.trailerLength, 0);
        if (r == AudioResult::Ok) r = sideRead(*side, stream.trailer, stream.trailerLength);
    }
    if (r == AudioResult::Ok) r = sideSeek(*side, audioAt, 0);
    return r;
}

AudioResult wavReadAll(AudioStream& stream, AudioBlockCallback callback, void* context) {
    return readAllBlocks(stream, *stream.reader, decodeWav, callback, context);
}

AudioResult wavCloseRead(AudioStream& stream, std::uint32_t& detail) { return closeReader(stream, detail); }

AudioResult wavOpenWrite(const std::string& path, AudioStream& stream) {
    auto* side = newSideState<WavSide>(stream, AudioFormat::Wav, true);
    if (!side) {
        takeError();
        return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    }
    AudioResult r = openSideFile(*side, path, true, {});
    if (r != AudioResult::Ok) return r;
    std::vector<std::uint8_t> header;
    if (!withMemory([&] { header = wavHeaderBytes(stream, stream.totalFrames); }))
        return sideFail(*side, AudioResult::NoMemory);
    // Without a known length the header is written again, with the real sizes, at the close.
    side->sizesAtClose = stream.lengthUnknown;
    if (!fitsInWav(stream, stream.totalFrames, header.size())) return sideFail(*side, AudioResult::TooBig);
    return sideWrite(*side, header.data(), header.size());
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
    if (static_cast<WavSide*>(side)->sizesAtClose &&
        !fitsInWav(stream, std::uint64_t{stream.framesWritten} + stream.blockFrames,
                   stream.wavHeaderLength + kWavHeaderSize)) {
        sideFail(*side, AudioResult::TooBig);
        if (stream.writeCallback) stream.writeCallback(stream, stream.writeContext);
        return side->result;
    }
    const AudioResult r = sideWrite(*side, stream.block, bytes);
    if (r == AudioResult::Ok) stream.framesWritten += stream.blockFrames;
    if (stream.writeCallback) stream.writeCallback(stream, stream.writeContext);
    return r;
}

AudioResult wavCloseWrite(AudioStream& stream, std::uint32_t& detail) {
    StreamFile* side = stream.writer;
    if (!side) return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    const bool sizesAtClose = static_cast<WavSide*>(side)->sizesAtClose;
    bool padded = false;
    if (side->result == AudioResult::Ok) {
        if (sizesAtClose ? stream.framesWritten == 0 : stream.framesWritten != side->totalFrames) {
            sideFail(*side, AudioResult::Internal);
        } else if (stream.trailer && stream.trailerLength) {
            if (sideSeek(*side, 0, 2) == AudioResult::Ok) sideWrite(*side, stream.trailer, stream.trailerLength);
        } else if (sizesAtClose &&
                   (std::uint64_t{static_cast<std::uint32_t>(side->blockAlign)} * stream.framesWritten) & 1) {
            const std::uint8_t pad = 0;
            if (sideSeek(*side, 0, 2) == AudioResult::Ok) sideWrite(*side, &pad, 1);
            padded = true;
        }
        if (sizesAtClose && side->result == AudioResult::Ok) {
            std::vector<std::uint8_t> header;
            if (!withMemory([&] { header = wavHeaderBytes(stream, stream.framesWritten, padded); })) {
                sideFail(*side, AudioResult::NoMemory);
            } else if (sideSeek(*side, 0, 0) == AudioResult::Ok) {
                sideWrite(*side, header.data(), header.size());
            }
        }
    }
    return finishClose(stream, side, true, detail);
}

}  // namespace velmora

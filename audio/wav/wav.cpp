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

// Fields of a header the caller has already bounded.
std::uint32_t le32(const std::uint8_t* p) { return ByteReader(p, 4).u32le(); }
std::uint16_t le16(const std::uint8_t* p) { return ByteReader(p, 2).u16le(); }
void put32(std::uint8_t* p, std::uint32_t v) { storeLe(p, v, 4); }
void put16(std::uint8_t* p, std::uint32_t v) { storeLe(p, v, 2); }
bool tagIs(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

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
    if (!tagIs(h, "RIFF") || !tagIs(h + 8, "WAVE")) return found;
    std::size_t pos = 12;
    for (;;) {
        if (pos + 8 > length) {
            found.need = pos + 8;
            return found;
        }
        if (tagIs(h + pos, "data")) {
            found.audioAt = static_cast<std::uint32_t>(pos + 8);
            return found;
        }
        const std::uint32_t size = le32(h + pos + 4);
        pos += 8 + std::size_t{size} + (size & 1);
        if (pos + 8 > kWavMaxHeader) {
            found.need = pos + 8;
            found.overBound = true;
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
    if (headerLength < 4 || !tagIs(h, "RIFF")) return headerFails(side, s, AudioResult::Invalid, 0);
    // The chunks up to "data": the first "fmt " gives the format; the others are only carried.
    const std::uint8_t* fmt = nullptr;
    std::uint32_t fmtSize = 0;
    bool layoutOk = headerLength >= kWavHeaderSize && tagIs(h + 8, "WAVE") && tagIs(h + headerLength - 8, "data");
    for (std::uint32_t pos = 12; layoutOk && pos < headerLength - 8;) {
        const std::uint32_t size = le32(h + pos + 4);
        const std::uint64_t next = std::uint64_t{pos} + 8 + size + (size & 1);
        if (pos + 8 > headerLength - 8 || next > headerLength - 8) {
            layoutOk = false;
        } else if (!fmt && tagIs(h + pos, "fmt ")) {
            fmt = h + pos + 8;
            fmtSize = size;
        }
        pos = static_cast<std::uint32_t>(next);
    }
    if (!layoutOk || !fmt || fmtSize < 16) return headerFails(side, s, AudioResult::Unsupported, kWavNotCanonical);
    const std::uint16_t tag = le16(fmt);
    const bool pcm =
        tag == kFormatPcm || (tag == kFormatExtensible && fmtSize >= 40 && le16(fmt + 16) >= 22 &&
                              le16(fmt + 24) == kFormatPcm && std::memcmp(fmt + 26, kPcmGuidTail, 14) == 0);
    if (!pcm) return headerFails(side, s, AudioResult::Unsupported, kWavNotCanonical);
    s.channels = le16(fmt + 2);
    if (s.channels == 0) return headerFails(side, s, AudioResult::Damaged, kWavBadFormatField);
    if (s.channels > 2) return headerFails(side, s, AudioResult::Unsupported, kWavTooManyChannels);
    s.bitsPerSample = le16(fmt + 14);
    if (s.bitsPerSample != 8 && s.bitsPerSample != 16 && s.bitsPerSample != 24)
        return headerFails(side, s, AudioResult::Unsupported, kWavBadBits);
    s.blockAlign = s.channels * s.bitsPerSample / 8;
    if (le16(fmt + 12) != s.blockAlign) return headerFails(side, s, AudioResult::Damaged, kWavBadFormatField);
    s.layout = sampleLayout(s.channels, s.bitsPerSample);
    const std::uint32_t rate = le32(fmt + 4);
    if (!isKnownSampleRate(rate)) return headerFails(side, s, AudioResult::Unsupported, kWavBadRate);
    s.sampleRate = rate;
    if (le32(fmt + 8) != rate * static_cast<std::uint32_t>(s.blockAlign))
        return headerFails(side, s, AudioResult::Damaged, kWavBadFormatField);
    const AudioResult sizes =
        checkSizes(side, s, headerLength, static_cast<std::int32_t>(le32(h + 4)), le32(h + headerLength - 4), fileSize);
    if (sizes != AudioResult::Ok) return sizes;
    side.formatFields() = s.formatFields();
    return AudioSetResult(side.slot(), AudioResult::Ok, 0);
}

AudioResult wavKeepHeader(StreamFile& side, const std::uint8_t* h, std::uint32_t headerLength) {
    AudioStream& s = *side.owner;
    freeAndClear(s.wavHeader);
    s.wavHeaderLength = 0;
    // The canonical layout is rebuilt from the format fields, so it needs no copy.
    if (headerLength == kWavHeaderSize && le32(h + 16) == 16 && le16(h + 20) == kFormatPcm) return side.result;
    s.wavHeader = static_cast<std::uint8_t*>(allocate(0, headerLength));
    if (!s.wavHeader) return AudioSetResult(side.slot(), AudioResult::NoMemory, 0);
    std::memcpy(s.wavHeader, h, headerLength);
    s.wavHeaderLength = headerLength;
    return side.result;
}

void wavBuildHeader(const AudioStream& s, std::uint8_t* h) {
    const std::uint32_t data = static_cast<std::uint32_t>(s.blockAlign) * s.totalFrames;
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, data + s.trailerInRiff + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, static_cast<std::uint32_t>(s.channels));
    put32(h + 24, s.sampleRate);
    put32(h + 28, s.sampleRate * static_cast<std::uint32_t>(s.blockAlign));
    put16(h + 32, static_cast<std::uint32_t>(s.blockAlign));
    put16(h + 34, static_cast<std::uint32_t>(s.bitsPerSample));
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data);
}

std::vector<std::uint8_t> wavHeaderBytes(const AudioStream& s, std::uint32_t frames) {
    const std::uint32_t data = static_cast<std::uint32_t>(s.blockAlign) * frames;
    if (!s.wavHeader || s.wavHeaderLength < kWavHeaderSize) {
        std::vector<std::uint8_t> h(kWavHeaderSize);
        AudioStream sized = s;
        sized.totalFrames = frames;
        wavBuildHeader(sized, h.data());
        return h;
    }
    std::vector<std::uint8_t> h(s.wavHeader, s.wavHeader + s.wavHeaderLength);
    put32(h.data() + 4, s.wavHeaderLength - 8 + data + s.trailerInRiff);
    put32(h.data() + h.size() - 4, data);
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
        const bool wave = head.size() >= 12 && tagIs(head.data(), "RIFF") && tagIs(head.data() + 8, "WAVE");
        const bool cut = wave && static_cast<std::int64_t>(found.need) > size;
        if (!tagIs(head.data(), "RIFF")) return headerFails(*side, stream, AudioResult::Invalid, 0);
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

AudioResult wavCloseRead(AudioStream& stream, std::uint32_t& detail) {
    freeAndClear(stream.trailer);
    StreamFile* side = stream.reader;
    if (!side) return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    return finishClose(stream, side, false, detail);
}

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
            if (!withMemory([&] { header = wavHeaderBytes(stream, stream.framesWritten); })) {
                sideFail(*side, AudioResult::NoMemory);
            } else {
                if (padded) put32(header.data() + 4, le32(header.data() + 4) + 1);  // RIFF counts the pad byte
                if (sideSeek(*side, 0, 0) == AudioResult::Ok) sideWrite(*side, header.data(), header.size());
            }
        }
    }
    return finishClose(stream, side, true, detail);
}

}  // namespace velmora

#include "audio/flac/flac.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "audio/bits.h"
#include "audio/bytes.h"
#include "audio/flac/flacDecoder.h"
#include "audio/flac/flacEncoder.h"
#include "audio/flac/flacFormat.h"
#include "audio/tags/streamTags.h"
#include "audio/tags/vorbisComment.h"
#include "audio/wav/wav.h"
#include "checksum/md5.h"

namespace velmora {
namespace {

using namespace flac;

constexpr std::uint8_t kRiffId[4] = {'r', 'i', 'f', 'f'};
constexpr std::size_t kMaxBlockLength = 0xFFFFFF;  // 24-bit metadata block length
constexpr std::size_t kMinReadBuffer = 1 << 20;
constexpr std::size_t kPaddingFill = 4096;
constexpr std::size_t kPaddingLarge = 2048;

struct FlacReader : StreamFile {
    FrameDecoder decoder;
    std::vector<std::uint8_t> buffer;  // file bytes from the current frame on
    std::size_t begin = 0, end = 0;
    std::int64_t fileLeft = 0;   // bytes of the file not yet in the buffer
    std::size_t frameBound = 0;  // the largest frame the stream can have
    std::uint64_t frameNumber = 0, sampleNumber = 0;
    unsigned maxBlock = 0, bits = 0, channelsInfo = 0;
    std::uint32_t rateInfo = 0;
    bool hasMd5 = false;
    std::uint8_t md5[16] = {};
    Md5Context md5ctx;
};

struct FlacWriter : StreamFile {
    FrameEncoder encoder;
    bool totalAtClose = false;  // the source's length was unknown when STREAMINFO was written
    Md5Context md5ctx;
    unsigned fill = 0;
    std::uint32_t minFrame = 0xFFFFFF, maxFrame = 0;
};

void putBlockHeader(std::vector<std::uint8_t>& out, bool last, unsigned type, std::size_t length) {
    out.push_back(static_cast<std::uint8_t>((last ? 0x80 : 0) | type));
    appendBe(out, length, kBlockLengthBytes);
}

// The size of the "data" chunk that ends a WAV header (0 for a header too short to hold one).
std::uint32_t dataChunkSize(const std::vector<std::uint8_t>& header) {
    ByteReader r(header.data(), header.size());
    r.seek(header.size() - 4);
    return r.u32le();
}

AudioResult damaged(StreamFile& side, std::uint32_t detail) { return sideFail(side, AudioResult::Damaged, detail); }

// ---- reading ---------------------------------------------------------------------------------

struct Metadata {
    bool haveInfo = false, haveComment = false;
    std::vector<std::uint8_t> riff;
};

// The caller has checked that the block holds all of STREAMINFO.
AudioResult readStreamInfo(FlacReader& rd, const std::uint8_t* p) {
    AudioStream& s = *rd.owner;
    BitReader bits(p, kStreamInfoSize);
    std::uint32_t minBlock, maxBlock, minFrame, maxFrame, rate, channels, bitsPerSample, totalHigh, totalLow;
    bits.read(kMinBlockSizeBits, minBlock);
    bits.read(kMaxBlockSizeBits, maxBlock);
    bits.read(kMinFrameSizeBits, minFrame);
    bits.read(kMaxFrameSizeBits, maxFrame);
    bits.read(kSampleRateBits, rate);
    bits.read(kChannelsBits, channels);
    bits.read(kBitsPerSampleBits, bitsPerSample);
    bits.read(kTotalSamplesBits - 32, totalHigh);
    bits.read(32, totalLow);
    rd.maxBlock = maxBlock;
    s.sampleRate = rate;
    s.channels = static_cast<int>(channels) + 1;
    s.bitsPerSample = static_cast<int>(bitsPerSample) + 1;
    const std::uint64_t total = (std::uint64_t{totalHigh} << 32) | totalLow;
    s.totalFrames = total >= (std::uint64_t{1} << 31) ? 0 : static_cast<std::uint32_t>(total);
    rd.bits = static_cast<unsigned>(s.bitsPerSample);
    rd.channelsInfo = static_cast<unsigned>(s.channels);
    rd.rateInfo = s.sampleRate;
    std::memcpy(rd.md5, p + kStreamInfoSize - kMd5Bytes, kMd5Bytes);
    rd.hasMd5 = std::any_of(rd.md5, rd.md5 + kMd5Bytes, [](std::uint8_t b) { return b != 0; });
    return rd.result;
}

// Reads the metadata blocks up to the one marked last; the file position is then at the first
// frame.
AudioResult readMetadata(FlacReader& rd, unsigned flags, Metadata& md) {
    const std::int64_t size = rd.file->size;
    std::int64_t pos = rd.file->position;
    for (bool last = false; !last;) {
        std::uint8_t h[kBlockHeaderSize];
        if (size - pos < static_cast<std::int64_t>(kBlockHeaderSize)) return damaged(rd, kFlacBadMetadata);
        AudioResult r = sideRead(rd, h, sizeof h);
        if (r != AudioResult::Ok) return r;
        pos += kBlockHeaderSize;
        ByteReader header(h, sizeof h);
        const std::uint8_t typeByte = header.u8();
        last = (typeByte & 0x80) != 0;
        const unsigned type = typeByte & 0x7F;
        const std::uint32_t length = header.u24be();
        if (length > size - pos) return damaged(rd, kFlacBadMetadata);
        const bool first = !md.haveInfo;
        if (first != (type == kStreamInfo)) return damaged(rd, kFlacBadMetadata);
        if (type == kStreamInfo || type == kVorbisComment || type == kApplication) {
            std::vector<std::uint8_t> body;
            if (!withMemory([&] { body.resize(length); })) return sideFail(rd, AudioResult::NoMemory);
            r = sideRead(rd, body.data(), length);
            if (r != AudioResult::Ok) return r;
            if (type == kStreamInfo) {
                if (length < kStreamInfoSize) return damaged(rd, kFlacBadMetadata);
                md.haveInfo = true;
                readStreamInfo(rd, body.data());
            } else if (type == kVorbisComment) {
                if (md.haveComment || length < 8) return damaged(rd, kFlacBadMetadata);
                md.haveComment = true;
                TagSet scratch;
                TagSet* tags = &scratch;
                if (flags & kOpenReadTags) {
                    tags = streamTagSet(*rd.owner);
                    if (!tags) return sideFail(rd, AudioResult::NoMemory);
                }
                if (!parseVorbisComment(body.data(), length, *tags)) return damaged(rd, kFlacBadMetadata);
                rd.owner->tagSize = static_cast<std::uint32_t>(tags->blockSize());
                if (tags == &scratch) rd.owner->tagSize = 0;
            } else if (length >= 4 && std::memcmp(body.data(), kRiffId, 4) == 0) {
                // Kept in memory until written: bounded like a WAV trailer.
                if (md.riff.size() + length > kMaxTrailerBytes + kWavHeaderSize)
                    return AudioSetResult(rd.slot(), AudioResult::TooBig, kTrailerTooBig);
                md.riff.insert(md.riff.end(), body.begin() + 4, body.end());
            }
        } else {
            r = sideSeek(rd, length, 1);
            if (r != AudioResult::Ok) return r;
        }
        pos += length;
    }
    return rd.result;
}

// The WAV header and trailer of the stream: from the "riff" blocks when there are any (the
// header as the source had it, up to "data" and its size; the chunks after it), else made from
// the format. A stream of unknown length gets its sizes from the decoding.
AudioResult setUpWavHeader(FlacReader& rd, const std::vector<std::uint8_t>& riff) {
    AudioStream& s = *rd.owner;
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> trailer;
    std::size_t need = 0;
    const std::uint32_t audioAt = riff.size() >= kWavHeaderSize ? wavFindAudio(riff.data(), riff.size(), need) : 0;
    if (audioAt != 0) {
        header.assign(riff.begin(), riff.begin() + audioAt);
        const std::uint32_t data = dataChunkSize(header);
        if ((audioAt + std::uint64_t{data}) & 1) trailer.push_back(0);
        trailer.insert(trailer.end(), riff.begin() + audioAt, riff.end());
    } else if (!riff.empty() && riff.size() >= kWavHeaderSize) {
        return damaged(rd, kFlacBadWavHeader);
    } else {
        const bool unknown = s.totalFrames == 0;
        s.blockAlign = s.channels * ((s.bitsPerSample + 7) / 8);
        s.trailerInRiff = 0;
        header.resize(kWavHeaderSize);
        // The check wants a whole frame of data; the real count comes at the end of the stream.
        if (unknown) s.totalFrames = 1;
        // An odd data chunk gets its pad byte, counted in the RIFF size as RIFF wants it.
        if ((std::uint64_t{static_cast<std::uint32_t>(s.blockAlign)} * s.totalFrames) & 1) {
            trailer.push_back(0);
            s.trailerInRiff = 1;
        }
        wavBuildHeader(s, header.data());
        const std::int64_t fileSize =
            std::int64_t{kWavHeaderSize} + dataChunkSize(header) + static_cast<std::int64_t>(trailer.size());
        AudioResult r = wavCheckHeader(rd, header.data(), fileSize);
        if (r != AudioResult::Ok) return r;
        if (unknown) {
            s.totalFrames = rd.totalFrames = 0;
            s.lengthUnknown = true;
            // The pad byte of an odd length is the WAV writer's business once the length is known.
            trailer.clear();
            s.trailerInRiff = 0;
        }
    }
    if (audioAt != 0) {
        const std::uint32_t headerLength = static_cast<std::uint32_t>(header.size());
        const std::int64_t fileSize =
            std::int64_t{headerLength} + dataChunkSize(header) + static_cast<std::int64_t>(trailer.size());
        AudioResult r = wavCheckHeader(rd, header.data(), headerLength, fileSize);
        if (r == AudioResult::Ok) r = wavKeepHeader(rd, header.data(), headerLength);
        if (r != AudioResult::Ok) return r;
        if (s.channels != static_cast<int>(rd.channelsInfo) || s.bitsPerSample != static_cast<int>(rd.bits) ||
            s.sampleRate != rd.rateInfo)
            return damaged(rd, kFlacBadWavHeader);
    }
    if (!trailer.empty()) {
        // The check worked the trailer's length out from the sizes; the bytes are ours.
        s.trailerLength = static_cast<std::uint32_t>(trailer.size());
        s.trailer = static_cast<std::uint8_t*>(allocate(0, trailer.size()));
        if (!s.trailer) return AudioSetResult(rd.slot(), AudioResult::NoMemory, 0);
        std::memcpy(s.trailer, trailer.data(), trailer.size());
    } else {
        s.trailerLength = 0;
    }
    return rd.result;
}

// Keeps at least one whole frame's worth of bytes in the buffer while the file has more.
AudioResult fillBuffer(FlacReader& rd) {
    const std::size_t have = rd.end - rd.begin;
    if (have >= rd.frameBound || rd.fileLeft == 0) return rd.result;
    std::memmove(rd.buffer.data(), rd.buffer.data() + rd.begin, have);
    rd.begin = 0;
    rd.end = have;
    const std::size_t room = rd.buffer.size() - have;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(room), rd.fileLeft));
    const AudioResult r = sideRead(rd, rd.buffer.data() + rd.end, count);
    if (r != AudioResult::Ok) return r;
    rd.end += count;
    rd.fileLeft -= static_cast<std::int64_t>(count);
    return rd.result;
}

AudioResult decodeFlac(StreamFile& side, std::uint32_t frames) {
    auto& rd = static_cast<FlacReader&>(side);
    AudioStream& s = *rd.owner;
    AudioResult r = fillBuffer(rd);
    if (r != AudioResult::Ok) return r;
    if (rd.begin == rd.end) {
        // Without an announced length the end of the file is the end of the stream.
        if (s.lengthUnknown && s.framesRead > 0) {
            s.blockFrames = 0;
            return rd.result;
        }
        return damaged(rd, kFrameNoSync);  // the file ends before the audio does
    }
    std::size_t used = 0;
    const FrameStatus st =
        rd.decoder.decode(rd.buffer.data() + rd.begin, rd.end - rd.begin, rd.frameNumber, rd.sampleNumber, used);
    // A frame cut off by the end of the file cannot be checked against its CRC.
    if (st == kFrameTruncated) return damaged(rd, kFrameBadCrc);
    if (st != kFrameOk) return damaged(rd, static_cast<std::uint32_t>(st));
    rd.begin += used;
    ++rd.frameNumber;
    rd.sampleNumber += rd.decoder.blockSize();
    const unsigned n = std::min<unsigned>(rd.decoder.blockSize(), frames);
    rd.decoder.interleave(s.block, 0, n);
    const std::size_t bytes = std::size_t{n} * static_cast<std::size_t>(s.blockAlign);
    md5Update(rd.md5ctx, s.block, bytes);
    s.blockFrames = n;
    return rd.result;
}

// ---- writing ---------------------------------------------------------------------------------

void appendApplication(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t length) {
    // A chunk too long for one block continues in the next; the reader joins all "riff" blocks.
    do {
        const std::size_t n = std::min(length, kMaxBlockLength - 4);
        putBlockHeader(out, false, kApplication, n + 4);
        out.insert(out.end(), kRiffId, kRiffId + 4);
        out.insert(out.end(), data, data + n);
        data += n;
        length -= n;
    } while (length > 0);
}

// The blocks before the first frame.
std::vector<std::uint8_t> buildMetadata(const AudioStream& s, const FrameEncoder& enc) {
    std::vector<std::uint8_t> out(kMarker, kMarker + 4);
    putBlockHeader(out, false, kStreamInfo, kStreamInfoSize);
    // Frame sizes and the MD5 are filled in by the close.
    std::uint8_t info[kStreamInfoSize] = {};
    BitWriter bits(info, sizeof info);
    bits.write(enc.blockSize(), kMinBlockSizeBits);
    bits.write(enc.blockSize(), kMaxBlockSizeBits);
    bits.write(0, kMinFrameSizeBits);
    bits.write(0, kMaxFrameSizeBits);
    bits.write(s.sampleRate, kSampleRateBits);
    bits.write(static_cast<std::uint32_t>(s.channels - 1), kChannelsBits);
    bits.write(static_cast<std::uint32_t>(s.bitsPerSample - 1), kBitsPerSampleBits);
    bits.write(0, kTotalSamplesBits - 32);
    bits.write(s.totalFrames, 32);
    bits.flush();
    out.insert(out.end(), info, info + sizeof info);

    std::size_t commentBytes = 0;
    std::vector<std::uint8_t> comment = buildVorbisComment(kFlacVendor, s.tags, commentBytes);
    if (comment.size() > kMaxBlockLength) comment = buildVorbisComment(kFlacVendor, nullptr, commentBytes);
    putBlockHeader(out, false, kVorbisComment, comment.size());
    out.insert(out.end(), comment.begin(), comment.end());

    // A lone pad byte is rebuilt by the reader, but only as one the RIFF size counts.
    const bool uncountedPad = s.trailer && s.trailerLength == 1 && s.trailerInRiff == 0;
    if ((s.trailer && s.trailerLength > 1) || s.wavHeader || uncountedPad) {
        // One block for the RIFF header, one for each chunk before the audio, one for the "data"
        // chunk's header, then one for each chunk after the audio.
        const std::vector<std::uint8_t> h = wavHeaderBytes(s, s.totalFrames);
        appendApplication(out, h.data(), 12);
        for (std::size_t pos = 12; pos + 8 < h.size();) {
            ByteReader sizeOf(h.data(), h.size());
            sizeOf.seek(pos + 4);
            const std::uint32_t stated = sizeOf.u32le();
            const std::size_t chunk = std::min<std::size_t>(8 + std::size_t{stated} + (stated & 1), h.size() - 8 - pos);
            appendApplication(out, h.data() + pos, chunk);
            pos += chunk;
        }
        appendApplication(out, h.data() + h.size() - 8, 8);
        const std::uint8_t* t = s.trailer;
        std::size_t left = t ? s.trailerLength : 0;
        if (left & 1) ++t, --left;  // the pad byte of an odd data chunk
        while (left >= 8) {
            ByteReader size(t + 4, 4);
            const std::uint64_t stated = size.u32le();
            const std::uint64_t chunk = 8 + stated + (stated & 1);
            if (stated == 0 || chunk > left) break;
            appendApplication(out, t, static_cast<std::size_t>(chunk));
            t += chunk;
            left -= static_cast<std::size_t>(chunk);
        }
    }

    const std::size_t padding = commentBytes < kPaddingFill ? kPaddingFill - commentBytes : kPaddingLarge;
    putBlockHeader(out, true, kPadding, padding);
    out.insert(out.end(), padding, 0);
    return out;
}

template <typename Get>
void splitChannels(FrameEncoder& enc, unsigned fill, unsigned count, unsigned channels, Get get) {
    std::int32_t* l = enc.input(0) + fill;
    if (channels == 2) {
        std::int32_t* r = enc.input(1) + fill;
        for (unsigned i = 0; i < count; ++i) {
            l[i] = get(2 * i);
            r[i] = get(2 * i + 1);
        }
    } else {
        for (unsigned i = 0; i < count; ++i) l[i] = get(i);
    }
}

void takeSamples(FlacWriter& w, const std::uint8_t* p, unsigned count) {
    const unsigned ch = static_cast<unsigned>(w.channels);
    switch (w.bitsPerSample) {
        case 8: splitChannels(w.encoder, w.fill, count, ch, [p](unsigned i) { return loadSignedLe<1>(p + i); }); break;
        case 16:
            splitChannels(w.encoder, w.fill, count, ch, [p](unsigned i) { return loadSignedLe<2>(p + 2 * i); });
            break;
        default:
            splitChannels(w.encoder, w.fill, count, ch, [p](unsigned i) { return loadSignedLe<3>(p + 3 * i); });
            break;
    }
}

AudioResult writeFrame(FlacWriter& w, unsigned n, bool last) {
    const std::size_t size = w.encoder.encode(n, last);
    if (size == 0) return sideFail(w, AudioResult::Internal);
    if (!last) {
        w.minFrame = std::min(w.minFrame, static_cast<std::uint32_t>(size));
        w.maxFrame = std::max(w.maxFrame, static_cast<std::uint32_t>(size));
    }
    return sideWrite(w, w.encoder.frame(), size);
}

}  // namespace

AudioResult flacOpenRead(const std::string& path, AudioStream& stream, FileObserver observer, unsigned flags) {
    AudioResult r;
    auto* rd = openSide<FlacReader>(stream, AudioFormat::Flac, false, path, observer, r);
    if (!rd || r != AudioResult::Ok) return r;
    r = readTagAtStart(*rd, flags);
    if (r != AudioResult::Ok) return r;
    const std::int64_t start = stream.tagBytesStart;
    std::uint8_t marker[4];
    if (rd->file->size - start < 42) return sideFail(*rd, AudioResult::Invalid);
    r = sideSeek(*rd, start, 0);
    if (r == AudioResult::Ok) r = sideRead(*rd, marker, 4);
    if (r != AudioResult::Ok) return r;
    if (std::memcmp(marker, kMarker, 4) != 0) return sideFail(*rd, AudioResult::Invalid);

    Metadata md;
    r = readMetadata(*rd, flags, md);
    if (r != AudioResult::Ok) return r;
    r = setUpWavHeader(*rd, md.riff);
    if (r != AudioResult::Ok) return r;

    rd->maxBlock = std::max(rd->maxBlock, 1u);
    stream.blockSize = rd->maxBlock;
    rd->frameBound = std::size_t{rd->maxBlock} * static_cast<std::size_t>(stream.channels) * 5 + 1024;
    if (!withMemory([&] { rd->buffer.resize(std::max(kMinReadBuffer, 2 * rd->frameBound)); }))
        return sideFail(*rd, AudioResult::NoMemory);
    if (!rd->decoder.init(static_cast<unsigned>(stream.channels), rd->bits, rd->maxBlock, stream.sampleRate))
        return sideFail(*rd, AudioResult::NoMemory);
    rd->fileLeft = rd->file->size - rd->file->position;
    md5Init(rd->md5ctx);
    return rd->result;
}

AudioResult flacReadAll(AudioStream& stream, AudioBlockCallback callback, void* context) {
    return readAllBlocks(stream, *stream.reader, decodeFlac, callback, context);
}

AudioResult flacCloseRead(AudioStream& stream, std::uint32_t& detail) {
    auto* rd = static_cast<FlacReader*>(stream.reader);
    if (!rd || !rd->hasMd5) return closeReader(stream, detail);
    return closeReader(stream, detail, {&rd->md5ctx, rd->md5, kFlacBadMd5});
}

AudioResult flacOpenWrite(const std::string& path, AudioStream& stream) {
    AudioResult r;
    auto* w = openSide<FlacWriter>(stream, AudioFormat::Flac, true, path, {}, r);
    if (!w || r != AudioResult::Ok) return r;
    const unsigned level = stream.writerSettings[1] & 0xFF;
    bool opened = false;
    if (!withMemory([&] {
            opened = w->encoder.open(static_cast<unsigned>(stream.channels),
                                     static_cast<unsigned>(stream.bitsPerSample), stream.sampleRate, level);
        }))
        return sideFail(*w, AudioResult::NoMemory);
    if (!opened) return sideFail(*w, AudioResult::Internal);
    md5Init(w->md5ctx);
    w->totalAtClose = stream.lengthUnknown;
    std::vector<std::uint8_t> head;
    if (!withMemory([&] { head = buildMetadata(stream, w->encoder); })) return sideFail(*w, AudioResult::NoMemory);
    return sideWrite(*w, head.data(), head.size());
}

AudioResult flacWriteBlock(AudioStream& stream) {
    auto* w = static_cast<FlacWriter*>(stream.writer);
    if (!w) return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    AudioResult r = w->result;
    if (r == AudioResult::Ok && (!stream.block || stream.blockFrames > stream.blockSize))
        r = sideFail(*w, AudioResult::Internal);
    if (r == AudioResult::Ok) {
        const std::uint8_t* p = stream.block;
        const unsigned align = static_cast<unsigned>(w->blockAlign);
        md5Update(w->md5ctx, p, std::size_t{stream.blockFrames} * align);
        const unsigned blockSize = w->encoder.blockSize();
        for (unsigned left = stream.blockFrames; left > 0 && r == AudioResult::Ok;) {
            const unsigned take = std::min(left, blockSize - w->fill);
            takeSamples(*w, p, take);
            w->fill += take;
            p += std::size_t{take} * align;
            left -= take;
            if (w->fill == blockSize) {
                r = writeFrame(*w, blockSize, false);
                w->fill = 0;
            }
        }
        if (r == AudioResult::Ok) stream.framesWritten += stream.blockFrames;
    }
    if (stream.writeCallback) stream.writeCallback(stream, stream.writeContext);
    return r;
}

AudioResult flacCloseWrite(AudioStream& stream, std::uint32_t& detail) {
    auto* w = static_cast<FlacWriter*>(stream.writer);
    if (!w) return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    if (w->result == AudioResult::Ok && w->fill > 0) writeFrame(*w, w->fill, true);
    if (w->result == AudioResult::Ok) {
        std::uint8_t digest[16];
        md5Final(w->md5ctx, digest);
        // Without a full frame there is no known minimum; 0 says "unknown".
        const std::uint32_t minFrame = w->maxFrame == 0 ? 0 : w->minFrame;
        std::uint8_t sizes[6];
        storeBe(sizes, minFrame, kMinFrameSizeBits / 8);
        storeBe(sizes + 3, w->maxFrame, kMaxFrameSizeBits / 8);
        if (sideSeek(*w, 12, 0) == AudioResult::Ok && sideWrite(*w, sizes, 6) == AudioResult::Ok &&
            sideSeek(*w, 26, 0) == AudioResult::Ok)
            sideWrite(*w, digest, 16);
        if (w->totalAtClose && w->result == AudioResult::Ok) {
            // The low 32 bits of the 36-bit total, which ends the STREAMINFO word at offset 18.
            const std::uint32_t total = stream.framesWritten;
            std::uint8_t bytes[4];
            storeBe(bytes, total, sizeof bytes);
            if (sideSeek(*w, 22, 0) == AudioResult::Ok) sideWrite(*w, bytes, 4);
        }
    }
    return finishClose(stream, w, true, detail);
}

}  // namespace velmora

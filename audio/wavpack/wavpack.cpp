#include "audio/wavpack/wavpack.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/bytes.h"
#include "audio/tags/endTags.h"
#include "audio/tags/streamTags.h"
#include "audio/wav/wav.h"
#include "audio/wavpack/wavpackCodec.h"
#include "audio/wavpack/wavpackModes.h"
#include "checksum/md5.h"

namespace velmora {
namespace {

using namespace wavpack;

constexpr std::uint32_t kWriteVersion = 0x407;
constexpr std::int64_t kTailSearch = 16384;
constexpr int kMaxBlocksWithoutFormat = 17;

struct WavPackReader : StreamFile {
    BlockDecoder decoder;
    BlockHeader first;
    BlockHeader current;
    std::uint8_t head[kHeaderSize] = {};  // of the block in `body`
    std::vector<std::uint8_t> body;
    std::vector<std::int32_t> samples;
    std::uint32_t have = 0, used = 0;  // frames decoded from the current block, frames handed out
    bool firstPending = true;          // the first audio block is in `body`, not yet decoded
    std::uint32_t nextIndex = 0;
    int bytesStored = 2;
    std::uint32_t config = 0;
    int extraLevel = 0;
    bool haveConfig = false;
    bool hasMd5 = false;
    bool md5Known = false;
    std::uint8_t md5[16] = {};
    Md5Context md5ctx;
    std::vector<std::uint8_t> wavBytes;  // one block in the WAV form, for the MD5
};

struct WavPackWriter : StreamFile {
    BlockEncoder encoder;
    std::vector<TermSet> sets;
    std::vector<std::int32_t> pending;
    std::uint32_t fill = 0;
    std::uint32_t blockLength = 0;
    std::uint32_t index = 0;
    BlockHeader header;
    bool wroteFirst = false;
    // The first block stays at hand: its MD5 and checksum are known only at the close.
    std::vector<std::uint8_t> firstBlock;
    std::size_t md5At = 0;
    Md5Context md5ctx;
    std::vector<std::uint8_t> out, wavBytes;
    unsigned level = kWavPackNormal;
};

AudioResult damaged(StreamFile& side, std::uint32_t detail) { return sideFail(side, AudioResult::Damaged, detail); }
AudioResult unsupported(StreamFile& side, std::uint32_t detail) {
    return sideFail(side, AudioResult::Unsupported, detail);
}

// The bytes of a WAV file's data chunk for `count` values of the stream's block buffer form.
void toWavForm(const std::uint8_t* block, std::size_t bytes, int bits, std::vector<std::uint8_t>& out) {
    out.assign(block, block + bytes);
    if (bits == 8) flipSign8(out.data(), out.size());
}

// Where the blocks end: before the tags at the end of the file.
std::int64_t dataEnd(const WavPackReader& rd) {
    return rd.file->size - static_cast<std::int64_t>(rd.owner->tagBytesEnd);
}

// Reads a block at the current position: header into `h`, the rest into `body`. `first` says
// whether a missing marker makes the file invalid rather than damaged.
AudioResult readBlock(WavPackReader& rd, BlockHeader& h, std::vector<std::uint8_t>& body, bool first) {
    std::uint8_t* head = rd.head;
    const std::int64_t left = dataEnd(rd) - rd.file->position;
    if (left < static_cast<std::int64_t>(kHeaderSize)) {
        if (first && left < 4) return sideFail(rd, AudioResult::Invalid);
        if (first) {
            std::uint8_t marker[4];
            AudioResult r = sideRead(rd, marker, 4);
            if (r != AudioResult::Ok) return r;
            if (std::memcmp(marker, "wvpk", 4) != 0) return sideFail(rd, AudioResult::Invalid);
        }
        return damaged(rd, kFaultHeader);
    }
    AudioResult r = sideRead(rd, head, kHeaderSize);
    if (r != AudioResult::Ok) return r;
    switch (checkHeader(head)) {
        case HeaderFault::None: break;
        case HeaderFault::NoMarker: return first ? sideFail(rd, AudioResult::Invalid) : damaged(rd, kFaultHeader);
        case HeaderFault::Version: return unsupported(rd, kUnsupportedVersion);
        case HeaderFault::Other: return damaged(rd, kFaultHeader);
    }
    parseHeader(head, h);
    const std::size_t length = h.size - 24;
    if (dataEnd(rd) - rd.file->position < static_cast<std::int64_t>(length)) return damaged(rd, kFaultHeader);
    if (!withMemory([&] { body.resize(length); })) return sideFail(rd, AudioResult::NoMemory);
    r = sideRead(rd, body.data(), length);
    if (r != AudioResult::Ok) return r;
    if (!blockChecksumOk(head, body.data(), length)) return damaged(rd, kFaultChecksum);
    return rd.result;
}

// The sub-blocks of the first block that describe the stream rather than the audio.
struct StreamInfo {
    std::vector<std::uint8_t> riffHeader;
    bool haveRiffHeader = false;
    std::uint32_t rate = 0;
    int channelCount = 0;
};

AudioResult readStreamInfo(WavPackReader& rd, StreamInfo& info) {
    SubBlockWalker walk(rd.body.data(), rd.body.size());
    SubBlock sb;
    while (walk.next(sb)) {
        switch (sb.id) {
            case kIdRiffHeader:
                info.haveRiffHeader = true;
                info.riffHeader.assign(sb.data, sb.data + sb.length);
                break;
            case kIdConfig:
                if (sb.length >= 3) {
                    ByteReader r(sb.data, sb.length);
                    rd.haveConfig = true;
                    rd.config = r.u24le() << 8;  // the low byte is not stored
                    rd.extraLevel = r.left() ? r.u8() : 0;
                }
                break;
            case kIdMd5:
                if (sb.length == 16) {
                    rd.hasMd5 = rd.md5Known = true;
                    std::memcpy(rd.md5, sb.data, 16);
                }
                break;
            case kIdSampleRate:
                if (sb.length >= 3) info.rate = ByteReader(sb.data, sb.length).u24le();
                break;
            case kIdChannelInfo:
                if (sb.length >= 1) info.channelCount = sb.data[0];
                break;
            default: break;
        }
    }
    if (walk.bad()) return damaged(rd, kFaultMetadata);
    return rd.result;
}

// The final metadata-only block near the end of the file: the RIFF trailer and the MD5.
AudioResult readFinalBlock(WavPackReader& rd, std::vector<std::uint8_t>& trailer) {
    const std::int64_t end = dataEnd(rd);
    const std::int64_t start = std::max<std::int64_t>(rd.file->position, end - kTailSearch);
    if (end - start < static_cast<std::int64_t>(kHeaderSize)) return rd.result;
    std::vector<std::uint8_t> tail;
    if (!withMemory([&] { tail.resize(static_cast<std::size_t>(end - start)); }))
        return sideFail(rd, AudioResult::NoMemory);
    const std::int64_t back = rd.file->position;
    AudioResult r = sideSeek(rd, start, 0);
    if (r == AudioResult::Ok) r = sideRead(rd, tail.data(), tail.size());
    if (r == AudioResult::Ok) r = sideSeek(rd, back, 0);
    if (r != AudioResult::Ok) return r;
    // The last well-formed block without samples wins.
    for (std::size_t at = tail.size() - kHeaderSize + 1; at-- > 0;) {
        if (tail[at] != 'w' || std::memcmp(tail.data() + at, "wvpk", 4) != 0) continue;
        if (checkHeader(tail.data() + at) != HeaderFault::None) continue;
        BlockHeader h;
        parseHeader(tail.data() + at, h);
        if (h.blockSamples != 0 || at + 8 + h.size > tail.size()) continue;
        if (!blockChecksumOk(tail.data() + at, tail.data() + at + kHeaderSize, h.size - 24)) continue;
        SubBlockWalker walk(tail.data() + at + kHeaderSize, h.size - 24);
        SubBlock sb;
        std::vector<std::uint8_t> found;
        bool md5 = false;
        std::uint8_t digest[16];
        while (walk.next(sb)) {
            if (sb.id == kIdRiffTrailer) found.insert(found.end(), sb.data, sb.data + sb.length);
            if (sb.id == kIdMd5 && sb.length == 16) {
                md5 = true;
                std::memcpy(digest, sb.data, 16);
            }
        }
        if (walk.bad()) continue;
        trailer.swap(found);
        if (md5) {
            rd.hasMd5 = rd.md5Known = true;
            std::memcpy(rd.md5, digest, 16);
        }
        break;
    }
    return rd.result;
}

// The stream's format, WAV header and trailer from the first block.
AudioResult setUpFormat(WavPackReader& rd, const StreamInfo& info, bool searchEnd) {
    AudioStream& s = *rd.owner;
    const BlockHeader& h = rd.first;
    if (h.flags & kDsd) return unsupported(rd, kUnsupportedDsd);
    if ((h.flags & kHybrid) || (rd.config & (kConfigHybrid | kConfigLossy))) return unsupported(rd, kUnsupportedHybrid);
    if (h.flags & kFloatData) return unsupported(rd, kUnsupportedFloat);
    if (!(h.flags & kInitialBlock) || !(h.flags & kFinalBlock) || info.channelCount > 2)
        return unsupported(rd, kUnsupportedChannels);
    rd.bytesStored = static_cast<int>(h.flags & kBytesStored) + 1;
    if (rd.bytesStored > 3) return unsupported(rd, kUnsupportedBits);
    s.channels = (h.flags & kMono) ? 1 : 2;
    s.bitsPerSample = 8 * rd.bytesStored;
    const unsigned index = (h.flags & kRateMask) >> kRateLsb;
    s.sampleRate = info.rate ? info.rate : (index < 15 ? kRateTable[index] : 44100);
    s.blockAlign = s.channels * rd.bytesStored;
    s.layout = sampleLayout(s.channels, s.bitsPerSample);
    s.totalFrames = h.totalSamples;

    // The stored WAV header: everything of the source file up to its first audio byte. A
    // canonical one or any other that the WAV reader takes (extensible format, chunks before
    // the data) is carried as it is.
    std::vector<std::uint8_t> header;
    if (info.haveRiffHeader) {
        std::size_t need = 0;
        const std::uint32_t audioAt = info.riffHeader.size() >= kWavHeaderSize
                                          ? wavFindAudio(info.riffHeader.data(), info.riffHeader.size(), need)
                                          : 0;
        if (audioAt == 0 || audioAt != info.riffHeader.size()) return unsupported(rd, kUnsupportedRiffHeader);
        header = info.riffHeader;
    } else {
        s.trailerInRiff = 0;
        header.resize(kWavHeaderSize);
        wavBuildHeader(s, header.data());
    }
    const std::uint32_t headerLength = static_cast<std::uint32_t>(header.size());
    std::vector<std::uint8_t> trailer;
    ByteReader sizes(header.data(), headerLength);
    sizes.skip(4);
    const std::uint32_t riffSize = sizes.u32le();
    sizes.seek(headerLength - 4);
    std::uint32_t dataSize = sizes.u32le();
    const bool needsTrailer = std::uint64_t{riffSize} + 8 > std::uint64_t{headerLength} + dataSize;
    if (searchEnd || rd.hasMd5 || needsTrailer) {
        AudioResult r = readFinalBlock(rd, trailer);
        if (r != AudioResult::Ok) return r;
    }
    // A header stored from a pipe carries no sizes (all ones); the blocks know the length.
    const std::uint64_t audioBytes = std::uint64_t{h.totalSamples} * static_cast<std::uint64_t>(s.blockAlign);
    if (dataSize != audioBytes && (dataSize == 0xFFFFFFFFu || riffSize == 0xFFFFFFFFu) && audioBytes < 0xFFFFFFFFu) {
        dataSize = static_cast<std::uint32_t>(audioBytes);
        const std::uint64_t riff = std::uint64_t{headerLength} - 8 + dataSize + trailer.size();
        storeLe(header.data() + headerLength - 4, dataSize, 4);
        storeLe(header.data() + 4, riff, 4);
    }
    const int channels = s.channels, bits = s.bitsPerSample;
    const std::uint32_t rate = s.sampleRate;
    const std::int64_t fileSize = std::int64_t{headerLength} + dataSize + static_cast<std::int64_t>(trailer.size());
    AudioResult r = wavCheckHeader(rd, header.data(), headerLength, fileSize);
    if (r == AudioResult::Ok && headerLength != kWavHeaderSize) r = wavKeepHeader(rd, header.data(), headerLength);
    if (r != AudioResult::Ok) return r;
    if (s.channels != channels || s.bitsPerSample != bits || s.sampleRate != rate || s.totalFrames != h.totalSamples)
        return damaged(rd, kFaultRiffHeader);
    s.trailerLength = static_cast<std::uint32_t>(trailer.size());
    if (!trailer.empty()) {
        s.trailer = static_cast<std::uint8_t*>(allocate(0, trailer.size()));
        if (!s.trailer) return AudioSetResult(rd.slot(), AudioResult::NoMemory, 0);
        std::memcpy(s.trailer, trailer.data(), trailer.size());
    }
    return rd.result;
}

void storeSamples(const std::int32_t* in, std::size_t values, int bytes, std::uint8_t* out) {
    switch (bytes) {
        case 1:
            for (std::size_t i = 0; i < values; ++i) out[i] = static_cast<std::uint8_t>(in[i]);
            break;
        case 2:
            for (std::size_t i = 0; i < values; ++i) {
                const std::uint32_t v = static_cast<std::uint32_t>(in[i]);
                out[2 * i] = static_cast<std::uint8_t>(v);
                out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
            }
            break;
        default:
            for (std::size_t i = 0; i < values; ++i) {
                const std::uint32_t v = static_cast<std::uint32_t>(in[i]);
                out[3 * i] = static_cast<std::uint8_t>(v);
                out[3 * i + 1] = static_cast<std::uint8_t>(v >> 8);
                out[3 * i + 2] = static_cast<std::uint8_t>(v >> 16);
            }
            break;
    }
}

// Reads and decodes the next block with audio.
AudioResult nextBlock(WavPackReader& rd) {
    AudioStream& s = *rd.owner;
    BlockHeader& h = rd.current;
    if (rd.firstPending) {
        h = rd.first;
        rd.firstPending = false;
    } else {
        do {
            if (rd.file->position >= dataEnd(rd))
                return damaged(rd, kFaultSequence);  // the file ends before the audio does
            AudioResult r = readBlock(rd, h, rd.body, false);
            if (r != AudioResult::Ok) return r;
        } while (h.blockSamples == 0);
    }
    const std::uint32_t formatBits = kBytesStored | kMono;
    if (h.blockIndex != rd.nextIndex || (h.flags & formatBits) != (rd.first.flags & formatBits) ||
        !(h.flags & kInitialBlock) || !(h.flags & kFinalBlock) || h.blockSamples > s.totalFrames - rd.nextIndex)
        return damaged(rd, kFaultSequence);
    if (!withMemory([&] { rd.samples.resize(std::size_t{h.blockSamples} * 2); }))
        return sideFail(rd, AudioResult::NoMemory);
    std::uint32_t refused = 0;
    const std::uint32_t fault = rd.decoder.decode(h, rd.body.data(), rd.body.size(), rd.samples.data(), refused);
    if (refused) return unsupported(rd, refused);
    if (fault) return damaged(rd, fault);
    rd.have = h.blockSamples;
    rd.used = 0;
    rd.nextIndex += h.blockSamples;
    return rd.result;
}

AudioResult decodeWavPack(StreamFile& side, std::uint32_t frames) {
    auto& rd = static_cast<WavPackReader&>(side);
    AudioStream& s = *rd.owner;
    if (rd.used == rd.have) {
        AudioResult r = nextBlock(rd);
        if (r != AudioResult::Ok) return r;
    }
    const std::uint32_t n = std::min(frames, rd.have - rd.used);
    const std::size_t values = std::size_t{n} * static_cast<std::size_t>(s.channels);
    storeSamples(rd.samples.data() + std::size_t{rd.used} * static_cast<std::size_t>(s.channels), values,
                 rd.bytesStored, s.block);
    rd.used += n;
    s.blockFrames = n;
    if (rd.hasMd5) {
        const std::size_t bytes = values * static_cast<std::size_t>(rd.bytesStored);
        if (rd.bytesStored == 1) {
            toWavForm(s.block, bytes, 8, rd.wavBytes);
            md5Update(rd.md5ctx, rd.wavBytes.data(), bytes);
        } else {
            md5Update(rd.md5ctx, s.block, bytes);
        }
    }
    return rd.result;
}

// ---- writing ---------------------------------------------------------------------------------

void takeSamples(const std::uint8_t* p, std::size_t values, int bits, std::int32_t* out) {
    switch (bits) {
        case 8:
            for (std::size_t i = 0; i < values; ++i) out[i] = loadSignedLe<1>(p + i);
            break;
        case 16:
            for (std::size_t i = 0; i < values; ++i) out[i] = loadSignedLe<2>(p + 2 * i);
            break;
        default:
            for (std::size_t i = 0; i < values; ++i) out[i] = loadSignedLe<3>(p + 3 * i);
            break;
    }
}

AudioResult writeAudioBlock(WavPackWriter& w, std::uint32_t count) {
    AudioStream& s = *w.owner;
    std::vector<std::uint8_t> prefix;
    if (!w.wroteFirst) {
        const std::vector<std::uint8_t> header = wavHeaderBytes(s, s.totalFrames);
        appendSubBlock(prefix, kIdRiffHeader, header.data(), header.size());
        // The mode, so that readers can tell how the file was made.
        std::uint32_t config = kConfigMd5;
        if (w.level == kWavPackFast) config |= kConfigFast;
        if (w.level == kWavPackHigh) config |= kConfigHigh;
        if (w.level == kWavPackVeryHigh) config |= kConfigHigh | kConfigVeryHigh;
        if (w.level >= kWavPackExtra1) config |= kConfigExtra;
        std::uint8_t configBytes[4];
        storeLe(configBytes, config >> 8, 3);  // the low byte is not stored
        configBytes[3] = static_cast<std::uint8_t>(w.level >= kWavPackExtra1 ? w.level - 3 : 0);
        appendSubBlock(prefix, kIdConfig, configBytes, w.level >= kWavPackExtra1 ? 4 : 3);
        const std::uint8_t zeros[16] = {};
        appendSubBlock(prefix, kIdMd5, zeros, sizeof zeros);
        w.md5At = kHeaderSize + prefix.size() - 16;
    }
    BlockHeader h = w.header;
    h.blockIndex = w.index;
    if (!withMemory([&] {
            w.encoder.encode(h, w.pending.data(), count, w.sets.data(), static_cast<int>(w.sets.size()), prefix.data(),
                             prefix.size(), w.out);
        }))
        return sideFail(w, AudioResult::NoMemory);
    if (w.out.size() - 8 > kMaxBlockSize) return sideFail(w, AudioResult::Internal);
    if (!w.wroteFirst && !withMemory([&] { w.firstBlock = w.out; })) return sideFail(w, AudioResult::NoMemory);
    w.wroteFirst = true;
    w.index += count;
    return sideWrite(w, w.out.data(), w.out.size());
}

AudioResult writeFinalBlock(WavPackWriter& w) {
    AudioStream& s = *w.owner;
    std::vector<std::uint8_t> block(kHeaderSize);
    appendSubBlock(block, kIdRiffTrailer, s.trailer, s.trailerLength);
    BlockHeader h = w.header;
    h.blockIndex = 0;
    h.blockSamples = 0;
    h.flags = 0;
    h.crc = 0;
    h.size = static_cast<std::uint32_t>(block.size() - 8);
    if (h.size + 6 > kMaxBlockSize) return sideFail(w, AudioResult::Internal);
    storeHeader(h, block.data());
    appendBlockChecksum(block);
    return sideWrite(w, block.data(), block.size());
}

}  // namespace

std::uint32_t wavPackBlockLength(unsigned level, std::uint32_t rate, int channels) {
    if (level > 9) level = 9;
    const bool high = level == kWavPackHigh || level == kWavPackVeryHigh;
    std::uint64_t length = high ? rate : rate / 2;
    const std::uint64_t ch = static_cast<std::uint64_t>(channels < 1 ? 1 : channels);
    while (length > 1 && ch * length > 150000) length /= 2;
    while (length > 0 && ch * length < 40000) length *= 2;
    if (length == 0) length = 40000;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(length, kMaxBlockSamples - 1));
}

int wavPackModeOf(const AudioStream& stream) {
    if (stream.readerState != AudioFormat::WavPack || !stream.reader) return -1;
    const auto& rd = static_cast<const WavPackReader&>(*stream.reader);
    if (!rd.haveConfig) return -1;
    if (rd.config & kConfigExtra) return kWavPackExtra1 - 1 + std::clamp(rd.extraLevel, 1, 6);
    if (rd.config & kConfigVeryHigh) return kWavPackVeryHigh;
    if (rd.config & kConfigHigh) return kWavPackHigh;
    if (rd.config & kConfigFast) return kWavPackFast;
    return kWavPackNormal;
}

AudioResult wavPackOpenRead(const std::string& path, AudioStream& stream, FileObserver observer, unsigned flags) {
    AudioResult r;
    auto* rd = openSide<WavPackReader>(stream, AudioFormat::WavPack, false, path, observer, r);
    if (!rd || r != AudioResult::Ok) return r;
    r = readTagAtStart(*rd, flags);
    if (r == AudioResult::Ok) r = readTagsAtEnd(*rd, flags);
    if (r != AudioResult::Ok) return r;
    if (rd->file->size - stream.tagBytesEnd < stream.tagBytesStart) return sideFail(*rd, AudioResult::Invalid);
    r = sideSeek(*rd, stream.tagBytesStart, 0);
    if (r != AudioResult::Ok) return r;

    StreamInfo info;
    r = readBlock(*rd, rd->first, rd->body, true);
    for (int blocks = 1; r == AudioResult::Ok; ++blocks) {
        r = readStreamInfo(*rd, info);
        if (r != AudioResult::Ok || rd->first.blockSamples != 0 || (rd->first.flags & kDsd)) break;
        if (blocks > kMaxBlocksWithoutFormat) return damaged(*rd, kFaultNoFormat);
        r = readBlock(*rd, rd->first, rd->body, false);
    }
    if (r != AudioResult::Ok) return r;
    r = setUpFormat(*rd, info, (rd->config & kConfigMd5) != 0);
    if (r != AudioResult::Ok) return r;
    if (rd->first.blockIndex != 0) return damaged(*rd, kFaultSequence);
    stream.blockSize = std::max<std::uint32_t>(rd->first.blockSamples, 1);
    md5Init(rd->md5ctx);
    return rd->result;
}

AudioResult wavPackReadAll(AudioStream& stream, AudioBlockCallback callback, void* context) {
    return readAllBlocks(stream, *stream.reader, decodeWavPack, callback, context);
}

AudioResult wavPackCloseRead(AudioStream& stream, std::uint32_t& detail) {
    auto* rd = static_cast<WavPackReader*>(stream.reader);
    if (!rd || !rd->md5Known) return closeReader(stream, detail);
    return closeReader(stream, detail, {&rd->md5ctx, rd->md5, kFaultMd5});
}

AudioResult wavPackOpenWrite(const std::string& path, AudioStream& stream) {
    AudioResult r;
    auto* w = openSide<WavPackWriter>(stream, AudioFormat::WavPack, true, path, {}, r);
    if (!w || r != AudioResult::Ok) return r;
    if ((stream.channels != 1 && stream.channels != 2) ||
        (stream.bitsPerSample != 8 && stream.bitsPerSample != 16 && stream.bitsPerSample != 24))
        return sideFail(*w, AudioResult::Internal);
    unsigned level = stream.writerSettings[1] & 0xFF;
    if (level > 9) level = 9;
    w->level = level;
    w->blockLength = wavPackBlockLength(level, stream.sampleRate, stream.channels);
    if (!withMemory([&] {
            w->sets = termSetsForLevel(level);
            w->pending.resize(std::size_t{w->blockLength} * static_cast<std::size_t>(stream.channels));
        }))
        return sideFail(*w, AudioResult::NoMemory);
    // The terms that look across to the other channel have nothing to look at in mono; the
    // previous sample serves in their place.
    if (stream.channels == 1)
        for (TermSet& set : w->sets)
            for (int i = 0; i < set.count; ++i)
                if (set.terms[i] < 0) set.terms[i] = 1;
    w->encoder.open(stream.channels, stream.bitsPerSample / 8);
    w->header.version = kWriteVersion;
    w->header.totalSamples = stream.totalFrames;
    w->header.flags = static_cast<std::uint32_t>(rateIndex(stream.sampleRate)) << kRateLsb;
    md5Init(w->md5ctx);
    return w->result;
}

AudioResult wavPackWriteBlock(AudioStream& stream) {
    auto* w = static_cast<WavPackWriter*>(stream.writer);
    if (!w) return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    AudioResult r = w->result;
    if (r == AudioResult::Ok && (!stream.block || stream.blockFrames > stream.blockSize))
        r = sideFail(*w, AudioResult::Internal);
    if (r == AudioResult::Ok) {
        const std::uint8_t* p = stream.block;
        const std::size_t align = static_cast<std::size_t>(w->blockAlign);
        const std::size_t ch = static_cast<std::size_t>(w->channels);
        if (w->bitsPerSample == 8) {
            toWavForm(p, stream.blockFrames * align, 8, w->wavBytes);
            md5Update(w->md5ctx, w->wavBytes.data(), w->wavBytes.size());
        } else {
            md5Update(w->md5ctx, p, stream.blockFrames * align);
        }
        for (std::uint32_t left = stream.blockFrames; left > 0 && r == AudioResult::Ok;) {
            const std::uint32_t take = std::min(left, w->blockLength - w->fill);
            takeSamples(p, take * ch, w->bitsPerSample, w->pending.data() + std::size_t{w->fill} * ch);
            w->fill += take;
            p += take * align;
            left -= take;
            if (w->fill == w->blockLength) {
                r = writeAudioBlock(*w, w->fill);
                w->fill = 0;
            }
        }
        if (r == AudioResult::Ok) stream.framesWritten += stream.blockFrames;
    }
    if (stream.writeCallback) stream.writeCallback(stream, stream.writeContext);
    return r;
}

AudioResult wavPackCloseWrite(AudioStream& stream, std::uint32_t& detail) {
    auto* w = static_cast<WavPackWriter*>(stream.writer);
    if (!w) return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    if (w->result == AudioResult::Ok && w->fill > 0) writeAudioBlock(*w, w->fill);
    // The headers announced the total: a different count would make a file that lies.
    if (w->result == AudioResult::Ok && stream.framesWritten != stream.totalFrames) sideFail(*w, AudioResult::Internal);
    if (w->result == AudioResult::Ok && stream.trailer && stream.trailerLength > 0) writeFinalBlock(*w);
    if (w->result == AudioResult::Ok) {
        std::vector<std::uint8_t> tag;
        if (!withMemory([&] { tag = buildApeTag(stream.tags); })) sideFail(*w, AudioResult::NoMemory);
        if (!tag.empty() && w->result == AudioResult::Ok) sideWrite(*w, tag.data(), tag.size());
    }
    if (w->result == AudioResult::Ok && !w->firstBlock.empty()) {
        std::vector<std::uint8_t>& b = w->firstBlock;
        md5Final(w->md5ctx, b.data() + w->md5At);
        b.resize(b.size() - 6);  // the old checksum sub-block
        appendBlockChecksum(b);
        const std::int64_t end = w->file->position;
        if (sideSeek(*w, 0, 0) == AudioResult::Ok && sideWrite(*w, b.data(), b.size()) == AudioResult::Ok)
            sideSeek(*w, end, 0);
    }
    return finishClose(stream, w, true, detail);
}

}  // namespace velmora

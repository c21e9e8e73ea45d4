#include "audio/ape/ape.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/ape/apeCodec.h"
#include "audio/bytes.h"
#include "audio/tags/endTags.h"
#include "audio/tags/streamTags.h"
#include "audio/wav/wav.h"
#include "checksum/crc32.h"
#include "checksum/md5.h"
#include "resources/text.h"

namespace velmora {
namespace {

using namespace ape;

constexpr std::uint32_t kDescriptorSize = 52;
constexpr std::uint32_t kHeaderSize = 24;
constexpr std::uint16_t kFileVersion = 3990;
constexpr std::uint16_t kFlagBuiltWavHeader = 0x20;
constexpr std::size_t kWindowBytes = 16 * 1024;
constexpr std::uint32_t kProgressBlocks = 36864;
constexpr std::size_t kLinkTextBytes = 1023;

// The special codes of a frame: silent channels, and a stereo frame whose channels are equal.
constexpr std::uint32_t kSilent = 1, kSilentRight = 2, kPseudoStereo = 4;
// A stereo frame starts with all three, and each block and-s its own in.
constexpr std::uint32_t kAllCodesStereo = kSilent | kSilentRight | kPseudoStereo;

enum class ChannelMode { Silence, Single, Stereo };

// The frame data as the range decoder sees it: 32-bit little-endian words whose bytes are taken
// from the most significant end, read through a window of the file.
class FrameSource final : public ByteSource {
public:
    void init(StreamFile& side, std::int64_t fileOffset, std::uint64_t length) {
        side_ = &side;
        fileOffset_ = fileOffset;
        limit_ = (length + 3) & ~std::uint64_t{3};
        fileBytes_ = length;
        seek(0);
    }
    bool allocate() {
        return withMemory([&] { window_.resize(kWindowBytes); });
    }
    void seek(std::uint64_t pos) {
        windowStart_ = pos;
        cur_ = end_ = window_.data();
    }
    std::uint32_t word() {
        std::uint8_t b[4];
        for (std::uint8_t& byte : b) byte = next();
        return ByteReader(b, sizeof b).u32be();
    }
    std::uint64_t position() const { return windowStart_ + static_cast<std::uint64_t>(cur_ - window_.data()); }
    bool overrun() const { return overrun_; }
    // Far past the end: no frame of sound data gets there, only a damaged one.
    bool exhausted() const { return pastEnd_ > kWindowBytes; }
    bool failed() const { return failed_; }

private:
    std::uint8_t refill() override {
        const std::uint64_t pos = position();
        if (pos >= limit_) {
            overrun_ = true;
            ++pastEnd_;
            return 0;
        }
        windowStart_ = pos & ~std::uint64_t{3};
        const std::uint64_t want = std::min<std::uint64_t>(kWindowBytes, limit_ - windowStart_);
        // The last word may stand partly past the frame data; its missing bytes count as zero.
        const std::uint64_t have = windowStart_ < fileBytes_ ? std::min(want, fileBytes_ - windowStart_) : 0;
        std::fill(window_.begin(), window_.end(), std::uint8_t{0});
        if (have > 0 &&
            (sideSeek(*side_, fileOffset_ + static_cast<std::int64_t>(windowStart_), 0) != AudioResult::Ok ||
             sideRead(*side_, window_.data(), static_cast<std::size_t>(have)) != AudioResult::Ok)) {
            failed_ = overrun_ = true;
            cur_ = end_ = window_.data();
            return 0;
        }
        // Words are stored little-endian and read from their most significant byte: turn the
        // window into plain stream order once.
        for (std::size_t i = 0; i < want; i += 4) {
            std::uint8_t* w = window_.data() + i;
            std::swap(w[0], w[3]);
            std::swap(w[1], w[2]);
        }
        cur_ = window_.data() + (pos - windowStart_);
        end_ = window_.data() + want;
        return *cur_++;
    }

    StreamFile* side_ = nullptr;
    std::vector<std::uint8_t> window_;
    std::int64_t fileOffset_ = 0;
    std::uint64_t limit_ = 0, fileBytes_ = 0, windowStart_ = 0, pastEnd_ = 0;
    bool overrun_ = false, failed_ = false;
};

// Collects the encoder's bytes into 32-bit words and writes them in 16 KiB pieces.
class FrameSink final : public ByteSink {
public:
    bool allocate() {
        return withMemory([&] { buffer_.assign(kWindowBytes, 0); });
    }
    void init(StreamFile& side, Md5Context& md5) {
        side_ = &side;
        md5_ = &md5;
    }
    void put(std::uint8_t byte) override {
        const std::size_t idx = static_cast<std::size_t>(pos_ - base_);
        buffer_[idx ^ 3] = byte;
        ++pos_;
        if (idx + 1 == kWindowBytes) emit(kWindowBytes);
    }
    void putWord(std::uint32_t v) {
        std::uint8_t b[4];
        storeBe(b, v, sizeof b);
        for (const std::uint8_t byte : b) put(byte);
    }
    // Writes out what is left, the last word whole.
    void finish() {
        const std::size_t n = static_cast<std::size_t>(((pos_ - base_) + 3) & ~std::uint64_t{3});
        if (n > 0) emit(n);
        pos_ = base_;
    }
    std::uint64_t position() const { return pos_; }

private:
    void emit(std::size_t n) {
        md5Update(*md5_, buffer_.data(), n);
        sideWrite(*side_, buffer_.data(), n);
        std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0});
        base_ += n;
    }

    StreamFile* side_ = nullptr;
    Md5Context* md5_ = nullptr;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t pos_ = 0, base_ = 0;
};

struct ApeReader : StreamFile {
    const LevelSpec* level = nullptr;
    std::uint32_t blocksPerFrame = 0, finalBlocks = 0, frames = 0, totalBlocks = 0;
    std::uint32_t startBlock = 0, endBlock = 0;
    std::vector<std::uint32_t> seekTable;
    FrameSource source;
    RangeDecoder decoder;
    ValueState stateX, stateY;
    Predictor predictorX, predictorY;
    std::vector<std::uint8_t> scratch;  // blocks decoded only to be dropped
    bool positioned = false;
    std::uint32_t frame = 0, frameBlocks = 0, blockInFrame = 0;
    std::uint32_t storedCrc = 0, crc = 0;
    ChannelMode mode = ChannelMode::Silence;
    std::int32_t lastX = 0;
};

struct ApeWriter : StreamFile {
    const LevelSpec* level = nullptr;
    unsigned levelIndex = 0;
    std::uint32_t frames = 0;
    std::uint32_t firstFrame = 0;  // file offset of the first frame
    std::vector<std::uint32_t> seekTable;
    std::vector<std::int32_t> frameBuffer;  // (M, S) pairs, or mono samples
    std::uint32_t fill = 0, frame = 0, codes = 0, crc = kCrc32Start;
    std::uint32_t appended = 0;
    std::vector<std::uint8_t> crcScratch;
    FrameSink sink;
    RangeEncoder encoder;
    Predictor predictorX, predictorY;
    Md5Context md5;
    std::uint8_t wavHeader[kWavHeaderSize] = {};
};

AudioResult damaged(StreamFile& side, std::uint32_t detail) { return sideFail(side, AudioResult::Damaged, detail); }

// ---- image links ------------------------------------------------------------------------------

struct LinkInfo {
    std::string image;
    std::int64_t start = -1, finish = -1;
};

std::size_t findNoCase(const std::string& text, const char* key) {
    const std::size_t n = std::strlen(key);
    for (std::size_t i = 0; i + n <= text.size(); ++i)
        if (compareNoCase(std::string_view(text).substr(i, n), key) == 0) return i + n;
    return std::string::npos;
}

std::int64_t numberAfter(const std::string& text, std::size_t at) {
    if (at == std::string::npos || at >= text.size() || text[at] < '0' || text[at] > '9') return -1;
    std::int64_t v = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && v < (std::int64_t{1} << 40))
        v = v * 10 + (text[at++] - '0');
    return v;
}

bool parseLink(const std::string& text, const std::string& linkPath, LinkInfo& link) {
    const std::size_t head = findNoCase(text, "[Monkey's Audio Image Link File]");
    const std::size_t file = findNoCase(text, "Image File=");
    const std::size_t start = findNoCase(text, "Start Block=");
    const std::size_t finish = findNoCase(text, "Finish Block=");
    if (head == std::string::npos || file == std::string::npos || start == std::string::npos ||
        finish == std::string::npos)
        return false;
    std::size_t end = file;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '\0') ++end;
    std::string name = text.substr(file, end - file);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty()) return false;
    const std::size_t slash = linkPath.rfind('/');
    link.image = (slash == std::string::npos ? std::string() : linkPath.substr(0, slash + 1)) + name;
    link.start = numberAfter(text, start);
    link.finish = numberAfter(text, finish);
    return true;
}

// ---- reading ----------------------------------------------------------------------------------

AudioResult readHeaders(ApeReader& rd, const LinkInfo* link) {
    AudioStream& s = *rd.owner;
    const std::int64_t fileSize = rd.file->size;
    const std::int64_t base = s.tagBytesStart;
    if (fileSize - base < kDescriptorSize + kHeaderSize) return sideFail(rd, AudioResult::Invalid);
    std::uint8_t d[kDescriptorSize];
    AudioResult r = sideSeek(rd, base, 0);
    if (r == AudioResult::Ok) r = sideRead(rd, d, sizeof d);
    if (r != AudioResult::Ok) return r;
    ByteReader desc(d, sizeof d);
    if (!desc.expect("MAC ")) return sideFail(rd, AudioResult::Invalid);
    if (desc.u16le() < kFileVersion) return sideFail(rd, AudioResult::Unsupported, kApeOldVersion);
    desc.skip(2);
    const std::uint64_t descSize = desc.u32le(), headSize = desc.u32le(), seekSize = desc.u32le(),
                        headerDataSize = desc.u32le(), frameDataSize = desc.u64le(), termSize = desc.u32le();
    const std::uint64_t sum = static_cast<std::uint64_t>(base) + descSize + headSize + seekSize + headerDataSize +
                              frameDataSize + termSize + s.tagBytesEnd;
    if (sum != static_cast<std::uint64_t>(fileSize) || seekSize % 4 != 0 || descSize < kDescriptorSize ||
        headSize < kHeaderSize)
        return damaged(rd, kApeBadSizes);

    std::uint8_t h[kHeaderSize];
    r = sideSeek(rd, base + static_cast<std::int64_t>(descSize), 0);
    if (r == AudioResult::Ok) r = sideRead(rd, h, sizeof h);
    if (r != AudioResult::Ok) return r;
    ByteReader head(h, sizeof h);
    const int level = levelOfValue(head.u16le());
    if (level < 0) return sideFail(rd, AudioResult::Unsupported, 0);
    rd.level = levelSpec(static_cast<unsigned>(level));
    const std::uint16_t formatFlags = head.u16le();
    rd.blocksPerFrame = head.u32le();
    rd.finalBlocks = head.u32le();
    rd.frames = head.u32le();
    const unsigned bits = head.u16le(), channels = head.u16le();
    const std::uint32_t rate = head.u32le();
    if (rd.frames > seekSize / 4 ||
        (rd.frames > 0 && (rd.blocksPerFrame == 0 || rd.finalBlocks == 0 || rd.finalBlocks > rd.blocksPerFrame)))
        return damaged(rd, kApeBadSizes);
    const std::uint64_t total = rd.frames == 0 ? 0 : std::uint64_t{rd.frames - 1} * rd.blocksPerFrame + rd.finalBlocks;
    if (total > 0x3FFFFFFF) return sideFail(rd, AudioResult::Unsupported, kWavTooLong);
    rd.totalBlocks = static_cast<std::uint32_t>(total);

    rd.startBlock = 0;
    rd.endBlock = rd.totalBlocks;
    if (link) {
        rd.startBlock = static_cast<std::uint32_t>(std::clamp<std::int64_t>(link->start, 0, rd.totalBlocks));
        if (link->finish >= 0 && link->finish <= rd.totalBlocks) rd.endBlock = static_cast<std::uint32_t>(link->finish);
        if (rd.endBlock < rd.startBlock) rd.endBlock = rd.startBlock;
    }

    std::vector<std::uint8_t> table;
    if (!withMemory([&] {
            table.resize(static_cast<std::size_t>(seekSize));
            rd.seekTable.resize(rd.frames);
        }))
        return sideFail(rd, AudioResult::NoMemory);
    r = sideSeek(rd, base + static_cast<std::int64_t>(descSize + headSize), 0);
    if (r == AudioResult::Ok && !table.empty()) r = sideRead(rd, table.data(), table.size());
    if (r != AudioResult::Ok) return r;
    ByteReader entries(table.data(), table.size());
    for (std::uint32_t i = 0; i < rd.frames; ++i) rd.seekTable[i] = entries.u32le();

    std::uint8_t wav[kWavHeaderSize];
    std::uint64_t dataBytes;
    if (formatFlags & kFlagBuiltWavHeader) {
        s.channels = static_cast<int>(channels);
        s.bitsPerSample = static_cast<int>(bits);
        s.blockAlign = static_cast<int>(channels * (bits / 8));
        s.sampleRate = rate;
        s.totalFrames = rd.totalBlocks;
        s.trailerLength = static_cast<std::uint32_t>(termSize);
        s.trailerInRiff = 0;
        wavBuildHeader(s, wav);
        dataBytes = std::uint64_t{static_cast<unsigned>(s.blockAlign)} * rd.totalBlocks;
    } else {
        if (headerDataSize < kWavHeaderSize) return damaged(rd, kApeBadHeaderData);
        r = sideRead(rd, wav, sizeof wav);
        if (r != AudioResult::Ok) return r;
        ByteReader fmt(wav, sizeof wav);
        fmt.seek(22);
        const unsigned wavChannels = fmt.u16le();
        const std::uint32_t wavRate = fmt.u32le();
        fmt.seek(34);
        const unsigned wavBits = fmt.u16le();
        fmt.seek(40);
        dataBytes = fmt.u32le();
        if (wavChannels != channels || wavBits != bits || wavRate != rate) return damaged(rd, kApeBadHeaderData);
    }
    r = wavCheckHeader(rd, wav, static_cast<std::int64_t>(kWavHeaderSize + dataBytes + termSize));
    if (r != AudioResult::Ok) return r;
    if (s.channels != static_cast<int>(channels) || s.bitsPerSample != static_cast<int>(bits) || s.sampleRate != rate ||
        s.totalFrames != rd.totalBlocks)
        return damaged(rd, kApeBadWavHeader);

    s.totalFrames = rd.endBlock - rd.startBlock;
    rd.totalFrames = s.totalFrames;
    if (rd.startBlock == 0 && rd.endBlock == rd.totalBlocks && termSize > 0) {
        if (s.trailerLength != termSize) return damaged(rd, kApeBadWavHeader);
        // Held in memory until written, so bounded like every trailer.
        if (termSize > kMaxTrailerBytes) return AudioSetResult(rd.slot(), AudioResult::TooBig, kTrailerTooBig);
        s.trailer = static_cast<std::uint8_t*>(allocate(0, static_cast<std::size_t>(termSize)));
        if (!s.trailer) return AudioSetResult(rd.slot(), AudioResult::NoMemory, 0);
        r = sideSeek(
            rd, base + static_cast<std::int64_t>(descSize + headSize + seekSize + headerDataSize + frameDataSize), 0);
        if (r == AudioResult::Ok) r = sideRead(rd, s.trailer, static_cast<std::size_t>(termSize));
        if (r != AudioResult::Ok) return r;
    } else {
        s.trailerLength = 0;
        s.trailerInRiff = 0;
    }

    const std::int64_t firstFrame = base + static_cast<std::int64_t>(descSize + headSize + seekSize + headerDataSize);
    if (!rd.source.allocate() || !rd.predictorX.init(*rd.level) || !rd.predictorY.init(*rd.level))
        return sideFail(rd, AudioResult::NoMemory);
    rd.source.init(rd, firstFrame, frameDataSize);
    return rd.result;
}

void startFrame(ApeReader& rd) {
    const std::uint32_t word = rd.source.word();
    const std::uint32_t codes = (word & 0x80000000u) ? rd.source.word() : 0;
    rd.storedCrc = word & 0x7FFFFFFFu;
    rd.predictorX.reset();
    rd.predictorY.reset();
    rd.stateX = ValueState{};
    rd.stateY = ValueState{};
    rd.lastX = 0;
    rd.crc = kCrc32Start;
    rd.decoder.start(rd.source);
    if (codes & kSilent)
        rd.mode = ChannelMode::Silence;
    else if (rd.channels == 1 || codes != 0)
        rd.mode = ChannelMode::Single;
    else
        rd.mode = ChannelMode::Stereo;
    rd.frameBlocks = rd.frame + 1 == rd.frames ? rd.finalBlocks : rd.blocksPerFrame;
    rd.blockInFrame = 0;
}

template <int Bytes>
void putSample(std::uint8_t*& p, std::int32_t v) {
    storeLe(p, static_cast<std::uint32_t>(v), Bytes);
    p += Bytes;
}

template <int Bytes>
void decodeRun(ApeReader& rd, std::uint8_t* out, std::uint32_t n) {
    std::uint8_t* p = out;
    switch (rd.mode) {
        case ChannelMode::Silence: std::memset(out, 0, std::size_t{n} * static_cast<unsigned>(rd.blockAlign)); return;
        case ChannelMode::Single:
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::int32_t x = rd.predictorX.decode(rd.decoder.decodeValue(rd.stateX), 0);
                putSample<Bytes>(p, x);
                if (rd.channels == 2) putSample<Bytes>(p, x);
            }
            return;
        case ChannelMode::Stereo:
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::int32_t vy = rd.decoder.decodeValue(rd.stateY);
                const std::int32_t vx = rd.decoder.decodeValue(rd.stateX);
                const std::int32_t y = rd.predictorY.decode(vy, rd.lastX);
                const std::int32_t x = rd.predictorX.decode(vx, y);
                rd.lastX = x;
                const std::int32_t left =
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(y / 2));
                const std::int32_t right =
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(left) + static_cast<std::uint32_t>(y));
                putSample<Bytes>(p, left);
                putSample<Bytes>(p, right);
            }
            return;
    }
}

void crcOfBlocks(std::uint32_t& crc, std::uint8_t* data, std::size_t bytes, int bits) {
    if (bits == 8) flipSign8(data, bytes);
    crc32Update(data, bytes, crc);
    if (bits == 8) flipSign8(data, bytes);
}

// Decodes n blocks of the current position into `out` (n × block align bytes).
AudioResult decodeBlocks(ApeReader& rd, std::uint8_t* out, std::uint32_t n) {
    const unsigned align = static_cast<unsigned>(rd.blockAlign);
    std::uint32_t done = 0;
    while (done < n) {
        if (rd.blockInFrame == rd.frameBlocks) {
            if (rd.frame >= rd.frames) return sideFail(rd, AudioResult::Internal);
            startFrame(rd);
        }
        const std::uint32_t take = std::min(n - done, rd.frameBlocks - rd.blockInFrame);
        std::uint8_t* p = out + std::size_t{done} * align;
        switch (rd.bitsPerSample) {
            case 8: decodeRun<1>(rd, p, take); break;
            case 16: decodeRun<2>(rd, p, take); break;
            default: decodeRun<3>(rd, p, take); break;
        }
        crcOfBlocks(rd.crc, p, std::size_t{take} * align, rd.bitsPerSample);
        done += take;
        rd.blockInFrame += take;
        if (rd.source.failed()) return rd.result != AudioResult::Ok ? rd.result : sideFail(rd, AudioResult::Io);
        // A decoder thrown off by a damaged byte reads on past the frame data; its frame cannot
        // match its CRC, and a frame claiming many blocks must not keep it busy for long.
        if (rd.source.exhausted()) return damaged(rd, kApeBadFrameCrc);
        if (rd.blockInFrame == rd.frameBlocks) {
            // A frame that ran past the frame data is judged by its CRC first: a damaged byte
            // throws the decoder off and makes it read on, and the CRC names that better.
            rd.decoder.finish();
            ++rd.frame;
            if ((crc32Final(rd.crc) >> 1) != rd.storedCrc) return damaged(rd, kApeBadFrameCrc);
            if (rd.source.overrun()) return damaged(rd, kApeBadSizes);
        }
    }
    return rd.result;
}

// Puts the decoder at the link's start block: into its frame by the seek table, then decodes
// and drops the blocks before it.
AudioResult positionAtStart(ApeReader& rd) {
    rd.positioned = true;
    rd.frame = 0;
    rd.frameBlocks = rd.blockInFrame = 0;
    if (rd.startBlock == 0 || rd.blocksPerFrame == 0) return rd.result;
    const std::uint32_t frame = rd.startBlock / rd.blocksPerFrame;
    if (frame >= rd.frames) return rd.result;
    const std::uint32_t entry = rd.seekTable[frame], first = rd.seekTable[0];
    if (entry < first) return damaged(rd, kApeBadSizes);
    rd.frame = frame;
    rd.source.seek(entry - first);
    std::uint32_t drop = rd.startBlock % rd.blocksPerFrame;
    const unsigned align = static_cast<unsigned>(rd.blockAlign);
    if (drop == 0) return rd.result;
    if (!withMemory([&] { rd.scratch.resize(std::size_t{kDefaultBlockFrames} * align); }))
        return sideFail(rd, AudioResult::NoMemory);
    while (drop > 0) {
        const std::uint32_t n = std::min(drop, kDefaultBlockFrames);
        const AudioResult r = decodeBlocks(rd, rd.scratch.data(), n);
        if (r != AudioResult::Ok) return r;
        drop -= n;
    }
    return rd.result;
}

AudioResult decodeApe(StreamFile& side, std::uint32_t frames) {
    auto& rd = static_cast<ApeReader&>(side);
    if (!rd.positioned) {
        const AudioResult r = positionAtStart(rd);
        if (r != AudioResult::Ok) return r;
    }
    return decodeBlocks(rd, rd.owner->block, frames);
}

// ---- writing ----------------------------------------------------------------------------------

void buildDescriptor(const ApeWriter& w, const AudioStream& s, std::uint64_t frameData, const std::uint8_t* md5,
                     std::uint8_t* d) {
    ByteWriter out(d, kDescriptorSize);
    out.text("MAC ");
    out.u16le(kFileVersion);
    out.zeros(2);
    out.u32le(kDescriptorSize);
    out.u32le(kHeaderSize);
    out.u32le(w.frames * 4);  // the seek table
    out.u32le(kWavHeaderSize);
    out.u64le(frameData);
    out.u32le(s.trailer ? s.trailerLength : 0);
    if (md5)
        out.bytes(md5, 16);
    else
        out.zeros(16);
}

void buildHeader(const ApeWriter& w, std::uint8_t* h) {
    const std::uint32_t final = w.frames == 0 ? 0 : w.totalFrames - (w.frames - 1) * w.level->blocksPerFrame;
    ByteWriter out(h, kHeaderSize);
    out.u16le(w.level->value);
    out.u16le(0);  // format flags: the WAV header is stored
    out.u32le(w.level->blocksPerFrame);
    out.u32le(final);
    out.u32le(w.frames);
    out.u16le(static_cast<std::uint32_t>(w.bitsPerSample));
    out.u16le(static_cast<std::uint32_t>(w.channels));
    out.u32le(w.sampleRate);
}

std::vector<std::uint8_t> seekTableBytes(const ApeWriter& w) {
    std::vector<std::uint8_t> t(std::size_t{w.frames} * 4);
    ByteWriter out(t.data(), t.size());
    for (std::uint32_t i = 0; i < w.frames; ++i) out.u32le(w.seekTable[i]);
    return t;
}

template <int Bytes>
std::int32_t getSample(const std::uint8_t*& p) {
    const std::int32_t v = loadSignedLe<Bytes>(p);
    p += Bytes;
    return v;
}

template <int Bytes>
void appendRun(ApeWriter& w, const std::uint8_t* p, std::uint32_t n) {
    std::int32_t* out = w.frameBuffer.data() + std::size_t{w.fill} * static_cast<unsigned>(w.channels);
    std::uint32_t codes = w.codes;
    if (w.channels == 2) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int32_t left = getSample<Bytes>(p), right = getSample<Bytes>(p);
            const std::int32_t side = right - left;
            *out++ = left + side / 2;
            *out++ = side;
            const std::uint32_t block =
                (left == 0 && right == 0 ? kSilent | kSilentRight : 0u) | (left == right ? kPseudoStereo : 0u);
            codes &= block;
        }
    } else {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int32_t v = getSample<Bytes>(p);
            *out++ = v;
            if (v != 0) codes = 0;
        }
    }
    w.codes = codes;
}

AudioResult encodeFrame(ApeWriter& w) {
    AudioStream& s = *w.owner;
    const std::uint32_t n = w.fill;
    const std::uint32_t firstBlock = w.appended - n;
    if (w.frame >= w.frames) return sideFail(w, AudioResult::Internal);
    w.seekTable[w.frame] = static_cast<std::uint32_t>(w.firstFrame + w.sink.position());
    const std::uint32_t codes = w.channels == 2 ? w.codes : (w.codes & kSilent);
    const std::uint32_t crc = crc32Final(w.crc) >> 1;
    w.sink.putWord(crc | (codes ? 0x80000000u : 0));
    if (codes) w.sink.putWord(codes);
    w.predictorX.reset();
    w.predictorY.reset();
    ValueState stateX, stateY;
    w.encoder.start(w.sink);
    const std::int32_t* v = w.frameBuffer.data();
    const ChannelMode mode = (codes & kSilent)                 ? ChannelMode::Silence
                             : (w.channels == 1 || codes != 0) ? ChannelMode::Single
                                                               : ChannelMode::Stereo;
    std::int32_t lastX = 0;
    for (std::uint32_t i = 0; i < n && mode != ChannelMode::Silence; ++i) {
        if (mode == ChannelMode::Stereo) {
            const std::int32_t x = v[2 * i], y = v[2 * i + 1];
            const std::int32_t ry = w.predictorY.encode(y, lastX);
            const std::int32_t rx = w.predictorX.encode(x, y);
            w.encoder.encodeValue(ry, stateY);
            w.encoder.encodeValue(rx, stateX);
            lastX = x;
        } else {
            const std::int32_t x = v[std::size_t{i} * static_cast<unsigned>(w.channels)];
            w.encoder.encodeValue(w.predictorX.encode(x, 0), stateX);
        }
        // Frames are long: the caller hears of the progress inside one too.
        if (s.writeCallback && (i + 1) % kProgressBlocks == 0 && i + 1 < n) {
            s.framesWritten = firstBlock + i + 1;
            s.writeCallback(s, s.writeContext);
        }
    }
    w.encoder.flush();
    s.framesWritten = w.appended;
    ++w.frame;
    w.fill = 0;
    w.codes = w.channels == 2 ? kAllCodesStereo : kSilent;
    w.crc = kCrc32Start;
    return w.result;
}

}  // namespace

AudioResult apeOpenRead(const std::string& path, AudioStream& stream, FileObserver observer, unsigned flags) {
    LinkInfo link;
    const bool isLink = (flags & kOpenApeLink) != 0;
    AudioResult r;
    auto* rd = openSide<ApeReader>(stream, AudioFormat::Ape, false, path, observer, r);
    if (!rd || r != AudioResult::Ok) return r;
    if (isLink) {
        std::string text(static_cast<std::size_t>(std::min<std::int64_t>(rd->file->size, kLinkTextBytes)), '\0');
        r = sideRead(*rd, text.data(), text.size());
        if (r != AudioResult::Ok) return r;
        const bool ok = parseLink(text, path, link);
        // The link's own tags are the stream's; the image's are not read.
        r = readTagAtStart(*rd, flags & kOpenReadTags);
        if (r == AudioResult::Ok) r = readTagsAtEnd(*rd, flags & kOpenReadTags);
        if (r != AudioResult::Ok) return r;
        if (!ok) return sideFail(*rd, AudioResult::Invalid);
        closeSideFile(*rd);
        takeError();
        flags &= ~static_cast<unsigned>(kOpenReadTags);
        r = openSideFile(*rd, link.image, false, observer);
        if (r != AudioResult::Ok) return r;
    }
    r = readTagAtStart(*rd, flags);
    if (r == AudioResult::Ok) r = readTagsAtEnd(*rd, flags);
    if (r != AudioResult::Ok) return r;
    return readHeaders(*rd, isLink ? &link : nullptr);
}

AudioResult apeReadAll(AudioStream& stream, AudioBlockCallback callback, void* context) {
    return readAllBlocks(stream, *stream.reader, decodeApe, callback, context);
}

AudioResult apeCloseRead(AudioStream& stream, std::uint32_t& detail) { return closeReader(stream, detail); }

AudioResult apeOpenWrite(const std::string& path, AudioStream& stream) {
    AudioResult r;
    auto* w = openSide<ApeWriter>(stream, AudioFormat::Ape, true, path, {}, r);
    if (!w || r != AudioResult::Ok) return r;
    w->levelIndex = stream.writerSettings[1] & 0xFF;
    w->level = levelSpec(w->levelIndex);
    if (!w->level || (w->channels != 1 && w->channels != 2) ||
        (w->bitsPerSample != 8 && w->bitsPerSample != 16 && w->bitsPerSample != 24))
        return sideFail(*w, AudioResult::Internal);
    const std::uint32_t bpf = w->level->blocksPerFrame;
    w->frames = static_cast<std::uint32_t>((std::uint64_t{w->totalFrames} + bpf - 1) / bpf);
    w->firstFrame = kDescriptorSize + kHeaderSize + w->frames * 4 + kWavHeaderSize;
    if (!withMemory([&] {
            w->seekTable.assign(w->frames, 0);
            w->frameBuffer.resize(std::size_t{bpf} * static_cast<unsigned>(w->channels));
        }))
        return sideFail(*w, AudioResult::NoMemory);
    if (!w->sink.allocate() || !w->predictorX.init(*w->level) || !w->predictorY.init(*w->level))
        return sideFail(*w, AudioResult::NoMemory);
    w->sink.init(*w, w->md5);
    w->codes = w->channels == 2 ? kAllCodesStereo : kSilent;
    wavBuildHeader(stream, w->wavHeader);
    md5Init(w->md5);
    md5Update(w->md5, w->wavHeader, kWavHeaderSize);
    std::uint8_t d[kDescriptorSize], h[kHeaderSize];
    buildDescriptor(*w, stream, 0, nullptr, d);
    buildHeader(*w, h);
    const std::vector<std::uint8_t> table = seekTableBytes(*w);
    r = sideWrite(*w, d, sizeof d);
    if (r == AudioResult::Ok) r = sideWrite(*w, h, sizeof h);
    if (r == AudioResult::Ok && !table.empty()) r = sideWrite(*w, table.data(), table.size());
    if (r == AudioResult::Ok) r = sideWrite(*w, w->wavHeader, kWavHeaderSize);
    return r;
}

AudioResult apeWriteBlock(AudioStream& stream) {
    auto* w = static_cast<ApeWriter*>(stream.writer);
    if (!w) return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    AudioResult r = w->result;
    if (r == AudioResult::Ok && (!stream.block || stream.blockFrames > stream.blockSize))
        r = sideFail(*w, AudioResult::Internal);
    if (r == AudioResult::Ok && std::uint64_t{w->appended} + stream.blockFrames > w->totalFrames)
        r = sideFail(*w, AudioResult::Internal);
    if (r == AudioResult::Ok) {
        const unsigned align = static_cast<unsigned>(w->blockAlign);
        const std::uint32_t bpf = w->level->blocksPerFrame;
        const std::uint8_t* p = stream.block;
        for (std::uint32_t left = stream.blockFrames; left > 0 && r == AudioResult::Ok;) {
            const std::uint32_t take = std::min(left, bpf - w->fill);
            const std::size_t bytes = std::size_t{take} * align;
            if (w->bitsPerSample == 8) {
                w->crcScratch.assign(p, p + bytes);
                flipSign8(w->crcScratch.data(), bytes);
                crc32Update(w->crcScratch.data(), bytes, w->crc);
            } else {
                crc32Update(p, bytes, w->crc);
            }
            switch (w->bitsPerSample) {
                case 8: appendRun<1>(*w, p, take); break;
                case 16: appendRun<2>(*w, p, take); break;
                default: appendRun<3>(*w, p, take); break;
            }
            w->fill += take;
            w->appended += take;
            p += bytes;
            left -= take;
            if (w->fill == bpf || w->appended == w->totalFrames) r = encodeFrame(*w);
        }
    }
    if (stream.writeCallback) stream.writeCallback(stream, stream.writeContext);
    return r;
}

AudioResult apeCloseWrite(AudioStream& stream, std::uint32_t& detail) {
    auto* w = static_cast<ApeWriter*>(stream.writer);
    if (!w) return AudioSetResult(stream, AudioResult::Uninitialized, 0);
    // Frames written counts the blocks coded into frames, so a short stream never gets its last frame.
    if (w->result == AudioResult::Ok && (w->appended != w->totalFrames || stream.framesWritten != w->totalFrames))
        sideFail(*w, AudioResult::Internal);
    if (w->result == AudioResult::Ok) {
        w->sink.finish();
        const std::uint64_t frameData = static_cast<std::uint64_t>(w->file->position) - w->firstFrame;
        const std::uint32_t term = stream.trailer ? stream.trailerLength : 0;
        if (term > 0) {
            md5Update(w->md5, stream.trailer, term);
            sideWrite(*w, stream.trailer, term);
        }
        std::uint8_t d[kDescriptorSize], h[kHeaderSize], digest[16];
        buildHeader(*w, h);
        const std::vector<std::uint8_t> table = seekTableBytes(*w);
        md5Update(w->md5, h, sizeof h);
        md5Update(w->md5, table.data(), table.size());
        md5Final(w->md5, digest);
        buildDescriptor(*w, stream, frameData, digest, d);
        std::vector<std::uint8_t> tag;
        if (!withMemory([&] { tag = buildApeTag(stream.tags); })) sideFail(*w, AudioResult::NoMemory);
        if (!tag.empty() && w->result == AudioResult::Ok) sideWrite(*w, tag.data(), tag.size());
        if (sideSeek(*w, 0, 0) == AudioResult::Ok && sideWrite(*w, d, sizeof d) == AudioResult::Ok &&
            sideWrite(*w, h, sizeof h) == AudioResult::Ok && !table.empty())
            sideWrite(*w, table.data(), table.size());
    }
    return finishClose(stream, w, true, detail);
}

}  // namespace velmora

#pragma once
// The WavPack 4 block codec: block headers, metadata sub-blocks, the decorrelation passes and the
// median-adaptive entropy coder, for lossless integer audio of 1 or 2 channels.
//
// A block is a 32-byte header ("wvpk", size, version, totals, index, sample count, flags, CRC)
// followed by sub-blocks. BlockDecoder turns one block's sub-blocks into interleaved 32-bit
// samples and checks the block CRC; BlockEncoder does the reverse for one block of samples.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::wavpack {

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::uint32_t kMaxBlockSize = 0xFFFFF;  // the size field, bytes after the first 8
inline constexpr std::uint32_t kMaxBlockSamples = 0x30000;
inline constexpr int kMaxTerms = 16;

enum Flags : std::uint32_t {
    kBytesStored = 3,
    kMono = 0x4,
    kHybrid = 0x8,
    kJointStereo = 0x10,
    kCrossDecorr = 0x20,
    kFloatData = 0x80,
    kInt32Data = 0x100,
    kInitialBlock = 0x800,
    kFinalBlock = 0x1000,
    kShiftLsb = 13,
    kShiftMask = 0x1Fu << 13,
    kMagLsb = 18,
    kMagMask = 0x1Fu << 18,
    kRateLsb = 23,
    kRateMask = 0xFu << 23,
    kFalseStereo = 0x40000000,
    kDsd = 0x80000000,
};

enum SubBlockId : std::uint8_t {
    kIdDecorrTerms = 0x02,
    kIdDecorrWeights = 0x03,
    kIdDecorrSamples = 0x04,
    kIdEntropyVars = 0x05,
    kIdInt32Info = 0x09,
    kIdBitstream = 0x0A,
    kIdChannelInfo = 0x0D,
    kIdRiffHeader = 0x21,
    kIdRiffTrailer = 0x22,
    kIdConfig = 0x25,
    kIdMd5 = 0x26,
    kIdSampleRate = 0x27,
    kIdBlockChecksum = 0x2F,
    kIdOddSize = 0x40,
    kIdLarge = 0x80,
    kIdMask = 0x3F,
};

// Bits of the configuration sub-block (its three bytes are bits 8-31).
enum ConfigFlags : std::uint32_t {
    kConfigHybrid = 0x8,
    kConfigFast = 0x200,
    kConfigHigh = 0x800,
    kConfigVeryHigh = 0x1000,
    kConfigExtra = 0x2000000,
    kConfigLossy = 0x1000000,
    kConfigMd5 = 0x8000000,
};

// The rates a block header can name by index; 15 means "see the sample-rate sub-block".
inline constexpr std::uint32_t kRateTable[15] = {6000,  8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                                 32000, 44100, 48000, 64000, 88200, 96000, 192000};
int rateIndex(std::uint32_t rate);

struct BlockHeader {
    std::uint32_t size = 0;  // bytes after the first 8
    std::uint32_t version = 0;
    std::uint32_t totalSamples = 0;
    std::uint32_t blockIndex = 0;
    std::uint32_t blockSamples = 0;
    std::uint32_t flags = 0;
    std::uint32_t crc = 0;
};
void parseHeader(const std::uint8_t* p, BlockHeader& h);
void storeHeader(const BlockHeader& h, std::uint8_t* p);

// Why a header is refused.
enum class HeaderFault { None, NoMarker, Version, Other };
HeaderFault checkHeader(const std::uint8_t* p);

// One sub-block inside a block body: walks the body, bounds-checked.
struct SubBlock {
    std::uint8_t id = 0;  // without the size flags
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
};
class SubBlockWalker {
public:
    SubBlockWalker(const std::uint8_t* body, std::size_t length) : p_(body), end_(body + length) {}
    // false at the end of the body, or when a sub-block does not fit (then bad() is true).
    bool next(SubBlock& sb);
    bool bad() const { return bad_; }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    bool bad_ = false;
};
// Appends a sub-block (header, data, pad byte for an odd length).
void appendSubBlock(std::vector<std::uint8_t>& out, std::uint8_t id, const std::uint8_t* data, std::size_t length);

// The checksum over a whole block (header included) up to its checksum sub-block: true when the
// block has none or it matches.
bool blockChecksumOk(const std::uint8_t* head, const std::uint8_t* body, std::size_t length);
// Appends the checksum sub-block to a finished block (header first), fixing its size field.
void appendBlockChecksum(std::vector<std::uint8_t>& block);

// The logarithm form in which weights, history samples and medians travel.
std::int32_t log2s(std::int32_t value);
std::int32_t exp2s(std::int32_t log);
std::uint32_t log2u(std::uint32_t value);
std::int8_t storeWeight(std::int32_t weight);
std::int32_t restoreWeight(std::int8_t weight);

struct DecorrPass {
    int term = 0;
    int delta = 0;
    std::int32_t weightA = 0, weightB = 0;
    std::int32_t samplesA[8] = {}, samplesB[8] = {};
};

// The three medians of each channel.
struct Medians {
    std::uint32_t m[2][3] = {};
};

// Reasons a block is damaged (the detail word of a damaged file).
enum BlockFault : std::uint32_t {
    kFaultNone = 0,
    kFaultHeader = 1,
    kFaultRiffHeader = 2,
    kFaultMetadata = 3,
    kFaultBitstream = 4,
    kFaultCrc = 5,
    kFaultMd5 = 6,
    kFaultSequence = 7,
    kFaultNoFormat = 8,
    kFaultChecksum = 9,
};
// Reasons a file is unsupported.
enum UnsupportedReason : std::uint32_t {
    kUnsupportedVersion = 1,
    kUnsupportedHybrid = 2,
    kUnsupportedFloat = 3,
    kUnsupportedDsd = 4,
    kUnsupportedChannels = 5,
    kUnsupportedRiffHeader = 6,
    kUnsupportedBits = 7,
};

// Decodes the audio sub-blocks of one block. Unknown sub-blocks are skipped here; the stream
// layer reads the RIFF, MD5 and rate sub-blocks itself.
class BlockDecoder {
public:
    // `out` holds blockSamples x channels values (the block's channel count: 2 for false stereo).
    // Returns kFaultNone, or the reason the block is damaged; `unsupported` is set instead when
    // the block uses a feature this decoder refuses.
    std::uint32_t decode(const BlockHeader& h, const std::uint8_t* body, std::size_t length, std::int32_t* out,
                         std::uint32_t& unsupported);

private:
    DecorrPass passes_[kMaxTerms];
    int terms_ = 0;
};

// The decorrelation recipe of one block.
struct TermSet {
    int count = 0;
    int delta = 2;
    bool joint = true;
    signed char terms[kMaxTerms] = {};
};

// Encodes one block of samples (interleaved for stereo) into a whole block: header, sub-blocks,
// bitstream. The caller's header carries version, totals, index and the format flags; the
// encoder adds shift, magnitude and CRC and fills in the size.
class BlockEncoder {
public:
    void open(int channels, int bytesPerSample);
    // Packs `samples` (count frames). With several candidates each is tried and the smallest
    // kept. `prefix` goes first into the block (the RIFF header of the first block).
    void encode(BlockHeader h, const std::int32_t* samples, std::uint32_t count, const TermSet* candidates,
                int candidateCount, const std::uint8_t* prefix, std::size_t prefixLength,
                std::vector<std::uint8_t>& out);

private:
    std::size_t pack(const TermSet& set, const std::int32_t* src, std::uint32_t count, std::vector<std::uint8_t>& out);

    int channels_ = 2;
    int bytes_ = 2;
    DecorrPass state_[kMaxTerms];  // the history carried from block to block, by term position
    int stateTerms_[kMaxTerms] = {};
    int lastCount_ = 0;
    bool lastJoint_ = true;
    int lastShift_ = 0;
    DecorrPass trialState_[kMaxTerms], bestState_[kMaxTerms];
    std::vector<std::int32_t> work_, shifted_;
    std::vector<std::uint8_t> trial_, bestOut_, scratch_;
};

}  // namespace velmora::wavpack

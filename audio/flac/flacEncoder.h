#pragma once
// FLAC frame encoder over per-channel sample buffers (RFC 9639 9), with the analysis of the
// compression levels 0-8. Every buffer is allocated by open(); encoding a frame allocates
// nothing.
//
// Use: open() -> for each frame fill input(c)[0..n) for every channel, then encode(n, last) and
// write frame()[0..size) -> the caller keeps the frame sizes and the MD5.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/bits.h"

namespace velmora::flac {

struct LevelSettings {
    bool midSide;
    bool looseMidSide;
    unsigned maxLpcOrder;
    unsigned qlpPrecision;  // 0: derived from bits per sample and block size
    bool precisionSearch;   // no level uses it; kept so the table reads as the reference's
    bool exhaustive;
    unsigned minPartitionOrder;
    unsigned maxPartitionOrder;
};

// The settings of a level; a level above 8 is taken as 8.
const LevelSettings& levelSettings(unsigned level);

class FrameEncoder {
public:
    // False when the format cannot be encoded (channels 1-2, 4-24 bits) or memory ran out.
    bool open(unsigned channels, unsigned bitsPerSample, unsigned sampleRate, unsigned level);

    unsigned blockSize() const { return blockSize_; }
    unsigned qlpPrecision() const { return precision_; }
    std::int32_t* input(unsigned channel) { return signal_[channel].data(); }

    // Encodes the first n samples (1..block size) of the input buffers as the next frame.
    // `last` marks the final, shorter frame. Returns the frame's size in bytes, 0 on an internal
    // failure (the frame buffer overflowed).
    std::size_t encode(unsigned n, bool last);
    const std::uint8_t* frame() const { return frame_.data(); }
    unsigned lastChannelAssignment() const { return lastAssignment_; }

    struct Subframe {
        unsigned type = 0;  // kSubframeConstant, kSubframeVerbatim, kSubframeFixedBase, kSubframeLpcBase
        unsigned order = 0;
        unsigned wasted = 0;
        unsigned bps = 0;  // bits of the shifted samples
        const std::int32_t* signal = nullptr;
        const std::int32_t* residual = nullptr;  // residual[0] belongs to sample `order`
        std::int32_t qlp[32] = {};
        unsigned precision = 0;
        int shift = 0;
        unsigned partitionOrder = 0;
        unsigned method = 0;
        unsigned params[1u << 8] = {};
    };

private:
    struct Channel {
        Subframe sub[2];
        unsigned best = 0;
        unsigned bits = 0;  // estimated bits of sub[best]
    };

    unsigned encodeChannel(unsigned index, unsigned n, unsigned bps, bool last);
    unsigned tryFixed(Channel& ch, const std::int32_t* s, unsigned n, unsigned order, unsigned rice, bool last);
    unsigned tryLpc(Channel& ch, const std::int32_t* s, unsigned n, unsigned order, const double* lp, unsigned rice,
                    bool last);
    unsigned partition(Subframe& sub, std::int32_t* residual, unsigned n, unsigned rice, bool last);
    void writeSubframe(const Subframe& sub, unsigned n);

    LevelSettings set_{};
    unsigned channels_ = 0, bits_ = 0, rate_ = 0;
    unsigned blockSize_ = 0, precision_ = 0, riceLimit_ = 0;
    unsigned looseFrames_ = 1, looseCount_ = 0, lastAssignment_ = 0;
    std::uint32_t frameNumber_ = 0;
    unsigned windowSize_ = 0;

    std::vector<std::int32_t> signal_[4];       // left, right, mid, side
    std::vector<std::int32_t> residual_[4][2];  // two working copies per signal
    Channel chan_[4];
    std::vector<std::int64_t> accum_;  // LPC prediction sums
    std::vector<std::uint64_t> sums_;  // per-partition absolute residual sums
    std::vector<double> window_, windowed_;
    std::vector<std::uint8_t> frame_;
    BitWriter bw_;
};

}  // namespace velmora::flac

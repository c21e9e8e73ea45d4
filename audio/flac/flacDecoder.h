#pragma once
// FLAC frame decoder over a byte buffer (RFC 9639 9). It knows nothing of files: the stream
// reader hands it the bytes from a frame's start and learns how many the frame used.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/bits.h"
#include "audio/flac/flacFormat.h"

namespace velmora::flac {

// Outcome of decoding one frame; the positive values are the detail numbers of a damaged file.
enum FrameStatus : int {
    kFrameOk = 0,
    kFrameNoSync = 1,       // no sync code at the frame's start
    kFrameBadHeader = 2,    // header CRC-8, block-size code, block too large
    kFrameReserved = 3,     // reserved values, unexpected frame number, reserved subframe or coding
    kFrameBadResidual = 5,  // impossible partitions, residual out of range, non-zero padding
    kFrameBadCrc = 6,       // frame CRC-16
    kFrameTruncated = -1,   // the bytes given end inside the frame
};

class FrameDecoder {
public:
    // Allocates the channel buffers; false when there is no memory. Frames must carry these
    // channels, bits and (unless sampleRate is 0) this rate, else they are kFrameReserved.
    bool init(unsigned channels, unsigned bitsPerSample, unsigned maxBlockSize, std::uint32_t sampleRate = 0);

    // Decodes the frame at data[0..size). `expected` is the frame number (fixed-blocksize
    // streams) or the first sample's number (variable-blocksize streams) the frame must carry.
    // On success `used` is the frame's length in bytes.
    FrameStatus decode(const std::uint8_t* data, std::size_t size, std::uint64_t expectedFrame,
                       std::uint64_t expectedSample, std::size_t& used);

    unsigned blockSize() const { return blockSize_; }
    const std::int32_t* channel(unsigned c) const { return samples_[c].data(); }

    // Writes frames [first, first + count) of the last decoded block interleaved, little-endian,
    // 8-bit samples as signed bytes: the layout of the stream's block buffer.
    void interleave(std::uint8_t* out, unsigned first, unsigned count) const;

private:
    FrameStatus decodeHeader(BitReader& br, const std::uint8_t* data, std::uint64_t expectedFrame,
                             std::uint64_t expectedSample, unsigned& assignment);
    FrameStatus decodeSubframe(BitReader& br, unsigned channel, unsigned bps);
    FrameStatus decodeResidual(BitReader& br, std::int32_t* out, unsigned order);
    // Runs the predictions the subframes left, then their wasted bits: after the whole frame is
    // read, so that the two channels of a stereo frame can be restored together.
    void restore();

    // What a subframe leaves to do once its residual is read.
    struct Prediction {
        unsigned order = 0;  // 0: nothing to predict (constant, verbatim, fixed order 0)
        bool fixed = false;  // a fixed predictor of this order, else LPC
        unsigned shift = 0;
        bool wide = false;  // sums need 64 bits
        unsigned wasted = 0;
        // Zeros past the order: the stereo restore reads up to one coefficient beyond 32.
        std::int32_t coef[kMaxLpcOrder + 2] = {};
    };

    unsigned channels_ = 0;
    unsigned bits_ = 0;
    std::uint32_t rate_ = 0;
    unsigned maxBlock_ = 0;
    unsigned blockSize_ = 0;
    std::vector<std::int32_t> samples_[2];
    Prediction pred_[2];
};

}  // namespace velmora::flac

#pragma once
// The median-adaptive entropy coder of WavPack 4 (lossless): each residual is coded as a unary
// "ones count" against three running medians per channel, then the offset inside its band, then
// a sign bit; long runs of zeros (while both channels' first medians are below 2) are coded as a
// run length instead. Bits go least significant first.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/wavpack/wavpackCodec.h"

namespace velmora::wavpack {

inline constexpr std::uint32_t kLimitOnes = 16;

inline std::uint32_t bandOf(std::uint32_t median) { return (median >> 4) + 1; }
inline void medianDown0(std::uint32_t& m) { m -= ((m + 126) >> 7) * 2; }
inline void medianUp0(std::uint32_t& m) { m += ((m + 128) >> 7) * 5; }
inline void medianDown1(std::uint32_t& m) { m -= ((m + 62) >> 6) * 2; }
inline void medianUp1(std::uint32_t& m) { m += ((m + 64) >> 6) * 5; }
inline void medianDown2(std::uint32_t& m) { m -= ((m + 30) >> 5) * 2; }
inline void medianUp2(std::uint32_t& m) { m += ((m + 32) >> 5) * 5; }
inline int bitLength(std::uint32_t v) { return v ? 32 - __builtin_clz(v) : 0; }

// Bits least significant first from a bounded buffer. Past the end it reads zeros and counts
// them, so a decoder can tell afterwards whether it ran beyond its data.
class LsbReader {
public:
    LsbReader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) { refill(); }

    void refill() {
        if (count_ > 56) return;
        if (end_ - p_ >= 8) {
            std::uint64_t v;
            std::memcpy(&v, p_, 8);
            cache_ |= v << count_;
            p_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            if (p_ < end_) {
                cache_ |= std::uint64_t{*p_++} << count_;
            } else {
                padBits_ += 8;
            }
            count_ += 8;
        }
    }
    // The low bits of the cache (at least 57 are valid after refill).
    std::uint64_t peek() const { return cache_; }
    void consume(int n) {
        cache_ >>= n;
        count_ -= n;
    }
    // n = 0..32
    std::uint32_t bits(int n) {
        if (n == 0) return 0;
        refill();
        const std::uint32_t v = static_cast<std::uint32_t>(cache_ & ((std::uint64_t{1} << n) - 1));
        consume(n);
        return v;
    }
    std::uint32_t bit() {
        if (count_ == 0) refill();
        const std::uint32_t v = static_cast<std::uint32_t>(cache_ & 1);
        consume(1);
        return v;
    }
    // n = 0..32 bits that a refill() has already made sure of (57 after one).
    std::uint32_t take(int n) {
        const std::uint32_t v = static_cast<std::uint32_t>(cache_ & ((std::uint64_t{1} << n) - 1));
        consume(n);
        return v;
    }
    // True when more bits were consumed than the data holds.
    bool overrun() const { return padBits_ > static_cast<std::uint64_t>(count_); }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::uint64_t cache_ = 0;
    int count_ = 0;
    std::uint64_t padBits_ = 0;
};

// Grows `out` to make room for `bytes` more after `at`; returns where `at` now is.
std::uint8_t* growBuffer(std::vector<std::uint8_t>& out, std::uint8_t* at, std::size_t bytes);

// Bits least significant first into a growing buffer. The coder asks for room once per value
// (reserve), so that put() itself never checks. A plain value: the coder works on a local copy
// that the compiler can keep in registers.
class LsbWriter {
public:
    explicit LsbWriter(std::vector<std::uint8_t>& out) : out_(&out), start_(out.size()) {
        out.resize(start_ + 4096);
        p_ = out.data() + start_;
        end_ = out.data() + out.size();
    }
    void reserve(std::size_t bytes) {
        if (static_cast<std::size_t>(end_ - p_) < bytes) {
            p_ = growBuffer(*out_, p_, bytes);
            end_ = out_->data() + out_->size();
        }
    }
    // n = 0..56, value already masked to n bits. The whole cache is stored every time and the
    // position moves by the bytes completed, so there is no branch (reserve() leaves the room).
    void put(std::uint64_t value, int n) {
        acc_ |= value << count_;
        count_ += n;
        std::memcpy(p_, &acc_, 8);
        p_ += count_ >> 3;
        acc_ >>= count_ & ~7;
        count_ &= 7;
    }
    void ones(std::uint32_t n) {
        while (n >= 32) {
            put(0xFFFFFFFFu, 32);
            n -= 32;
        }
        if (n) put((1u << n) - 1, static_cast<int>(n));
    }
    // Pads with one bits to a whole, even number of bytes, and trims the buffer to what was
    // written.
    void finish() {
        reserve(16);
        const int pad = (8 - count_) & 7;
        put((1u << pad) - 1, pad);
        if ((p_ - (out_->data() + start_)) & 1) *p_++ = 0xFF;
        out_->resize(static_cast<std::size_t>(p_ - out_->data()));
    }

private:
    std::vector<std::uint8_t>* out_;
    std::size_t start_;
    std::uint8_t* p_ = nullptr;
    std::uint8_t* end_ = nullptr;
    std::uint64_t acc_ = 0;
    int count_ = 0;
};

// Decodes `count` residuals (interleaved when stereo). False when the bitstream is malformed or
// ran out.
bool decodeResiduals(LsbReader& bs, Medians& med, int channels, std::int32_t* out, std::size_t count);

// Encodes residuals; the medians start as given (and must be what the entropy sub-block says).
void encodeResiduals(LsbWriter& bs, Medians& med, int channels, const std::int32_t* in, std::size_t count);

// The median state that a run over the residuals (last to first) leaves behind: a good start for
// coding them forwards.
void scanMedians(Medians& med, int channels, const std::int32_t* in, std::size_t count);

}  // namespace velmora::wavpack

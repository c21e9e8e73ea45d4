#pragma once
// The Monkey's Audio 3.99 sample codec: the range coder with its adaptive overflow model, the
// sign-adaptive neural-network filters, the two-channel adaptive stage and the first-order
// filter. Decoder and encoder share one state machine; the encoder runs it backwards.
//
// Everything is done in wrapping 32-bit arithmetic, as the format's reference behaviour is, so a
// damaged stream gives wrong samples (caught by the frame CRC), never undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::ape {

inline constexpr unsigned kLevels = 5;  // Fast .. Insane
inline constexpr unsigned kMaxFilters = 3;

struct FilterSpec {
    unsigned taps = 0, shift = 0;
};
struct LevelSpec {
    std::uint16_t value;  // 1000 .. 5000 in the header
    std::uint32_t blocksPerFrame;
    unsigned filters;
    FilterSpec filter[kMaxFilters];
};
// Level 0..4; nullptr for anything else.
const LevelSpec* levelSpec(unsigned level);
// The level of a header's compression value (1000..5000), or -1.
int levelOfValue(unsigned value);

// ---- range coder ------------------------------------------------------------------------------

// Stream bytes of the decoder; the reader behind it says when it ran past the frame data.
// The bytes of the current window are handed out inline; refill() is called at its end.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    std::uint8_t next() { return cur_ < end_ ? *cur_++ : refill(); }

protected:
    virtual std::uint8_t refill() = 0;
    const std::uint8_t* cur_ = nullptr;
    const std::uint8_t* end_ = nullptr;
};

// Bytes the encoder emits, in stream order.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void put(std::uint8_t byte) = 0;
};

// Running sum of one channel's coded magnitudes; reset per frame.
struct ValueState {
    std::uint32_t kSum = 16384;
};

class RangeDecoder {
public:
    // Starts a frame: the first stream byte is always zero and skipped.
    void start(ByteSource& src);
    // Consumes what the encoder's flush left after the last value.
    void finish();
    std::int32_t decodeValue(ValueState& state);

private:
    void normalise() {
        while (range_ <= kBottom) {
            buffer_ = (buffer_ << 8) | src_->next();
            low_ = (low_ << 8) | ((buffer_ >> 1) & 0xFF);
            range_ <<= 8;
        }
    }
    std::uint32_t uniform(std::uint32_t n);
    std::uint32_t decode16();

    static constexpr std::uint32_t kBottom = 0x800000;
    ByteSource* src_ = nullptr;
    std::uint32_t low_ = 0, range_ = 0, buffer_ = 0;
};

class RangeEncoder {
public:
    void start(ByteSink& sink);
    void flush();
    void encodeValue(std::int32_t value, ValueState& state);

private:
    void normalise() {
        while (range_ <= kBottom) shiftOut();
    }
    void shiftOut();
    void symbol(std::uint32_t cumulative, std::uint32_t width);
    void uniform(std::uint32_t value, std::uint32_t n);

    static constexpr std::uint32_t kBottom = 0x800000;
    ByteSink* sink_ = nullptr;
    std::uint32_t low_ = 0, range_ = 0;
    std::uint8_t buffer_ = 0;
    std::uint32_t pending_ = 0;
};

// ---- filters ---------------------------------------------------------------------------------

// One sign-adaptive neural-network filter over 16-bit history.
class NnFilter {
public:
    bool init(unsigned taps, unsigned shift);  // false: no memory
    void reset();
    std::int32_t decode(std::int32_t input);
    std::int32_t encode(std::int32_t input);

private:
    void push(std::int32_t value);

    unsigned taps_ = 0, shift_ = 0;
    std::int32_t average_ = 0;
    std::size_t pos_ = 0;
    std::vector<std::int16_t> coef_, history_, adapt_;
};

// The per-channel predictor: neural-network filters, the adaptive stage and the output filter.
class Predictor {
public:
    bool init(const LevelSpec& level);  // false: no memory
    void reset();
    std::int32_t decode(std::int32_t residual, std::int32_t cross);
    std::int32_t encode(std::int32_t sample, std::int32_t cross);

private:
    struct Step {
        std::int32_t h[4], c[5];  // own history A0..A3, cross history C0..C4
    };
    std::int32_t stagePrediction(std::int32_t cross, Step& step) const;
    void stageAdvance(std::int32_t a, std::int32_t cur, std::int32_t cross, const Step& step);

    unsigned filters_ = 0;
    NnFilter filter_[kMaxFilters];
    std::int32_t prevOut_ = 0, prevA0_ = 0, a1_[2] = {};
    std::int32_t lastCross_ = 0, prevC0_ = 0, c1_[3] = {};
    std::int32_t wa_[4] = {}, wc_[5] = {};
    std::int32_t lastSample_ = 0;
};

namespace codec_detail {
// Wrapping 32-bit helpers: a damaged stream may push values anywhere.
inline std::int32_t add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
inline std::int32_t sign(std::int32_t v) { return (v < 0) - (v > 0); }  // +1 for negative
inline std::int32_t scaled31(std::int32_t v) { return mul(v, 31) >> 5; }
}  // namespace codec_detail

// Both directions run the same step; they differ only in which of a (the stage's input) and
// cur (its output) is known.
inline std::int32_t Predictor::stagePrediction(std::int32_t cross, Step& step) const {
    step.h[0] = prevOut_;
    step.h[1] = codec_detail::sub(prevOut_, prevA0_);
    step.h[2] = a1_[0];
    step.h[3] = a1_[1];
    step.c[0] = codec_detail::sub(cross, codec_detail::scaled31(lastCross_));
    step.c[1] = codec_detail::sub(step.c[0], prevC0_);
    step.c[2] = c1_[0];
    step.c[3] = c1_[1];
    step.c[4] = c1_[2];
    std::int32_t own = 0, other = 0;
    for (int i = 0; i < 4; ++i) own = codec_detail::add(own, codec_detail::mul(wa_[i], step.h[i]));
    for (int i = 0; i < 5; ++i) other = codec_detail::add(other, codec_detail::mul(wc_[i], step.c[i]));
    return codec_detail::add(own, other >> 1) >> 10;
}

inline void Predictor::stageAdvance(std::int32_t a, std::int32_t cur, std::int32_t cross, const Step& step) {
    // Each weight moves by the sign of its history entry, in the direction the input's sign says.
    const std::int32_t dir = codec_detail::sign(a);
    for (int i = 0; i < 4; ++i) wa_[i] = codec_detail::add(wa_[i], codec_detail::sign(step.h[i]) * dir);
    for (int i = 0; i < 5; ++i) wc_[i] = codec_detail::add(wc_[i], codec_detail::sign(step.c[i]) * dir);
    prevA0_ = step.h[0];
    a1_[1] = a1_[0];
    a1_[0] = step.h[1];
    prevOut_ = cur;
    lastCross_ = cross;
    prevC0_ = step.c[0];
    c1_[2] = c1_[1];
    c1_[1] = c1_[0];
    c1_[0] = step.c[1];
}

inline std::int32_t Predictor::decode(std::int32_t residual, std::int32_t cross) {
    std::int32_t a = residual;
    for (unsigned i = filters_; i-- > 0;) a = filter_[i].decode(a);
    Step step;
    const std::int32_t cur = codec_detail::add(a, stagePrediction(cross, step));
    stageAdvance(a, cur, cross, step);
    lastSample_ = codec_detail::add(cur, codec_detail::scaled31(lastSample_));
    return lastSample_;
}

// Dot product of 16-bit history and coefficients, and the coefficient update by `direction`
// (its sign: negative adds the adapt values, positive subtracts them). The plain and the vector
// forms give the same results; selected once per process.
std::int32_t dotAndAdapt(const std::int16_t* input, std::int16_t* coef, const std::int16_t* adapt, unsigned n,
                         std::int32_t direction);
std::int32_t dotAndAdaptPlain(const std::int16_t* input, std::int16_t* coef, const std::int16_t* adapt, unsigned n,
                              std::int32_t direction);
std::int32_t dotProduct(const std::int16_t* input, const std::int16_t* coef, unsigned n);
void adaptOnly(std::int16_t* coef, const std::int16_t* adapt, unsigned n, std::int32_t direction);
// Which vector form dotAndAdapt uses ("avx2", "sse2" or "plain").
const char* dotAndAdaptKind();

}  // namespace velmora::ape

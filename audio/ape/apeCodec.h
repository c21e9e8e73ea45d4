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
    std::uint16_t value;           // 1000 .. 5000 in the header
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
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint8_t next() = 0;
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

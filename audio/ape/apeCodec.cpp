#include "audio/ape/apeCodec.h"

#include "runtime/runtime.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_APE_X86 1
#endif

namespace velmora::ape {
namespace {

constexpr LevelSpec kLevelTable[kLevels] = {
    {1000, 73728, 0, {}},
    {2000, 73728, 1, {{16, 11}}},
    {3000, 73728, 1, {{64, 11}}},
    {4000, 294912, 2, {{256, 13}, {32, 10}}},
    {5000, 1179648, 3, {{1280, 15}, {256, 13}, {16, 11}}},
};

// Cumulative frequencies of the 64 overflow symbols (65536 in all); symbol 63 is the escape.
constexpr std::uint32_t kCumulative[65] = {0,     19578, 36160, 48417, 56323, 60899, 63265, 64435, 64971, 65232, 65351,
                                           65416, 65447, 65466, 65476, 65482, 65485, 65488, 65490, 65491, 65492, 65493,
                                           65494, 65495, 65496, 65497, 65498, 65499, 65500, 65501, 65502, 65503, 65504,
                                           65505, 65506, 65507, 65508, 65509, 65510, 65511, 65512, 65513, 65514, 65515,
                                           65516, 65517, 65518, 65519, 65520, 65521, 65522, 65523, 65524, 65525, 65526,
                                           65527, 65528, 65529, 65530, 65531, 65532, 65533, 65534, 65535, 65536};
constexpr unsigned kEscape = 63;

constexpr unsigned kSymbolShift = 6;
struct SymbolStart {
    std::uint8_t first[65536 >> kSymbolShift];
    constexpr SymbolStart() : first() {
        for (unsigned i = 0; i < (65536 >> kSymbolShift); ++i) {
            unsigned sym = 0;
            while (sym < kEscape && (i << kSymbolShift) >= kCumulative[sym + 1]) ++sym;
            first[i] = static_cast<std::uint8_t>(sym);
        }
    }
    constexpr std::uint8_t operator[](unsigned i) const { return first[i]; }
};
constexpr SymbolStart kSymbolStart;

using namespace codec_detail;
inline std::int32_t wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }

inline std::int16_t saturate16(std::int32_t v) {
    return static_cast<std::int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

unsigned significantBits(std::uint32_t v) {
    unsigned b = 0;
    while (v >> b) ++b;
    return b;
}

}  // namespace

const LevelSpec* levelSpec(unsigned level) { return level < kLevels ? &kLevelTable[level] : nullptr; }

int levelOfValue(unsigned value) {
    for (unsigned i = 0; i < kLevels; ++i)
        if (kLevelTable[i].value == value) return static_cast<int>(i);
    return -1;
}

// ---- range decoder ------------------------------------------------------------------------------

void RangeDecoder::start(ByteSource& src) {
    src_ = &src;
    src.next();
    buffer_ = src.next();
    low_ = buffer_ >> 1;
    range_ = 128;
}

void RangeDecoder::finish() {
    while (range_ <= kBottom) {
        src_->next();
        range_ <<= 8;
    }
}

std::uint32_t RangeDecoder::uniform(std::uint32_t n) {
    normalise();
    range_ /= n;
    std::uint32_t v = low_ / range_;
    // Only a damaged stream gets here with v >= n; keep the coder's numbers in range.
    if (v >= n) v = n - 1;
    low_ -= range_ * v;
    return v;
}

std::uint32_t RangeDecoder::decode16() {
    normalise();
    range_ >>= 16;
    std::uint32_t v = low_ / range_;
    if (v > 0xFFFF) v = 0xFFFF;
    low_ -= range_ * v;
    return v;
}

std::int32_t RangeDecoder::decodeValue(ValueState& state) {
    const std::uint32_t pivot = state.kSum / 32 > 0 ? state.kSum / 32 : 1;
    normalise();
    const std::uint32_t r = range_ >> 16;
    const std::uint32_t target = low_ / r;
    // The table gives the first candidate for the target's top bits; at most a few steps remain.
    unsigned sym = target < 65536 ? kSymbolStart[target >> kSymbolShift] : kEscape;
    while (sym < kEscape && target >= kCumulative[sym + 1]) ++sym;
    low_ -= r * kCumulative[sym];
    range_ = r * (kCumulative[sym + 1] - kCumulative[sym]);
    std::uint32_t overflow = sym;
    if (sym == kEscape) {
        overflow = decode16() << 16;
        overflow |= decode16();
    }
    std::uint32_t base;
    if (pivot < 65536) {
        base = uniform(pivot);
    } else {
        const unsigned s = significantBits(pivot) - 16;
        const std::uint32_t hi = uniform((pivot >> s) + 1);
        const std::uint32_t lo = uniform(std::uint32_t{1} << s);
        base = (hi << s) + lo;
    }
    const std::uint32_t u = overflow * pivot + base;
    state.kSum += (u + 1) / 2 - (state.kSum + 16) / 32;
    return (u & 1) ? wrap((u >> 1) + 1) : wrap(0u - (u >> 1));
}

// ---- range encoder ------------------------------------------------------------------------------

void RangeEncoder::start(ByteSink& sink) {
    sink_ = &sink;
    low_ = 0;
    range_ = 0x80000000u;
    buffer_ = 0;
    pending_ = 0;
}

void RangeEncoder::shiftOut() {
    if (low_ < 0x7F800000u) {
        sink_->put(buffer_);
        for (; pending_; --pending_) sink_->put(0xFF);
        buffer_ = static_cast<std::uint8_t>(low_ >> 23);
    } else if (low_ & 0x80000000u) {
        sink_->put(static_cast<std::uint8_t>(buffer_ + 1));
        for (; pending_; --pending_) sink_->put(0x00);
        buffer_ = static_cast<std::uint8_t>(low_ >> 23);
    } else {
        ++pending_;
    }
    low_ = (low_ << 8) & 0x7FFFFFFFu;
    range_ <<= 8;
}

void RangeEncoder::flush() {
    normalise();
    const std::uint32_t last = (low_ >> 23) + 1;
    if (last > 0xFF) {
        sink_->put(static_cast<std::uint8_t>(buffer_ + 1));
        for (; pending_; --pending_) sink_->put(0x00);
    } else {
        sink_->put(buffer_);
        for (; pending_; --pending_) sink_->put(0xFF);
    }
    sink_->put(static_cast<std::uint8_t>(last & 0xFF));
    for (int i = 0; i < 3; ++i) sink_->put(0);
}

void RangeEncoder::symbol(std::uint32_t cumulative, std::uint32_t width) {
    normalise();
    const std::uint32_t r = range_ >> 16;
    low_ += r * cumulative;
    range_ = r * width;
}

void RangeEncoder::uniform(std::uint32_t value, std::uint32_t n) {
    normalise();
    range_ /= n;
    low_ += value * range_;
}

void RangeEncoder::encodeValue(std::int32_t value, ValueState& state) {
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    const std::uint32_t u = value > 0 ? 2 * v - 1 : 0u - 2 * v;
    const std::uint32_t pivot = state.kSum / 32 > 0 ? state.kSum / 32 : 1;
    const std::uint32_t overflow = u / pivot;
    const std::uint32_t base = u - overflow * pivot;
    if (overflow < kEscape) {
        symbol(kCumulative[overflow], kCumulative[overflow + 1] - kCumulative[overflow]);
    } else {
        symbol(kCumulative[kEscape], kCumulative[kEscape + 1] - kCumulative[kEscape]);
        symbol(overflow >> 16, 1);
        symbol(overflow & 0xFFFF, 1);
    }
    if (pivot < 65536) {
        uniform(base, pivot);
    } else {
        const unsigned s = significantBits(pivot) - 16;
        uniform(base >> s, (pivot >> s) + 1);
        uniform(base & ((std::uint32_t{1} << s) - 1), std::uint32_t{1} << s);
    }
    state.kSum += (u + 1) / 2 - (state.kSum + 16) / 32;
}

// ---- dot products -------------------------------------------------------------------------------

std::int32_t dotAndAdaptPlain(const std::int16_t* input, std::int16_t* coef, const std::int16_t* adapt, unsigned n,
                              std::int32_t direction) {
    std::uint32_t sum = 0;
    if (direction < 0) {
        for (unsigned i = 0; i < n; ++i) {
            sum += static_cast<std::uint32_t>(std::int32_t{input[i]} * coef[i]);
            coef[i] = static_cast<std::int16_t>(coef[i] + adapt[i]);
        }
    } else if (direction > 0) {
        for (unsigned i = 0; i < n; ++i) {
            sum += static_cast<std::uint32_t>(std::int32_t{input[i]} * coef[i]);
            coef[i] = static_cast<std::int16_t>(coef[i] - adapt[i]);
        }
    } else {
        for (unsigned i = 0; i < n; ++i) sum += static_cast<std::uint32_t>(std::int32_t{input[i]} * coef[i]);
    }
    return wrap(sum);
}

#ifdef VELMORA_APE_X86
namespace {

// The tap counts are multiples of 16, so whole vectors cover them.
__attribute__((target("avx2"))) std::int32_t dotAndAdaptAvx2(const std::int16_t* input, std::int16_t* coef,
                                                             const std::int16_t* adapt, unsigned n,
                                                             std::int32_t direction) {
    __m256i sum = _mm256_setzero_si256();
    const __m256i mask = _mm256_set1_epi16(direction < 0 ? 0 : -1);  // negate the adapt values when positive
    const bool update = direction != 0;
    for (unsigned i = 0; i < n; i += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + i));
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coef + i));
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(x, c));
        if (update) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(adapt + i));
            c = _mm256_add_epi16(c, _mm256_sub_epi16(_mm256_xor_si256(a, mask), mask));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(coef + i), c);
        }
    }
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return _mm_cvtsi128_si32(s);
}

std::int32_t dotAndAdaptSse2(const std::int16_t* input, std::int16_t* coef, const std::int16_t* adapt, unsigned n,
                             std::int32_t direction) {
    __m128i sum = _mm_setzero_si128();
    const __m128i mask = _mm_set1_epi16(direction < 0 ? 0 : -1);
    const bool update = direction != 0;
    for (unsigned i = 0; i < n; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + i));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(x, c));
        if (update) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(adapt + i));
            c = _mm_add_epi16(c, _mm_sub_epi16(_mm_xor_si128(a, mask), mask));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + i), c);
        }
    }
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return _mm_cvtsi128_si32(sum);
}

using DotFn = std::int32_t (*)(const std::int16_t*, std::int16_t*, const std::int16_t*, unsigned, std::int32_t);

DotFn pickDot() {
    if (__builtin_cpu_supports("avx2")) return dotAndAdaptAvx2;
    return dotAndAdaptSse2;
}
const DotFn kDot = pickDot();

}  // namespace

std::int32_t dotAndAdapt(const std::int16_t* input, std::int16_t* coef, const std::int16_t* adapt, unsigned n,
                         std::int32_t direction) {
    if (n % 16 != 0) return dotAndAdaptPlain(input, coef, adapt, n, direction);
    return kDot(input, coef, adapt, n, direction);
}
const char* dotAndAdaptKind() { return kDot == dotAndAdaptAvx2 ? "avx2" : "sse2"; }
#else
std::int32_t dotAndAdapt(const std::int16_t* input, std::int16_t* coef, const std::int16_t* adapt, unsigned n,
                         std::int32_t direction) {
    return dotAndAdaptPlain(input, coef, adapt, n, direction);
}
const char* dotAndAdaptKind() { return "plain"; }
#endif

std::int32_t dotProduct(const std::int16_t* input, const std::int16_t* coef, unsigned n) {
    return dotAndAdapt(input, const_cast<std::int16_t*>(coef), nullptr, n, 0);
}

void adaptOnly(std::int16_t* coef, const std::int16_t* adapt, unsigned n, std::int32_t direction) {
    if (direction < 0) {
        for (unsigned i = 0; i < n; ++i) coef[i] = static_cast<std::int16_t>(coef[i] + adapt[i]);
    } else if (direction > 0) {
        for (unsigned i = 0; i < n; ++i) coef[i] = static_cast<std::int16_t>(coef[i] - adapt[i]);
    }
}

// ---- neural-network filter ------------------------------------------------------------------

namespace {
constexpr std::size_t kWindow = 512;
}

bool NnFilter::init(unsigned taps, unsigned shift) {
    taps_ = taps;
    shift_ = shift;
    if (!withMemory([&] {
            coef_.assign(taps, 0);
            history_.assign(kWindow + taps, 0);
            adapt_.assign(kWindow + taps, 0);
        }))
        return false;
    reset();
    return true;
}

void NnFilter::reset() {
    std::fill(coef_.begin(), coef_.end(), std::int16_t{0});
    std::fill(history_.begin(), history_.end(), std::int16_t{0});
    std::fill(adapt_.begin(), adapt_.end(), std::int16_t{0});
    average_ = 0;
    pos_ = taps_;
}

// Enters the filter's new sample (the decoder's output, the encoder's input) into the history
// and derives its adapt value.
void NnFilter::push(std::int32_t value) {
    history_[pos_] = saturate16(value);
    const std::int64_t m = value < 0 ? -std::int64_t{value} : std::int64_t{value};
    const std::int64_t avg = average_;
    std::int16_t a;
    if (m > 3 * avg)
        a = 32;
    else if (m > 4 * avg / 3)
        a = 16;
    else if (m > 0)
        a = 8;
    else
        a = 0;
    adapt_[pos_] = value < 0 ? a : static_cast<std::int16_t>(-a);
    average_ = static_cast<std::int32_t>(avg + (m - avg) / 16);
    adapt_[pos_ - 1] = static_cast<std::int16_t>(adapt_[pos_ - 1] >> 1);
    adapt_[pos_ - 2] = static_cast<std::int16_t>(adapt_[pos_ - 2] >> 1);
    adapt_[pos_ - 8] = static_cast<std::int16_t>(adapt_[pos_ - 8] >> 1);
    if (++pos_ == history_.size()) {
        // The window is full: the newest taps move to its start.
        std::copy(history_.end() - taps_, history_.end(), history_.begin());
        std::copy(adapt_.end() - taps_, adapt_.end(), adapt_.begin());
        pos_ = taps_;
    }
}

std::int32_t NnFilter::decode(std::int32_t input) {
    const std::size_t at = pos_ - taps_;
    const std::int32_t dot = dotAndAdapt(&history_[at], coef_.data(), &adapt_[at], taps_, input);
    const std::int32_t output = add(input, add(dot, std::int32_t{1} << (shift_ - 1)) >> shift_);
    push(output);
    return output;
}

std::int32_t NnFilter::encode(std::int32_t input) {
    const std::size_t at = pos_ - taps_;
    const std::int32_t dot = dotProduct(&history_[at], coef_.data(), taps_);
    const std::int32_t output = sub(input, add(dot, std::int32_t{1} << (shift_ - 1)) >> shift_);
    adaptOnly(coef_.data(), &adapt_[at], taps_, output);
    push(input);
    return output;
}

// ---- predictor ----------------------------------------------------------------------------------

bool Predictor::init(const LevelSpec& level) {
    filters_ = level.filters;
    for (unsigned i = 0; i < filters_; ++i)
        if (!filter_[i].init(level.filter[i].taps, level.filter[i].shift)) return false;
    reset();
    return true;
}

void Predictor::reset() {
    for (unsigned i = 0; i < filters_; ++i) filter_[i].reset();
    prevOut_ = prevA0_ = lastCross_ = prevC0_ = 0;
    for (auto& v : a1_) v = 0;
    for (auto& v : c1_) v = 0;
    wa_[0] = 360;
    wa_[1] = 317;
    wa_[2] = -109;
    wa_[3] = 98;
    for (auto& v : wc_) v = 0;
    lastSample_ = 0;
}

std::int32_t Predictor::encode(std::int32_t sample, std::int32_t cross) {
    const std::int32_t cur = sub(sample, scaled31(lastSample_));
    lastSample_ = sample;
    Step step;
    std::int32_t a = sub(cur, stagePrediction(cross, step));
    stageAdvance(a, cur, cross, step);
    for (unsigned i = 0; i < filters_; ++i) a = filter_[i].encode(a);
    return a;
}

}  // namespace velmora::ape

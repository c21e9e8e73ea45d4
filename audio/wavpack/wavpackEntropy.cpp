#include "audio/wavpack/wavpackEntropy.h"

namespace velmora::wavpack {
namespace {

// Reads a run of one bits ended by a zero (the zero consumed). -1 when longer than `limit`.
inline int readOnes(LsbReader& bs, int limit) {
    bs.refill();
    const std::uint64_t zeros = ~bs.peek();
    if (zeros == 0) return -1;  // 64 ones: longer than any limit
    const int n = __builtin_ctzll(zeros);
    if (n > limit) return -1;
    bs.consume(n + 1);
    return n;
}

// A number written as its bit length in ones, a zero, then its bits below the top one.
inline bool readLength(LsbReader& bs, std::uint32_t& out) {
    const int cbits = readOnes(bs, 32);
    if (cbits < 0) return false;
    if (cbits < 2) {
        out = static_cast<std::uint32_t>(cbits);
    } else {
        out = bs.bits(cbits - 1) | (1u << (cbits - 1));
    }
    return true;
}

inline void writeLength(LsbWriter& bs, std::uint32_t value) {
    const int cbits = bitLength(value);
    bs.ones(static_cast<std::uint32_t>(cbits));
    bs.put(0, 1);
    if (cbits > 1) bs.put(value & ((1u << (cbits - 1)) - 1), cbits - 1);
}

}  // namespace

namespace {

[[gnu::always_inline]] inline bool decodeValues(LsbReader& bs, Medians& med, int channels, std::int32_t* out,
                                                std::size_t count) {
    std::uint32_t zerosAcc = 0;
    bool holdingZero = false;
    std::uint32_t holdingOne = 0;
    const std::size_t chanMask = channels == 2 ? 1 : 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t* m = med.m[i & chanMask];
        if (!(med.m[0][0] & ~1u) && !holdingZero && !holdingOne && !(med.m[1][0] & ~1u)) {
            if (zerosAcc) {
                if (--zerosAcc) {
                    out[i] = 0;
                    continue;
                }
            } else {
                if (!readLength(bs, zerosAcc)) return false;
                if (zerosAcc) {
                    med = Medians{};
                    out[i] = 0;
                    continue;
                }
            }
        }
        // Past the end only zeros come: stop at once rather than after the whole block.
        if (bs.overrun()) return false;
        std::uint32_t ones;
        if (holdingZero) {
            ones = 0;
            holdingZero = false;
        } else {
            const int n = readOnes(bs, static_cast<int>(kLimitOnes));
            if (n < 0) return false;
            ones = static_cast<std::uint32_t>(n);
            if (ones == kLimitOnes) {
                std::uint32_t extra;
                if (!readLength(bs, extra)) return false;
                ones = extra + kLimitOnes;
            }
            if (holdingOne) {
                holdingOne = ones & 1;
                ones = (ones >> 1) + 1;
            } else {
                holdingOne = ones & 1;
                ones >>= 1;
            }
            holdingZero = !holdingOne;
        }
        std::uint32_t low, high;
        if (ones == 0) {
            low = 0;
            high = bandOf(m[0]) - 1;
            medianDown0(m[0]);
        } else {
            low = bandOf(m[0]);
            medianUp0(m[0]);
            if (ones == 1) {
                high = low + bandOf(m[1]) - 1;
                medianDown1(m[1]);
            } else {
                low += bandOf(m[1]);
                medianUp1(m[1]);
                if (ones == 2) {
                    high = low + bandOf(m[2]) - 1;
                    medianDown2(m[2]);
                } else {
                    low += (ones - 2) * bandOf(m[2]);
                    high = low + bandOf(m[2]) - 1;
                    medianUp2(m[2]);
                }
            }
        }
        low &= 0x7FFFFFFF;
        high &= 0x7FFFFFFF;
        if (high < low) return false;
        std::uint32_t value = low;
        const std::uint32_t maxCode = high - low;
        // At most 31 + 1 bits of offset and the sign: one refill covers them.
        bs.refill();
        if (maxCode) {
            const int bitCount = bitLength(maxCode);
            const std::uint32_t extras = static_cast<std::uint32_t>((std::uint64_t{1} << bitCount) - maxCode - 1);
            std::uint32_t code = bs.take(bitCount - 1);
            if (code >= extras) code = (code << 1) - extras + bs.take(1);
            value += code;
        }
        out[i] = bs.take(1) ? static_cast<std::int32_t>(~value) : static_cast<std::int32_t>(value);
    }
    return !bs.overrun();
}

}  // namespace

bool decodeResiduals(LsbReader& reader, Medians& medians, int channels, std::int32_t* out, std::size_t count) {
    // Locals, so that the stores of the samples cannot be taken to change the reader or the
    // medians.
    LsbReader bs = reader;
    Medians med = medians;
    const bool ok = decodeValues(bs, med, channels, out, count);
    reader = bs;
    medians = med;
    return ok;
}

namespace {

// What the coder holds back: a value's unary part is only known once the next value shows
// whether it shares the terminating zero.
struct Pending {
    std::uint32_t zerosAcc = 0, holdingOne = 0;
    bool holdingZero = false;
    std::uint64_t data = 0;
    int count = 0;
};

[[gnu::always_inline]] inline void flushPending(LsbWriter& bs, Pending& st) {
    if (st.zerosAcc) [[unlikely]] {
        writeLength(bs, st.zerosAcc);
        st.zerosAcc = 0;
    }
    // The ones, the zero after them and the value's bits in one go: at most 15 + 1 + 33 bits.
    std::uint64_t bits = 0;
    int n = 0;
    if (st.holdingOne) {
        if (st.holdingOne >= kLimitOnes) [[unlikely]] {
            bs.ones(kLimitOnes);
            bs.put(0, 1);
            writeLength(bs, st.holdingOne - kLimitOnes);
        } else {
            bits = (1u << st.holdingOne) - 1;
            n = static_cast<int>(st.holdingOne) + (st.holdingZero ? 1 : 0);
        }
        st.holdingZero = false;
        st.holdingOne = 0;
    }
    if (st.holdingZero) {
        n = 1;
        st.holdingZero = false;
    }
    bits |= st.data << n;
    n += st.count;
    bs.put(bits, n);
    st.data = 0;
    st.count = 0;
}

}  // namespace

std::uint8_t* growBuffer(std::vector<std::uint8_t>& out, std::uint8_t* at, std::size_t bytes) {
    const std::size_t used = static_cast<std::size_t>(at - out.data());
    out.resize(out.size() * 2 + bytes);
    return out.data() + used;
}

void encodeResiduals(LsbWriter& writer, Medians& medians, int channels, const std::int32_t* in, std::size_t count) {
    // Locals, so that the stores of the bitstream cannot alias the coder's state.
    LsbWriter bs = writer;
    Medians med = medians;
    Pending st;
    const std::size_t chanMask = channels == 2 ? 1 : 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Room for two values' codes and a run length.
        bs.reserve(128);
        std::uint32_t* m = med.m[i & chanMask];
        const std::int32_t sample = in[i];
        if (med.m[0][0] < 2 && !st.holdingZero && med.m[1][0] < 2) [[unlikely]] {
            if (st.zerosAcc) {
                if (sample) {
                    flushPending(bs, st);
                } else {
                    ++st.zerosAcc;
                    continue;
                }
            } else if (sample) {
                bs.put(0, 1);
            } else {
                med = Medians{};
                st.zerosAcc = 1;
                continue;
            }
        }
        const std::uint32_t sign = sample < 0 ? 1 : 0;
        const std::uint32_t value = sign ? ~static_cast<std::uint32_t>(sample) : static_cast<std::uint32_t>(sample);
        std::uint32_t ones, low, high;
        const std::uint32_t b0 = bandOf(m[0]);
        if (value < b0) {
            ones = low = 0;
            high = b0 - 1;
            medianDown0(m[0]);
        } else {
            low = b0;
            medianUp0(m[0]);
            const std::uint32_t b1 = bandOf(m[1]);
            if (value - low < b1) {
                ones = 1;
                high = low + b1 - 1;
                medianDown1(m[1]);
            } else {
                low += b1;
                medianUp1(m[1]);
                const std::uint32_t b2 = bandOf(m[2]);
                if (value - low < b2) {
                    ones = 2;
                    high = low + b2 - 1;
                    medianDown2(m[2]);
                } else {
                    ones = 2 + (value - low) / b2;
                    low += (ones - 2) * b2;
                    high = low + b2 - 1;
                    medianUp2(m[2]);
                }
            }
        }
        if (st.holdingZero) {
            if (ones) ++st.holdingOne;
            flushPending(bs, st);
            if (ones) {
                st.holdingZero = true;
                --ones;
            } else {
                st.holdingZero = false;
            }
        } else {
            st.holdingZero = true;
        }
        st.holdingOne = ones * 2;
        if (high != low) {
            const std::uint32_t maxCode = high - low, code = value - low;
            const int bitCount = bitLength(maxCode);
            const std::uint32_t extras = static_cast<std::uint32_t>((std::uint64_t{1} << bitCount) - maxCode - 1);
            if (code < extras) {
                st.data |= std::uint64_t{code} << st.count;
                st.count += bitCount - 1;
            } else {
                const std::uint32_t v = code + extras;
                // The high bits, then the lowest one.
                st.data |= ((std::uint64_t{v >> 1}) | (std::uint64_t{v & 1} << (bitCount - 1))) << st.count;
                st.count += bitCount;
            }
        }
        st.data |= std::uint64_t{sign} << st.count++;
        if (!st.holdingZero) flushPending(bs, st);
    }
    flushPending(bs, st);
    writer = bs;
    medians = med;
}

void scanMedians(Medians& med, int channels, const std::int32_t* in, std::size_t count) {
    med = Medians{};
    const std::size_t chanMask = channels == 2 ? 1 : 0;
    for (std::size_t i = count; i-- > 0;) {
        std::uint32_t* m = med.m[i & chanMask];
        const std::int32_t s = in[i];
        std::uint32_t x = s < 0 ? ~static_cast<std::uint32_t>(s) : static_cast<std::uint32_t>(s);
        const std::uint32_t g0 = bandOf(m[0]);
        if (x < g0) {
            medianDown0(m[0]);
            continue;
        }
        medianUp0(m[0]);
        x -= g0;
        const std::uint32_t g1 = bandOf(m[1]);
        if (x < g1) {
            medianDown1(m[1]);
            continue;
        }
        medianUp1(m[1]);
        x -= g1;
        if (x < bandOf(m[2]))
            medianDown2(m[2]);
        else
            medianUp2(m[2]);
    }
}

}  // namespace velmora::wavpack

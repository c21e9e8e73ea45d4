#include "audio/wavpack/wavpackEntropy.h"

namespace velmora::wavpack {
namespace {

// Reads a run of one bits ended by a zero (the zero consumed). -1 when longer than `limit`.
inline int readOnes(LsbReader& bs, int limit) {
    bs.refill();
    const int n = __builtin_ctzll(~bs.peek());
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

bool decodeResiduals(LsbReader& bs, Medians& med, int channels, std::int32_t* out, std::size_t count) {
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
        if (maxCode) {
            const int bitCount = bitLength(maxCode);
            const std::uint32_t extras = static_cast<std::uint32_t>((std::uint64_t{1} << bitCount) - maxCode - 1);
            std::uint32_t code = bs.bits(bitCount - 1);
            if (code >= extras) code = (code << 1) - extras + bs.bit();
            value += code;
        }
        out[i] = bs.bit() ? static_cast<std::int32_t>(~value) : static_cast<std::int32_t>(value);
    }
    return !bs.overrun();
}

void encodeResiduals(LsbWriter& bs, Medians& med, int channels, const std::int32_t* in, std::size_t count) {
    std::uint32_t zerosAcc = 0, holdingOne = 0;
    bool holdingZero = false;
    std::uint64_t pendData = 0;
    int pendCount = 0;
    const std::size_t chanMask = channels == 2 ? 1 : 0;

    auto flush = [&]() {
        if (zerosAcc) {
            writeLength(bs, zerosAcc);
            zerosAcc = 0;
        }
        if (holdingOne) {
            if (holdingOne >= kLimitOnes) {
                bs.ones(kLimitOnes);
                bs.put(0, 1);
                writeLength(bs, holdingOne - kLimitOnes);
                holdingZero = false;
            } else {
                bs.ones(holdingOne);
            }
            holdingOne = 0;
        }
        if (holdingZero) {
            bs.put(0, 1);
            holdingZero = false;
        }
        while (pendCount > 0) {
            const int n = pendCount > 32 ? 32 : pendCount;
            bs.put(static_cast<std::uint32_t>(pendData & ((std::uint64_t{1} << n) - 1)), n);
            pendData >>= n;
            pendCount -= n;
        }
        pendData = 0;
    };

    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t* m = med.m[i & chanMask];
        std::int32_t sample = in[i];
        if (med.m[0][0] < 2 && !holdingZero && med.m[1][0] < 2) {
            if (zerosAcc) {
                if (sample) {
                    flush();
                } else {
                    ++zerosAcc;
                    continue;
                }
            } else if (sample) {
                bs.put(0, 1);
            } else {
                med = Medians{};
                zerosAcc = 1;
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
        if (holdingZero) {
            if (ones) ++holdingOne;
            flush();
            if (ones) {
                holdingZero = true;
                --ones;
            } else {
                holdingZero = false;
            }
        } else {
            holdingZero = true;
        }
        holdingOne = ones * 2;
        if (high != low) {
            const std::uint32_t maxCode = high - low, code = value - low;
            const int bitCount = bitLength(maxCode);
            const std::uint32_t extras = static_cast<std::uint32_t>((std::uint64_t{1} << bitCount) - maxCode - 1);
            if (code < extras) {
                pendData |= std::uint64_t{code} << pendCount;
                pendCount += bitCount - 1;
            } else {
                pendData |= std::uint64_t{(code + extras) >> 1} << pendCount;
                pendCount += bitCount - 1;
                pendData |= std::uint64_t{(code + extras) & 1} << pendCount++;
            }
        }
        pendData |= std::uint64_t{sign} << pendCount++;
        if (!holdingZero) flush();
    }
    flush();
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

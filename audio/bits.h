#pragma once
// Bounds-checked bit reader and bit writer shared by the codecs and the tag readers.
//
// BitReader takes bits most significant first (FLAC frames, STREAMINFO); BitReaderLsb takes them
// least significant first: the first bit of the data is bit 0 of its first byte and a field's
// first bit is its lowest (WavPack's bitstream). Both follow the same rules: every read says
// whether it succeeded; a read past the end fails, and once one read failed every later read
// fails too (the reader is "spent"), so a parser may check only at the points where it must
// decide. A reader can be capped at a block's declared length (`limit`).
//
// BitWriter: writes into a buffer given by its owner (allocated once, at open), through a 64-bit
// accumulator. Writing past the buffer's capacity sets the overflow flag and drops the bits; the
// owner sizes the buffer so that this never happens and checks the flag once per frame.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmora {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define VELMORA_BITS_BMI2 1
#else
#define VELMORA_BITS_BMI2 0
#endif

namespace bits_detail {
#if VELMORA_BITS_BMI2
inline bool hasBmi2() {
    static const bool yes = [] {
        __builtin_cpu_init();
        // LZCNT is CPUID 0x80000001 ECX bit 5; not every compiler knows a name for it.
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __builtin_cpu_supports("bmi2") && __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & (1u << 5)) != 0;
    }();
    return yes;
}
#endif
inline std::uint64_t loadBig64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}
inline std::uint64_t loadLittle64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}
inline void storeBig64(std::uint8_t* p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}
}  // namespace bits_detail

enum class BitOrder { MsbFirst, LsbFirst };

template <BitOrder Order>
class BasicBitReader {
    static constexpr bool kMsb = Order == BitOrder::MsbFirst;

public:
    BasicBitReader() = default;
    BasicBitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Caps the reader at `bytes` bytes from its start (never beyond the data it was given).
    void limit(std::size_t bytes) {
        if (bytes < size_) size_ = bytes;
    }

    bool failed() const { return failed_; }
    // The failure came from running out of data (rather than from a value out of range).
    bool ended() const { return ended_; }
    // Bits consumed from the start.
    std::uint64_t bitPosition() const { return static_cast<std::uint64_t>(pos_) * 8 - bits_; }
    std::size_t bytePosition() const { return static_cast<std::size_t>(bitPosition() / 8); }
    bool byteAligned() const { return (bits_ & 7) == 0; }
    std::uint64_t bitsLeft() const { return failed_ ? 0 : (static_cast<std::uint64_t>(size_ - pos_) * 8 + bits_); }

    // n = 0..32 bits as an unsigned number.
    bool read(unsigned n, std::uint32_t& out) {
        if (n == 0) {
            out = 0;
            return !failed_;
        }
        if (bits_ < n) {
            refill();
            if (bits_ < n) return fail(out, true);
        }
        if constexpr (kMsb) {
            out = static_cast<std::uint32_t>(cache_ >> (64 - n));
        } else {
            out = static_cast<std::uint32_t>(n < 32 ? cache_ & ((std::uint64_t{1} << n) - 1) : cache_ & 0xFFFFFFFFu);
        }
        consume(n);
        return true;
    }

    // n = 1..32 bits as a two's complement number.
    bool readSigned(unsigned n, std::int32_t& out) {
        std::uint32_t u;
        if (!read(n, u)) {
            out = 0;
            return false;
        }
        if (n < 32 && (u >> (n - 1))) u |= ~0u << n;
        out = static_cast<std::int32_t>(u);
        return true;
    }

    // Skips n bits (any count).
    bool skip(std::uint64_t n) {
        std::uint32_t dummy;
        while (n > 32) {
            if (!read(32, dummy)) return false;
            n -= 32;
        }
        return read(static_cast<unsigned>(n), dummy);
    }

    // Counts zero bits up to and including the next one bit; `zeros` is the count of zeros.
    // Fails when more than `maxZeros` zeros come, or the data ends first.
    bool readUnary(std::uint32_t& zeros, std::uint32_t maxZeros = 0xFFFFFFFFu) {
        std::uint32_t count = 0;
        for (;;) {
            if (bits_ == 0) {
                refill();
                if (bits_ == 0) return fail(zeros, true);
            }
            // Bits beyond the valid ones may hold the next bytes (see refill), never ones that
            // are not really there; only a first one inside the valid bits counts.
            unsigned lz;
            if constexpr (kMsb) {
                lz = cache_ ? static_cast<unsigned>(std::countl_zero(cache_)) : 64u;
            } else {
                lz = cache_ ? static_cast<unsigned>(std::countr_zero(cache_)) : 64u;
            }
            if (lz < bits_) {
                if (maxZeros - count < lz) return fail(zeros);
                zeros = count + lz;
                consume(lz + 1);
                return true;
            }
            if (maxZeros - count < bits_) return fail(zeros);
            count += bits_;
            cache_ = 0;
            bits_ = 0;
        }
    }

    // Decodes n Rice-coded, zigzag-folded values with parameter k (0..31) into out[0..n).
    // Fails on a quotient that would not fit in 32 bits. FLAC's coding, so most significant first.
    bool readRice(std::int32_t* out, std::size_t n, unsigned k) requires kMsb {
        std::size_t i = 0;
        while (i < n) {
            i = readRiceFast(out, i, n, k);
            if (i == n) break;
            // A long quotient or the last bytes of the data: one value the careful way.
            std::uint32_t q, low;
            if (!readUnary(q, k ? (0xFFFFFFFFu >> k) : 0xFFFFFFFFu)) return false;
            if (!read(k, low)) return false;
            const std::uint32_t u = (q << k) | low;
            out[i++] = static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1)));
        }
        return true;
    }

    // Moves to the next byte boundary; the skipped bits are returned in `padding`.
    bool alignToByte(std::uint32_t& padding) { return read(bits_ & 7, padding); }

private:
    // Decodes values while each code word fits in the cache and 8 bytes can be loaded at once;
    // returns the index of the first value it left. Residual decoding is most of a FLAC
    // decode, so the loop is kept free of unpredictable branches: the cache is topped up on
    // every turn without a test (to 56..63 valid bits), and one top-up serves two values when
    // they fit. Only a quotient too long for the cache leaves the loop, for the careful path.
    // Parameters above 26 always take the careful path: there a quotient of up to 62 zeros
    // could overflow 32 bits, which the careful path reports.
    __attribute__((always_inline)) std::size_t riceRun(std::int32_t* out, std::size_t i, std::size_t n,
                                                       unsigned k) requires kMsb {
        if (failed_ || size_ < 8 || bits_ > 63 || k > 26) return i;
        // The cache lives in locals through the loop: stores to `out` could otherwise alias the
        // members (int32 and unsigned may alias) and force a reload per value.
        std::uint64_t cache = cache_;
        unsigned bits = bits_;
        std::size_t pos = pos_;
        const std::size_t lastLoad = size_ - 8;
        const unsigned lowShift = 63 - k;
        // One value from the cache; false (nothing consumed) when it does not fit.
        auto one = [&]() {
            // An empty cache counts 64, which never fits; so no shift below is by 64.
            const unsigned lz = static_cast<unsigned>(std::countl_zero(cache));
            const unsigned used = lz + 1 + k;
            if (used > bits) return false;
            // The one that ends the quotient and the k low bits, as one number: 2^k + low.
            const auto top = static_cast<std::uint32_t>((cache << lz) >> lowShift);
            const std::uint32_t u = ((static_cast<std::uint32_t>(lz) - 1) << k) + top;
            cache <<= used;  // used <= bits <= 63
            bits -= used;
            out[i++] = static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1)));
            return true;
        };
        while (i < n && pos <= lastLoad) {
            // Bits beyond the valid ones already hold the following bytes (see refill), so
            // OR-ing them in again changes nothing.
            cache |= bits_detail::loadBig64(data_ + pos) >> bits;
            pos += (63 - bits) >> 3;
            bits |= 56;
            if (!one()) break;
            if (i < n) one();
        }
        cache_ = cache;
        bits_ = bits;
        pos_ = pos;
        return i;
    }

    // The same loop built for processors with BMI2 and LZCNT (flag-free shifts by a register
    // and a leading-zero count without the BSR fix-up), where they pay most.
    std::size_t readRiceFast(std::int32_t* out, std::size_t i, std::size_t n, unsigned k) requires kMsb {
#if VELMORA_BITS_BMI2
        if (bits_detail::hasBmi2()) return readRiceFastBmi2(out, i, n, k);
#endif
        return riceRun(out, i, n, k);
    }
#if VELMORA_BITS_BMI2
    __attribute__((target("bmi2,lzcnt"), noinline)) std::size_t readRiceFastBmi2(std::int32_t* out, std::size_t i,
                                                                                 std::size_t n,
                                                                                 unsigned k) requires kMsb {
        return riceRun(out, i, n, k);
    }
#endif

    bool fail(std::uint32_t& out, bool ended = false) {
        if (!failed_) ended_ = ended;
        failed_ = true;
        out = 0;
        cache_ = 0;
        bits_ = 0;
        pos_ = size_;
        return false;
    }
    bool fail(std::int32_t& out) {
        std::uint32_t u;
        fail(u);
        out = 0;
        return false;
    }
    void consume(unsigned n) {
        if constexpr (kMsb) {
            cache_ = n < 64 ? cache_ << n : 0;
        } else {
            cache_ = n < 64 ? cache_ >> n : 0;
        }
        bits_ -= n;
    }
    // Tops the cache up to at least 57 valid bits where the data allows. The fast path loads 8
    // bytes at once; bits beyond the valid count then already hold the following bytes, which a
    // later refill ORs in again with the same values.
    void refill() {
        if (failed_) return;
        if (pos_ + 8 <= size_) {
            if constexpr (kMsb) {
                cache_ |= bits_detail::loadBig64(data_ + pos_) >> bits_;
            } else {
                cache_ |= bits_ < 64 ? bits_detail::loadLittle64(data_ + pos_) << bits_ : 0;
            }
            const unsigned take = (63 - bits_) >> 3;
            pos_ += take;
            bits_ += take * 8;
        } else {
            while (bits_ <= 56 && pos_ < size_) {
                if constexpr (kMsb) {
                    cache_ |= static_cast<std::uint64_t>(data_[pos_++]) << (56 - bits_);
                } else {
                    cache_ |= static_cast<std::uint64_t>(data_[pos_++]) << bits_;
                }
                bits_ += 8;
            }
        }
    }

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;      // next byte to load into the cache
    std::uint64_t cache_ = 0;  // valid bits left-aligned (MSB first) or right-aligned (LSB first)
    unsigned bits_ = 0;        // valid bits in the cache
    bool failed_ = false;
    bool ended_ = false;
};

using BitReader = BasicBitReader<BitOrder::MsbFirst>;
using BitReaderLsb = BasicBitReader<BitOrder::LsbFirst>;

class BitWriter {
public:
    BitWriter() = default;
    BitWriter(std::uint8_t* buffer, std::size_t capacity) { reset(buffer, capacity); }

    void reset(std::uint8_t* buffer, std::size_t capacity) {
        buf_ = buffer;
        capacity_ = capacity;
        pos_ = 0;
        acc_ = 0;
        free_ = 64;
        overflow_ = false;
    }

    bool overflow() const { return overflow_; }
    std::uint64_t bitCount() const { return static_cast<std::uint64_t>(pos_) * 8 + (64 - free_); }
    bool byteAligned() const { return (free_ & 7) == 0; }

    // n = 0..32 bits of `value` (the bits above n must be 0).
    void write(std::uint32_t value, unsigned n) {
        if (n < free_) {
            acc_ = (acc_ << n) | value;  // n < 64 here
            free_ -= n;
            return;
        }
        const unsigned rest = n - free_;
        acc_ = (free_ < 64 ? acc_ << free_ : 0) | (static_cast<std::uint64_t>(value) >> rest);
        store();
        // Bits of `value` above `rest` are already stored; they leave the accumulator before
        // its next store, since a store happens only after 64 more bits came in.
        acc_ = value;
        free_ = 64 - rest;
    }

    void writeSigned(std::int32_t value, unsigned n) {
        write(n < 32 ? static_cast<std::uint32_t>(value) & ((1u << n) - 1) : static_cast<std::uint32_t>(value), n);
    }

    void writeZeros(std::uint32_t n) {
        while (n > 32) {
            write(0, 32);
            n -= 32;
        }
        write(0, n);
    }

    // Zigzag-folds and Rice-codes n residuals with parameter k (0..30).
    void writeRice(const std::int32_t* values, std::size_t n, unsigned k) {
        const std::uint32_t mask = k ? (0xFFFFFFFFu >> (32 - k)) : 0u;
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t v = values[i];
            const std::uint32_t u = (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
            const std::uint32_t q = u >> k;
            if (q + k < 32) {
                write((1u << k) | (u & mask), q + 1 + k);
            } else {
                writeZeros(q);
                write((1u << k) | (u & mask), k + 1);
            }
        }
    }

    // Pads with zero bits to the next byte boundary.
    void alignToByte() { write(0, free_ & 7); }

    // Moves every whole byte of the accumulator into the buffer (call when byte aligned);
    // returns the bytes written so far.
    std::size_t flush() {
        const unsigned used = 64 - free_;
        for (unsigned b = 0; b + 8 <= used; b += 8) {
            const std::uint8_t byte = static_cast<std::uint8_t>(acc_ >> (used - 8 - b));
            if (pos_ < capacity_)
                buf_[pos_++] = byte;
            else
                overflow_ = true;
        }
        // WATCHOUT: a partial byte is dropped; callers flush only when byte aligned.
        acc_ = 0;
        free_ = 64;
        return pos_;
    }

    std::uint8_t* data() const { return buf_; }

private:
    void store() {
        if (pos_ + 8 <= capacity_) {
            bits_detail::storeBig64(buf_ + pos_, acc_);
            pos_ += 8;
        } else {
            overflow_ = true;
        }
    }

    std::uint8_t* buf_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t pos_ = 0;
    std::uint64_t acc_ = 0;
    unsigned free_ = 64;
    bool overflow_ = false;
};

}  // namespace velmora

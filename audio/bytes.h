#pragma once
// Bounds-checked byte reader and writer, and the byte-order stores; the byte-level sibling of
// audio/bits.h. Every multi-byte field of a header, chunk or tag goes through here.
//
// ByteReader: a view of `size` bytes. Integers of 1-8 bytes in either byte order; a read past
// the end fails, returns 0, and from then on every read fails too (the reader is "spent"), so a
// parser reads a whole record and checks failed() once where it must decide. sub(n) hands out the
// next n bytes as a reader of their own (a chunk or block body) and moves past them; usedUp()
// says whether a body was read to its end exactly, no byte short and none over.
//
//   ByteReader r(block, length);
//   const std::uint32_t vendorLength = r.u32le();
//   ByteReader vendor = r.sub(vendorLength);
//   ...
//   if (r.failed() || !r.usedUp()) return damaged;
//
// ByteWriter: the same rules for writing into a buffer of `size` bytes. A write past the end
// writes nothing and spends the writer; seek() goes back to patch a field whose value is known
// later (a RIFF size, a frame count); usedUp() says the buffer was filled exactly.
//
//   std::uint8_t header[44];
//   ByteWriter w(header, sizeof header);
//   w.text("RIFF"), w.u32le(riffSize), w.text("WAVE");
//   ...
//   assert(w.usedUp());
//
// storeLe/storeBe and appendLe/appendBe are the one-field forms, for a field at a known place in a
// buffer already checked to be long enough, and for a growing vector.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace velmora {

// What the reader and the writer share: a view of `size` bytes, a position, and the sticky
// failure. Byte is const std::uint8_t for reading, std::uint8_t for writing.
template <typename Byte>
class ByteView {
public:
    ByteView() = default;
    ByteView(Byte* data, std::size_t size) : data_(data), size_(data ? size : 0) {}

    bool failed() const { return failed_; }
    // Read or written to its end exactly, without a failure.
    bool usedUp() const { return !failed_ && pos_ == size_; }
    std::size_t position() const { return pos_; }
    std::size_t size() const { return size_; }
    std::size_t left() const { return size_ - pos_; }
    // Moves past n bytes (leaving them as they are).
    bool skip(std::size_t n) {
        Byte* p;
        return take(n, p);
    }
    // Moves to `offset` from the start of the view (failing past its end).
    bool seek(std::size_t offset) {
        if (failed_ || offset > size_) return fail();
        pos_ = offset;
        return true;
    }

protected:
    bool take(std::size_t n, Byte*& p) {
        if (failed_ || n > size_ - pos_) {
            p = nullptr;
            return fail();
        }
        p = data_ + pos_;
        pos_ += n;
        return true;
    }
    bool fail() {
        failed_ = true;
        pos_ = size_;
        return false;
    }
    // The next n bytes as a view of their own, moving past them; a spent view when they are
    // not there.
    template <typename View>
    View takeView(std::size_t n) {
        Byte* p;
        if (!take(n, p)) {
            View spent;
            spent.fail();
            return spent;
        }
        return View(p, n);
    }

    Byte* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

class ByteReader : public ByteView<const std::uint8_t> {
public:
    using ByteView::ByteView;

    // The bytes from the current position on (nullptr once spent or at the end).
    const std::uint8_t* here() const { return pos_ < size_ ? data_ + pos_ : nullptr; }

    std::uint8_t u8() { return static_cast<std::uint8_t>(le(1)); }
    std::uint16_t u16le() { return static_cast<std::uint16_t>(le(2)); }
    std::uint16_t u16be() { return static_cast<std::uint16_t>(be(2)); }
    std::uint32_t u24le() { return static_cast<std::uint32_t>(le(3)); }
    std::uint32_t u24be() { return static_cast<std::uint32_t>(be(3)); }
    std::uint32_t u32le() { return static_cast<std::uint32_t>(le(4)); }
    std::uint32_t u32be() { return static_cast<std::uint32_t>(be(4)); }
    std::uint64_t u64le() { return le(8); }
    std::uint64_t u64be() { return be(8); }

    // `bytes` = 1..8 bytes as an unsigned number, least or most significant byte first.
    std::uint64_t le(unsigned bytes) {
        const std::uint8_t* p;
        std::uint64_t v = 0;
        if (take(bytes, p))
            for (unsigned i = bytes; i-- > 0;) v = (v << 8) | p[i];
        return v;
    }
    std::uint64_t be(unsigned bytes) {
        const std::uint8_t* p;
        std::uint64_t v = 0;
        if (take(bytes, p))
            for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | p[i];
        return v;
    }

    // The next n bytes; nullptr (and spent) when fewer are left.
    const std::uint8_t* bytes(std::size_t n) {
        const std::uint8_t* p;
        return take(n, p) ? p : nullptr;
    }
    // Copies the next n bytes out (zeros when they are not there).
    bool copy(void* out, std::size_t n) {
        const std::uint8_t* p;
        if (!take(n, p)) {
            std::memset(out, 0, n);
            return false;
        }
        if (n) std::memcpy(out, p, n);
        return true;
    }
    // Consumes the next bytes when they are `text` ("RIFF", "fLaC"); otherwise fails.
    bool expect(std::string_view text) {
        const std::uint8_t* p;
        if (take(text.size(), p) && std::memcmp(p, text.data(), text.size()) == 0) return true;
        return fail();
    }
    // True when the next bytes are `text`; consumes nothing.
    bool startsWith(std::string_view text) const {
        return !failed_ && left() >= text.size() && std::memcmp(data_ + pos_, text.data(), text.size()) == 0;
    }
    // The next n bytes as a reader of their own; this reader moves past them. A spent reader,
    // or one with fewer bytes left, gives a spent sub-view and is spent itself.
    ByteReader sub(std::size_t n) { return takeView<ByteReader>(n); }
    // The bytes left, as a reader of their own; this reader is then at its end.
    ByteReader rest() { return sub(left()); }
};

// Byte-order stores: the low `bytes` bytes of `v` at p, least or most significant first.
inline void storeLe(std::uint8_t* p, std::uint64_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void storeBe(std::uint8_t* p, std::uint64_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
}

class ByteWriter : public ByteView<std::uint8_t> {
public:
    using ByteView::ByteView;

    bool u8(std::uint64_t v) { return le(v, 1); }
    bool u16le(std::uint64_t v) { return le(v, 2); }
    bool u16be(std::uint64_t v) { return be(v, 2); }
    bool u24le(std::uint64_t v) { return le(v, 3); }
    bool u24be(std::uint64_t v) { return be(v, 3); }
    bool u32le(std::uint64_t v) { return le(v, 4); }
    bool u32be(std::uint64_t v) { return be(v, 4); }
    bool u64le(std::uint64_t v) { return le(v, 8); }
    bool u64be(std::uint64_t v) { return be(v, 8); }

    // The low `bytes` (1..8) bytes of v, least or most significant byte first.
    bool le(std::uint64_t v, unsigned bytes) {
        std::uint8_t* p;
        if (!take(bytes, p)) return false;
        storeLe(p, v, bytes);
        return true;
    }
    bool be(std::uint64_t v, unsigned bytes) {
        std::uint8_t* p;
        if (!take(bytes, p)) return false;
        storeBe(p, v, bytes);
        return true;
    }
    bool bytes(const void* from, std::size_t n) {
        std::uint8_t* p;
        if (!take(n, p)) return false;
        if (n) std::memcpy(p, from, n);
        return true;
    }
    // The characters of `text` ("RIFF", "fmt "), without a terminator.
    bool text(std::string_view text) { return bytes(text.data(), text.size()); }
    bool zeros(std::size_t n) {
        std::uint8_t* p;
        if (!take(n, p)) return false;
        if (n) std::memset(p, 0, n);
        return true;
    }
    // The next n bytes as a writer of their own; this writer moves past them. Failing as
    // ByteReader::sub does.
    ByteWriter sub(std::size_t n) { return takeView<ByteWriter>(n); }
};

// A signed little-endian integer of `Bytes` (1-4) bytes at p, such as a PCM sample: for the
// sample loops, where the block is already bounded.
template <unsigned Bytes>
inline std::int32_t loadSignedLe(const std::uint8_t* p) {
    static_assert(Bytes >= 1 && Bytes <= 4);
    std::uint32_t v = 0;
    for (unsigned i = 0; i < Bytes; ++i) v |= std::uint32_t{p[i]} << (8 * i);
    constexpr unsigned kUnused = 32 - 8 * Bytes;
    return static_cast<std::int32_t>(v << kUnused) >> kUnused;
}

// The same stores at the end of a growing vector.
inline void appendLe(std::vector<std::uint8_t>& out, std::uint64_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void appendBe(std::vector<std::uint8_t>& out, std::uint64_t v, unsigned bytes) {
    for (unsigned i = bytes; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace velmora

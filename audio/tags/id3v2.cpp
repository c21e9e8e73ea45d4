#include "audio/tags/id3v2.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "audio/bytes.h"

namespace velmora {
namespace {

struct FrameSlot {
    const char* id;
    unsigned slot;
};
// In this order; TYER is TDRC in version 2.4.
constexpr FrameSlot kFrames[] = {
    {"TPE1", 1},  {"TYER", 3},  {"TALB", 4},  {"TPOS", 5},  {"TRCK", 7},  {"TIT2", 9},
    {"TIT3", 10}, {"TCON", 11}, {"COMM", 12}, {"TENC", 14}, {"TPE2", 15}, {"TPE3", 17},
    {"TCOM", 18}, {"TEXT", 19}, {"TPUB", 20}, {"TCOP", 21}, {"TSRC", 22},
};

// A sync-safe size: four bytes of seven bits each, read as one big-endian word.
std::uint32_t syncSafe(std::uint32_t word) {
    return ((word >> 3) & 0x0FE00000u) | ((word >> 2) & 0x001FC000u) | ((word >> 1) & 0x00003F80u) | (word & 0x7Fu);
}
bool isSyncSafe(std::uint32_t word) { return (word & 0x80808080u) == 0; }

// Undoes unsynchronisation: every 0xFF 0x00 loses its 0x00.
std::vector<std::uint8_t> unsynchronise(const std::uint8_t* p, std::size_t n) {
    std::vector<std::uint8_t> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(p[i]);
        if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0x00) ++i;
    }
    return out;
}

int slotOfFrame(const std::uint8_t* id, unsigned version) {
    for (const FrameSlot& f : kFrames) {
        const char* want = (version == 4 && f.slot == 3) ? "TDRC" : f.id;
        if (std::memcmp(id, want, 4) == 0) return static_cast<int>(f.slot);
    }
    return -1;
}

void storeFrame(int slot, bool comment, const std::uint8_t* data, std::size_t size, unsigned version, TagSet& tags) {
    if (size < 1) return;
    const unsigned enc = data[0];
    if (enc > (version == 3 ? 1u : 3u)) return;
    std::size_t pos = 1;
    if (comment) {
        // Language, then the description up to its terminator in this encoding.
        pos += 3;
        const bool wide = enc == 1 || enc == 2;
        for (;;) {
            if (pos + (wide ? 2 : 1) > size) return;
            const bool end = wide ? (data[pos] == 0 && data[pos + 1] == 0) : data[pos] == 0;
            pos += wide ? 2 : 1;
            if (end) break;
        }
    }
    if (pos >= size) return;
    if (version != 4 || comment) {
        tags.store(slot, {}, data + pos, size - pos, static_cast<TagEncoding>(enc));
        return;
    }
    // Version 2.4 separates the values of a text frame by the terminator of its encoding; each
    // is a value of the field, the first in its slot and the others as further values.
    const std::size_t unit = enc == 1 || enc == 2 ? 2 : 1;
    // A value without its own byte-order mark keeps the order of the one before.
    TagEncoding unmarked = static_cast<TagEncoding>(enc);
    while (pos < size) {
        std::size_t stop = pos;
        while (stop + unit <= size && !(data[stop] == 0 && data[stop + unit - 1] == 0)) stop += unit;
        const std::size_t length = (stop + unit <= size ? stop : size) - pos;
        TagEncoding encoding = unmarked;
        if (enc == 1 && length >= 2 && (data[pos] ^ data[pos + 1]) == 0x01 && (data[pos] & 0xFE) == 0xFE) {
            encoding = TagEncoding::Utf16Bom;
            unmarked = data[pos] == 0xFE ? TagEncoding::Utf16Be : TagEncoding::Utf16Bom;
        }
        tags.store(slot, {}, data + pos, length, encoding);
        pos = stop + unit;
    }
}

// The encoding byte and the bytes of a text in the form it fits.
void appendText(std::vector<std::uint8_t>& out, const std::u32string& text, bool wide) {
    if (!wide) {
        for (char32_t c : text) out.push_back(static_cast<std::uint8_t>(c));
        return;
    }
    out.push_back(0xFF);
    out.push_back(0xFE);
    auto unit = [&out](std::uint32_t u) { appendLe(out, u, 2); };
    for (char32_t c : text) {
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
}

constexpr std::size_t kPaddedSize = 4096;
constexpr std::size_t kLargePadding = 2048;

}  // namespace

std::u32string utf8CodePoints(std::string_view text) {
    std::u32string out;
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const std::uint8_t b = p[i];
        unsigned length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        bool valid = length > 0 && i + length <= n;
        for (unsigned k = 1; valid && k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        if (valid) {
            static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
            valid = c >= kLeast[length] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        }
        if (!valid) {
            out.push_back(b);
            ++i;
        } else {
            out.push_back(c);
            i += length;
        }
    }
    return out;
}

std::vector<std::uint8_t> buildId3v2(const TagSet& tags) {
    std::vector<std::uint8_t> out(kId3HeaderSize, 0);
    bool any = false;
    for (const FrameSlot& f : kFrames) {
        const char* first = tags.text(f.slot);
        if (!first || !*first) continue;
        // Version 2.3 has one text per frame: further values of the field (a multi-value 2.4
        // frame, repeated items of other tags) join it with the separator it gives for names.
        std::string text = first;
        for (unsigned other = kTagKnownSlots; other < kTagSlots; ++other)
            if ((tags.flags(other) & kTagSecondValue) && tagKnownSlot(tags.key(other)) == static_cast<int>(f.slot))
                text.append("/").append(tags.text(other));
        const std::u32string points = utf8CodePoints(text);
        const bool wide = std::any_of(points.begin(), points.end(), [](char32_t c) { return c > 0xFF; });
        std::vector<std::uint8_t> body;
        body.push_back(wide ? 1 : 0);
        if (f.slot == kTagComment) {
            body.insert(body.end(), {0, 0, 0});        // language
            body.insert(body.end(), wide ? 2 : 1, 0);  // empty description
        }
        appendText(body, points, wide);
        out.insert(out.end(), f.id, f.id + 4);
        appendBe(out, body.size(), 4);
        out.insert(out.end(), {0, 0});
        out.insert(out.end(), body.begin(), body.end());
        any = true;
    }
    if (!any) return {};
    out.resize(out.size() > kPaddedSize - 1 ? out.size() + kLargePadding : kPaddedSize, 0);
    const std::size_t size = out.size() - kId3HeaderSize;
    std::memcpy(out.data(), "ID3", 3);
    out[3] = 3;
    out[4] = 0;
    out[5] = 0;
    for (int i = 0; i < 4; ++i) out[6 + i] = static_cast<std::uint8_t>((size >> (21 - 7 * i)) & 0x7F);
    return out;
}

std::size_t id3v2TagSize(const std::uint8_t* h, std::uint64_t fileSize) {
    ByteReader r(h, kId3HeaderSize);
    if (!r.expect("ID3")) return 0;
    const std::uint8_t version = r.u8(), revision = r.u8();
    r.skip(1);  // flags
    const std::uint32_t word = r.u32be();
    if ((version != 3 && version != 4) || revision == 255 || !isSyncSafe(word)) return 0;
    const std::uint64_t size = syncSafe(word);
    if (size <= kId3HeaderSize || size + kId3HeaderSize > fileSize) return 0;
    return static_cast<std::size_t>(size + kId3HeaderSize);
}

void parseId3v2(const std::uint8_t* header, const std::uint8_t* body, std::size_t size, TagSet& tags) {
    const unsigned version = header[3];
    const unsigned flags = header[5];
    std::vector<std::uint8_t> plain;
    const bool wholeUnsync = (flags & 0x80) != 0;
    if (wholeUnsync) {
        plain = unsynchronise(body, size);
        body = plain.data();
        size = plain.size();
    }
    ByteReader frames(body, size);
    if (flags & 0x40) {
        ByteReader ext(body, size);
        const std::uint32_t word = ext.u32be();
        if (ext.failed()) return;
        // Version 2.4 counts the size field in the extended header's size; 2.3 does not.
        const std::uint64_t extSize = version == 4 ? syncSafe(word) : std::uint64_t{word} + 4;
        if (extSize > size || !frames.skip(static_cast<std::size_t>(extSize))) return;
    }
    while (frames.left() > kId3HeaderSize) {
        if (frames.here()[0] < 'A' || frames.here()[0] > 'Z') break;
        ByteReader frameHeader = frames.sub(kId3HeaderSize);
        const std::uint8_t* id = frameHeader.bytes(4);
        const std::uint32_t word = frameHeader.u32be();
        const std::uint64_t frameSize = version == 4 ? syncSafe(word) : word;
        frameHeader.skip(1);  // status flags
        const std::uint8_t status2 = frameHeader.u8();
        if (frameSize < 1 || frameSize > frames.left()) break;
        std::size_t dataSize = static_cast<std::size_t>(frameSize);
        const std::uint8_t* data = frames.bytes(dataSize);
        if (status2 >= 0x20) continue;  // compressed, encrypted or grouped
        const int slot = slotOfFrame(id, version);
        if (slot < 0) continue;
        std::vector<std::uint8_t> frameData;
        if (version == 4) {
            if ((status2 & 0x02) && !wholeUnsync) {
                frameData = unsynchronise(data, dataSize);
                data = frameData.data();
                dataSize = frameData.size();
            }
            if (status2 & 0x01) {  // data length indicator before the data
                if (dataSize < 4) continue;
                data += 4;
                dataSize -= 4;
            }
        }
        storeFrame(slot, slot == kTagComment, data, dataSize, version, tags);
    }
}

}  // namespace velmora

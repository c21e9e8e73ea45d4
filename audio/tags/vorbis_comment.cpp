#include "audio/tags/vorbis_comment.h"

#include <cstring>

namespace velmora {
namespace {

bool readLength(const std::uint8_t* data, std::size_t size, std::size_t& pos, std::uint32_t& v) {
    if (size - pos < 4) return false;
    v = std::uint32_t{data[pos]} | (std::uint32_t{data[pos + 1]} << 8) | (std::uint32_t{data[pos + 2]} << 16) |
        (std::uint32_t{data[pos + 3]} << 24);
    pos += 4;
    return true;
}

void putLength(std::vector<std::uint8_t>& out, std::size_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

bool parseVorbisComment(const std::uint8_t* data, std::size_t size, TagSet& tags) {
    std::size_t pos = 0;
    std::uint32_t vendorLength, count;
    if (!readLength(data, size, pos, vendorLength) || vendorLength > size - pos) return false;
    const std::uint8_t* vendor = data + pos;
    pos += vendorLength;
    if (!readLength(data, size, pos, count)) return false;
    // Check the whole block before storing anything, so a damaged block adds no half of its tags.
    std::size_t check = pos;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t len;
        if (!readLength(data, size, check, len) || len > size - check) return false;
        check += len;
    }
    if (check != size) return false;

    tags.store(kTagVendor, {}, vendor, vendorLength, TagEncoding::Utf8);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t len = 0;
        readLength(data, size, pos, len);
        const char* entry = reinterpret_cast<const char*>(data + pos);
        pos += len;
        const void* eq = std::memchr(entry, '=', len);
        if (!eq || eq == entry) continue;
        const std::size_t nameLength = static_cast<std::size_t>(static_cast<const char*>(eq) - entry);
        tags.store(kTagSlotByKey, std::string_view(entry, nameLength), entry + nameLength + 1, len - nameLength - 1,
                   TagEncoding::Utf8);
    }
    return true;
}

std::vector<std::uint8_t> buildVorbisComment(std::string_view vendor, const TagSet* tags, std::size_t& commentBytes) {
    std::vector<std::uint8_t> out;
    putLength(out, vendor.size());
    out.insert(out.end(), vendor.begin(), vendor.end());
    const std::size_t countAt = out.size();
    putLength(out, 0);
    std::size_t count = 0;
    commentBytes = 0;
    if (tags) {
        for (unsigned slot = 1; slot < kTagSlots; ++slot) {
            const char* text = tags->text(slot);
            if (!text || !*text) continue;
            const std::string_view name = tags->key(slot, true);
            const std::size_t textLength = std::strlen(text);
            const std::size_t len = name.size() + 1 + textLength;
            putLength(out, len);
            out.insert(out.end(), name.begin(), name.end());
            out.push_back('=');
            out.insert(out.end(), text, text + textLength);
            commentBytes += 4 + len;
            ++count;
        }
    }
    for (int i = 0; i < 4; ++i) out[countAt + i] = static_cast<std::uint8_t>(count >> (8 * i));
    return out;
}

}  // namespace velmora

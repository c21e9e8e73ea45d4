#include "audio/tags/vorbisComment.h"

#include <cstring>

#include "audio/bytes.h"

namespace velmora {
namespace {

constexpr unsigned kLengthBytes = 4;

void putLength(std::vector<std::uint8_t>& out, std::size_t v) { appendLe(out, v, kLengthBytes); }

}  // namespace

bool parseVorbisComment(const std::uint8_t* data, std::size_t size, TagSet& tags) {
    ByteReader block(data, size);
    const std::uint32_t vendorLength = block.u32le();
    const std::uint8_t* vendor = block.bytes(vendorLength);
    const std::uint32_t count = block.u32le();
    if (block.failed()) return false;
    // Check the whole block before storing anything, so a damaged block adds no half of its tags.
    ByteReader check = block;
    for (std::uint32_t i = 0; i < count && !check.failed(); ++i) check.skip(check.u32le());
    if (!check.usedUp()) return false;

    tags.store(kTagVendor, {}, vendor, vendorLength, TagEncoding::Utf8);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t len = block.u32le();
        const char* entry = reinterpret_cast<const char*>(block.bytes(len));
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
    storeLe(out.data() + countAt, count, kLengthBytes);
    return out;
}

}  // namespace velmora

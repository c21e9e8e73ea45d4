#include "audio/tags/tagSet.h"

#include <string>

#include "resources/text.h"

namespace velmora {
namespace {

constexpr std::string_view kNames[kTagKnownSlots] = {
    "Vendor",      "Artist",    "AlbumArtist", "Year",     "Album",     "DiscNumber", "TotalDiscs", "Track",
    "TotalTracks", "Title",     "SubTitle",    "Genre",    "Comment",   "Encoder",    "EncodedBy",  "Performer",
    "Ensemble",    "Conductor", "Composer",    "Lyricist", "Publisher", "Copyright",  "ISRC",
};

struct ExtraName {
    std::string_view name;
    unsigned slot;
};
constexpr ExtraName kExtraNames[] = {{"Date", 3}, {"DiscTotal", 6}, {"TrackNumber", 7}, {"TrackTotal", 8}};

// Compares `key` with `name` ignoring case and, when `skip` is set, blanks and underscores in
// the key.
bool keyMatches(std::string_view key, std::string_view name, bool skip) {
    std::size_t j = 0;
    for (char ch : key) {
        if (skip && (ch == ' ' || ch == '_')) continue;
        if (j >= name.size() ||
            foldCase(static_cast<unsigned char>(ch)) != foldCase(static_cast<unsigned char>(name[j])))
            return false;
        ++j;
    }
    return j == name.size();
}

// Slot of a key among the known names; `loose` tells that only the skipping match succeeded.
int knownSlotOf(std::string_view key, bool& loose) {
    loose = false;
    for (int pass = 0; pass < 2; ++pass) {
        const bool skip = pass == 1;
        for (unsigned s = 1; s < kTagKnownSlots; ++s)
            if (keyMatches(key, kNames[s], skip)) return loose = skip, static_cast<int>(s);
        for (const ExtraName& e : kExtraNames)
            if (keyMatches(key, e.name, skip)) return loose = skip, static_cast<int>(e.slot);
    }
    return -1;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

int tagKnownSlot(std::string_view key) {
    bool loose = false;
    const int slot = knownSlotOf(key, loose);
    return loose ? -1 : slot;
}

std::string_view tagFieldName(unsigned slot) { return slot < kTagKnownSlots ? kNames[slot] : std::string_view(); }

std::string tagTextToUtf8(const void* text, std::size_t length, TagEncoding encoding) {
    const auto* p = static_cast<const std::uint8_t*>(text);
    std::string out;
    if (encoding == TagEncoding::Utf8) {
        // Taken byte for byte: whatever was read comes back unchanged when written again.
        std::size_t n = 0;
        while (n < length && p[n] != 0) ++n;
        out.assign(reinterpret_cast<const char*>(p), n);
    } else if (encoding == TagEncoding::Latin1) {
        for (std::size_t i = 0; i < length && p[i] != 0; ++i) appendUtf8(out, p[i]);
    } else {
        bool big = encoding == TagEncoding::Utf16Be;
        std::size_t i = 0;
        if (encoding == TagEncoding::Utf16Bom && length >= 2) {
            if (p[0] == 0xFF && p[1] == 0xFE)
                big = false, i = 2;
            else if (p[0] == 0xFE && p[1] == 0xFF)
                big = true, i = 2;
        }
        auto unit = [&](std::size_t at) -> std::uint32_t {
            return big ? (p[at] << 8 | p[at + 1]) : (p[at + 1] << 8 | p[at]);
        };
        for (; i + 1 < length; i += 2) {
            std::uint32_t u = unit(i);
            if (u == 0) break;
            if (u >= 0xD800 && u < 0xDC00 && i + 3 < length) {
                const std::uint32_t lo = unit(i + 2);
                if (lo >= 0xDC00 && lo < 0xE000) {
                    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                    i += 2;
                } else {
                    u = 0xFFFD;
                }
            } else if (u >= 0xD800 && u < 0xE000) {
                u = 0xFFFD;
            }
            appendUtf8(out, u);
        }
    }
    return out;
}

int TagSet::freeOtherSlot() const {
    for (unsigned s = kTagKnownSlots; s < kTagSlots; ++s)
        if (slots_[s] == 0) return static_cast<int>(s);
    return -1;
}

void TagSet::put(unsigned slot, std::uint32_t flags, std::string_view key, const std::string& text) {
    slots_[slot] = kTagPresent | flags | static_cast<std::uint32_t>(kTagSlots * 4 + 4 + area_.size());
    if (slot >= kTagKnownSlots) {
        area_.insert(area_.end(), key.begin(), key.end());
        area_.push_back('\0');
        ++others_;
    }
    area_.insert(area_.end(), text.begin(), text.end());
    area_.push_back('\0');
}

std::size_t TagSet::store(int slot, std::string_view key, const void* text, std::size_t length, TagEncoding encoding) {
    const std::string value = tagTextToUtf8(text, length, encoding);
    if (value.empty()) return 0;
    std::uint32_t flags = 0;
    if (slot < 0) {
        bool loose = false;
        slot = knownSlotOf(key, loose);
        if (loose) {
            flags = kTagLooseKey;
            slot = -1;
        }
    } else if (slot < static_cast<int>(kTagKnownSlots)) {
        key = kNames[slot];
    } else if (slot >= static_cast<int>(kTagSlots) || slots_[slot] != 0) {
        slot = -1;
    }
    if (slot >= 0 && slot < static_cast<int>(kTagKnownSlots) && slots_[slot] != 0) {
        flags |= kTagSecondValue;
        slot = -1;
    }
    if (slot < 0) {
        if (key.empty()) return 0;
        slot = freeOtherSlot();
        if (slot < 0) return 0;
    }
    // Slot words hold 24-bit offsets.
    if (kTagSlots * 4 + 4 + area_.size() + key.size() + value.size() + 2 > 0xFFFFFF) return 0;
    put(static_cast<unsigned>(slot), flags, key, value);
    return value.size();
}

const char* TagSet::text(unsigned slot) const {
    if (slot >= kTagSlots || slots_[slot] == 0) return nullptr;
    const char* p = area_.data() + ((slots_[slot] & 0xFFFFFF) - (kTagSlots * 4 + 4));
    if (slot >= kTagKnownSlots) p += std::char_traits<char>::length(p) + 1;
    return p;
}

std::string_view TagSet::key(unsigned slot, bool vorbisNaming) const {
    if (slot < kTagKnownSlots) {
        if (vorbisNaming && slot == kTagYear) return "Date";
        if (vorbisNaming && slot == kTagTrack) return "TrackNumber";
        return kNames[slot];
    }
    if (slot >= kTagSlots || slots_[slot] == 0) return {};
    return area_.data() + ((slots_[slot] & 0xFFFFFF) - (kTagSlots * 4 + 4));
}

bool TagSet::empty() const {
    for (std::uint32_t s : slots_)
        if (s) return false;
    return true;
}

}  // namespace velmora

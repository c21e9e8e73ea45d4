#pragma once
// The format-independent tags of a stream: 64 slots, each empty or holding a text. Slots 0-22 are
// the known fields (text only); slots 23-63 hold other fields as a key and a text. Texts are
// UTF-8 (the platform's own encoding) and zero-terminated.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora {

inline constexpr unsigned kTagSlots = 64;
inline constexpr unsigned kTagKnownSlots = 23;  // 0..22
inline constexpr int kTagSlotByKey = -1;

// Slot flags (the high byte of a slot word).
inline constexpr std::uint32_t kTagPresent = 0x01000000;
inline constexpr std::uint32_t kTagLooseKey =
    0x02000000;  // matched a known name only after skipping blanks/underscores
inline constexpr std::uint32_t kTagSecondValue = 0x04000000;  // a further value of a known field

enum class TagEncoding { Latin1 = 0, Utf16Bom = 1, Utf16Be = 2, Utf8 = 3 };

// Known field slots.
enum TagSlot : unsigned {
    kTagVendor = 0,
    kTagArtist,
    kTagAlbumArtist,
    kTagYear,
    kTagAlbum,
    kTagDiscNumber,
    kTagTotalDiscs,
    kTagTrack,
    kTagTotalTracks,
    kTagTitle,
    kTagSubTitle,
    kTagGenre,
    kTagComment,
    kTagEncoder,
    kTagEncodedBy,
    kTagPerformer,
    kTagEnsemble,
    kTagConductor,
    kTagComposer,
    kTagLyricist,
    kTagPublisher,
    kTagCopyright,
    kTagIsrc,
};

class TagSet {
public:
    // Stores a text in `slot` (0..63), or where the key says when slot is kTagSlotByKey. The
    // text is converted to UTF-8; it ends at its first NUL. Returns the bytes stored (0 when
    // the text was empty, or no slot was free).
    std::size_t store(int slot, std::string_view key, const void* text, std::size_t length, TagEncoding encoding);

    // The text of a slot, or nullptr when the slot is empty.
    const char* text(unsigned slot) const;
    // The field name of a slot: the known name (Vorbis naming: "Date" and "TrackNumber" for 3
    // and 7), or the stored key of slots 23-63; empty for an empty slot 23-63.
    std::string_view key(unsigned slot, bool vorbisNaming = false) const;
    std::uint32_t flags(unsigned slot) const { return slot < kTagSlots ? slots_[slot] & 0xFF000000u : 0; }
    bool empty() const;
    unsigned otherCount() const { return others_; }
    // Size of the block: the slot words, the count and the text area.
    std::size_t blockSize() const { return kTagSlots * 4 + 4 + area_.size(); }

private:
    int freeOtherSlot() const;
    void put(unsigned slot, std::uint32_t flags, std::string_view key, const std::string& text);

    std::uint32_t slots_[kTagSlots] = {};
    std::vector<char> area_;
    unsigned others_ = 0;
};

// The known slot (1..22) a key names exactly (any letter case, the extra names too), or -1.
int tagKnownSlot(std::string_view key);

// The name of a known slot (0..22) in the table's naming.
std::string_view tagFieldName(unsigned slot);

// Converts a text in the given encoding to UTF-8, up to its first NUL.
std::string tagTextToUtf8(const void* text, std::size_t length, TagEncoding encoding);

}  // namespace velmora

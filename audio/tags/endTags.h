#pragma once
// Tags at the end of a file: APEv2 (read and written) and ID3v1 (read), for every format that
// may carry them. The reader gives the stream's count of tag bytes at the end, so a format
// knows where its own data stops.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/side.h"
#include "audio/stream.h"
#include "audio/tags/tagSet.h"

namespace velmora {

inline constexpr std::size_t kApeTagFooterSize = 32;
inline constexpr std::size_t kId3v1Size = 128;
inline constexpr std::uint32_t kApeTagHasHeader = 0x80000000u;
inline constexpr std::uint32_t kApeTagIsHeader = 0x20000000u;

// An APEv2 footer (or header) as read from its 32 bytes.
struct ApeTagFooter {
    std::uint32_t version = 0, size = 0, items = 0, flags = 0;
};
// True for "APETAGEX" with a version 2000 footer that could describe a tag: no reserved flags,
// at least one item, room for eight bytes per item.
bool parseApeTagFooter(const std::uint8_t* bytes, ApeTagFooter& footer);

// Reads the items of a tag (`body` is the tag without header and footer, `size` bytes) into
// the tag set; a malformed item ends the walk, nothing fails.
void parseApeTagItems(const std::uint8_t* body, std::size_t size, std::uint32_t items, TagSet& tags);

// Reads the 128 bytes of an ID3v1 tag ("TAG" first) into the tag set.
void parseId3v1(const std::uint8_t* bytes, TagSet& tags);
// The name of an ID3v1 genre number, or nullptr (the list has 148 names; 128 and above are
// not read back).
const char* id3v1GenreName(unsigned genre);
// The number of a genre name (compared without regard to case) or -1.
int id3v1GenreNumber(const char* name);

// An ID3v1.1 tag of the tag set: title, artist and album cut to 29 characters, the year to 4,
// an empty comment, the track number and the genre number (255 for a name not in the list).
// Characters Latin-1 cannot hold become "?". False (nothing written) without a title.
bool buildId3v1(const TagSet& tags, std::uint8_t out[kId3v1Size]);

// Looks at the end of the side's file (before `end`, the file size when 0) for an APEv2 tag
// and an ID3v1 tag; sets stream.tagBytesEnd, and with kOpenReadTags fills the stream's tag set
// (APEv2 fields win; ID3v1 is read only without an APEv2 tag and without earlier tags). Leaves
// the file position undefined; returns the side's code.
AudioResult readTagsAtEnd(StreamFile& side, unsigned flags);

// The APEv2 tag (header, items, footer) of a tag set; empty when it has no field to write
// (the vendor field is never written).
std::vector<std::uint8_t> buildApeTag(const TagSet* tags);

}  // namespace velmora

#pragma once
// ID3v2 tags (versions 2.3 and 2.4) at the start of a file: recognising the header, reading
// the text frames into a tag set, and making a version 2.3 tag from one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio/tags/tagSet.h"

namespace velmora {

inline constexpr std::size_t kId3HeaderSize = 10;

// The whole tag's size (header included) when the 10 bytes are an ID3v2.3/2.4 header whose tag
// fits in a file of `fileSize` bytes; 0 otherwise.
std::size_t id3v2TagSize(const std::uint8_t* header, std::uint64_t fileSize);

// Reads the frames of a tag: `header` is its 10-byte header, `body` the bytes after it
// (size of the tag minus 10). Malformed parts end the walk; nothing fails.
void parseId3v2(const std::uint8_t* header, const std::uint8_t* body, std::size_t size, TagSet& tags);

// A version 2.3 tag (header, frames, zero padding) of the known fields in frame table order;
// empty when no field has a frame. A text that fits in Latin-1 is written so (encoding 0), any
// other as UTF-16 with a byte-order mark (encoding 1).
std::vector<std::uint8_t> buildId3v2(const TagSet& tags);

// The code points of a UTF-8 text; a byte that starts no valid sequence stands for itself.
std::u32string utf8CodePoints(std::string_view text);

}  // namespace velmora

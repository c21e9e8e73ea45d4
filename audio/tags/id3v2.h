#pragma once
// ID3v2 tags (versions 2.3 and 2.4) at the start of a file: recognising the header and reading
// the text frames into a tag set.
#include <cstddef>
#include <cstdint>

#include "audio/tags/tagSet.h"

namespace velmora {

inline constexpr std::size_t kId3HeaderSize = 10;

// The whole tag's size (header included) when the 10 bytes are an ID3v2.3/2.4 header whose tag
// fits in a file of `fileSize` bytes; 0 otherwise.
std::size_t id3v2TagSize(const std::uint8_t* header, std::uint64_t fileSize);

// Reads the frames of a tag: `header` is its 10-byte header, `body` the bytes after it
// (size of the tag minus 10). Malformed parts end the walk; nothing fails.
void parseId3v2(const std::uint8_t* header, const std::uint8_t* body, std::size_t size, TagSet& tags);

}  // namespace velmora

#pragma once
// The VORBIS_COMMENT block of FLAC (RFC 9639 8.6): a vendor text and "NAME=value" comments,
// lengths little-endian, texts UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "audio/tags/tagSet.h"

namespace velmora {

// Reads a block into `tags`: the vendor text into slot 0, each comment by its name. False when
// the lengths do not add up exactly to the block.
bool parseVorbisComment(const std::uint8_t* data, std::size_t size, TagSet& tags);

// Builds a block from the vendor text and the fields 1..63 of `tags` (Vorbis naming). The
// total length of the comment entries is returned in `commentBytes`.
std::vector<std::uint8_t> buildVorbisComment(std::string_view vendor, const TagSet* tags, std::size_t& commentBytes);

}  // namespace velmora

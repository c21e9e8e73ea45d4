#pragma once
// ID3v1: the 128-byte tag at the end of a file, and its list of genre names.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "audio/tags/tagset.h"

namespace velmora {

inline constexpr std::size_t kId3v1Size = 128;
inline constexpr std::size_t kId3v1GenreCount = 148;

// The name of genre number `genre`, empty beyond the list.
std::string_view id3v1GenreName(unsigned genre);
// The number of a genre name (letter case ignored), 255 when it is not in the list.
std::uint8_t id3v1GenreNumber(std::string_view name);

// An ID3v1.1 tag of the tag set: title, artist and album cut to 29 characters, the year to 4,
// an empty comment, the track number and the genre number. Characters Latin-1 cannot hold
// become "?". False (and nothing written) when the tag set has no title.
bool buildId3v1(const TagSet& tags, std::uint8_t out[kId3v1Size]);

}  // namespace velmora

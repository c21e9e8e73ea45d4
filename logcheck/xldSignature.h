#pragma once
// The signature that X Lossless Decoder (since build 142.2) writes in a block after a log's end
// line. It is a keyed digest, not a public-key signature: SHA-256 with its own start values over
// the log's UTF-8 text, the digest's hexadecimal form with a version suffix, a 64-bit block
// scrambler over that, and base 64 in XLD's own alphabet without padding.
#include <array>
#include <cstddef>
#include <string_view>

namespace velmora {

constexpr std::size_t kXldSignatureLength = 103;  // base 64 of 77 bytes, unpadded

struct XldSignature {
    std::array<char, kXldSignatureLength> chars{};
    std::string_view text() const { return {chars.data(), chars.size()}; }
};

// The signature of `size` bytes of UTF-8 text: the log from its first line up to, not including,
// the line break before the "-----BEGIN XLD SIGNATURE-----" line.
XldSignature computeXldSignature(const unsigned char* text, std::size_t size);

// The same over 16-bit units (a log read from UTF-16), signed as their UTF-8 form; a lone
// surrogate counts as U+FFFD.
XldSignature computeXldSignature(const char16_t* units, std::size_t count);

}  // namespace velmora

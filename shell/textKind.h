#pragma once
// Whether a file is shown as text, decided from its first bytes.
#include <cstddef>
#include <cstdint>

namespace velmora {

enum class TextKind : int {
    NotText = 0,
    Text8 = 1,  // 8-bit text
    Utf16 = 2,  // UTF-16 with a byte order mark, either byte order
};

// `bytes` holds the first `count` bytes of a file of `fileSize` bytes. Control characters other
// than TAB, LF and CR make it binary, except an end-of-file mark (26) as the very last byte of an
// 8-bit file that is wholly in the buffer.
TextKind textKind(const unsigned char* bytes, std::size_t count, std::uint64_t fileSize);

}  // namespace velmora

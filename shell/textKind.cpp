#include "shell/textKind.h"

namespace velmora {

namespace {
bool allowedControl(unsigned c) { return c == 9 || c == 10 || c == 13; }
}  // namespace

TextKind textKind(const unsigned char* bytes, std::size_t count, std::uint64_t fileSize) {
    if (fileSize == 0) return TextKind::Text8;
    if (count > fileSize) count = static_cast<std::size_t>(fileSize);
    const bool whole = count == fileSize;
    if (count >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool bigEndian = bytes[0] == 0xFE;
        const std::size_t units = (count - 2) / 2;
        for (std::size_t i = 0; i < units; ++i) {
            const unsigned char a = bytes[2 + 2 * i], b = bytes[3 + 2 * i];
            const unsigned unit = bigEndian ? (a << 8) | b : (b << 8) | a;
            if (unit < 32 && !allowedControl(unit)) return TextKind::NotText;
        }
        return TextKind::Utf16;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned c = bytes[i];
        if (c >= 32 || allowedControl(c)) continue;
        if (c == 26 && whole && i + 1 == count) continue;
        return TextKind::NotText;
    }
    return TextKind::Text8;
}

}  // namespace velmora

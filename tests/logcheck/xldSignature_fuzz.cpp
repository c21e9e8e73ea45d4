// libFuzzer target: the XLD signature and the block that carries it. The input follows the end
// line of a minimal XLD log of a build that signs, as 8-bit text and as UTF-16, so that it lands in
// the signature block reader; the signature of the input itself must always be 103 characters of
// XLD's alphabet. Built with -DVELMORA_FUZZ=ON (clang).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "logcheck/logCheck.h"
#include "logcheck/xldSignature.h"

namespace {

constexpr std::string_view kLog =
    "X Lossless Decoder version 20170729 (150.3)\n\nXLD extraction logfile from 2017-08-28\n\n"
    "Used drive : A B (revision 1)\n\nTOC of the extracted CD\n        1  | 00:00:00 | 00:10:00 | 0 | 749\n\n"
    "Track 01\n    Filename : a.flac\n    CRC32 hash : 12345678\n\nNo errors occurred\n\nEnd of status report\n\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    const std::string_view alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz._";
    const XldSignature s = computeXldSignature(data, size);
    for (char c : s.text())
        if (alphabet.find(c) == std::string_view::npos) std::abort();

    std::string text(kLog);
    text.append(reinterpret_cast<const char*>(data), size);
    LogCheck check;
    checkLogText(-1, text.data(), text.size(), nullptr, check);

    std::u16string units;
    for (char c : kLog) units.push_back(static_cast<unsigned char>(c));
    for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    (void)computeXldSignature(units.data(), units.size());
    std::string wide = "\xFF\xFE";
    for (char16_t u : units) {
        wide.push_back(static_cast<char>(u & 0xFF));
        wide.push_back(static_cast<char>(u >> 8));
    }
    checkLogText(-1, wide.data(), wide.size(), nullptr, check);
    return 0;
}

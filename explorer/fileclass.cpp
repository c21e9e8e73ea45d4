#include "explorer/fileclass.h"

#include "resources/text.h"

namespace velmora {
namespace {

// Index = class - 2.
constexpr std::string_view kExtensions[] = {
    ".wav", ".ape", ".apl", ".flac", ".wv", ".mp2", ".mp3", ".bmp", ".gif", ".jpg",
    ".ico", ".cur", ".emf", ".wmf", ".png", ".tiff", ".ifo", ".iso", ".log",
};
constexpr int kFirstClass = kClassWav;
constexpr int kLastClass = kClassLog;

std::string_view extensionPart(std::string_view name) {
    // Only the last path component counts: "a.b/c" has no extension.
    const auto slash = name.find_last_of('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const auto dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

}  // namespace

int classOf(std::string_view name) {
    const std::string_view ext = extensionPart(name);
    if (ext.empty()) return kClassUnknown;
    for (int c = kFirstClass; c <= kLastClass; ++c)
        if (equalNoCase(ext, kExtensions[c - kFirstClass])) return c;
    return kClassUnknown;
}

int audioClassOf(std::string_view name) {
    const int c = classOf(name);
    return isAudioClass(c) ? c : kClassUnknown;
}

int discoveryClassOf(std::string_view name) {
    const int c = classOf(name);
    if (c == kClassLog || c == kClassIfo || c == kClassIso) return c;
    if (c >= kClassWav && c <= kClassWavPack) return c;
    return kClassUnknown;
}

std::string_view extensionOf(int fileClass) {
    if (fileClass < kFirstClass || fileClass > kLastClass) return {};
    return kExtensions[fileClass - kFirstClass];
}

}  // namespace velmora

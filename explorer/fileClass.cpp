#include "explorer/fileClass.h"

#include "audio/formats.h"
#include "resources/text.h"

namespace velmora {
namespace {

// The audio classes take their extensions from the format table.
constexpr std::pair<int, AudioFormat> kAudioClasses[] = {
    {kClassWav, AudioFormat::Wav},   {kClassApe, AudioFormat::Ape},         {kClassApl, AudioFormat::ApeLink},
    {kClassFlac, AudioFormat::Flac}, {kClassWavPack, AudioFormat::WavPack}, {kClassMp2, AudioFormat::Mp2},
    {kClassMp3, AudioFormat::Mp3},
};

// Index = class - kClassBmp.
constexpr std::string_view kOtherExtensions[] = {
    ".bmp", ".gif", ".jpg", ".ico", ".cur", ".emf", ".wmf", ".png", ".tiff", ".ifo", ".iso", ".log",
};
constexpr int kFirstOtherClass = kClassBmp;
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
    if (const AudioFormat f = audioFormatOfExtension(ext); f != AudioFormat::None) return classOfAudioFormat(f);
    for (int c = kFirstOtherClass; c <= kLastClass; ++c)
        if (equalNoCase(ext, kOtherExtensions[c - kFirstOtherClass])) return c;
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
    if (isAudioClass(fileClass)) return audioFormatInfo(audioFormatOfClass(fileClass))->extension;
    if (fileClass < kFirstOtherClass || fileClass > kLastClass) return {};
    return kOtherExtensions[fileClass - kFirstOtherClass];
}

AudioFormat audioFormatOfClass(int fileClass) {
    for (const auto& [c, f] : kAudioClasses)
        if (c == fileClass) return f;
    return AudioFormat::None;
}

int classOfAudioFormat(AudioFormat format) {
    for (const auto& [c, f] : kAudioClasses)
        if (f == format) return c;
    return kClassUnknown;
}

}  // namespace velmora

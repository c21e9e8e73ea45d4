#include "audio/formats.h"

#include "audio/ape/ape.h"
#include "audio/flac/flac.h"
#include "audio/mpeg/mpeg.h"
#include "audio/wav/wav.h"
#include "audio/wavpack/wavpack.h"
#include "resources/stringIds.h"
#include "resources/text.h"

namespace velmora {
namespace {

// String ids of the level texts of level 0.
constexpr unsigned kApeLevelTexts = sid::ApeLevel0;
constexpr unsigned kFlacLevelTexts = sid::FlacLevel0;
constexpr unsigned kWvLevelTexts = sid::WvLevel0;
constexpr unsigned kMp3QualityTexts = sid::Mp3Quality0;

AudioResult mp2OpenRead(const std::string& path, AudioStream& stream, FileObserver observer, unsigned flags) {
    return mpegOpenRead(path, stream, observer, flags, AudioFormat::Mp2);
}
AudioResult mp3OpenRead(const std::string& path, AudioStream& stream, FileObserver observer, unsigned flags) {
    return mpegOpenRead(path, stream, observer, flags, AudioFormat::Mp3);
}

// Index = AudioFormat value - 2.
constexpr AudioFormatInfo kFormats[] = {
    {.format = AudioFormat::Wav,
     .extension = ".wav",
     .writable = true,
     .lengthAtClose = true,
     .settingsSection = "wav",
     .ops = {wavOpenRead, wavReadAll, wavCloseRead, wavOpenWrite, wavWriteBlock, wavCloseWrite}},
    {.format = AudioFormat::Ape,
     .extension = ".ape",
     .writable = true,
     .settingsSection = "ape",
     .levelMax = 4,
     .levelDefault = 4,
     .firstLevelText = kApeLevelTexts,
     .ops = {apeOpenRead, apeReadAll, apeCloseRead, apeOpenWrite, apeWriteBlock, apeCloseWrite}},
    {.format = AudioFormat::ApeLink,
     .extension = ".apl",
     .opensAs = AudioFormat::Ape,
     .openFlags = kOpenApeLink,
     .ops = {apeOpenRead, apeReadAll, apeCloseRead, nullptr, nullptr, nullptr}},
    {.format = AudioFormat::Flac,
     .extension = ".flac",
     .writable = true,
     .lengthAtClose = true,
     .settingsSection = "flac",
     .levelMax = 8,
     .levelDefault = 8,
     .firstLevelText = kFlacLevelTexts,
     .ops = {flacOpenRead, flacReadAll, flacCloseRead, flacOpenWrite, flacWriteBlock, flacCloseWrite}},
    {.format = AudioFormat::WavPack,
     .extension = ".wv",
     .writable = true,
     .settingsSection = "wv",
     .levelMax = 9,
     .levelDefault = 9,
     .firstLevelText = kWvLevelTexts,
     .ops = {wavPackOpenRead, wavPackReadAll, wavPackCloseRead, wavPackOpenWrite, wavPackWriteBlock,
             wavPackCloseWrite}},
    {.format = AudioFormat::Mp2, .extension = ".mp2", .ops = {mp2OpenRead, mpegReadAll, mpegCloseRead}},
    {.format = AudioFormat::Mp3,
     .extension = ".mp3",
     .writable = true,
     .lengthAtClose = true,
     .settingsSection = "mp3",
     .levelMax = 9,
     .levelDefault = 9,
     .firstLevelText = kMp3QualityTexts,
     .ops = {mp3OpenRead, mpegReadAll, mpegCloseRead, mp3OpenWrite, mp3WriteBlock, mp3CloseWrite}},
};
constexpr int kFirstFormat = static_cast<int>(AudioFormat::Wav);

constexpr bool rowsInOrder() {
    for (int i = 0; i < static_cast<int>(std::size(kFormats)); ++i)
        if (static_cast<int>(kFormats[i].format) != kFirstFormat + i) return false;
    return true;
}
static_assert(rowsInOrder(), "one row per AudioFormat value, in order");

}  // namespace

std::span<const AudioFormatInfo> audioFormats() { return kFormats; }

const AudioFormatInfo* audioFormatInfo(AudioFormat format) {
    const int i = static_cast<int>(format) - kFirstFormat;
    if (i < 0 || i >= static_cast<int>(std::size(kFormats))) return nullptr;
    return &kFormats[i];
}

AudioFormat audioFormatOfExtension(std::string_view extension) {
    if (extension.empty()) return AudioFormat::None;
    for (const AudioFormatInfo& f : kFormats) {
        if (equalNoCase(extension, f.extension)) return f.format;
        for (std::string_view e : f.otherExtensions)
            if (!e.empty() && equalNoCase(extension, e)) return f.format;
    }
    return AudioFormat::None;
}

AudioFormat audioFormatOfPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t point = path.rfind('.');
    if (point == std::string_view::npos || point < start) return AudioFormat::None;
    return audioFormatOfExtension(path.substr(point));
}

}  // namespace velmora

#pragma once
// The format table: everything the program knows about an audio format in one row. The stream
// operations (audio/stream.cpp) call a format through its row, and every tool that asks "which
// format does this name have", "can it be written" or "which levels does it take" reads the row.
//
// Adding a format: give it a folder under audio/ (its CMakeLists.txt adds its sources to the
// audio library) whose reader and writer have the signatures of AudioFormatOps, include its
// header in audio/formats.cpp and fill in its row there. Nothing else changes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "audio/stream.h"

namespace velmora {

// A format's stream operations; a null entry means the format cannot do it (yet), and the stream
// answers Internal. The closes hand back the side's detail word, since they free the side.
struct AudioFormatOps {
    AudioResult (*openRead)(const std::string& path, AudioStream& stream, FileObserver observer,
                            unsigned flags) = nullptr;
    AudioResult (*readAll)(AudioStream& stream, AudioBlockCallback callback, void* context) = nullptr;
    AudioResult (*closeRead)(AudioStream& stream, std::uint32_t& detail) = nullptr;
    AudioResult (*openWrite)(const std::string& path, AudioStream& stream) = nullptr;
    AudioResult (*writeBlock)(AudioStream& stream) = nullptr;
    AudioResult (*closeWrite)(AudioStream& stream, std::uint32_t& detail) = nullptr;
};

struct AudioFormatInfo {
    AudioFormat format = AudioFormat::None;
    // With the point, lower case: the one written, and others that are read as the format too.
    std::string_view extension = {};
    std::string_view otherExtensions[2] = {};
    // A link file opens as the format it points to: what the open stream then reports (None:
    // the format itself), and the flags the open adds.
    AudioFormat opensAs = AudioFormat::None;
    unsigned openFlags = 0;
    bool writable = false;
    // The writer puts the real length into its headers at the close, so it takes a source whose
    // length only decoding tells (AudioStream::lengthUnknown); other writers refuse one.
    bool lengthAtClose = false;
    // The settings section of its codec options.
    std::string_view settingsSection = {};
    // Compression levels 0..levelMax (-1: the format has none), the default, and the string id
    // of the text of level 0 (the other levels' texts follow it in order).
    int levelMax = -1;
    int levelDefault = 0;
    unsigned firstLevelText = 0;
    AudioFormatOps ops = {};

    AudioFormat streamFormat() const { return opensAs == AudioFormat::None ? format : opensAs; }
    bool hasLevels() const { return levelMax >= 0; }
};

// Every row, in AudioFormat order.
std::span<const AudioFormatInfo> audioFormats();
// The row of a format; nullptr for None and for values outside the table.
const AudioFormatInfo* audioFormatInfo(AudioFormat format);
// The format an extension (".flac", any letter case) names, or None.
AudioFormat audioFormatOfExtension(std::string_view extension);
// The format of a file's name: its extension from the last point of the last path component
// (".wav", ".ape", ".apl", ".flac", ".wv", ".mp2", ".mp3"; any letter case), or None.
AudioFormat audioFormatOfPath(std::string_view path);

}  // namespace velmora

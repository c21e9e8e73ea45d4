#pragma once
// WAV: the canonical 44-byte PCM header (RIFF, WAVE, a 16-byte "fmt " chunk, "data" right after
// it) and raw samples. Everything after the audio data is kept as the stream's trailer, so a WAV
// written from the stream ends with the same chunks.
#include <cstdint>
#include <string>

#include "audio/side.h"
#include "audio/stream.h"

namespace velmora {

inline constexpr std::uint32_t kWavHeaderSize = 44;

// Reason numbers of the header check (the detail word of Damaged / Unsupported).
enum WavCheck : std::uint32_t {
    kWavBadFormatField = 2,   // channels 0, block align or bytes per second wrong, data size
    kWavNotCanonical = 8,     // WAVE/fmt /size 16/PCM/data in place
    kWavTooManyChannels = 9,
    kWavBadBits = 10,
    kWavBadRate = 11,
    kWavBadSize = 12,         // RIFF or data size against the file
    kWavTooLong = 13,         // more than 0x3FFFFFFF frames
};

// Checks the 44 header bytes against a file of `fileSize` bytes (0 = unknown), fills the
// stream's format fields, total frames and trailer sizes, and copies the format into `side`.
// On failure the layout becomes -1 and total frames 0. Also used for the WAV header that
// Monkey's Audio stores.
AudioResult wavCheckHeader(StreamFile& side, const std::uint8_t* header, std::int64_t fileSize);
// The header a writer puts first, from the stream's fields and trailer.
void wavBuildHeader(const AudioStream& stream, std::uint8_t* header);

AudioResult wavOpenRead(const std::string& path, AudioStream& stream, FileObserver observer, unsigned flags = 0);
AudioResult wavReadAll(AudioStream& stream, AudioBlockCallback callback, void* context);
AudioResult wavCloseRead(AudioStream& stream, std::uint32_t& detail);

AudioResult wavOpenWrite(const std::string& path, AudioStream& stream);
AudioResult wavWriteBlock(AudioStream& stream);
AudioResult wavCloseWrite(AudioStream& stream, std::uint32_t& detail);

}  // namespace velmora

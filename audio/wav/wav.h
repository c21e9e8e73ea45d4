#pragma once
// WAV: a RIFF/WAVE file of PCM samples. The "fmt " chunk is plain PCM (format 1, 16 bytes or
// more) or WAVE_FORMAT_EXTENSIBLE with the PCM sub-format; other chunks may stand before "data"
// (LIST, fact, bext, JUNK, ...). The canonical 44-byte layout is the one we write from a canonical
// source; any other header is carried as it is in the stream (AudioStream::wavHeader), and
// everything after the audio data as the stream's trailer, so a WAV written from the stream
// comes out with the same bytes around the audio.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/side.h"
#include "audio/stream.h"

namespace velmora {

inline constexpr std::uint32_t kWavHeaderSize = 44;
// The most header bytes (the chunks before the audio, up to "data" and its size) a reader
// carries, since they are kept in memory with the stream and stored whole in a FLAC or WavPack
// file. Real headers are a few kilobytes; a file whose chunks lead further is refused with
// TooBig ("file is too big."), detail kWavHeaderTooBig.
inline constexpr std::uint32_t kWavMaxHeader = 1u << 24;

// Reason numbers of the header check (the detail word of Damaged / Unsupported).
enum WavCheck : std::uint32_t {
    kWavBadFormatField = 2,  // channels 0, block align or bytes per second wrong, data size
    kWavNotCanonical = 8,    // not WAVE, no PCM "fmt ", no "data" chunk where the chunks lead
    kWavTooManyChannels = 9,
    kWavBadBits = 10,
    kWavBadRate = 11,
    kWavBadSize = 12,              // RIFF or data size against the file
    kWavTooLong = kStreamTooLong,  // more than kMaxStreamFrames frames
    kWavHeaderTooBig = 21,         // chunks before the audio past kWavMaxHeader (with TooBig)
};

// Walks the chunks of the first `length` bytes of a RIFF/WAVE file. Returns the offset of the
// first audio byte (just past "data" and its size), or 0 when it is not found: then `need` is
// how many bytes the walk wants to go on, or 0 when going on cannot find it.
std::uint32_t wavFindAudio(const std::uint8_t* bytes, std::size_t length, std::size_t& need);

// Checks a header of `headerLength` bytes (ending with "data" and its size) against a file of
// `fileSize` bytes (0 = unknown), fills the stream's format fields, total frames and trailer
// sizes, and copies the format into `side`. On failure the layout becomes -1 and total frames 0.
AudioResult wavCheckHeader(StreamFile& side, const std::uint8_t* header, std::uint32_t headerLength,
                           std::int64_t fileSize);
// The canonical 44 bytes (the header Monkey's Audio stores).
inline AudioResult wavCheckHeader(StreamFile& side, const std::uint8_t* header, std::int64_t fileSize) {
    return wavCheckHeader(side, header, kWavHeaderSize, fileSize);
}
// Keeps a checked header in the stream when it is not the canonical one (NoMemory on failure).
AudioResult wavKeepHeader(StreamFile& side, const std::uint8_t* header, std::uint32_t headerLength);

// The canonical header, from the stream's fields and trailer.
void wavBuildHeader(const AudioStream& stream, std::uint8_t* header);
// The header a writer puts first for `frames` frames: the source's own header (its RIFF and
// data sizes set from the stream) or else the canonical one. `padded`: a pad byte the writer
// added after an odd data chunk, which the RIFF size counts.
std::vector<std::uint8_t> wavHeaderBytes(const AudioStream& stream, std::uint32_t frames, bool padded = false);

AudioResult wavOpenRead(const std::string& path, AudioStream& stream, FileObserver observer, unsigned flags = 0);
AudioResult wavReadAll(AudioStream& stream, AudioBlockCallback callback, void* context);
AudioResult wavCloseRead(AudioStream& stream, std::uint32_t& detail);

AudioResult wavOpenWrite(const std::string& path, AudioStream& stream);
AudioResult wavWriteBlock(AudioStream& stream);
AudioResult wavCloseWrite(AudioStream& stream, std::uint32_t& detail);

}  // namespace velmora

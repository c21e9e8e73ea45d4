#pragma once
// The FLAC reader and writer of the stream library (AudioFormat::Flac).
//
// Reading: an ID3v2 tag at the start is skipped (and read with kOpenReadTags); STREAMINFO gives
// the format; VORBIS_COMMENT fills the tag set; APPLICATION "riff" blocks give back the WAV
// header (with any chunks before "data") and the chunks that followed the audio in the WAV the
// file was made from. A STREAMINFO total of 0 leaves the length unknown until the last frame.
// Each FLAC frame becomes one block. The close checks the STREAMINFO MD5 when the whole stream
// was decoded.
//
// Writing: "fLaC", STREAMINFO, VORBIS_COMMENT, "riff" blocks for a carried header or a trailer,
// PADDING, then the frames; the close encodes the last short frame and fills in the frame sizes,
// the MD5 and (for a source of unknown length) the total.
#include <cstdint>
#include <string>

#include "audio/side.h"
#include "audio/stream.h"

namespace velmora {

// Detail numbers of a damaged FLAC file (besides the frame errors 1, 2, 3, 5, 6 of the decoder).
inline constexpr std::uint32_t kFlacBadWavHeader = 2;  // stored WAV header disagrees with STREAMINFO
inline constexpr std::uint32_t kFlacBadMd5 = 7;
inline constexpr std::uint32_t kFlacBadMetadata = 15;

inline constexpr char kFlacVendor[] = "Velmora - libFLAC 1.2.1 20070917";

AudioResult flacOpenRead(const std::string& path, AudioStream& stream, FileObserver observer, unsigned flags);
AudioResult flacReadAll(AudioStream& stream, AudioBlockCallback callback, void* context);
AudioResult flacCloseRead(AudioStream& stream, std::uint32_t& detail);

AudioResult flacOpenWrite(const std::string& path, AudioStream& stream);
AudioResult flacWriteBlock(AudioStream& stream);
AudioResult flacCloseWrite(AudioStream& stream, std::uint32_t& detail);

}  // namespace velmora

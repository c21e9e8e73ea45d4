#pragma once
// The MPEG audio reader (AudioFormat::Mp2 and Mp3) and the MP3 writer (Mp3) of the stream
// library.
//
// Reading: an ID3v2 tag at the start is skipped (and read with kOpenReadTags); the frames are
// walked one after the other without resynchronising, each checked before the decoder sees it;
// a Xing/Info frame gives the frame count and, with its LAME extension, the encoder delay and
// padding, which are trimmed so that the samples that were encoded come out. Each MPEG frame
// becomes one block; decoding (layers I, II and III) is libmp3lame's decoder.
//
// Writing: an ID3v2.3 tag from the stream's tag set, then the frames libmp3lame encodes; the
// close puts the Xing/Info frame with the LAME extension in place of the encoder's first frame
// and, when asked, appends an ID3v1.1 tag.
#include <cstdint>
#include <string>

#include "audio/side.h"
#include "audio/stream.h"

namespace velmora {

// The writer's flag bits (high half of writer settings word 0).
inline constexpr unsigned kMp3FlagCrc = 0x01;
inline constexpr unsigned kMp3FlagCopyright = 0x04;
inline constexpr unsigned kMp3FlagPrivate = 0x08;
inline constexpr unsigned kMp3FlagId3v1 = 0x10;

inline constexpr std::uint32_t kMpegBlockFrames = 1152;
// Decoder delay added to the encoder's delay, and what is skipped without an Info frame.
inline constexpr std::uint32_t kMpegDecoderDelay = 529;
inline constexpr std::uint32_t kMpegDefaultSkip = 576 + kMpegDecoderDelay;

AudioResult mpegOpenRead(const std::string& path, AudioStream& stream, FileObserver observer, unsigned flags,
                         AudioFormat format);
AudioResult mpegReadAll(AudioStream& stream, AudioBlockCallback callback, void* context);
AudioResult mpegCloseRead(AudioStream& stream, std::uint32_t& detail);

AudioResult mp3OpenWrite(const std::string& path, AudioStream& stream);
AudioResult mp3WriteBlock(AudioStream& stream);
AudioResult mp3CloseWrite(AudioStream& stream, std::uint32_t& detail);

}  // namespace velmora

#pragma once
// The WavPack reader and writer of the stream library (AudioFormat::WavPack): lossless integer
// audio of 1 or 2 channels and 8, 16 or 24 bits. The WAV header and the chunks after the audio
// travel in RIFF sub-blocks, so a WAV converted to WavPack and back is the same file.
#include <cstdint>
#include <string>

#include "audio/side.h"
#include "audio/stream.h"

namespace velmora {

// The compression levels of the writer (writerSettings[1] low byte; above 9 counts as 9).
enum WavPackLevel : unsigned {
    kWavPackFast = 0,
    kWavPackNormal = 1,
    kWavPackHigh = 2,
    kWavPackVeryHigh = 3,
    kWavPackExtra1 = 4,  // .. 9: extra processing 1..6 on top of the normal mode
};

// Block length in samples per channel for a level: half a second (a whole one in the high
// modes), then kept between 40000 and 150000 values per block.
std::uint32_t wavPackBlockLength(unsigned level, std::uint32_t rate, int channels);

// The mode a file was written with, from its configuration sub-block: the writer's level, or -1
// when the file does not say.
int wavPackModeOf(const AudioStream& stream);

AudioResult wavPackOpenRead(const std::string& path, AudioStream& stream, FileObserver observer, unsigned flags);
AudioResult wavPackReadAll(AudioStream& stream, AudioBlockCallback callback, void* context);
AudioResult wavPackCloseRead(AudioStream& stream, std::uint32_t& detail);

AudioResult wavPackOpenWrite(const std::string& path, AudioStream& stream);
AudioResult wavPackWriteBlock(AudioStream& stream);
AudioResult wavPackCloseWrite(AudioStream& stream, std::uint32_t& detail);

}  // namespace velmora

// libFuzzer target: a conversion through the stream interface. The first byte picks the source
// format (bit 0: FLAC or WAV) and the destination (bit 1: WAV or FLAC); the rest is the source
// file. Trailers and tags of a damaged source must reach the writer intact or not at all.
#include <cstdint>
#include <cstdlib>

#include "audio/stream.h"
#include "tests/fuzz/fuzzInputFile.h"

namespace {
void writeBlock(velmora::AudioStream& stream, int* cancel, void*) {
    if (velmora::AudioWriteBlock(stream) != velmora::AudioResult::Ok) *cancel = 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    if (size < 1) return 0;
    const bool fromFlac = (data[0] & 1) != 0;
    const bool toFlac = (data[0] & 2) != 0;
    const std::string& source = fuzz::scratchPath(".in");
    const std::string& dest = fuzz::scratchPath2(".out");
    if (!fuzz::writeScratch(source, data + 1, size - 1)) return 0;
    AudioStream stream;
    if (AudioOpenRead(source, fromFlac ? AudioFormat::Flac : AudioFormat::Wav, stream, {}, kOpenReadTags) ==
        AudioResult::Ok) {
        stream.writerFormat = toFlac ? AudioFormat::Flac : AudioFormat::Wav;
        stream.writerSettings[1] = 0;
        if (AudioOpenWrite(dest, stream) == AudioResult::Ok) AudioReadAll(stream, writeBlock, nullptr);
        AudioCloseWrite(stream);
    }
    AudioCloseRead(stream);
    return 0;
}

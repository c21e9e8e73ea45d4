// bench_wavpack encode LEVEL IN.wav OUT.wv | bench_wavpack decode IN.wv OUT.wav
// One conversion through the stream calls, as the conversion runner makes it; prints the
// result text on failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/stream.h"

using namespace velmora;

namespace {

void writeBlock(AudioStream& s, int* cancel, void*) {
    if (AudioWriteBlock(s) != AudioResult::Ok) *cancel = 1;
}

int convert(const char* in, AudioFormat from, const char* out, AudioFormat to, unsigned level) {
    AudioStream s;
    AudioResult r = AudioOpenRead(in, from, s, {}, kOpenReadTags);
    if (r == AudioResult::Ok) {
        s.writerFormat = to;
        s.writerSettings[1] = level;
        r = AudioOpenWrite(out, s);
        if (r == AudioResult::Ok) r = AudioReadAll(s, writeBlock);
        const AudioResult w = AudioCloseWrite(s);
        if (r == AudioResult::Ok) r = w;
    }
    const AudioResult c = AudioCloseRead(s);
    if (r == AudioResult::Ok) r = c;
    if (r != AudioResult::Ok) {
        std::fprintf(stderr, "%s (detail %u)\n", AudioResultText(r).c_str(), s.resultDetail);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "encode") == 0)
        return convert(argv[3], AudioFormat::Wav, argv[4], AudioFormat::WavPack, static_cast<unsigned>(std::atoi(argv[2])));
    if (argc == 4 && std::strcmp(argv[1], "decode") == 0)
        return convert(argv[2], AudioFormat::WavPack, argv[3], AudioFormat::Wav, 0);
    std::fprintf(stderr, "usage: bench_wavpack encode LEVEL IN.wav OUT.wv | bench_wavpack decode IN.wv OUT.wav\n");
    return 64;
}

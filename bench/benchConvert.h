#pragma once
// The body of the codec benchmark programs:
//   NAME encode LEVEL IN.wav OUT.EXT | NAME decode IN.EXT OUT.wav | NAME test IN.EXT
// One conversion through the stream calls, as the conversion runner makes it, or (test) one
// decode that only checks the file, as the reference tools' -t does; prints the result text on
// failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/stream.h"

namespace velmora::bench {

inline void writeBlock(AudioStream& s, int* cancel, void*) {
    if (AudioWriteBlock(s) != AudioResult::Ok) *cancel = 1;
}

inline int convertOnce(const char* in, AudioFormat from, const char* out, AudioFormat to, unsigned level) {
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

inline int testOnce(const char* in, AudioFormat from) {
    AudioStream s;
    AudioResult r = AudioOpenRead(in, from, s);
    if (r == AudioResult::Ok) r = AudioReadAll(s, nullptr);
    const AudioResult c = AudioCloseRead(s);  // the stored MD5 is checked here
    if (r == AudioResult::Ok) r = c;
    if (r != AudioResult::Ok) {
        std::fprintf(stderr, "%s (detail %u)\n", AudioResultText(r).c_str(), s.resultDetail);
        return 1;
    }
    return 0;
}

inline int codecBenchMain(int argc, char** argv, AudioFormat format, const char* name, const char* ext) {
    if (argc == 5 && std::strcmp(argv[1], "encode") == 0)
        return convertOnce(argv[3], AudioFormat::Wav, argv[4], format, static_cast<unsigned>(std::atoi(argv[2])));
    if (argc == 4 && std::strcmp(argv[1], "decode") == 0)
        return convertOnce(argv[2], format, argv[3], AudioFormat::Wav, 0);
    if (argc == 3 && std::strcmp(argv[1], "test") == 0) return testOnce(argv[2], format);
    std::fprintf(stderr, "usage: %s encode LEVEL IN.wav OUT%s | %s decode IN%s OUT.wav | %s test IN%s\n", name, ext,
                 name, ext, name, ext);
    return 64;
}

}  // namespace velmora::bench

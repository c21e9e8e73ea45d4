// bench_convert_direct FORMAT LEVEL OUT_DIR FILE...: converts each WAV file with nothing but the
// stream calls (open, read all, write every block, close), the least any conversion costs.
// The runner's overhead is the time of `velmora-cli convert` over the same files divided by this.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/stream.h"

using namespace velmora;

namespace {

void writeEveryBlock(AudioStream& stream, int* cancel, void*) {
    if (AudioWriteBlock(stream) != AudioResult::Ok) *cancel = 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s FORMAT LEVEL OUT_DIR FILE...\n", argv[0]);
        return 64;
    }
    const AudioFormat format = static_cast<AudioFormat>(std::atoi(argv[1]));
    const std::uint32_t level = static_cast<std::uint32_t>(std::atoi(argv[2]));
    const std::string outDir = argv[3];
    int failed = 0;
    for (int i = 4; i < argc; ++i) {
        const std::string source = argv[i];
        const std::size_t slash = source.rfind('/');
        std::string name = source.substr(slash == std::string::npos ? 0 : slash + 1);
        name = name.substr(0, name.rfind('.')) + ".out";
        AudioStream stream;
        AudioResult r = AudioOpenRead(source, AudioFormat::Wav, stream, {}, kOpenReadTags);
        if (r == AudioResult::Ok) {
            stream.writerFormat = format;
            stream.writerSettings[1] = level;
            r = AudioOpenWrite(outDir + "/" + name, stream);
            if (r == AudioResult::Ok) r = AudioReadAll(stream, writeEveryBlock);
            const AudioResult closed = AudioCloseWrite(stream);
            if (r == AudioResult::Ok) r = closed;
        }
        const AudioResult closedRead = AudioCloseRead(stream);
        if (r == AudioResult::Ok) r = closedRead;
        if (r != AudioResult::Ok) {
            std::fprintf(stderr, "%s: %s\n", source.c_str(), AudioResultText(r).c_str());
            ++failed;
        }
    }
    return failed ? 1 : 0;
}

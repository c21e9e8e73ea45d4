// bench_flac encode LEVEL IN.wav OUT.flac | bench_flac decode IN.flac OUT.wav
#include "../benchConvert.h"

int main(int argc, char** argv) {
    return velmora::bench::codecBenchMain(argc, argv, velmora::AudioFormat::Flac, "bench_flac", ".flac");
}

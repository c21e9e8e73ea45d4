// bench_wavpack encode LEVEL IN.wav OUT.wv | bench_wavpack decode IN.wv OUT.wav
#include "../benchConvert.h"

int main(int argc, char** argv) {
    return velmora::bench::codecBenchMain(argc, argv, velmora::AudioFormat::WavPack, "bench_wavpack", ".wv");
}

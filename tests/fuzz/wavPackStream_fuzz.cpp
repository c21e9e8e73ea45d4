// libFuzzer target: the WavPack reader through the stream interface.
#define FUZZ_FORMAT AudioFormat::WavPack
#define FUZZ_SUFFIX ".wv"
#include "tests/fuzz/audioStream_fuzz.inc"

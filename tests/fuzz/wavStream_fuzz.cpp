// libFuzzer target: the WAV reader through the stream interface (an ID3v2 tag in front included).
#define FUZZ_FORMAT AudioFormat::Wav
#define FUZZ_SUFFIX ".wav"
#include "tests/fuzz/audioStream_fuzz.inc"

// libFuzzer target: the FLAC reader through the stream interface.
#define FUZZ_FORMAT AudioFormat::Flac
#define FUZZ_SUFFIX ".flac"
#include "tests/fuzz/audioStream_fuzz.inc"

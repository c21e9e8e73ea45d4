// libFuzzer target: the Monkey's Audio reader through the stream interface.
#define FUZZ_FORMAT AudioFormat::Ape
#define FUZZ_SUFFIX ".ape"
#include "tests/fuzz/audioStream_fuzz.inc"

// libFuzzer target: the MPEG reader through the stream interface: the tags at both ends, the
// frame walk with its checks, the Info frame, and decoding.
#define FUZZ_FORMAT AudioFormat::Mp3
#define FUZZ_SUFFIX ".mp3"
#include "tests/fuzz/audioStream_fuzz.inc"

#pragma once
// What the MPEG reader and writer share of libmp3lame: decoder instances, made and ended one at
// a time because the library rebuilds its global tables whenever a decoder starts.
#include <lame/lame.h>

namespace velmora::mpeg {

// A decoder that reports nothing on stderr; nullptr when no memory is left.
hip_t openMpegDecoder();
void closeMpegDecoder(hip_t hip);

// An encoder state (nullptr when no memory is left) and its end.
lame_global_flags* openMpegEncoder();
// lame_init_params, which also fills global tables; negative when the settings are refused.
int startMpegEncoder(lame_global_flags* lame);
void closeMpegEncoder(lame_global_flags* lame);

}  // namespace velmora::mpeg

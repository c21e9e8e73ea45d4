#pragma once
// The decorrelation passes, both ways. A pass runs over a whole block; the decoder undoes the
// encoder's passes in reverse order.
#include <cstddef>
#include <cstdint>

#include "audio/wavpack/wavpackCodec.h"

namespace velmora::wavpack {

inline std::int32_t applyWeight(std::int32_t weight, std::int32_t sample) {
    return static_cast<std::int32_t>((std::int64_t{weight} * sample + 512) >> 10);
}
inline void updateWeight(std::int32_t& weight, int delta, std::int32_t source, std::int32_t result) {
    // Without a branch: a zero on either side is common and unpredictable.
    const std::int32_t step = (((source ^ result) >> 31) | 1) * delta;
    weight += (source != 0 && result != 0) ? step : 0;
}
inline void updateWeightClip(std::int32_t& weight, int delta, std::int32_t source, std::int32_t result) {
    if (source && result) {
        weight += (((source ^ result) >> 31) | 1) * delta;
        if (weight > 1024) weight = 1024;
        if (weight < -1024) weight = -1024;
    }
}
// Wrapping arithmetic: damaged input must not make the predictions undefined.
inline std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t predict17(const std::int32_t* s) { return wrapSub(wrapAdd(s[0], s[0]), s[1]); }
inline std::int32_t predict18(const std::int32_t* s) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(wrapSub(wrapAdd(wrapAdd(s[0], s[0]), s[0]), s[1]))) >>
           1;
}

// buffer: count frames, interleaved when stereo.
void undoPass(DecorrPass& pass, std::int32_t* buffer, std::size_t count, bool stereo);
void applyPass(DecorrPass& pass, std::int32_t* buffer, std::size_t count, bool stereo);
// All passes of a stereo block, in order (undone in reverse).
void applyPassesStereo(DecorrPass* passes, int count, std::int32_t* buffer, std::size_t frames);
void undoPassesStereo(DecorrPass* passes, int count, std::int32_t* buffer, std::size_t frames);
// All passes of a mono block at once (the same results as pass by pass): in vector lanes where
// the machine and the passes allow it, otherwise sample by sample.
void applyPassesMono(DecorrPass* passes, int count, std::int32_t* buffer, std::size_t samples);
void undoPassesMono(DecorrPass* passes, int count, std::int32_t* buffer, std::size_t samples);
// The forms on their own. The lane forms (AVX-512, or AVX2 in two halves; Best: the best this
// machine has) take 3 to 16 passes of terms 1-8, 17 and 18; they return false, having changed
// nothing, where they cannot run.
inline constexpr int kWideMinPasses = 3;
enum class LaneForm { Best, Avx512, Avx2, None };
void applyPassesMonoPlain(DecorrPass* passes, int count, std::int32_t* buffer, std::size_t samples);
void undoPassesMonoPlain(DecorrPass* passes, int count, std::int32_t* buffer, std::size_t samples);
bool applyPassesMonoWide(DecorrPass* passes, int count, std::int32_t* buffer, std::size_t samples,
                         LaneForm form = LaneForm::Best);
bool undoPassesMonoWide(DecorrPass* passes, int count, std::int32_t* buffer, std::size_t samples,
                        LaneForm form = LaneForm::Best);
// Which form the mono passes take on this machine: "avx512", "avx2" or "plain".
const char* monoPassesKind();

}  // namespace velmora::wavpack

// The mono passes as a wavefront: each pass has a lane of one vector, and at every step pass k
// works on the sample that pass k-1 finished a step before. A single channel's passes are one
// long chain of dependent multiplies per sample; spread over lanes they all run at once.
#include "audio/wavpack/wavpackDecorr.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define VELMORA_WAVPACK_X86 1
// GCC 12's AVX-512 intrinsics start from an undefined vector, which -O3 reports as used
// uninitialised inside the headers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace velmora::wavpack {

#ifdef VELMORA_WAVPACK_X86
namespace {

#define VELMORA_AVX512 __attribute__((target("avx512f")))

constexpr int kLanes = 16;
constexpr std::size_t kRing = 32;  // rows of lane history: the 8 a pass looks back plus the 15 of the skew

// Which lanes run which kind of pass, as all-ones lanes (vectors rather than mask registers:
// there are more kinds than mask registers).
struct LaneTerms {
    __m512i back[9];  // lanes whose pass looks back j samples (1..8)
    __m512i t17, t18;
};

// acc | (v & lanes)
VELMORA_AVX512 inline __m512i orIn(__m512i acc, __m512i v, __m512i lanes) {
    return _mm512_ternarylogic_epi32(acc, v, lanes, 0xF8);
}

// (weight * sample + 512) >> 10 in every lane, the products at full width as in applyWeight().
VELMORA_AVX512 inline __m512i weighted(__m512i w, __m512i s) {
    const __m512i round = _mm512_set1_epi64(512);
    __m512i even = _mm512_mul_epi32(w, s);
    __m512i odd = _mm512_mul_epi32(_mm512_srli_epi64(w, 32), _mm512_srli_epi64(s, 32));
    // Only bits 10..41 of each sum are kept, so logical shifts serve.
    even = _mm512_srli_epi64(_mm512_add_epi64(even, round), 10);
    odd = _mm512_slli_epi64(_mm512_add_epi64(odd, round), 22);
    return _mm512_mask_blend_epi32(0xAAAA, even, odd);
}

// One step of every lane. x: the lanes' inputs; h1..h8: the lanes' remembered values 1..8 steps
// back. Returns the outputs; `row` gets what each pass remembers of this step (its input when
// coding, its output when undoing).
template <bool Undo, int MaxBack>
VELMORA_AVX512 inline __m512i laneStep(const LaneTerms& c, __m512i delta, __m512i& w, __m512i x, __m512i h1, __m512i h2,
                                       __m512i h3, __m512i h4, __m512i h5, __m512i h6, __m512i h7, __m512i h8,
                                       __mmask16 active, __m512i& row) {
    // The oldest rows first: the newest one arrives last, from the step just before. Rows
    // further back than any pass looks are left out.
    __m512i pred = _mm512_setzero_si512();
    if constexpr (MaxBack >= 8) pred = orIn(pred, h8, c.back[8]);
    if constexpr (MaxBack >= 7) pred = orIn(pred, h7, c.back[7]);
    if constexpr (MaxBack >= 6) pred = orIn(pred, h6, c.back[6]);
    if constexpr (MaxBack >= 5) pred = orIn(pred, h5, c.back[5]);
    if constexpr (MaxBack >= 4) pred = orIn(pred, h4, c.back[4]);
    if constexpr (MaxBack >= 3) pred = orIn(pred, h3, c.back[3]);
    pred = orIn(pred, h2, c.back[2]);
    pred = orIn(pred, h1, c.back[1]);
    const __m512i p17 = _mm512_sub_epi32(_mm512_add_epi32(h1, h1), h2);
    pred = orIn(pred, p17, c.t17);
    pred = orIn(pred, _mm512_srai_epi32(_mm512_add_epi32(p17, h1), 1), c.t18);
    const __m512i a = weighted(w, pred);
    const __m512i y = Undo ? _mm512_add_epi32(x, a) : _mm512_sub_epi32(x, a);
    const __m512i residual = Undo ? x : y;
    // The weight moves by delta towards agreement, where neither side is zero.
    const __m512i sign = _mm512_srai_epi32(_mm512_xor_si512(pred, residual), 31);
    const __m512i step = _mm512_sub_epi32(_mm512_xor_si512(delta, sign), sign);
    const __mmask16 move =
        _mm512_mask_test_epi32_mask(_mm512_mask_test_epi32_mask(active, pred, pred), residual, residual);
    w = _mm512_mask_add_epi32(w, move, w, step);
    row = Undo ? y : x;
    return y;
}

VELMORA_AVX512 inline std::int32_t laneOf(__m512i v, __m512i index) {
    return _mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_permutexvar_epi32(index, v)));
}

template <bool Undo, int MaxBack>
VELMORA_AVX512 void passesWide(DecorrPass* passes, int n, std::int32_t* buf, std::size_t count) {
    // Lane k holds pass k when coding and pass n-1-k when undoing: a sample enters at lane 0
    // and leaves lane n-1 n-1 steps later. Row s of the ring holds, in lane k, what that pass
    // remembers of sample s-k; the rows before a lane's first sample hold the pass's history.
    alignas(64) std::int32_t ring[kRing][kLanes] = {};
    alignas(64) std::int32_t weights[kLanes] = {}, deltas[kLanes] = {};
    alignas(64) std::int32_t kinds[11][kLanes] = {};  // 1..8: looks back; 9: term 17; 10: term 18
    for (int k = 0; k < n; ++k) {
        const DecorrPass& p = passes[Undo ? n - 1 - k : k];
        kinds[p.term > 8 ? p.term - 8 : p.term][k] = -1;
        weights[k] = p.weightA;
        deltas[k] = p.delta;
        for (int i = -8; i < 0; ++i) {
            std::int32_t v;
            if (p.term > 8)
                v = i == -1 ? p.samplesA[0] : i == -2 ? p.samplesA[1] : 0;
            else
                v = p.samplesA[static_cast<unsigned>(i + p.term) & 7];
            ring[static_cast<unsigned>(i + k) & (kRing - 1)][k] = v;
        }
    }
    LaneTerms c;
    for (int j = 1; j <= 8; ++j) c.back[j] = _mm512_load_si512(kinds[j]);
    c.t17 = _mm512_load_si512(kinds[9]);
    c.t18 = _mm512_load_si512(kinds[10]);
    const auto rowAt = [&ring](std::size_t s) { return ring[s & (kRing - 1)]; };
    __m512i w = _mm512_load_si512(weights);
    const __m512i delta = _mm512_load_si512(deltas);
    const __m512i last = _mm512_set1_epi32(n - 1);
    __m512i h1 = _mm512_load_si512(ring[kRing - 1]), h2 = _mm512_load_si512(ring[kRing - 2]),
            h3 = _mm512_load_si512(ring[kRing - 3]), h4 = _mm512_load_si512(ring[kRing - 4]),
            h5 = _mm512_load_si512(ring[kRing - 5]), h6 = _mm512_load_si512(ring[kRing - 6]),
            h7 = _mm512_load_si512(ring[kRing - 7]), h8 = _mm512_load_si512(ring[kRing - 8]);
    __m512i prev = _mm512_setzero_si512();
    const unsigned lag = static_cast<unsigned>(n - 1);
    const std::size_t total = count + lag;
    const __mmask16 lanes = static_cast<__mmask16>((1u << n) - 1);

    // The steps where some lanes have no sample yet or none any more.
    const auto edgeStep = [&](std::size_t t) VELMORA_AVX512 {
        const std::int32_t in = t < count ? buf[t] : 0;
        const __m512i x = _mm512_alignr_epi32(prev, _mm512_set1_epi32(in), 15);
        __mmask16 active = lanes;
        if (t < 15) active &= static_cast<__mmask16>((2u << t) - 1);
        if (t >= count) active &= static_cast<__mmask16>(~((1u << (t - count + 1)) - 1));
        __m512i row;
        prev = laneStep<Undo, MaxBack>(c, delta, w, x, h1, h2, h3, h4, h5, h6, h7, h8, active, row);
        row = _mm512_mask_blend_epi32(active, _mm512_load_si512(rowAt(t)), row);
        _mm512_store_si512(rowAt(t), row);
        h8 = h7, h7 = h6, h6 = h5, h5 = h4, h4 = h3, h3 = h2, h2 = h1, h1 = row;
        if (t >= lag) buf[t - lag] = laneOf(prev, last);
    };

    std::size_t t = 0;
    for (; t < lag && t < total; ++t) edgeStep(t);
        // Every lane busy: eight steps at a time, so that the remembered rows stay in registers
        // and only change names.
#define VELMORA_LANE_STEP(A, B, C, D, E, F, G, H, OFFSET)                                                            \
    {                                                                                                                \
        const std::size_t at = t + (OFFSET);                                                                         \
        const __m512i x = _mm512_alignr_epi32(prev, _mm512_set1_epi32(buf[at]), 15);                                 \
        __m512i row;                                                                                                 \
        prev = laneStep<Undo, MaxBack>(c, delta, w, x, A, B, C, D, E, F, G, H, static_cast<__mmask16>(0xFFFF), row); \
        H = row;                                                                                                     \
        _mm512_store_si512(rowAt(at), row);                                                                          \
        buf[at - lag] = laneOf(prev, last);                                                                          \
    }
    for (; t + 8 <= count; t += 8) {
        VELMORA_LANE_STEP(h1, h2, h3, h4, h5, h6, h7, h8, 0)
        VELMORA_LANE_STEP(h8, h1, h2, h3, h4, h5, h6, h7, 1)
        VELMORA_LANE_STEP(h7, h8, h1, h2, h3, h4, h5, h6, 2)
        VELMORA_LANE_STEP(h6, h7, h8, h1, h2, h3, h4, h5, 3)
        VELMORA_LANE_STEP(h5, h6, h7, h8, h1, h2, h3, h4, 4)
        VELMORA_LANE_STEP(h4, h5, h6, h7, h8, h1, h2, h3, 5)
        VELMORA_LANE_STEP(h3, h4, h5, h6, h7, h8, h1, h2, 6)
        VELMORA_LANE_STEP(h2, h3, h4, h5, h6, h7, h8, h1, 7)
    }
#undef VELMORA_LANE_STEP
    for (; t < total; ++t) edgeStep(t);

    _mm512_store_si512(weights, w);
    for (int k = 0; k < n; ++k) {
        DecorrPass& p = passes[Undo ? n - 1 - k : k];
        p.weightA = weights[k];
        // What the pass remembered of sample i of the block.
        const auto seen = [&](std::size_t i) { return rowAt(i + static_cast<std::size_t>(k))[k]; };
        if (p.term > 8) {
            p.samplesA[0] = seen(count - 1);
            p.samplesA[1] = seen(count - 2);
        } else {
            // Oldest first, as the pass-by-pass form leaves them.
            const std::size_t term = static_cast<std::size_t>(p.term);
            for (std::size_t j = 0; j < 8; ++j) p.samplesA[j] = seen(count - term + j - (j >= term ? 8 : 0));
        }
    }
}

#undef VELMORA_AVX512

// How far back the passes look (0: they cannot run in lanes).
int wideReach(const DecorrPass* passes, int n, std::size_t count) {
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (!avx512 || n < kWideMinPasses || n > kLanes || count == 0) return 0;
    int reach = 2;
    for (int k = 0; k < n; ++k) {
        const int term = passes[k].term;
        if (!((term >= 1 && term <= 8) || term == 17 || term == 18)) return 0;
        if (term <= 8 && term > reach) reach = term;
    }
    return reach;
}

template <bool Undo>
bool runWide(DecorrPass* passes, int n, std::int32_t* buf, std::size_t count) {
    const int reach = wideReach(passes, n, count);
    if (reach == 0) return false;
    if (reach <= 2)
        passesWide<Undo, 2>(passes, n, buf, count);
    else if (reach <= 3)
        passesWide<Undo, 3>(passes, n, buf, count);
    else if (reach <= 5)
        passesWide<Undo, 5>(passes, n, buf, count);
    else
        passesWide<Undo, 8>(passes, n, buf, count);
    return true;
}

}  // namespace

bool applyPassesMonoWide(DecorrPass* passes, int n, std::int32_t* buf, std::size_t count) {
    return runWide<false>(passes, n, buf, count);
}

bool undoPassesMonoWide(DecorrPass* passes, int n, std::int32_t* buf, std::size_t count) {
    return runWide<true>(passes, n, buf, count);
}

const char* monoPassesKind() { return __builtin_cpu_supports("avx512f") ? "avx512" : "plain"; }

#else

bool applyPassesMonoWide(DecorrPass*, int, std::int32_t*, std::size_t) { return false; }
bool undoPassesMonoWide(DecorrPass*, int, std::int32_t*, std::size_t) { return false; }
const char* monoPassesKind() { return "plain"; }

#endif

}  // namespace velmora::wavpack

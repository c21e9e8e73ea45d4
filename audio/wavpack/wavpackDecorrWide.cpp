// The mono passes as a wavefront: each pass has a lane of one vector, and at every step pass k
// works on the sample that pass k-1 finished a step before. A single channel's passes are one
// long chain of dependent multiplies per sample; spread over lanes they all run at once.
#include "audio/wavpack/wavpackDecorr.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define VELMORA_WAVPACK_X86 1
// GCC 12's AVX-512 intrinsics start from an undefined vector, which -O3 reports as used
// uninitialised inside the headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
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

#undef VELMORA_AVX512

// What every lane form starts from and ends with. Lane k holds pass k when coding and pass
// n-1-k when undoing: a sample enters at lane 0 and leaves lane n-1 n-1 steps later. Row s of
// the ring holds, in lane k, what that pass remembers of sample s-k; the rows before a lane's
// first sample hold the pass's history.
struct LaneSetup {
    alignas(64) std::int32_t ring[kRing][kLanes] = {};
    alignas(64) std::int32_t weights[kLanes] = {}, deltas[kLanes] = {};
    alignas(64) std::int32_t kinds[11][kLanes] = {};  // 1..8: looks back; 9: term 17; 10: term 18

    std::int32_t* row(std::size_t s) { return ring[s & (kRing - 1)]; }

    void load(const DecorrPass* passes, int n, bool undo) {
        for (int k = 0; k < n; ++k) {
            const DecorrPass& p = passes[undo ? n - 1 - k : k];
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
    }
    // Back into the passes, with `weights` holding the lanes' final weights.
    void store(DecorrPass* passes, int n, bool undo, std::size_t count) {
        for (int k = 0; k < n; ++k) {
            DecorrPass& p = passes[undo ? n - 1 - k : k];
            p.weightA = weights[k];
            // What the pass remembered of sample i of the block.
            const auto seen = [&](std::size_t i) { return row(i + static_cast<std::size_t>(k))[k]; };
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
};

#define VELMORA_AVX512 __attribute__((target("avx512f")))

template <bool Undo, int MaxBack>
VELMORA_AVX512 void passesWide(DecorrPass* passes, int n, std::int32_t* buf, std::size_t count) {
    LaneSetup setup;
    setup.load(passes, n, Undo);
    auto& ring = setup.ring;
    auto& kinds = setup.kinds;
    auto& weights = setup.weights;
    auto& deltas = setup.deltas;
    LaneTerms c;
    for (int j = 1; j <= 8; ++j) c.back[j] = _mm512_load_si512(kinds[j]);
    c.t17 = _mm512_load_si512(kinds[9]);
    c.t18 = _mm512_load_si512(kinds[10]);
    const auto rowAt = [&setup](std::size_t s) { return setup.row(s); };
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
    setup.store(passes, n, Undo, count);
}

#undef VELMORA_AVX512

#define VELMORA_AVX2 __attribute__((target("avx2")))

// The same wavefront in two halves of eight lanes (one when eight passes or fewer), the
// remembered rows read back from the ring: AVX2 has too few registers to hold them.
VELMORA_AVX2 inline __m256i weighted2(__m256i w, __m256i s) {
    const __m256i round = _mm256_set1_epi64x(512);
    __m256i even = _mm256_mul_epi32(w, s);
    __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(w, 32), _mm256_srli_epi64(s, 32));
    even = _mm256_srli_epi64(_mm256_add_epi64(even, round), 10);
    odd = _mm256_slli_epi64(_mm256_add_epi64(odd, round), 22);
    return _mm256_blend_epi32(even, odd, 0xAA);
}

struct HalfTerms {
    __m256i back[9], t17, t18, delta, index;
};

template <bool Undo, int MaxBack>
VELMORA_AVX2 inline __m256i halfStep(const HalfTerms& c, __m256i& w, __m256i x, LaneSetup& setup, std::size_t t,
                                     int half, __m256i active, __m256i& row) {
    const auto back = [&](int j) VELMORA_AVX2 {
        return _mm256_load_si256(
            reinterpret_cast<const __m256i*>(setup.row(t - static_cast<std::size_t>(j)) + 8 * half));
    };
    const __m256i h1 = back(1), h2 = back(2);
    __m256i pred = _mm256_setzero_si256();
    for (int j = MaxBack; j >= 3; --j) pred = _mm256_or_si256(pred, _mm256_and_si256(back(j), c.back[j]));
    pred = _mm256_or_si256(pred, _mm256_and_si256(h2, c.back[2]));
    pred = _mm256_or_si256(pred, _mm256_and_si256(h1, c.back[1]));
    const __m256i p17 = _mm256_sub_epi32(_mm256_add_epi32(h1, h1), h2);
    pred = _mm256_or_si256(pred, _mm256_and_si256(p17, c.t17));
    pred = _mm256_or_si256(pred, _mm256_and_si256(_mm256_srai_epi32(_mm256_add_epi32(p17, h1), 1), c.t18));
    const __m256i a = weighted2(w, pred);
    const __m256i y = Undo ? _mm256_add_epi32(x, a) : _mm256_sub_epi32(x, a);
    const __m256i residual = Undo ? x : y;
    const __m256i sign = _mm256_srai_epi32(_mm256_xor_si256(pred, residual), 31);
    const __m256i step = _mm256_sub_epi32(_mm256_xor_si256(c.delta, sign), sign);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i still = _mm256_or_si256(_mm256_cmpeq_epi32(pred, zero), _mm256_cmpeq_epi32(residual, zero));
    w = _mm256_add_epi32(w, _mm256_and_si256(step, _mm256_andnot_si256(still, active)));
    row = Undo ? y : x;
    return y;
}

template <bool Undo, int MaxBack>
VELMORA_AVX2 void passesHalves(DecorrPass* passes, int n, std::int32_t* buf, std::size_t count) {
    LaneSetup setup;
    setup.load(passes, n, Undo);
    const int halves = n > 8 ? 2 : 1;
    HalfTerms c[2];
    __m256i w[2], prev[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    for (int h = 0; h < halves; ++h) {
        const auto at = [&](const std::int32_t* p)
                            VELMORA_AVX2 { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p + 8 * h)); };
        for (int j = 1; j <= 8; ++j) c[h].back[j] = at(setup.kinds[j]);
        c[h].t17 = at(setup.kinds[9]);
        c[h].t18 = at(setup.kinds[10]);
        c[h].delta = at(setup.deltas);
        c[h].index =
            _mm256_setr_epi32(8 * h, 8 * h + 1, 8 * h + 2, 8 * h + 3, 8 * h + 4, 8 * h + 5, 8 * h + 6, 8 * h + 7);
        w[h] = at(setup.weights);
    }
    const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    const __m256i last = _mm256_set1_epi32((n - 1) & 7);
    const int lastHalf = (n - 1) / 8;
    const unsigned lag = static_cast<unsigned>(n - 1);
    const std::size_t total = count + lag;
    const __m256i lanes = _mm256_set1_epi32(n);
    const __m256i all = _mm256_set1_epi32(-1);
    for (std::size_t t = 0; t < total; ++t) {
        const bool edge = t < lag || t >= count;
        const std::int32_t in = t < count ? buf[t] : 0;
        const __m256i r0 = _mm256_permutevar8x32_epi32(prev[0], rotate);
        __m256i x[2];
        x[0] = _mm256_blend_epi32(r0, _mm256_set1_epi32(in), 0x01);
        if (halves == 2) x[1] = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(prev[1], rotate), r0, 0x01);
        for (int h = 0; h < halves; ++h) {
            __m256i active = all;
            if (edge) {
                // Lanes k with a sample: k <= t, k > t - count, k < n.
                const __m256i k = c[h].index;
                const __m256i started = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(t) + 1), k);
                const __m256i going =
                    _mm256_cmpgt_epi32(k, _mm256_set1_epi32(static_cast<int>(t) - static_cast<int>(count)));
                active = _mm256_and_si256(_mm256_and_si256(started, going), _mm256_cmpgt_epi32(lanes, k));
            }
            __m256i row;
            prev[h] = halfStep<Undo, MaxBack>(c[h], w[h], x[h], setup, t, h, active, row);
            __m256i* slot = reinterpret_cast<__m256i*>(setup.row(t) + 8 * h);
            if (edge) row = _mm256_blendv_epi8(_mm256_load_si256(slot), row, active);
            _mm256_store_si256(slot, row);
        }
        if (t >= lag) buf[t - lag] = _mm256_cvtsi256_si32(_mm256_permutevar8x32_epi32(prev[lastHalf], last));
    }
    for (int h = 0; h < halves; ++h) _mm256_store_si256(reinterpret_cast<__m256i*>(setup.weights + 8 * h), w[h]);
    setup.store(passes, n, Undo, count);
}

#undef VELMORA_AVX2

// How far back the passes look (0: they cannot run in lanes).
int wideReach(const DecorrPass* passes, int n, std::size_t count) {
    if (n < kWideMinPasses || n > kLanes || count == 0) return 0;
    int reach = 2;
    for (int k = 0; k < n; ++k) {
        const int term = passes[k].term;
        if (!((term >= 1 && term <= 8) || term == 17 || term == 18)) return 0;
        if (term <= 8 && term > reach) reach = term;
    }
    return reach;
}

LaneForm bestForm() {
    static const LaneForm best = __builtin_cpu_supports("avx512f") ? LaneForm::Avx512
                                 : __builtin_cpu_supports("avx2")  ? LaneForm::Avx2
                                                                   : LaneForm::None;
    return best;
}

template <bool Undo, int Reach>
void runReach(LaneForm form, DecorrPass* passes, int n, std::int32_t* buf, std::size_t count) {
    if (form == LaneForm::Avx512)
        passesWide<Undo, Reach>(passes, n, buf, count);
    else
        passesHalves<Undo, Reach>(passes, n, buf, count);
}

template <bool Undo>
bool runWide(DecorrPass* passes, int n, std::int32_t* buf, std::size_t count, LaneForm form) {
    if (form == LaneForm::Best) form = bestForm();
    if (form == LaneForm::None || (form == LaneForm::Avx512 && bestForm() != LaneForm::Avx512) ||
        (form == LaneForm::Avx2 && bestForm() == LaneForm::None))
        return false;
    const int reach = wideReach(passes, n, count);
    if (reach == 0) return false;
    if (reach <= 2)
        runReach<Undo, 2>(form, passes, n, buf, count);
    else if (reach <= 3)
        runReach<Undo, 3>(form, passes, n, buf, count);
    else if (reach <= 5)
        runReach<Undo, 5>(form, passes, n, buf, count);
    else
        runReach<Undo, 8>(form, passes, n, buf, count);
    return true;
}

}  // namespace

bool applyPassesMonoWide(DecorrPass* passes, int n, std::int32_t* buf, std::size_t count, LaneForm form) {
    return runWide<false>(passes, n, buf, count, form);
}

bool undoPassesMonoWide(DecorrPass* passes, int n, std::int32_t* buf, std::size_t count, LaneForm form) {
    return runWide<true>(passes, n, buf, count, form);
}

const char* monoPassesKind() {
    switch (bestForm()) {
        case LaneForm::Avx512: return "avx512";
        case LaneForm::Avx2: return "avx2";
        default: return "plain";
    }
}

#else

bool applyPassesMonoWide(DecorrPass*, int, std::int32_t*, std::size_t, LaneForm) { return false; }
bool undoPassesMonoWide(DecorrPass*, int, std::int32_t*, std::size_t, LaneForm) { return false; }
const char* monoPassesKind() { return "plain"; }

#endif

}  // namespace velmora::wavpack

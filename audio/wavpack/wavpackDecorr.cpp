#include "audio/wavpack/wavpackDecorr.h"

namespace velmora::wavpack {
namespace {

// After a pass of a history term the ring index is wherever the block left it; the stored form
// starts at the oldest sample.
void rotateHistory(std::int32_t* s, unsigned m) {
    if (!m) return;
    std::int32_t t[8];
    for (unsigned k = 0; k < 8; ++k) t[k] = s[(m + k) & 7];
    for (unsigned k = 0; k < 8; ++k) s[k] = t[k];
}

// Undoing a history term: after its first `term` samples, the sample that many places back is
// in the buffer already, so only the start reads the stored history.
template <int Step>
void undoHistory(DecorrPass& p, std::int32_t* buf, std::size_t count, bool stereo) {
    const std::size_t term = static_cast<std::size_t>(p.term);
    std::int32_t wA = p.weightA, wB = p.weightB;
    const int d = p.delta;
    const bool two = Step == 2 && stereo;
    const std::size_t head = count < term ? count : term;
    for (std::size_t i = 0; i < head; ++i) {
        std::int32_t* s = buf + i * Step;
        std::int32_t sam = p.samplesA[i];
        std::int32_t r = s[0];
        s[0] = wrapAdd(applyWeight(wA, sam), r);
        updateWeight(wA, d, sam, r);
        if (two) {
            sam = p.samplesB[i];
            r = s[1];
            s[1] = wrapAdd(applyWeight(wB, sam), r);
            updateWeight(wB, d, sam, r);
        }
    }
    const std::ptrdiff_t back = static_cast<std::ptrdiff_t>(term * Step);
    for (std::size_t i = head; i < count; ++i) {
        std::int32_t* s = buf + i * Step;
        std::int32_t sam = s[-back];
        std::int32_t r = s[0];
        s[0] = wrapAdd(applyWeight(wA, sam), r);
        updateWeight(wA, d, sam, r);
        if (two) {
            sam = s[1 - back];
            r = s[1];
            s[1] = wrapAdd(applyWeight(wB, sam), r);
            updateWeight(wB, d, sam, r);
        }
    }
    p.weightA = wA;
    p.weightB = wB;
    // The stored form: the last `term` samples, oldest first (reaching into the old history
    // when the block is shorter than the term).
    std::int32_t na[8] = {}, nb[8] = {};
    for (std::size_t k = 0; k < term; ++k) {
        const std::size_t at = count + k;  // in the signal of the history followed by the block
        if (at >= term) {
            na[k] = buf[(at - term) * Step];
            if (two) nb[k] = buf[(at - term) * Step + 1];
        } else {
            na[k] = p.samplesA[at];
            nb[k] = p.samplesB[at];
        }
    }
    for (std::size_t k = 0; k < term; ++k) {
        p.samplesA[k] = na[k];
        if (two) p.samplesB[k] = nb[k];
    }
}

template <int Term, int Step>
void undoExtrapolate(DecorrPass& p, std::int32_t* buf, std::size_t count) {
    std::int32_t wA = p.weightA, wB = p.weightB;
    const int d = p.delta;
    // Locals: stores into the buffer cannot then be taken to change them.
    std::int32_t a[2] = {p.samplesA[0], p.samplesA[1]};
    std::int32_t b[2] = {p.samplesB[0], p.samplesB[1]};
    for (std::size_t i = 0; i < count; ++i, buf += Step) {
        std::int32_t sam = Term == 17 ? predict17(a) : predict18(a);
        a[1] = a[0];
        std::int32_t r = buf[0];
        a[0] = buf[0] = wrapAdd(applyWeight(wA, sam), r);
        updateWeight(wA, d, sam, r);
        if (Step == 2) {
            sam = Term == 17 ? predict17(b) : predict18(b);
            b[1] = b[0];
            r = buf[1];
            b[0] = buf[1] = wrapAdd(applyWeight(wB, sam), r);
            updateWeight(wB, d, sam, r);
        }
    }
    p.weightA = wA;
    p.weightB = wB;
    p.samplesA[0] = a[0];
    p.samplesA[1] = a[1];
    p.samplesB[0] = b[0];
    p.samplesB[1] = b[1];
}

template <int Term, int Step>
void applyExtrapolate(DecorrPass& p, std::int32_t* buf, std::size_t count) {
    std::int32_t wA = p.weightA, wB = p.weightB;
    const int d = p.delta;
    std::int32_t a[2] = {p.samplesA[0], p.samplesA[1]};
    std::int32_t b[2] = {p.samplesB[0], p.samplesB[1]};
    for (std::size_t i = 0; i < count; ++i, buf += Step) {
        std::int32_t sam = Term == 17 ? predict17(a) : predict18(a);
        a[1] = a[0];
        a[0] = buf[0];
        std::int32_t r = wrapSub(buf[0], applyWeight(wA, sam));
        updateWeight(wA, d, sam, r);
        buf[0] = r;
        if (Step == 2) {
            sam = Term == 17 ? predict17(b) : predict18(b);
            b[1] = b[0];
            b[0] = buf[1];
            r = wrapSub(buf[1], applyWeight(wB, sam));
            updateWeight(wB, d, sam, r);
            buf[1] = r;
        }
    }
    p.weightA = wA;
    p.weightB = wB;
    p.samplesA[0] = a[0];
    p.samplesA[1] = a[1];
    p.samplesB[0] = b[0];
    p.samplesB[1] = b[1];
}

template <int Step>
void applyHistory(DecorrPass& p, std::int32_t* buf, std::size_t count) {
    unsigned m = 0, k = static_cast<unsigned>(p.term) & 7;
    std::int32_t wA = p.weightA, wB = p.weightB;
    const int d = p.delta;
    // The ring of inputs in locals: stores of residuals cannot alias it.
    std::int32_t ra[8], rb[8];
    for (int j = 0; j < 8; ++j) {
        ra[j] = p.samplesA[j];
        rb[j] = p.samplesB[j];
    }
    for (std::size_t i = 0; i < count; ++i, buf += Step) {
        std::int32_t sam = ra[m];
        ra[k] = buf[0];
        std::int32_t r = wrapSub(buf[0], applyWeight(wA, sam));
        updateWeight(wA, d, sam, r);
        buf[0] = r;
        if (Step == 2) {
            sam = rb[m];
            rb[k] = buf[1];
            r = wrapSub(buf[1], applyWeight(wB, sam));
            updateWeight(wB, d, sam, r);
            buf[1] = r;
        }
        m = (m + 1) & 7;
        k = (k + 1) & 7;
    }
    p.weightA = wA;
    p.weightB = wB;
    for (int j = 0; j < 8; ++j) {
        p.samplesA[j] = ra[j];
        if (Step == 2) p.samplesB[j] = rb[j];
    }
    rotateHistory(p.samplesA, m);
    if (Step == 2) rotateHistory(p.samplesB, m);
}

// The cross-channel terms, both ways; the state in locals for the same reason.
template <int Term>
void undoCross(DecorrPass& p, std::int32_t* buf, std::size_t count) {
    std::int32_t wA = p.weightA, wB = p.weightB, sA = p.samplesA[0], sB = p.samplesB[0];
    const int d = p.delta;
    for (std::size_t i = 0; i < count; ++i, buf += 2) {
        if (Term == -1) {
            const std::int32_t l = wrapAdd(applyWeight(wA, sA), buf[0]);
            updateWeightClip(wA, d, sA, buf[0]);
            buf[0] = l;
            sA = wrapAdd(applyWeight(wB, l), buf[1]);
            updateWeightClip(wB, d, l, buf[1]);
            buf[1] = sA;
        } else if (Term == -2) {
            const std::int32_t r = wrapAdd(applyWeight(wB, sB), buf[1]);
            updateWeightClip(wB, d, sB, buf[1]);
            buf[1] = r;
            sB = wrapAdd(applyWeight(wA, r), buf[0]);
            updateWeightClip(wA, d, r, buf[0]);
            buf[0] = sB;
        } else {
            const std::int32_t l = wrapAdd(applyWeight(wA, sA), buf[0]);
            updateWeightClip(wA, d, sA, buf[0]);
            const std::int32_t r = wrapAdd(applyWeight(wB, sB), buf[1]);
            updateWeightClip(wB, d, sB, buf[1]);
            buf[0] = sB = l;
            buf[1] = sA = r;
        }
    }
    p.weightA = wA;
    p.weightB = wB;
    p.samplesA[0] = sA;
    p.samplesB[0] = sB;
}

template <int Term>
void applyCross(DecorrPass& p, std::int32_t* buf, std::size_t count) {
    std::int32_t wA = p.weightA, wB = p.weightB, sA = p.samplesA[0], sB = p.samplesB[0];
    const int d = p.delta;
    for (std::size_t i = 0; i < count; ++i, buf += 2) {
        const std::int32_t l = buf[0], r = buf[1];
        std::int32_t e0, e1;
        if (Term == -1) {
            e0 = wrapSub(l, applyWeight(wA, sA));
            updateWeightClip(wA, d, sA, e0);
            e1 = wrapSub(r, applyWeight(wB, l));
            updateWeightClip(wB, d, l, e1);
            sA = r;
        } else if (Term == -2) {
            e1 = wrapSub(r, applyWeight(wB, sB));
            updateWeightClip(wB, d, sB, e1);
            e0 = wrapSub(l, applyWeight(wA, r));
            updateWeightClip(wA, d, r, e0);
            sB = l;
        } else {
            e0 = wrapSub(l, applyWeight(wA, sA));
            updateWeightClip(wA, d, sA, e0);
            e1 = wrapSub(r, applyWeight(wB, sB));
            updateWeightClip(wB, d, sB, e1);
            sA = r;
            sB = l;
        }
        buf[0] = e0;
        buf[1] = e1;
    }
    p.weightA = wA;
    p.weightB = wB;
    p.samplesA[0] = sA;
    p.samplesB[0] = sB;
}

}  // namespace

void undoPass(DecorrPass& p, std::int32_t* buf, std::size_t count, bool stereo) {
    if (!stereo) {
        switch (p.term) {
            case 17: undoExtrapolate<17, 1>(p, buf, count); return;
            case 18: undoExtrapolate<18, 1>(p, buf, count); return;
            default: undoHistory<1>(p, buf, count, false); return;
        }
    }
    switch (p.term) {
        case 17: undoExtrapolate<17, 2>(p, buf, count); return;
        case 18: undoExtrapolate<18, 2>(p, buf, count); return;
        case -1: undoCross<-1>(p, buf, count); return;
        case -2: undoCross<-2>(p, buf, count); return;
        case -3: undoCross<-3>(p, buf, count); return;
        default: undoHistory<2>(p, buf, count, true); return;
    }
}

void applyPass(DecorrPass& p, std::int32_t* buf, std::size_t count, bool stereo) {
    if (!stereo) {
        switch (p.term) {
            case 17: applyExtrapolate<17, 1>(p, buf, count); return;
            case 18: applyExtrapolate<18, 1>(p, buf, count); return;
            default: applyHistory<1>(p, buf, count); return;
        }
    }
    switch (p.term) {
        case 17: applyExtrapolate<17, 2>(p, buf, count); return;
        case 18: applyExtrapolate<18, 2>(p, buf, count); return;
        case -1: applyCross<-1>(p, buf, count); return;
        case -2: applyCross<-2>(p, buf, count); return;
        case -3: applyCross<-3>(p, buf, count); return;
        default: applyHistory<2>(p, buf, count); return;
    }
}

}  // namespace velmora::wavpack

namespace velmora::wavpack {
namespace {

// One pass's state while a mono block runs through all passes sample by sample: a single
// channel has no second chain to fill the wait on each weight, so the passes of neighbouring
// samples have to overlap instead.
struct MonoState {
    int term;
    int delta;
    std::int32_t weight;
    std::int32_t h[8];
};

void loadMono(const DecorrPass* passes, int n, MonoState* st) {
    for (int k = 0; k < n; ++k) {
        st[k].term = passes[k].term;
        st[k].delta = passes[k].delta;
        st[k].weight = passes[k].weightA;
        for (int j = 0; j < 8; ++j) st[k].h[j] = passes[k].samplesA[j];
    }
}

void storeMono(DecorrPass* passes, int n, MonoState* st, std::size_t count) {
    const unsigned m = static_cast<unsigned>(count & 7);
    for (int k = 0; k < n; ++k) {
        passes[k].weightA = st[k].weight;
        for (int j = 0; j < 8; ++j) passes[k].samplesA[j] = st[k].h[j];
        if (st[k].term <= 8) rotateHistory(passes[k].samplesA, m);
    }
}

// The prediction of pass `s` at ring position m, and the slot its new sample goes to.
inline std::int32_t monoPredict(const MonoState& s, unsigned m) {
    if (s.term == 17) return predict17(s.h);
    if (s.term == 18) return predict18(s.h);
    return s.h[m];
}
inline void monoRemember(MonoState& s, unsigned m, std::int32_t v) {
    if (s.term > 8) {
        s.h[1] = s.h[0];
        s.h[0] = v;
    } else {
        s.h[(m + static_cast<unsigned>(s.term)) & 7] = v;
    }
}

}  // namespace

void applyPassesMonoPlain(DecorrPass* passes, int n, std::int32_t* buf, std::size_t count) {
    MonoState st[kMaxTerms];
    loadMono(passes, n, st);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned m = static_cast<unsigned>(i & 7);
        std::int32_t x = buf[i];
        for (int k = 0; k < n; ++k) {
            MonoState& s = st[k];
            const std::int32_t sam = monoPredict(s, m);
            monoRemember(s, m, x);
            const std::int32_t r = wrapSub(x, applyWeight(s.weight, sam));
            updateWeight(s.weight, s.delta, sam, r);
            x = r;
        }
        buf[i] = x;
    }
    storeMono(passes, n, st, count);
}

void undoPassesMonoPlain(DecorrPass* passes, int n, std::int32_t* buf, std::size_t count) {
    MonoState st[kMaxTerms];
    loadMono(passes, n, st);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned m = static_cast<unsigned>(i & 7);
        std::int32_t x = buf[i];
        for (int k = n - 1; k >= 0; --k) {
            MonoState& s = st[k];
            const std::int32_t sam = monoPredict(s, m);
            const std::int32_t v = wrapAdd(applyWeight(s.weight, sam), x);
            updateWeight(s.weight, s.delta, sam, x);
            monoRemember(s, m, v);
            x = v;
        }
        buf[i] = x;
    }
    storeMono(passes, n, st, count);
}

namespace {

// One channel of two extrapolating passes in a row; the state in locals.
template <int T0, int T1, bool Undo>
struct PairChannel {
    std::int32_t w0, w1, a[2], b[2];
    int d0, d1;

    void load(const DecorrPass& p0, const DecorrPass& p1, bool second) {
        w0 = second ? p0.weightB : p0.weightA;
        w1 = second ? p1.weightB : p1.weightA;
        const std::int32_t* s0 = second ? p0.samplesB : p0.samplesA;
        const std::int32_t* s1 = second ? p1.samplesB : p1.samplesA;
        a[0] = s0[0], a[1] = s0[1], b[0] = s1[0], b[1] = s1[1];
        d0 = p0.delta, d1 = p1.delta;
    }
    void store(DecorrPass& p0, DecorrPass& p1, bool second) const {
        (second ? p0.weightB : p0.weightA) = w0;
        (second ? p1.weightB : p1.weightA) = w1;
        std::int32_t* s0 = second ? p0.samplesB : p0.samplesA;
        std::int32_t* s1 = second ? p1.samplesB : p1.samplesA;
        s0[0] = a[0], s0[1] = a[1], s1[0] = b[0], s1[1] = b[1];
    }
    static std::int32_t predict(int term, const std::int32_t* s) { return term == 17 ? predict17(s) : predict18(s); }
    [[gnu::always_inline]] std::int32_t run(std::int32_t x) {
        const std::int32_t s0 = predict(T0, a), s1 = predict(T1, b);
        if (!Undo) {
            const std::int32_t r0 = wrapSub(x, applyWeight(w0, s0));
            updateWeight(w0, d0, s0, r0);
            const std::int32_t r1 = wrapSub(r0, applyWeight(w1, s1));
            updateWeight(w1, d1, s1, r1);
            a[1] = a[0], a[0] = x;
            b[1] = b[0], b[0] = r0;
            return r1;
        }
        const std::int32_t v1 = wrapAdd(x, applyWeight(w1, s1));
        updateWeight(w1, d1, s1, x);
        const std::int32_t v0 = wrapAdd(v1, applyWeight(w0, s0));
        updateWeight(w0, d0, s0, v1);
        b[1] = b[0], b[0] = v1;
        a[1] = a[0], a[0] = v0;
        return v0;
    }
};

// The two extrapolating passes of the fast modes fused into one run over the block.
template <int T0, int T1, bool Undo, int Channels>
void extrapolatePair(DecorrPass* passes, std::int32_t* buf, std::size_t count) {
    PairChannel<T0, T1, Undo> left, right;
    left.load(passes[0], passes[1], false);
    if (Channels == 2) right.load(passes[0], passes[1], true);
    for (std::size_t i = 0; i < count; ++i, buf += Channels) {
        buf[0] = left.run(buf[0]);
        if (Channels == 2) buf[1] = right.run(buf[1]);
    }
    left.store(passes[0], passes[1], false);
    if (Channels == 2) right.store(passes[0], passes[1], true);
}

template <bool Undo, int Channels>
bool fusedPair(DecorrPass* passes, int n, std::int32_t* buf, std::size_t count) {
    if (n != 2) return false;
    const int t0 = passes[0].term, t1 = passes[1].term;
    if (t0 == 18 && t1 == 17) return extrapolatePair<18, 17, Undo, Channels>(passes, buf, count), true;
    if (t0 == 18 && t1 == 18) return extrapolatePair<18, 18, Undo, Channels>(passes, buf, count), true;
    if (t0 == 17 && t1 == 17) return extrapolatePair<17, 17, Undo, Channels>(passes, buf, count), true;
    if (t0 == 17 && t1 == 18) return extrapolatePair<17, 18, Undo, Channels>(passes, buf, count), true;
    return false;
}

}  // namespace

// A piece of a block at a time, small enough to stay in the first-level cache through all
// passes; each pass carries its state from piece to piece as it does from block to block.
constexpr std::size_t kStereoPiece = 2048;

void applyPassesStereo(DecorrPass* passes, int n, std::int32_t* buf, std::size_t count) {
    if (fusedPair<false, 2>(passes, n, buf, count)) return;
    for (std::size_t at = 0; at < count; at += kStereoPiece) {
        const std::size_t frames = count - at < kStereoPiece ? count - at : kStereoPiece;
        for (int i = 0; i < n; ++i) applyPass(passes[i], buf + 2 * at, frames, true);
    }
}

void undoPassesStereo(DecorrPass* passes, int n, std::int32_t* buf, std::size_t count) {
    if (fusedPair<true, 2>(passes, n, buf, count)) return;
    for (std::size_t at = 0; at < count; at += kStereoPiece) {
        const std::size_t frames = count - at < kStereoPiece ? count - at : kStereoPiece;
        for (int i = n - 1; i >= 0; --i) undoPass(passes[i], buf + 2 * at, frames, true);
    }
}

void applyPassesMono(DecorrPass* passes, int n, std::int32_t* buf, std::size_t count) {
    if (fusedPair<false, 1>(passes, n, buf, count) || applyPassesMonoWide(passes, n, buf, count)) return;
    applyPassesMonoPlain(passes, n, buf, count);
}

void undoPassesMono(DecorrPass* passes, int n, std::int32_t* buf, std::size_t count) {
    if (fusedPair<true, 1>(passes, n, buf, count) || undoPassesMonoWide(passes, n, buf, count)) return;
    undoPassesMonoPlain(passes, n, buf, count);
}

}  // namespace velmora::wavpack

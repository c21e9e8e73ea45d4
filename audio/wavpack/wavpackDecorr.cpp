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
    std::int32_t* a = p.samplesA;
    std::int32_t* b = p.samplesB;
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
}

template <int Step>
void applyHistory(DecorrPass& p, std::int32_t* buf, std::size_t count) {
    unsigned m = 0, k = static_cast<unsigned>(p.term) & 7;
    std::int32_t wA = p.weightA, wB = p.weightB;
    const int d = p.delta;
    for (std::size_t i = 0; i < count; ++i, buf += Step) {
        std::int32_t sam = p.samplesA[m];
        p.samplesA[k] = buf[0];
        std::int32_t r = wrapSub(buf[0], applyWeight(wA, sam));
        updateWeight(wA, d, sam, r);
        buf[0] = r;
        if (Step == 2) {
            sam = p.samplesB[m];
            p.samplesB[k] = buf[1];
            r = wrapSub(buf[1], applyWeight(wB, sam));
            updateWeight(wB, d, sam, r);
            buf[1] = r;
        }
        m = (m + 1) & 7;
        k = (k + 1) & 7;
    }
    p.weightA = wA;
    p.weightB = wB;
    rotateHistory(p.samplesA, m);
    if (Step == 2) rotateHistory(p.samplesB, m);
}

}  // namespace

void undoPass(DecorrPass& p, std::int32_t* buf, std::size_t count, bool stereo) {
    const int d = p.delta;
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
        case -1:
            for (std::size_t i = 0; i < count; ++i, buf += 2) {
                const std::int32_t l = wrapAdd(applyWeight(p.weightA, p.samplesA[0]), buf[0]);
                updateWeightClip(p.weightA, d, p.samplesA[0], buf[0]);
                buf[0] = l;
                p.samplesA[0] = wrapAdd(applyWeight(p.weightB, l), buf[1]);
                updateWeightClip(p.weightB, d, l, buf[1]);
                buf[1] = p.samplesA[0];
            }
            return;
        case -2:
            for (std::size_t i = 0; i < count; ++i, buf += 2) {
                const std::int32_t r = wrapAdd(applyWeight(p.weightB, p.samplesB[0]), buf[1]);
                updateWeightClip(p.weightB, d, p.samplesB[0], buf[1]);
                buf[1] = r;
                p.samplesB[0] = wrapAdd(applyWeight(p.weightA, r), buf[0]);
                updateWeightClip(p.weightA, d, r, buf[0]);
                buf[0] = p.samplesB[0];
            }
            return;
        case -3:
            for (std::size_t i = 0; i < count; ++i, buf += 2) {
                const std::int32_t l = wrapAdd(applyWeight(p.weightA, p.samplesA[0]), buf[0]);
                updateWeightClip(p.weightA, d, p.samplesA[0], buf[0]);
                const std::int32_t r = wrapAdd(applyWeight(p.weightB, p.samplesB[0]), buf[1]);
                updateWeightClip(p.weightB, d, p.samplesB[0], buf[1]);
                buf[0] = p.samplesB[0] = l;
                buf[1] = p.samplesA[0] = r;
            }
            return;
        default: undoHistory<2>(p, buf, count, true); return;
    }
}

void applyPass(DecorrPass& p, std::int32_t* buf, std::size_t count, bool stereo) {
    const int d = p.delta;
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
        case -1:
            for (std::size_t i = 0; i < count; ++i, buf += 2) {
                const std::int32_t l = buf[0], r = buf[1];
                const std::int32_t e0 = wrapSub(l, applyWeight(p.weightA, p.samplesA[0]));
                updateWeightClip(p.weightA, d, p.samplesA[0], e0);
                const std::int32_t e1 = wrapSub(r, applyWeight(p.weightB, l));
                updateWeightClip(p.weightB, d, l, e1);
                p.samplesA[0] = r;
                buf[0] = e0;
                buf[1] = e1;
            }
            return;
        case -2:
            for (std::size_t i = 0; i < count; ++i, buf += 2) {
                const std::int32_t l = buf[0], r = buf[1];
                const std::int32_t e1 = wrapSub(r, applyWeight(p.weightB, p.samplesB[0]));
                updateWeightClip(p.weightB, d, p.samplesB[0], e1);
                const std::int32_t e0 = wrapSub(l, applyWeight(p.weightA, r));
                updateWeightClip(p.weightA, d, r, e0);
                p.samplesB[0] = l;
                buf[0] = e0;
                buf[1] = e1;
            }
            return;
        case -3:
            for (std::size_t i = 0; i < count; ++i, buf += 2) {
                const std::int32_t l = buf[0], r = buf[1];
                const std::int32_t e0 = wrapSub(l, applyWeight(p.weightA, p.samplesA[0]));
                updateWeightClip(p.weightA, d, p.samplesA[0], e0);
                const std::int32_t e1 = wrapSub(r, applyWeight(p.weightB, p.samplesB[0]));
                updateWeightClip(p.weightB, d, p.samplesB[0], e1);
                p.samplesA[0] = r;
                p.samplesB[0] = l;
                buf[0] = e0;
                buf[1] = e1;
            }
            return;
        default: applyHistory<2>(p, buf, count); return;
    }
}

}  // namespace velmora::wavpack

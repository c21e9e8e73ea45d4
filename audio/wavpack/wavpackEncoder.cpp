#include <cstring>

#include "audio/bytes.h"
#include "audio/wavpack/wavpackCodec.h"
#include "audio/wavpack/wavpackDecorr.h"
#include "audio/wavpack/wavpackEntropy.h"

namespace velmora::wavpack {
namespace {

constexpr std::size_t kMedianScan = 4096;

// A value as the decoder will see it after the trip through the logarithm form.
std::int32_t quantized(std::int32_t x, std::vector<std::uint8_t>& v) {
    const std::int32_t l = log2s(x);
    appendLe(v, static_cast<std::uint16_t>(l), 2);
    return exp2s(l);
}

}  // namespace

void BlockEncoder::open(int channels, int bytesPerSample) {
    channels_ = channels;
    bytes_ = bytesPerSample;
    for (auto& p : state_) p = DecorrPass{};
    for (int& t : stateTerms_) t = 0;
    lastCount_ = 0;
    lastJoint_ = true;
    lastShift_ = 0;
}

std::size_t BlockEncoder::pack(const TermSet& set, const std::int32_t* src, std::uint32_t count,
                               std::vector<std::uint8_t>& out) {
    const bool stereo = channels_ == 2;
    const std::size_t values = std::size_t{count} * static_cast<std::size_t>(channels_);
    work_.assign(src, src + values);
    if (stereo && set.joint) {
        std::int32_t* p = work_.data();
        for (std::uint32_t i = 0; i < count; ++i, p += 2) {
            p[0] = wrapSub(p[0], p[1]);
            p[1] = wrapAdd(p[1], p[0] >> 1);
        }
    }
    // The history of a pass carries over from the last block only while every pass before it
    // (and it) is the same, so that it sees the same signal.
    DecorrPass passes[kMaxTerms];
    bool same = stereo ? (set.joint == lastJoint_) : true;
    for (int i = 0; i < set.count; ++i) {
        same = same && i < lastCount_ && stateTerms_[i] == set.terms[i];
        if (same) {
            passes[i] = state_[i];
        } else {
            passes[i] = DecorrPass{};
            passes[i].term = set.terms[i];
        }
        passes[i].delta = set.delta;
    }

    out.clear();
    std::vector<std::uint8_t>& v = scratch_;
    v.clear();
    for (int i = 0; i < set.count; ++i)
        v.push_back(static_cast<std::uint8_t>(((set.terms[i] + 5) & 0x1F) | (set.delta << 5)));
    appendSubBlock(out, kIdDecorrTerms, v.data(), v.size());

    v.clear();
    for (int i = 0; i < set.count; ++i) {
        std::int8_t w = storeWeight(passes[i].weightA);
        v.push_back(static_cast<std::uint8_t>(w));
        passes[i].weightA = restoreWeight(w);
        if (stereo) {
            w = storeWeight(passes[i].weightB);
            v.push_back(static_cast<std::uint8_t>(w));
            passes[i].weightB = restoreWeight(w);
        }
    }
    appendSubBlock(out, kIdDecorrWeights, v.data(), v.size());

    v.clear();
    for (int i = 0; i < set.count; ++i) {
        DecorrPass& p = passes[i];
        if (p.term > 8) {
            p.samplesA[0] = quantized(p.samplesA[0], v);
            p.samplesA[1] = quantized(p.samplesA[1], v);
            if (stereo) {
                p.samplesB[0] = quantized(p.samplesB[0], v);
                p.samplesB[1] = quantized(p.samplesB[1], v);
            }
            for (int k = 2; k < 8; ++k) p.samplesA[k] = p.samplesB[k] = 0;
        } else if (p.term < 0) {
            p.samplesA[0] = quantized(p.samplesA[0], v);
            p.samplesB[0] = quantized(p.samplesB[0], v);
            for (int k = 1; k < 8; ++k) p.samplesA[k] = p.samplesB[k] = 0;
        } else {
            for (int m = 0; m < p.term; ++m) {
                p.samplesA[m] = quantized(p.samplesA[m], v);
                if (stereo) p.samplesB[m] = quantized(p.samplesB[m], v);
            }
            for (int k = p.term; k < 8; ++k) p.samplesA[k] = p.samplesB[k] = 0;
            if (!stereo)
                for (int k = 0; k < 8; ++k) p.samplesB[k] = 0;
        }
    }
    appendSubBlock(out, kIdDecorrSamples, v.data(), v.size());

    if (stereo) {
        applyPassesStereo(passes, set.count, work_.data(), count);
    } else {
        applyPassesMono(passes, set.count, work_.data(), count);
    }
    for (int i = 0; i < set.count; ++i) trialState_[i] = passes[i];

    Medians med;
    // The medians forget within a few hundred values: the start of the block is all that the
    // scan needs to see.
    scanMedians(med, channels_, work_.data(), values < kMedianScan ? values : kMedianScan);
    v.clear();
    for (int c = 0; c < channels_; ++c)
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t l = log2u(med.m[c][k]);
            appendLe(v, l, 2);
            med.m[c][k] = static_cast<std::uint32_t>(exp2s(static_cast<std::int32_t>(l)));
        }
    appendSubBlock(out, kIdEntropyVars, v.data(), v.size());

    v.clear();
    {
        LsbWriter bs(v);
        encodeResiduals(bs, med, channels_, work_.data(), values);
        bs.finish();
    }
    appendSubBlock(out, kIdBitstream, v.data(), v.size());
    return out.size();
}

void BlockEncoder::encode(BlockHeader h, const std::int32_t* samples, std::uint32_t count, const TermSet* candidates,
                          int candidateCount, const std::uint8_t* prefix, std::size_t prefixLength,
                          std::vector<std::uint8_t>& out) {
    const bool stereo = channels_ == 2;
    const std::size_t values = std::size_t{count} * static_cast<std::size_t>(channels_);

    // Low bits that are zero in every sample of the block are not coded.
    std::uint32_t any = 0;
    for (std::size_t i = 0; i < values; ++i) any |= static_cast<std::uint32_t>(samples[i]);
    int shift = any ? __builtin_ctz(any) : 0;
    if (shift > 8 * bytes_ - 1) shift = 0;
    shifted_.resize(values);
    std::uint32_t magnitude = 0, crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < values; ++i) {
        const std::int32_t s = samples[i] >> shift;
        shifted_[i] = s;
        magnitude |= s < 0 ? ~static_cast<std::uint32_t>(s) : static_cast<std::uint32_t>(s);
        crc = crc * 3 + static_cast<std::uint32_t>(s);
    }
    if (shift != lastShift_) lastCount_ = 0;  // the carried history belongs to another scale

    std::size_t bestSize = 0;
    int bestIndex = -1;
    for (int c = 0; c < candidateCount; ++c) {
        const std::size_t size = pack(candidates[c], shifted_.data(), count, trial_);
        if (bestIndex < 0 || size < bestSize) {
            bestSize = size;
            bestIndex = c;
            bestOut_.swap(trial_);
            for (int i = 0; i < candidates[c].count; ++i) bestState_[i] = trialState_[i];
        }
    }
    const TermSet& best = candidates[bestIndex];
    for (int i = 0; i < best.count; ++i) {
        state_[i] = bestState_[i];
        stateTerms_[i] = best.terms[i];
    }
    lastCount_ = best.count;
    lastJoint_ = best.joint;
    lastShift_ = shift;

    std::uint32_t flags = static_cast<std::uint32_t>(bytes_ - 1);
    if (stereo) {
        flags |= kCrossDecorr;
        if (best.joint) flags |= kJointStereo;
    } else {
        flags |= kMono;
    }
    flags |= kInitialBlock | kFinalBlock;
    flags |= static_cast<std::uint32_t>(shift) << kShiftLsb;
    flags |= static_cast<std::uint32_t>(bitLength(magnitude)) << kMagLsb;
    h.flags = (h.flags & kRateMask) | flags;
    h.crc = crc;
    h.blockSamples = count;
    h.size = static_cast<std::uint32_t>(24 + prefixLength + bestOut_.size());
    out.resize(kHeaderSize);
    storeHeader(h, out.data());
    out.insert(out.end(), prefix, prefix + prefixLength);
    out.insert(out.end(), bestOut_.begin(), bestOut_.end());
    appendBlockChecksum(out);
}

}  // namespace velmora::wavpack

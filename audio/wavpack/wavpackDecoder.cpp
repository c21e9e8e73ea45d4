#include <cstring>

#include "audio/bytes.h"
#include "audio/wavpack/wavpackCodec.h"
#include "audio/wavpack/wavpackDecorr.h"
#include "audio/wavpack/wavpackEntropy.h"

namespace velmora::wavpack {

std::uint32_t BlockDecoder::decode(const BlockHeader& h, const std::uint8_t* body, std::size_t length,
                                   std::int32_t* out, std::uint32_t& unsupported) {
    unsupported = 0;
    const std::uint32_t flags = h.flags;
    if (flags & kDsd) return unsupported = kUnsupportedDsd, kFaultNone;
    if (flags & kHybrid) return unsupported = kUnsupportedHybrid, kFaultNone;
    if (flags & kFloatData) return unsupported = kUnsupportedFloat, kFaultNone;
    const bool monoData = (flags & (kMono | kFalseStereo)) != 0;
    const int channels = monoData ? 1 : 2;
    terms_ = 0;
    Medians med;
    bool haveBitstream = false;
    const std::uint8_t* bits = nullptr;
    std::size_t bitsLength = 0;
    int int32Zeros = 0, int32Ones = 0, int32Dups = 0;

    SubBlockWalker walk(body, length);
    SubBlock sb;
    while (walk.next(sb)) {
        const std::uint8_t* d = sb.data;
        switch (sb.id) {
            case kIdDecorrTerms: {
                if (sb.length > kMaxTerms) return kFaultMetadata;
                terms_ = static_cast<int>(sb.length);
                for (int i = 0; i < terms_; ++i) {
                    DecorrPass& p = passes_[i];
                    p = DecorrPass{};
                    p.term = static_cast<int>(d[i] & 0x1F) - 5;
                    p.delta = (d[i] >> 5) & 7;
                    if (p.term == 0 || p.term < -3 || (p.term > 8 && p.term < 17) || p.term > 18 ||
                        (monoData && p.term < 0))
                        return kFaultMetadata;
                }
                break;
            }
            case kIdDecorrWeights: {
                const std::uint32_t count = monoData ? sb.length : sb.length / 2;
                if (count > static_cast<std::uint32_t>(terms_)) return kFaultMetadata;
                for (int i = 0; i < terms_; ++i) passes_[i].weightA = passes_[i].weightB = 0;
                for (std::uint32_t i = 0; i < count; ++i) {
                    passes_[i].weightA = restoreWeight(static_cast<std::int8_t>(*d++));
                    if (!monoData) passes_[i].weightB = restoreWeight(static_cast<std::int8_t>(*d++));
                }
                break;
            }
            case kIdDecorrSamples: {
                ByteReader r(d, sb.length);
                // The history travels as signed logarithms; a short sub-block spends the reader.
                const auto next = [&r] { return exp2s(static_cast<std::int16_t>(r.u16le())); };
                for (int i = 0; i < terms_; ++i) {
                    std::memset(passes_[i].samplesA, 0, sizeof passes_[i].samplesA);
                    std::memset(passes_[i].samplesB, 0, sizeof passes_[i].samplesB);
                }
                for (int i = 0; i < terms_ && r.left(); ++i) {
                    DecorrPass& p = passes_[i];
                    if (p.term > 8) {
                        p.samplesA[0] = next();
                        p.samplesA[1] = next();
                        if (!monoData) {
                            p.samplesB[0] = next();
                            p.samplesB[1] = next();
                        }
                    } else if (p.term < 0) {
                        p.samplesA[0] = next();
                        p.samplesB[0] = next();
                    } else {
                        for (int m = 0; m < p.term; ++m) {
                            p.samplesA[m] = next();
                            if (!monoData) p.samplesB[m] = next();
                        }
                    }
                }
                if (!r.usedUp()) return kFaultMetadata;
                break;
            }
            case kIdEntropyVars: {
                if (sb.length != (monoData ? 6u : 12u)) return kFaultMetadata;
                ByteReader r(d, sb.length);
                med = Medians{};
                for (int c = 0; c < channels; ++c)
                    for (int k = 0; k < 3; ++k) med.m[c][k] = static_cast<std::uint32_t>(exp2s(r.u16le()));
                break;
            }
            case kIdInt32Info: {
                if (sb.length < 4) return kFaultMetadata;
                // Bits sent apart from the main stream only exist for samples wider than ours.
                if (d[0] != 0) return unsupported = kUnsupportedBits, kFaultNone;
                int32Zeros = d[1];
                int32Ones = d[2];
                int32Dups = d[3];
                if (int32Zeros > 31 || int32Ones > 31 || int32Dups > 31) return kFaultMetadata;
                break;
            }
            case kIdBitstream:
                haveBitstream = true;
                bits = d;
                bitsLength = sb.length;
                break;
            default: break;
        }
    }
    if (walk.bad()) return kFaultMetadata;
    const std::size_t count = h.blockSamples;
    if (count == 0) return kFaultNone;
    if (!haveBitstream) return kFaultMetadata;

    const std::size_t values = count * static_cast<std::size_t>(channels);
    LsbReader bs(bits, bitsLength);
    if (!decodeResiduals(bs, med, channels, out, values)) return kFaultBitstream;

    const bool stereo = channels == 2;
    if (stereo) {
        undoPassesStereo(passes_, terms_, out, count);
    } else {
        undoPassesMono(passes_, terms_, out, count);
    }

    std::uint32_t crc = 0xFFFFFFFFu;
    if (stereo) {
        std::int32_t* p = out;
        if (flags & kJointStereo) {
            for (std::size_t i = 0; i < count; ++i, p += 2) {
                p[1] = wrapSub(p[1], p[0] >> 1);
                p[0] = wrapAdd(p[0], p[1]);
                crc = crc * 3 + static_cast<std::uint32_t>(p[0]);
                crc = crc * 3 + static_cast<std::uint32_t>(p[1]);
            }
        } else {
            for (std::size_t i = 0; i < values; ++i) crc = crc * 3 + static_cast<std::uint32_t>(p[i]);
        }
    } else {
        for (std::size_t i = 0; i < values; ++i) crc = crc * 3 + static_cast<std::uint32_t>(out[i]);
    }
    if (crc != h.crc) return kFaultCrc;

    const int shift = static_cast<int>((flags & kShiftMask) >> kShiftLsb);
    if (flags & kInt32Data) {
        if (int32Zeros) {
            for (std::size_t i = 0; i < values; ++i)
                out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(out[i]) << int32Zeros);
        } else if (int32Ones) {
            for (std::size_t i = 0; i < values; ++i)
                out[i] = static_cast<std::int32_t>((static_cast<std::uint32_t>(out[i]) + 1) << int32Ones) - 1;
        } else if (int32Dups) {
            for (std::size_t i = 0; i < values; ++i) {
                const std::uint32_t low = static_cast<std::uint32_t>(out[i]) & 1;
                out[i] = static_cast<std::int32_t>(((static_cast<std::uint32_t>(out[i]) + low) << int32Dups) - low);
            }
        }
    }
    if (shift)
        for (std::size_t i = 0; i < values; ++i)
            out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(out[i]) << shift);

    if (flags & kFalseStereo) {
        for (std::size_t i = count; i-- > 0;) out[2 * i] = out[2 * i + 1] = out[i];
    }
    return kFaultNone;
}

}  // namespace velmora::wavpack

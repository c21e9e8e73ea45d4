#include "checksum/waveCrc.h"

#include <cstring>

#include "audio/stream.h"
#include "checksum/crc32.h"

namespace velmora {
namespace {

// One loop per layout: Channels samples of Bytes bytes per frame, each fed unless it is 0.
template <int Bytes, int Channels>
void skipZeroBytewiseLoop(const std::uint8_t* p, std::size_t frames, std::uint32_t& reg) {
    const std::uint32_t* table = crc32Table();
    std::uint32_t r = reg;
    for (std::size_t f = 0; f < frames; ++f) {
        for (int ch = 0; ch < Channels; ++ch, p += Bytes) {
            std::uint8_t any = p[0];
            if constexpr (Bytes > 1) any |= p[1];
            if constexpr (Bytes > 2) any |= p[2];
            if (!any) continue;
            for (int k = 0; k < Bytes; ++k) r = table[(r ^ p[k]) & 0xFF] ^ (r >> 8);
        }
    }
    reg = r;
}

template <int Bytes>
bool isZeroSample(const std::uint8_t* p) {
    std::uint8_t any = p[0];
    if constexpr (Bytes > 1) any |= p[1];
    if constexpr (Bytes > 2) any |= p[2];
    return any == 0;
}

// The same result at the speed of the plain CRC: samples are looked at one by one only to find
// the zero ones, and each run of samples between them goes to crc32Update in one call. Channels
// need no loop of their own, since the rule is per sample and samples follow each other.
template <int Bytes>
void skipZeroRuns(const std::uint8_t* p, std::size_t samples, std::uint32_t& reg) {
    const std::uint8_t* const end = p + samples * Bytes;
    while (p < end) {
        while (p < end && isZeroSample<Bytes>(p)) p += Bytes;
        const std::uint8_t* run = p;
        if constexpr (Bytes == 1) {
            // A zero sample is a zero byte: the library's search for one is the fastest scan.
            const void* zero = std::memchr(p, 0, static_cast<std::size_t>(end - p));
            p = zero ? static_cast<const std::uint8_t*>(zero) : end;
        } else {
            if constexpr (Bytes == 2) {
                // Four samples at a time while none of them is 0 (the classic zero-lane test).
                while (end - p >= 8) {
                    std::uint64_t w;
                    std::memcpy(&w, p, 8);
                    if ((w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull) break;
                    p += 8;
                }
            }
            while (p < end && !isZeroSample<Bytes>(p)) p += Bytes;
        }
        if (p > run) crc32Update(run, static_cast<std::size_t>(p - run), reg);
    }
}

}  // namespace

void waveCrcUpdate(const AudioStream& stream, std::uint32_t& reg) {
    if (!stream.block) return;
    crc32Update(stream.block, std::size_t{stream.blockFrames} * static_cast<std::size_t>(stream.blockAlign), reg);
}

void skipZeroCrcUpdate(const std::uint8_t* data, std::size_t frames, int layout, std::uint32_t& reg) {
    switch (layout) {
        case kLayoutMono8: skipZeroRuns<1>(data, frames, reg); break;
        case kLayoutStereo8: skipZeroRuns<1>(data, 2 * frames, reg); break;
        case kLayoutMono16: skipZeroRuns<2>(data, frames, reg); break;
        case kLayoutStereo16: skipZeroRuns<2>(data, 2 * frames, reg); break;
        case kLayoutMono24: skipZeroRuns<3>(data, frames, reg); break;
        case kLayoutStereo24: skipZeroRuns<3>(data, 2 * frames, reg); break;
        default: break;
    }
}

void skipZeroCrcUpdateBytewise(const std::uint8_t* data, std::size_t frames, int layout, std::uint32_t& reg) {
    switch (layout) {
        case kLayoutMono8: skipZeroBytewiseLoop<1, 1>(data, frames, reg); break;
        case kLayoutStereo8: skipZeroBytewiseLoop<1, 2>(data, frames, reg); break;
        case kLayoutMono16: skipZeroBytewiseLoop<2, 1>(data, frames, reg); break;
        case kLayoutStereo16: skipZeroBytewiseLoop<2, 2>(data, frames, reg); break;
        case kLayoutMono24: skipZeroBytewiseLoop<3, 1>(data, frames, reg); break;
        case kLayoutStereo24: skipZeroBytewiseLoop<3, 2>(data, frames, reg); break;
        default: break;
    }
}

}  // namespace velmora

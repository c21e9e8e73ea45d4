#include "checksum/waveCrc.h"

#include "audio/stream.h"
#include "checksum/crc32.h"

namespace velmora {
namespace {

// One loop per layout: Channels samples of Bytes bytes per frame, each fed unless it is 0.
template <int Bytes, int Channels>
void skipZeroLoop(const std::uint8_t* p, std::size_t frames, std::uint32_t& reg) {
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

}  // namespace

void waveCrcUpdate(const AudioStream& stream, std::uint32_t& reg) {
    if (!stream.block) return;
    crc32Update(stream.block, std::size_t{stream.blockFrames} * static_cast<std::size_t>(stream.blockAlign), reg);
}

void skipZeroCrcUpdate(const std::uint8_t* data, std::size_t frames, int layout, std::uint32_t& reg) {
    switch (layout) {
        case kLayoutMono8: skipZeroLoop<1, 1>(data, frames, reg); break;
        case kLayoutStereo8: skipZeroLoop<1, 2>(data, frames, reg); break;
        case kLayoutMono16: skipZeroLoop<2, 1>(data, frames, reg); break;
        case kLayoutStereo16: skipZeroLoop<2, 2>(data, frames, reg); break;
        case kLayoutMono24: skipZeroLoop<3, 1>(data, frames, reg); break;
        case kLayoutStereo24: skipZeroLoop<3, 2>(data, frames, reg); break;
        default: break;
    }
}

}  // namespace velmora

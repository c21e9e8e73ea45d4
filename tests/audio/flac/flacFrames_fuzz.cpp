// libFuzzer entry over the FLAC frame decoder and the tag parsers. The first input byte picks the
// stream format (channels, bits, largest block) the frames are decoded against.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/flac/flacDecoder.h"
#include "audio/tags/id3v2.h"
#include "audio/tags/vorbisComment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    if (size < 2) return 0;
    const unsigned pick = data[0];
    constexpr unsigned kBits[] = {8, 16, 24, 12};
    const unsigned channels = 1 + (pick & 1), bits = kBits[(pick >> 1) & 3];
    const unsigned maxBlock = 1 + ((pick >> 3) * 2113u) % 65535u;
    flac::FrameDecoder decoder;
    if (!decoder.init(channels, bits, maxBlock)) return 0;
    std::vector<std::uint8_t> block(std::size_t{maxBlock} * 8);
    const std::uint8_t* p = data + 1;
    std::size_t left = size - 1;
    for (std::uint64_t frame = 0, sample = 0; left > 0 && frame < 8; ++frame) {
        std::size_t used = 0;
        if (decoder.decode(p, left, frame, sample, used) != flac::kFrameOk) break;
        decoder.interleave(block.data(), 0, decoder.blockSize());
        sample += decoder.blockSize();
        p += used;
        left -= used;
    }
    TagSet comments;
    parseVorbisComment(data + 1, size - 1, comments);
    if (size >= 1 + kId3HeaderSize) {
        TagSet id3;
        parseId3v2(data + 1, data + 1 + kId3HeaderSize, size - 1 - kId3HeaderSize, id3);
    }
    return 0;
}

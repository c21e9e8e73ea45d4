// libFuzzer target: the tag readers over memory, and the ID3v2 writer on what was read. The first
// byte picks the reader; the rest is an ID3v2 tag (header and body, sized as id3v2TagSize allows)
// or a VORBIS_COMMENT block.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/tags/id3v2.h"
#include "audio/tags/tagSet.h"
#include "audio/tags/vorbisComment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    if (size < 1) return 0;
    const bool id3 = (data[0] & 1) == 0;
    // Copies, so that a read past the input's end is caught at the copy's end.
    std::vector<std::uint8_t> rest(data + 1, data + size);
    TagSet tags;
    if (id3) {
        if (rest.size() < kId3HeaderSize) return 0;
        const std::size_t tagSize = id3v2TagSize(rest.data(), rest.size());
        if (tagSize == 0) return 0;
        if (tagSize < kId3HeaderSize || tagSize > rest.size()) std::abort();
        std::vector<std::uint8_t> body(rest.begin() + kId3HeaderSize, rest.begin() + std::ptrdiff_t(tagSize));
        parseId3v2(rest.data(), body.data(), body.size(), tags);
        // What was read is written back as version 2.3 and must read again.
        const std::vector<std::uint8_t> again = buildId3v2(tags);
        if (!again.empty()) {
            if (id3v2TagSize(again.data(), again.size()) != again.size()) std::abort();
            TagSet back;
            parseId3v2(again.data(), again.data() + kId3HeaderSize, again.size() - kId3HeaderSize, back);
        }
    } else {
        parseVorbisComment(rest.data(), rest.size(), tags);
    }
    return 0;
}

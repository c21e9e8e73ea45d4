// libFuzzer target: the readers of the tags at the end of a file (APEv2, ID3v1). The input is
// the file; its tags are looked for and read as a format reader does at open, and its bytes are
// also walked as the items of an APEv2 tag body.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/side.h"
#include "audio/tags/endTags.h"
#include "audio/tags/tagSet.h"
#include "tests/fuzz/fuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    const std::string& path = fuzz::scratchPath(".tag");
    if (!fuzz::writeScratch(path, data, size)) return 0;
    AudioStream stream;
    StreamFile side;
    side.owner = &stream;
    if (openSideFile(side, path, false, {}) == AudioResult::Ok) {
        readTagsAtEnd(side, kOpenReadTags);
        if (stream.tagBytesEnd > size) std::abort();
    }
    closeSideFile(side);
    if (stream.releaseTags) stream.releaseTags(stream);
    // Copies, so that a read past the input's end is caught at the copy's end.
    std::vector<std::uint8_t> body(data, data + size);
    TagSet tags;
    parseApeTagItems(body.data(), body.size(), 0xFFFFFFFFu, tags);
    if (size >= kId3v1Size) parseId3v1(body.data() + size - kId3v1Size, tags);
    return 0;
}

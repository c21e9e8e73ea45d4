#include "audio/tags/streamTags.h"

#include <new>
#include <vector>

#include "audio/tags/id3v2.h"

namespace velmora {
namespace {

void releaseTagSet(AudioStream& stream) {
    delete stream.tags;
    stream.tags = nullptr;
    stream.tagSize = 0;
}

}  // namespace

TagSet* streamTagSet(AudioStream& stream) {
    if (!stream.tags) {
        stream.tags = new (std::nothrow) TagSet();
        if (!stream.tags) return nullptr;
        stream.releaseTags = releaseTagSet;
    }
    return stream.tags;
}

AudioResult readTagAtStart(StreamFile& side, unsigned flags) {
    AudioStream& stream = *side.owner;
    stream.tagBytesStart = 0;
    if (side.file->size <= 9) return side.result;
    std::uint8_t header[kId3HeaderSize];
    AudioResult r = sideSeek(side, 0, 0);
    if (r == AudioResult::Ok) r = sideRead(side, header, sizeof header);
    if (r != AudioResult::Ok) return r;
    const std::size_t size = id3v2TagSize(header, static_cast<std::uint64_t>(side.file->size));
    if (size == 0) return r;
    stream.tagBytesStart = static_cast<std::uint32_t>(size);
    if (!(flags & 3)) return r;
    std::vector<std::uint8_t> body;
    if (!withMemory([&] { body.resize(size - kId3HeaderSize); })) return sideFail(side, AudioResult::NoMemory);
    r = sideRead(side, body.data(), body.size());
    if (r != AudioResult::Ok || !(flags & kOpenReadTags)) return r;
    TagSet* tags = streamTagSet(stream);
    if (!tags) return sideFail(side, AudioResult::NoMemory);
    parseId3v2(header, body.data(), body.size(), *tags);
    stream.tagSize = static_cast<std::uint32_t>(tags->blockSize());
    return r;
}

}  // namespace velmora

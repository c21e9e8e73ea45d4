#pragma once
// Tags and the stream: the tag set a stream owns, and the tag at the start of a source file.
#include "audio/side.h"
#include "audio/stream.h"
#include "audio/tags/tagSet.h"

namespace velmora {

// The stream's tag set, made (empty) on first use; nullptr when no memory is left. The stream
// frees it when its reader closes.
TagSet* streamTagSet(AudioStream& stream);

// Looks for an ID3v2 tag at offset 0 of the side's file and sets stream.tagBytesStart to its
// size (0 without one). With kOpenReadTags its text frames go into the stream's tag set. Leaves
// the file position undefined; returns the side's code.
AudioResult readTagAtStart(StreamFile& side, unsigned flags);

}  // namespace velmora

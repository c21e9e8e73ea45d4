#pragma once
// Monkey's Audio (file version 3990) in the stream library (AudioFormat::Ape), and the image
// link files (".apl", AudioFormat::ApeLink) that point at a block range of a large image.
//
// Reading: tags at both ends, descriptor, header, seek table, the stored WAV header (checked
// as a WAV reader would), then the frames; the terminating data becomes the stream's trailer
// when the whole file is decoded. Writing: the same layout; the headers are written again with
// the sizes, seek table and MD5 at the close, followed by an APEv2 tag.
#include <cstdint>
#include <string>

#include "audio/side.h"
#include "audio/stream.h"

namespace velmora {

// Detail numbers of a damaged or unsupported Monkey's Audio file.
enum ApeCheck : std::uint32_t {
    kApeBadSizes = 0,       // the parts do not add up to the file
    kApeBadHeaderData = 2,  // stored WAV header disagrees with the header
    kApeBadFrameCrc = 6,
    kApeBadWavHeader = 12,  // the WAV header's numbers disagree with the header
    kApeOldVersion = 17,    // before 3990
};

AudioResult apeOpenRead(const std::string& path, AudioStream& stream, FileObserver observer, unsigned flags);
AudioResult apeReadAll(AudioStream& stream, AudioBlockCallback callback, void* context);
AudioResult apeCloseRead(AudioStream& stream, std::uint32_t& detail);

AudioResult apeOpenWrite(const std::string& path, AudioStream& stream);
AudioResult apeWriteBlock(AudioStream& stream);
AudioResult apeCloseWrite(AudioStream& stream, std::uint32_t& detail);

}  // namespace velmora

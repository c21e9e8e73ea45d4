#pragma once
// The audio description the text pane shows for an audio file (and velmora-cli info prints):
// a "Length : m:ss.t (Frequency : ... / Channels : ... / Bits : ...)" line, then the tag lines,
// or "Unsupported audio file." when the file cannot be opened.
#include <string>
#include <vector>

#include "audio/stream.h"

namespace velmora {

struct DescriptionLine {
    std::string text;     // without a line end
    bool italic = false;  // tag fields whose flags carry 0x4000000
};

struct AudioDescription {
    bool opened = false;
    AudioResult result = AudioResult::Ok;
    std::vector<DescriptionLine> lines;
    // The compression level the file says it was made with (the format's level number), or -1.
    int mode = -1;
};

// Opens the file with its tags, describes it and closes it again.
AudioDescription describeAudio(const std::string& path, AudioFormat format);
// The length line of an open stream (the format fields as the reader left them).
std::string audioLengthLine(const AudioStream& stream);
// Appends the tag lines of an open stream (a rule of 48 "-", one "name = value" per field).
// Filled in by the tag module; nothing while a stream carries no tags.
void appendTagLines(const AudioStream& stream, std::vector<DescriptionLine>& lines);

}  // namespace velmora

#include "audio/describe.h"

#include "audio/tags/tagSet.h"
#include "audio/wavpack/wavpack.h"
#include "resources/format.h"
#include "resources/stringIds.h"

namespace velmora {

namespace {
constexpr unsigned kStringLength = sid::AudioLength;        // "Length : "
constexpr unsigned kStringFrequency = sid::AudioFrequency;  // "Frequency : "
constexpr unsigned kStringChannels = sid::AudioChannels;    // "Channels : "
constexpr unsigned kStringBits = sid::AudioBits;            // "Bits : "
constexpr unsigned kStringUnsupported = sid::AudioUnsupportedAudioFile;
constexpr unsigned kStringUnknownLength = sid::AudioUnknown;  // "unknown"
}  // namespace

std::string audioLengthLine(const AudioStream& s) {
    // A stream that learns its length only by decoding (FLAC of unknown length) says so.
    if (s.lengthUnknown)
        return formatText("%s%s (%s%d / %s%d / %s%d)", kStringLength, kStringUnknownLength, kStringFrequency,
                          s.sampleRate, kStringChannels, s.channels, kStringBits, s.bitsPerSample);
    const std::uint64_t t = s.sampleRate ? std::uint64_t{s.totalFrames} * 10 / s.sampleRate : 0;  // tenths
    const std::uint64_t minutes = t / 600;
    return formatText("%s%d:%02d.%d (%s%d / %s%d / %s%d)", kStringLength, minutes, t / 10 - minutes * 60, t % 10,
                      kStringFrequency, s.sampleRate, kStringChannels, s.channels, kStringBits, s.bitsPerSample);
}

void appendTagLines(const AudioStream& stream, std::vector<DescriptionLine>& lines) {
    const TagSet* tags = stream.tags;
    if (!tags || tags->empty()) return;
    const std::string rule = formatText("%*c", 48, '-');
    lines.push_back({rule, false});
    for (unsigned slot = 0; slot < kTagSlots; ++slot) {
        const char* text = tags->text(slot);
        if (!text) continue;
        if (slot == kTagKnownSlots) lines.push_back({rule, false});
        lines.push_back({formatText("%s = %s", tags->key(slot), text), (tags->flags(slot) & kTagSecondValue) != 0});
    }
}

AudioDescription describeAudio(const std::string& path, AudioFormat format) {
    AudioDescription d;
    AudioStream stream;
    d.result = AudioOpenRead(path, format, stream, {}, kOpenReadTags | kOpenNoTrailer | kOpenLengthEstimate);
    d.opened = d.result == AudioResult::Ok;
    if (d.opened) {
        d.lines.push_back({audioLengthLine(stream), false});
        appendTagLines(stream, d.lines);
        if (stream.readerFormat == AudioFormat::WavPack) d.mode = wavPackModeOf(stream);
    } else {
        d.lines.push_back({formatText("%s", kStringUnsupported), false});
    }
    AudioCloseRead(stream);
    return d;
}

}  // namespace velmora

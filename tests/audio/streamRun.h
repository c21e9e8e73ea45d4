#pragma once
// Whole-file runs through the stream calls, as the conversion runner and the CRC tools make them.
#include <string>

#include "audio/stream.h"
#include "tests/audio/fixtures.h"

namespace velmora::testing {

struct RunOutcome {
    AudioResult result = AudioResult::Ok;
    std::uint32_t detail = 0;
    std::uint32_t framesRead = 0, totalFrames = 0;
};

inline void writeEachBlock(AudioStream& s, int* cancel, void*) {
    if (AudioWriteBlock(s) != AudioResult::Ok) *cancel = 1;
}

// One conversion; the first failure of the stream and its detail.
inline RunOutcome convertFile(const std::string& from, AudioFormat fromFormat, const std::string& to,
                              AudioFormat toFormat, unsigned level = 1) {
    AudioStream s;
    RunOutcome o;
    AudioResult r = AudioOpenRead(from, fromFormat, s, {}, kOpenReadTags);
    if (r == AudioResult::Ok) {
        s.writerFormat = toFormat;
        s.writerSettings[1] = level;
        r = AudioOpenWrite(to, s);
        if (r == AudioResult::Ok) r = AudioReadAll(s, writeEachBlock);
        const AudioResult w = AudioCloseWrite(s);
        if (r == AudioResult::Ok) r = w;
    }
    const AudioResult c = AudioCloseRead(s);
    if (r == AudioResult::Ok) r = c;
    o.result = r;
    o.detail = s.resultDetail;
    o.framesRead = s.framesRead;
    o.totalFrames = s.totalFrames;
    return o;
}

// Decodes a whole file; its samples (the block buffer form) into `pcm` when given.
inline RunOutcome decodeFile(const std::string& path, AudioFormat format, Bytes* pcm = nullptr) {
    AudioStream s;
    RunOutcome o;
    AudioResult r = AudioOpenRead(path, format, s);
    if (r == AudioResult::Ok) {
        r = AudioReadAll(
            s,
            [](AudioStream& st, int*, void* ctx) {
                if (auto* out = static_cast<Bytes*>(ctx))
                    out->insert(out->end(), st.block, st.block + std::size_t{st.blockFrames} * st.blockAlign);
            },
            pcm);
    }
    o.framesRead = s.framesRead;
    o.totalFrames = s.totalFrames;
    const AudioResult c = AudioCloseRead(s);
    o.result = r == AudioResult::Ok ? c : r;
    o.detail = s.resultDetail;
    return o;
}

}  // namespace velmora::testing

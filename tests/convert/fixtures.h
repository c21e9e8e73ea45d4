#pragma once
// Small fixtures for the conversion tests: a temporary folder, WAV files written here, the
// decoded samples of any file the stream library reads, and a run's log lines.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/stream.h"
#include "shell/activityLog.h"

#include "tests/support/scratchDir.h"

namespace velmora::testing {

namespace fs = std::filesystem;

inline std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeBytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Deterministic samples: a sum of two tones and some noise, so encoders have real work.
inline std::string makeSamples(int channels, int bits, std::uint32_t frames, std::uint32_t seed) {
    const int bytes = bits / 8;
    std::string out;
    out.reserve(static_cast<std::size_t>(frames) * channels * bytes);
    std::uint32_t noise = seed * 2654435761u + 1;
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double t = static_cast<double>(f) / 44100.0;
            const double v = 0.45 * __builtin_sin(t * 2 * 3.14159265 * (220.0 + 110 * c + seed)) +
                             0.2 * __builtin_sin(t * 2 * 3.14159265 * 1375.0) +
                             0.05 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);
            const std::int32_t full = static_cast<std::int32_t>(v * ((1 << (bits - 1)) - 1));
            std::uint32_t u = static_cast<std::uint32_t>(full);
            if (bits == 8) u = static_cast<std::uint32_t>(full + 128);  // WAV stores 8-bit unsigned
            for (int b = 0; b < bytes; ++b) out += static_cast<char>((u >> (8 * b)) & 0xFF);
        }
    }
    return out;
}

inline void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void put16(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 2; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A canonical 44-byte-header WAV with `trailer` (whole chunks) after the data chunk.
inline std::string makeWav(int channels, int bits, std::uint32_t rate, const std::string& samples,
                           const std::string& trailer = {}) {
    const std::uint32_t align = static_cast<std::uint32_t>(channels * bits / 8);
    std::string pad = samples.size() % 2 ? std::string(1, '\0') : std::string();
    std::string w = "RIFF";
    put32(w, static_cast<std::uint32_t>(36 + samples.size() + pad.size() + trailer.size()));
    w += "WAVEfmt ";
    put32(w, 16);
    put16(w, 1);
    put16(w, static_cast<std::uint32_t>(channels));
    put32(w, rate);
    put32(w, rate * align);
    put16(w, align);
    put16(w, static_cast<std::uint32_t>(bits));
    w += "data";
    put32(w, static_cast<std::uint32_t>(samples.size()));
    return w + samples + pad + trailer;
}

// A LIST/INFO chunk as rippers write them.
inline std::string makeListChunk(const std::string& title) {
    std::string info = "INFO";
    std::string text = title + '\0';
    if (text.size() % 2) text += '\0';
    info += "INAM";
    put32(info, static_cast<std::uint32_t>(title.size() + 1));
    info += text;
    std::string chunk = "LIST";
    put32(chunk, static_cast<std::uint32_t>(info.size()));
    return chunk + info;
}

inline std::string writeWav(const fs::path& p, std::uint32_t frames, std::uint32_t seed = 1, int channels = 2,
                            int bits = 16, std::uint32_t rate = 44100, const std::string& trailer = {}) {
    const std::string samples = makeSamples(channels, bits, frames, seed);
    writeBytes(p, makeWav(channels, bits, rate, samples, trailer));
    return samples;
}

struct Decoded {
    AudioResult result = AudioResult::Internal;
    int channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::string samples;  // as the block buffer holds them: 8-bit signed
};

inline void collectBlock(AudioStream& stream, int*, void* context) {
    auto& d = *static_cast<Decoded*>(context);
    d.samples.append(reinterpret_cast<const char*>(stream.block),
                     static_cast<std::size_t>(stream.blockFrames) * static_cast<std::size_t>(stream.blockAlign));
}

inline Decoded decode(const std::string& path, AudioFormat format) {
    Decoded d;
    AudioStream stream;
    d.result = AudioOpenRead(path, format, stream);
    if (d.result == AudioResult::Ok) {
        d.channels = stream.channels;
        d.bits = stream.bitsPerSample;
        d.rate = stream.sampleRate;
        d.result = AudioReadAll(stream, collectBlock, &d);
    }
    const AudioResult closed = AudioCloseRead(stream);
    if (d.result == AudioResult::Ok) d.result = closed;
    return d;
}

// The log lines of a run without their time stamps.
struct LogCapture {
    ActivityLog log;
    std::vector<std::string> lines;
    LogCapture() {
        log.addSink([this](std::string_view line) { lines.emplace_back(line.substr(line.find(" : ") + 3)); });
    }
};

// WAV bytes of 8-bit files are unsigned; the block buffer's are signed.
inline std::string signed8(std::string s) {
    for (char& c : s) c = static_cast<char>(static_cast<unsigned char>(c) ^ 0x80);
    return s;
}

}  // namespace velmora::testing

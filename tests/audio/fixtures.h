#pragma once
// Small WAV fixtures and a scratch folder for the audio and checksum suites.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratchDir.h"

namespace velmora::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Audio bytes that are not all alike, so a shifted or reordered copy shows.
inline Bytes patternBytes(std::size_t n, std::uint32_t seed = 1) {
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<std::uint8_t>(x >> 16);
    }
    return b;
}

// A canonical 44-byte header, the audio bytes, then `tail` (counted in the RIFF size when
// tailInRiff).
inline Bytes makeWav(int channels, int bits, std::uint32_t rate, const Bytes& audio, const Bytes& tail = {},
                     bool tailInRiff = true) {
    Bytes b(44);
    const std::uint32_t align = static_cast<std::uint32_t>(channels * bits / 8);
    std::copy_n("RIFF", 4, b.begin());
    put32(b, 4, static_cast<std::uint32_t>(36 + audio.size() + (tailInRiff ? tail.size() : 0)));
    std::copy_n("WAVEfmt ", 8, b.begin() + 8);
    put32(b, 16, 16);
    put16(b, 20, 1);
    put16(b, 22, static_cast<std::uint32_t>(channels));
    put32(b, 24, rate);
    put32(b, 28, rate * align);
    put16(b, 32, align);
    put16(b, 34, static_cast<std::uint32_t>(bits));
    std::copy_n("data", 4, b.begin() + 36);
    put32(b, 40, static_cast<std::uint32_t>(audio.size()));
    b.insert(b.end(), audio.begin(), audio.end());
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// A WAVE_FORMAT_EXTENSIBLE header (40-byte "fmt ", PCM sub-format) as flac -d, ffmpeg and sox
// write it for 24-bit audio, then `before` (chunks ahead of "data"), the audio and `tail`.
inline Bytes extensibleWav(int channels, int bits, std::uint32_t rate, const Bytes& audio, const Bytes& before = {},
                           const Bytes& tail = {}) {
    static const std::uint8_t guidTail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    const std::uint32_t align = static_cast<std::uint32_t>(channels * bits / 8);
    Bytes b(20 + 40);
    std::copy_n("RIFF", 4, b.begin());
    std::copy_n("WAVEfmt ", 8, b.begin() + 8);
    put32(b, 16, 40);
    put16(b, 20, 0xFFFE);
    put16(b, 22, static_cast<std::uint32_t>(channels));
    put32(b, 24, rate);
    put32(b, 28, rate * align);
    put16(b, 32, align);
    put16(b, 34, static_cast<std::uint32_t>(bits));
    put16(b, 36, 22);
    put16(b, 38, static_cast<std::uint32_t>(bits));
    put32(b, 40, channels == 2 ? 3 : 4);
    put16(b, 44, 1);
    std::copy_n(guidTail, 14, b.begin() + 46);
    b.insert(b.end(), before.begin(), before.end());
    const std::size_t dataAt = b.size();
    b.resize(dataAt + 8);
    std::copy_n("data", 4, b.begin() + static_cast<std::ptrdiff_t>(dataAt));
    put32(b, dataAt + 4, static_cast<std::uint32_t>(audio.size()));
    b.insert(b.end(), audio.begin(), audio.end());
    if (audio.size() & 1) b.push_back(0);
    b.insert(b.end(), tail.begin(), tail.end());
    put32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
    return b;
}

// A LIST/INFO chunk as taggers write it after the data.
inline Bytes listChunk() {
    static const char raw[] = "INFOINAM\x06\0\0\0Title\0IART\x04\0\0\0Art\0";
    const std::string info(raw, sizeof raw - 1);  // the NULs are part of it
    Bytes b(8 + info.size());
    std::copy_n("LIST", 4, b.begin());
    put32(b, 4, static_cast<std::uint32_t>(info.size()));
    std::copy(info.begin(), info.end(), b.begin() + 8);
    return b;
}

// One RIFF chunk: its id, length and body, padded to an even length.
inline Bytes riffChunk(const char* id, const Bytes& body) {
    Bytes b(8);
    std::copy_n(id, 4, b.begin());
    put32(b, 4, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
    return b;
}

// A canonical file (makeWav) with `chunks` put ahead of its "data" chunk.
inline Bytes withChunksBeforeData(Bytes wav, const Bytes& chunks) {
    wav.insert(wav.begin() + 36, chunks.begin(), chunks.end());
    put32(wav, 4, static_cast<std::uint32_t>(wav.size() - 8));
    return wav;
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace velmora::testing

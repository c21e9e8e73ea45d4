#pragma once
// Test signals for the codec tests: interleaved integer samples.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace velmora::testing {

// Something like music: a few drifting partials, a slow envelope, a little noise, and the
// channels correlated but not equal.
inline std::vector<std::int32_t> musicLike(unsigned frames, unsigned channels, unsigned bits, unsigned seed = 1) {
    std::vector<std::int32_t> out(static_cast<std::size_t>(frames) * channels);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double full = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
    const double f[4] = {220.0, 330.5, 441.2, 1210.0};
    for (unsigned i = 0; i < frames; ++i) {
        const double t = i / 44100.0;
        const double env = 0.35 + 0.25 * std::sin(2 * M_PI * 0.7 * t);
        for (unsigned c = 0; c < channels; ++c) {
            double v = 0;
            for (int k = 0; k < 4; ++k) v += std::sin(2 * M_PI * f[k] * (1 + 0.001 * c) * t + k + c) / (k + 1.5);
            v = env * v * 0.5 + 0.002 * noise(rng);
            long s = std::lround(v * full);
            if (s > full) s = static_cast<long>(full);
            if (s < -full - 1) s = static_cast<long>(-full - 1);
            out[static_cast<std::size_t>(i) * channels + c] = static_cast<std::int32_t>(s);
        }
    }
    return out;
}

// White noise over the whole range: the encoder's worst case (verbatim subframes).
inline std::vector<std::int32_t> fullNoise(unsigned frames, unsigned channels, unsigned bits, unsigned seed = 2) {
    std::vector<std::int32_t> out(static_cast<std::size_t>(frames) * channels);
    std::mt19937 rng(seed);
    const std::int32_t lo = -(1 << (bits - 1)), span = 1 << bits;
    for (auto& v : out) v = lo + static_cast<std::int32_t>(rng() % static_cast<unsigned>(span));
    return out;
}

// Interleaved samples as a WAV file's data chunk holds them (8-bit unsigned, little-endian).
inline std::vector<std::uint8_t> pcmBytes(const std::vector<std::int32_t>& s, int bits) {
    std::vector<std::uint8_t> b;
    for (std::int32_t v : s)
        for (int i = 0; i < bits / 8; ++i) b.push_back(static_cast<std::uint8_t>((bits == 8 ? v + 128 : v) >> (8 * i)));
    return b;
}

}  // namespace velmora::testing

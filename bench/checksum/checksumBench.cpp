// In-memory speed of the checksum functions (the file-level comparison with md5sum and rhash is
// in ./run).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/stream.h"
#include "checksum/crc32.h"
#include "checksum/md5.h"
#include "checksum/waveCrc.h"

namespace {

const std::vector<std::uint8_t>& data() {
    static const std::vector<std::uint8_t> d = [] {
        std::vector<std::uint8_t> v(1 << 20);
        std::uint32_t x = 1;
        for (auto& b : v) {
            x = x * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(x >> 16);
        }
        return v;
    }();
    return d;
}

template <void (*F)(const void*, std::size_t, std::uint32_t&)>
void crcMethod(benchmark::State& state) {
    const auto& d = data();
    std::uint32_t reg = velmora::kCrc32Start;
    for (auto _ : state) {
        F(d.data(), d.size(), reg);
        benchmark::DoNotOptimize(reg);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}
BENCHMARK(crcMethod<velmora::crc32UpdateBytewise>)->Name("crc32/bytewise");
BENCHMARK(crcMethod<velmora::crc32UpdateSlicing>)->Name("crc32/slicing16");
BENCHMARK(crcMethod<velmora::crc32Update>)->Name("crc32/default");

void md5(benchmark::State& state) {
    const auto& d = data();
    velmora::Md5Context ctx;
    velmora::md5Init(ctx);
    for (auto _ : state) {
        velmora::md5Update(ctx, d.data(), d.size());
        benchmark::DoNotOptimize(ctx.state[0]);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}
BENCHMARK(md5)->Name("md5");

void skipZero(benchmark::State& state) {
    const auto& d = data();
    std::uint32_t reg = velmora::kCrc32Start;
    const int layout = static_cast<int>(state.range(0));
    const std::size_t align = static_cast<std::size_t>((layout & 1) + 1) * static_cast<std::size_t>((layout >> 1) + 1);
    for (auto _ : state) {
        velmora::skipZeroCrcUpdate(d.data(), d.size() / align, layout, reg);
        benchmark::DoNotOptimize(reg);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}
BENCHMARK(skipZero)->Name("skipZero/layout")->DenseRange(0, 5);

// The wave CRC of a block of 16-bit stereo, as the CRC tools feed it.
void waveCrc(benchmark::State& state) {
    const auto& d = data();
    velmora::AudioStream s;
    s.block = const_cast<std::uint8_t*>(d.data());
    s.blockAlign = 4;
    s.blockFrames = static_cast<std::uint32_t>(d.size() / 4);
    std::uint32_t reg = velmora::kCrc32Start;
    for (auto _ : state) {
        velmora::waveCrcUpdate(s, reg);
        benchmark::DoNotOptimize(reg);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}
BENCHMARK(waveCrc)->Name("waveCrc/stereo16");

}  // namespace

BENCHMARK_MAIN();

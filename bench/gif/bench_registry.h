// The registry of the GIF benchmarks. Inputs are made once at start-up (no files); a benchmark
// file registers, for a group (decode, encode) and a peer (vorn, giflib, stb), a function that
// runs on every input. The main program runs them all and prints megapixels per second per input
// and the ratio of the "vorn" entry to each peer of the same group. The extension is attached to
// the reference host before the first benchmark runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorn_bench {

struct GifInput {
    std::string name;
    int width = 0;  // of each frame
    int height = 0;
    int frames = 1;
    bool interlaced = false;
    int bits = 8;                                   // colour table size exponent
    std::vector<std::vector<std::uint8_t>> pixels;  // indices per frame, width * height each
    std::vector<std::uint8_t> palette;              // 2^bits red, green, blue triples
    std::vector<std::uint8_t> gif;                  // the whole stream, written by giflib
    double megapixels() const { return 1e-6 * width * height * frames; }
};

// All inputs, made on first use.
const std::vector<GifInput>& gif_inputs();

// Runs body once per benchmark iteration; the framework reports megapixels per second.
using GifBenchFn = void (*)(benchmark::State& state, const GifInput& input);

// Registers fn under "group/peer/input" for every input. Returns true, so that a file can
// register from a namespace-scope initialiser:
//   const bool registered = vorn_bench::gif_bench_register("encode", "vorn", &my_encode);
bool gif_bench_register(const char* group, const char* peer, GifBenchFn fn);

// Sets the megapixel counter of a finished benchmark; called by the registry's wrapper.
void gif_bench_count(benchmark::State& state, const GifInput& input);

}  // namespace vorn_bench

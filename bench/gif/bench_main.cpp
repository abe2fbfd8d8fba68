// The bench program: makes the inputs, runs every registered benchmark, and prints one table per
// group with megapixels per second and the ratios of "vorn" to each peer.
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "bench_registry.h"
#include "support/harness.h"

namespace vorn_bench {
namespace {

struct Entry {
    std::string group, peer;
    GifBenchFn fn;
};

// A function-local static, because registrations come from namespace-scope initialisers in other
// source files, whose order relative to this one is not fixed. The first call constructs the
// vector, so no registration can reach it too early.
std::vector<Entry>& entries() {
    static std::vector<Entry> e;
    return e;
}

// ---- Inputs ----------------------------------------------------------------------------------

struct Rng {
    // The xorshift state must not be zero, since shifts and xors would then return zero for ever.
    // The fixed start makes the sequence the same in every run.
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    std::uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<std::uint32_t>(s);
    }
};

// A photo-like field: smooth waves plus a little grain, 0..255.
std::uint8_t photo(int x, int y, Rng& rng) {
    // The waves span 28 to 228 and the grain adds -4 to 4, so v stays within 24 to 232 and the
    // clamp below is only a guard. Each call draws one number from rng.
    const double v = 128 + 60 * std::sin(x * 0.013 + std::sin(y * 0.007) * 3) +
                     40 * std::cos(y * 0.021 - x * 0.004) + static_cast<int>(rng.next() % 9) - 4;
    return static_cast<std::uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
}

std::vector<std::uint8_t> ramp_palette(int bits) {
    std::vector<std::uint8_t> p;
    const int n = 1 << bits;
    for (int i = 0; i < n; ++i) {
        // Spreads the entries over the whole 0..255 range: with 4 bits the step is 17, and with 1
        // bit the entries are (0, 255, 64) and (255, 0, 191). A single entry is handled apart, as
        // n - 1 would divide by zero.
        const int v = n == 1 ? 0 : i * 255 / (n - 1);
        p.push_back(static_cast<std::uint8_t>(v));
        p.push_back(static_cast<std::uint8_t>(255 - v));
        p.push_back(static_cast<std::uint8_t>(v / 2 + 64));
    }
    return p;
}

// The output callback of giflib: UserData is the pointer that was given to EGifOpen, here the
// vector to append to. Returning n reports that the whole block was taken; a smaller count would
// be a write error to giflib.
int gif_write_to_vector(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// Writes the input's stream with giflib's encoder.
void gif_encode_with_giflib(GifInput& in) {
    int err = 0;
    GifFileType* gif = EGifOpen(&in.gif, gif_write_to_vector, &err);
    if (gif == nullptr) std::abort();
    const int colors = 1 << in.bits;
    std::vector<GifColorType> map(static_cast<std::size_t>(colors));
    for (int i = 0; i < colors; ++i) {
        map[static_cast<std::size_t>(i)] =
            GifColorType{in.palette[i * 3u], in.palette[i * 3u + 1], in.palette[i * 3u + 2]};
    }
    gif->SWidth = in.width;
    gif->SHeight = in.height;
    gif->SColorResolution = 8;
    gif->SBackGroundColor = 0;
    gif->SColorMap = GifMakeMapObject(colors, map.data());
    for (const auto& frame : in.pixels) {
        SavedImage* s = GifMakeSavedImage(gif, nullptr);
        s->ImageDesc.Left = 0;
        s->ImageDesc.Top = 0;
        s->ImageDesc.Width = in.width;
        s->ImageDesc.Height = in.height;
        s->ImageDesc.Interlace = in.interlaced;
        s->ImageDesc.ColorMap = nullptr;
        s->RasterBits = static_cast<GifByteType*>(std::malloc(frame.size()));
        std::memcpy(s->RasterBits, frame.data(), frame.size());
    }
    if (EGifSpew(gif) != GIF_OK) std::abort();  // EGifSpew closes and frees the file
}

GifInput make_input(const char* name, int w, int h, int frames, int bits, bool interlaced,
                    std::uint8_t (*pixel)(int x, int y, int frame, Rng& rng)) {
    GifInput in;
    in.name = name;
    in.width = w;
    in.height = h;
    in.frames = frames;
    in.bits = bits;
    in.interlaced = interlaced;
    in.palette = ramp_palette(bits);
    Rng rng;
    for (int f = 0; f < frames; ++f) {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                px[static_cast<std::size_t>(y) * w + x] = pixel(x, y, f, rng);
        }
        in.pixels.push_back(std::move(px));
    }
    gif_encode_with_giflib(in);
    return in;
}

}  // namespace

const std::vector<GifInput>& gif_inputs() {
    static const std::vector<GifInput> inputs = [] {
        std::vector<GifInput> v;
        const int w = 2048, h = 2048;  // 4 megapixels
        // The kinds of image whose decoding speeds differ most: long runs, 1- and 4-bit rows,
        // noise (nearly every code a root), photos plain and interlaced, and many small frames.
        // A smooth vertical gradient: 256 levels, each row one colour, so strings grow long.
        v.push_back(make_input("gradient8", w, h, 1, 8, false, [](int, int y, int, Rng&) {
            return static_cast<std::uint8_t>(y * 256 / h);
        }));
        v.push_back(make_input("dither1", w, h, 1, 1, false, [](int x, int y, int, Rng& r) {
            return static_cast<std::uint8_t>(photo(x, y, r) > static_cast<int>(r.next() >> 24) ? 1
                                                                                               : 0);
        }));
        v.push_back(make_input("photo4", w, h, 1, 4, false, [](int x, int y, int, Rng& r) {
            return static_cast<std::uint8_t>(photo(x, y, r) >> 4);
        }));
        v.push_back(make_input("noise8", w, h, 1, 8, false, [](int, int, int, Rng& r) {
            return static_cast<std::uint8_t>(r.next() >> 24);
        }));
        v.push_back(make_input("photo8", w, h, 1, 8, false,
                               [](int x, int y, int, Rng& r) { return photo(x, y, r); }));
        v.push_back(make_input("interlaced8", w, h, 1, 8, true,
                               [](int x, int y, int, Rng& r) { return photo(x, y, r); }));
        v.push_back(
            make_input("anim50x320x240", 320, 240, 50, 8, false, [](int x, int y, int f, Rng& r) {
                return static_cast<std::uint8_t>(photo(x + 7 * f, y + 3 * f, r));
            }));
        return v;
    }();
    return inputs;
}

void gif_bench_count(benchmark::State& state, const GifInput& input) {
    state.counters["MP/s"] =
        benchmark::Counter(input.megapixels(), benchmark::Counter::kIsIterationInvariantRate);
}

bool gif_bench_register(const char* group, const char* peer, GifBenchFn fn) {
    entries().push_back(Entry{group, peer, fn});
    return true;
}

}  // namespace vorn_bench

namespace {

// Keeps the megapixel rates of every run, by name, for the ratio table; with repetitions the
// table shows the best of them: on a shared machine other work only ever slows a run down.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            ran.insert(r.run_name.function_name);
            if (r.error_occurred) continue;
            const auto it = r.counters.find("MP/s");
            if (it != r.counters.end()) rates[r.run_name.function_name].push_back(it->second.value);
            const auto b = r.counters.find("bytes");
            if (b != r.counters.end()) bytes[r.run_name.function_name] = b->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double best(const std::string& name) const {
        const auto it = rates.find(name);
        if (it == rates.end() || it->second.empty()) return 0.0;
        return *std::max_element(it->second.begin(), it->second.end());
    }
    // The output size of a benchmark that writes, 0 for one that does not.
    double size(const std::string& name) const {
        const auto it = bytes.find(name);
        return it == bytes.end() ? 0.0 : it->second;
    }
    std::set<std::string> ran;  // every benchmark that ran, failed ones included
    std::map<std::string, std::vector<double>> rates;
    std::map<std::string, double> bytes;
};

}  // namespace

// One table: MP/s of each peer, vorn's ratio to each other peer, and the bytes each wrote when
// the group writes. Inputs, peers and groups that the filter left out print nothing. The total
// row is the rate over all inputs measured, every pixel counted once: all megapixels over the
// time that the best runs of the inputs add up to.
void print_group(const RatioReporter& reporter, const std::vector<vorn_bench::GifInput>& inputs,
                 const std::string& group, const std::vector<std::string>& all) {
    std::vector<std::string> list;
    for (const auto& p : all) {
        const bool ran =
            std::any_of(inputs.begin(), inputs.end(), [&](const vorn_bench::GifInput& in) {
                return reporter.ran.count(group + "/" + p + "/" + in.name) != 0;
            });
        if (ran) list.push_back(p);
    }
    auto rate = [&](const std::string& p, const std::string& in) {
        return reporter.best(group + "/" + p + "/" + in);
    };
    auto size = [&](const std::string& p, const std::string& in) {
        return reporter.size(group + "/" + p + "/" + in);
    };
    bool measured = false, sized = false;
    for (const auto& in : inputs) {
        measured = measured || rate("vorn", in.name) > 0;
        sized = sized || size("vorn", in.name) > 0;
    }
    if (!measured) return;
    std::printf("\n%s, megapixels per second (ratio = vorn / peer)\n%-16s", group.c_str(), "input");
    for (const auto& p : list) std::printf(" %10s", p.c_str());
    for (const auto& p : list) {
        if (p != "vorn") std::printf("  vorn/%-6s", p.c_str());
    }
    if (sized) {
        for (const auto& p : list) std::printf("  %8s bytes", p.c_str());
    }
    std::printf("\n");
    auto print_row = [&](const std::string& label, auto&& rate_of) {
        std::printf("%-16s", label.c_str());
        for (const auto& p : list) std::printf(" %10.1f", rate_of(p));
        for (const auto& p : list) {
            if (p == "vorn") continue;
            std::printf("  %11.2f", rate_of(p) > 0 ? rate_of("vorn") / rate_of(p) : 0.0);
        }
    };
    int rows = 0;
    for (const auto& in : inputs) {
        if (rate("vorn", in.name) <= 0) continue;
        print_row(in.name, [&](const std::string& p) { return rate(p, in.name); });
        if (sized) {
            for (const auto& p : list) std::printf("  %14.0f", size(p, in.name));
        }
        std::printf("\n");
        ++rows;
    }
    if (rows < 2) return;
    // A peer that failed or was skipped on some input gets no total.
    print_row("total", [&](const std::string& p) {
        double megapixels = 0, seconds = 0;
        for (const auto& in : inputs) {
            if (rate("vorn", in.name) <= 0) continue;
            if (rate(p, in.name) <= 0) return 0.0;
            megapixels += in.megapixels();
            seconds += in.megapixels() / rate(p, in.name);
        }
        return megapixels / seconds;
    });
    std::printf("\n");
}

int main(int argc, char** argv) {
    using namespace vorn_bench;
    // The extension is attached to the linked reference host before any benchmark runs.
    if (!vorn_test::attach_extension()) {
        std::fprintf(stderr, "the extension did not attach\n");
        return 1;
    }
    const auto& inputs = gif_inputs();
    for (const auto& e : entries()) {
        for (const GifInput& in : inputs) {
            const std::string name = e.group + "/" + e.peer + "/" + in.name;
            // fn is copied out of the entry, while in is captured by reference; it refers to the
            // static vector, which outlives the run.
            const GifBenchFn fn = e.fn;
            benchmark::RegisterBenchmark(name.c_str(), [fn, &in](benchmark::State& st) {
                fn(st, in);
                gif_bench_count(st, in);
            })->Unit(benchmark::kMillisecond);
        }
    }
    // Takes the framework's own flags out of argv. A name filter among them is applied when the
    // benchmarks run, so registering before this call is fine.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // One table per group: MP/s of each peer, and vorn's ratio to each other peer.
    std::map<std::string, std::vector<std::string>> peers;
    for (const auto& e : entries()) {
        auto& list = peers[e.group];
        // Peers keep the order of their registration, which becomes the column order, and a peer
        // registered twice gets one column. The map prints the groups in alphabetical order.
        if (std::find(list.begin(), list.end(), e.peer) == list.end()) list.push_back(e.peer);
    }
    for (const auto& [group, list] : peers) print_group(reporter, inputs, group, list);
    benchmark::Shutdown();
    return 0;
}

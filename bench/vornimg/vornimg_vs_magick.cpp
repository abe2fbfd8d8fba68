// vornimg against ImageMagick, whole commands on the same files in one run.
//
//   vorn_bench_vornimg [runs] [case]      (runs: 5 by default; case: only those whose name starts
//   with it)
//
// Pin it to one core (taskset -c N); the children inherit the pinning. Every case converts one
// file with `vornimg convert IN OUT` and with `convert IN OUT` (ImageMagick; VORN_BENCH_MAGICK
// names another binary), the two in turns, and reports the best and the median wall time and
// the peak resident memory of each, with the ratios ImageMagick / vornimg (above 1: vornimg is
// faster or smaller). The second table times `vornimg info` and `vornimg convert --all` on
// animations of 2,000 and 20,000 pages of 64 x 64: linear cost gives the same time per page.
// The inputs are made at start in a temporary folder (TMPDIR) and removed at the end.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Sample {
    double seconds = 0;
    long peak_kb = 0;
    int status = 0;
};

// Runs argv with its output thrown away; wall time from fork to exit, peak memory from wait4.
Sample run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::fflush(stdout);  // or the child would write the parent's buffered lines again
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr ||
            std::freopen("/dev/null", "w", stderr) == nullptr)
            _exit(126);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Sample s;
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.peak_kb = usage.ru_maxrss;
    s.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The smooth shading of a photograph with some grain, so that LZW meets neither noise nor flat
// areas: 256 levels for the GIF, three channels for the TIFF.
std::uint8_t shade(std::uint32_t x, std::uint32_t y, std::uint32_t channel, std::uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    const std::uint32_t grain = (seed >> 16) % 9;
    const std::uint32_t v =
        (x * (3 + channel) / 64 + y * (5 - channel) / 48 + ((x / 37) ^ (y / 29)) % 23 + grain) &
        255;
    return static_cast<std::uint8_t>(v);
}

bool write_pnm(const std::string& path, std::uint32_t w, std::uint32_t h, bool colour) {
    std::ofstream out(path, std::ios::binary);
    out << (colour ? "P6\n" : "P5\n") << w << " " << h << "\n255\n";
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * (colour ? 3 : 1));
    std::uint32_t seed = 7;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            if (colour) {
                for (std::uint32_t c = 0; c < 3; ++c) row[3 * x + c] = shade(x, y, c, seed);
            } else {
                row[x] = shade(x, y, 0, seed);
            }
        }
        out.write(reinterpret_cast<const char*>(row.data()),
                  static_cast<std::streamsize>(row.size()));
    }
    return static_cast<bool>(out);
}

// An animation of n pages of 64 x 64 with a 256-colour table, written directly: each page is
// literal codes with a clear before the code width would grow.
bool write_animation(const std::string& path, int pages) {
    std::ofstream out(path, std::ios::binary);
    const std::uint8_t screen[] = {'G', 'I', 'F', '8', '9', 'a', 64, 0, 64, 0, 0xF7, 0, 0};
    out.write(reinterpret_cast<const char*>(screen), sizeof(screen));
    for (int i = 0; i < 256; ++i) {
        const char rgb[3] = {static_cast<char>(i), static_cast<char>(255 - i),
                             static_cast<char>(i * 7)};
        out.write(rgb, 3);
    }
    for (int p = 0; p < pages; ++p) {
        const std::uint8_t head[] = {0x21, 0xF9, 4, 4,  10, 0,  0, 0, 0x2C, 0,
                                     0,    0,    0, 64, 0,  64, 0, 0, 8};
        out.write(reinterpret_cast<const char*>(head), sizeof(head));
        std::vector<std::uint8_t> data;
        std::uint32_t acc = 0, bits = 0, since_clear = 0;
        auto code = [&](std::uint32_t c) {
            acc |= c << bits;
            for (bits += 9; bits >= 8; bits -= 8, acc >>= 8)
                data.push_back(static_cast<std::uint8_t>(acc));
        };
        code(256);
        for (int i = 0; i < 64 * 64; ++i) {
            if (since_clear == 254) {
                code(256);
                since_clear = 0;
            }
            code(static_cast<std::uint32_t>((i * 3 + p * 5) & 255));
            ++since_clear;
        }
        code(257);
        if (bits > 0) data.push_back(static_cast<std::uint8_t>(acc));
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, data.size() - at);
            out.put(static_cast<char>(n));
            out.write(reinterpret_cast<const char*>(data.data() + at),
                      static_cast<std::streamsize>(n));
        }
        out.put(0);
    }
    out.put(0x3B);
    return static_cast<bool>(out);
}

std::string magick_binary() {
    if (const char* m = std::getenv("VORN_BENCH_MAGICK")) return m;
    return "convert";
}

struct Case {
    std::string name;
    std::string input;
    std::string output_suffix;
};

void compare_case(const Case& c, const std::string& dir, int runs) {
    const std::string ours_out = dir + "/ours." + c.output_suffix;
    const std::string theirs_out = dir + "/theirs." + c.output_suffix;
    std::vector<double> ours_t, theirs_t;
    long ours_kb = 0, theirs_kb = 0;
    run({VORNIMG_BIN, "convert", c.input, ours_out});  // warm the page cache
    for (int i = 0; i < runs; ++i) {
        const Sample a = run({VORNIMG_BIN, "convert", c.input, ours_out});
        const Sample b = run({magick_binary(), c.input, theirs_out});
        if (a.status != 0 || b.status != 0) {
            std::printf("%-22s %s (vornimg %.3f s, status %d; ImageMagick status %d)\n",
                        c.name.c_str(), a.status == 0 ? "ImageMagick failed" : "vornimg failed",
                        a.seconds, a.status, b.status);
            return;
        }
        ours_t.push_back(a.seconds);
        theirs_t.push_back(b.seconds);
        ours_kb = std::max(ours_kb, a.peak_kb);
        theirs_kb = std::max(theirs_kb, b.peak_kb);
    }
    const double ours_best = *std::min_element(ours_t.begin(), ours_t.end());
    const double theirs_best = *std::min_element(theirs_t.begin(), theirs_t.end());
    std::printf("%-22s %8.3f %8.3f %8.3f %8.3f %7.2fx %7.2fx %8ld %8ld %6.2fx\n", c.name.c_str(),
                ours_best, median(ours_t), theirs_best, median(theirs_t), theirs_best / ours_best,
                median(theirs_t) / median(ours_t), ours_kb / 1024, theirs_kb / 1024,
                static_cast<double>(theirs_kb) / static_cast<double>(ours_kb));
    std::remove(ours_out.c_str());
    std::remove(theirs_out.c_str());
}

void scaling_row(const std::string& what, const std::vector<std::string>& small,
                 const std::vector<std::string>& large, int runs) {
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(run(small).seconds);
        b.push_back(run(large).seconds);
    }
    const double ta = *std::min_element(a.begin(), a.end());
    const double tb = *std::min_element(b.begin(), b.end());
    std::printf("%-22s %9.3f %9.3f %9.1f %9.1f %7.2fx\n", what.c_str(), ta, tb, ta / 2000 * 1e6,
                tb / 20000 * 1e6, (tb / 20000) / (ta / 2000));
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only = argc > 2 ? argv[2] : "";
    const char* tmp = std::getenv("TMPDIR");
    std::string dir =
        std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/vorn-bench-vornimg-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::printf("making the inputs in %s ...\n", dir.c_str());
    const bool made =
        write_pnm(dir + "/grey.pgm", 8192, 8192, false) &&
        write_pnm(dir + "/colour.ppm", 6144, 6144, true) &&
        run({VORNIMG_BIN, "convert", dir + "/grey.pgm", dir + "/big.gif"}).status == 0 &&
        run({VORNIMG_BIN, "convert", dir + "/colour.ppm", dir + "/big.tif"}).status == 0 &&
        run({VORNIMG_BIN, "convert", dir + "/colour.ppm", dir + "/big-predictor.tif",
             "--predictor"})
                .status == 0 &&
        run({"tiffcp", "-t", "-w", "256", "-l", "256", "-c", "lzw:2", dir + "/big.tif",
             dir + "/big-tiled.tif"})
                .status == 0 &&
        write_animation(dir + "/a2000.gif", 2000) && write_animation(dir + "/a20000.gif", 20000);
    if (!made) {
        std::fprintf(stderr, "cannot make the inputs (vornimg and tiffcp are needed)\n");
        return 1;
    }
    std::remove((dir + "/grey.pgm").c_str());
    std::remove((dir + "/colour.ppm").c_str());

    std::printf(
        "\nvornimg against %s, %d runs each in turns; seconds (best, median), peak MiB; ratios "
        "ImageMagick / vornimg\n",
        magick_binary().c_str(), runs);
    std::printf("%-22s %8s %8s %8s %8s %8s %8s %8s %8s %7s\n", "case", "ours", "ours.md", "magick",
                "magick.md", "best", "median", "ours.MB", "magick.MB", "memory");
    const Case cases[] = {
        {"gif-8192-to-ppm", dir + "/big.gif", "ppm"},
        {"gif-8192-to-png", dir + "/big.gif", "png"},
        {"gif-8192-to-bmp", dir + "/big.gif", "bmp"},
        {"tiff-6144-to-ppm", dir + "/big.tif", "ppm"},
        {"tiff-6144-pred-to-ppm", dir + "/big-predictor.tif", "ppm"},
        {"tiff-6144-tiled-to-ppm", dir + "/big-tiled.tif", "ppm"},
        {"tiff-6144-to-png", dir + "/big.tif", "png"},
    };
    for (const Case& c : cases) {
        if (c.name.rfind(only, 0) == 0) compare_case(c, dir, runs);
    }

    if (std::string("pages").rfind(only, 0) == 0 || only.empty()) {
        std::printf("\ncost per page, 2,000 against 20,000 pages of 64 x 64 (best of %d)\n", runs);
        std::printf("%-22s %9s %9s %9s %9s %8s\n", "command", "2000 s", "20000 s", "us/page",
                    "us/page", "growth");
        scaling_row("info", {VORNIMG_BIN, "info", dir + "/a2000.gif"},
                    {VORNIMG_BIN, "info", dir + "/a20000.gif"}, runs);
        const std::string frames = dir + "/frames";
        mkdir(frames.c_str(), 0700);
        scaling_row("convert --all to ppm",
                    {VORNIMG_BIN, "convert", dir + "/a2000.gif", frames + "/f%d.ppm", "--all"},
                    {VORNIMG_BIN, "convert", dir + "/a20000.gif", frames + "/f%d.ppm", "--all"},
                    runs);
        run({"rm", "-rf", frames});
    }
    run({"rm", "-rf", dir});
    return 0;
}

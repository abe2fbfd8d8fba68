/*
 * Drives the tool under test and outside programs through the shell, and makes, decodes or edits
 * the picture files that tests compare. Command lines go through run, whose status tells the other
 * helpers whether the text is worth parsing. Pictures travel as plain byte vectors: the generators
 * fill them, and write_ppm and read_ppm carry them through P6 files. TIFFs are decoded with
 * libtiff but patched as raw bytes, so one field can change while the sample data stays put. The
 * colour formulas at the end work on a single pixel and touch no files.
 */
#include "e2e_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace vornimg_test {

namespace fs = std::filesystem;

RunResult run(const std::string& command) {
    RunResult r;
    // The redirection belongs to the last command of the line: in a chain a && b, the stderr of a
    // is not captured.
    const std::string line = command + " 2>&1";
    FILE* p = popen(line.c_str(), "r");
    if (p == nullptr) return r;
    // Reading goes on to end of file before pclose, as closing the pipe early could kill a command
    // that is still writing. Appending by count keeps zero bytes.
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) r.output.append(buf, n);
    const int st = pclose(p);
    // The status is that of the shell. A shell reports a child killed by signal 11 as exit status
    // 139, and the branch below gives the same 128 + 11 when the shell itself was replaced by the
    // command.
    if (WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        r.status = 128 + WTERMSIG(st);
    return r;
}

// Nothing is escaped, so the name must not contain a single quote.
std::string q(const std::string& s) { return "'" + s + "'"; }

std::vector<std::uint8_t> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An existing file is replaced. The stream closes on return, so a command started next sees all
// the bytes.
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

RunResult vornimg(const std::string& args) {
    // With KILL, timeout ends with 137 (128 + 9) instead of its usual 124, so a hang cannot be
    // mistaken for one of the tool's own statuses 0, 1 and 2.
    return run(std::string("timeout -s KILL 30 '") + VORNIMG_BIN + "' " + args);
}

bool have_program(const std::string& name) { return run("command -v " + name).status == 0; }

// Call it only while a test runs, since gtest has no current test info otherwise. A second call in
// the same test empties the folder again.
std::string test_dir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // CTest runs the same test under each stream behaviour of the host, possibly at once.
    const char* behaviour = std::getenv("VORNHOST_STREAMS");
    if (behaviour != nullptr && *behaviour != '\0') name += std::string(".") + behaviour;
    // Parameterised tests have slashes in their names; replacing them keeps the name a single path
    // component.
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '/' || c == ':' || c == ','; }, '_');
    const fs::path dir = fs::path(VORNIMG_WORK_DIR) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

long compare_ae(const std::string& a, const std::string& b) {
    // compare prints the metric on stderr, which run merges into the output. It exits with 1 when
    // the pictures merely differ, so only other statuses count as failure.
    const RunResult r = run("compare -metric AE '" + a + "' '" + b + "' null:");
    if (r.status != 0 && r.status != 1) return -1;
    try {
        // stol reads the leading number and ignores what follows it; it throws when the text does
        // not start with one.
        return std::stol(r.output);
    } catch (...) {
        return -1;
    }
}

std::vector<std::string> list_dir(const std::string& dir) {
    // Directory iteration has no defined order, so the set supplies the sorting that lets two
    // listings be compared directly.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return {names.begin(), names.end()};
}

// Red follows 6 bands of 16 columns, green 8 shades of 8 rows, and blue alternates in 8 x 8 cells,
// which makes 6 x 8 x 2 = 96 colours and so fits a GIF table. Pixel (16, 8) has band 1, shade 1
// and an odd cell sum of 3, giving (40, 32, 225).
Rgb sample_picture() {
    Rgb p{96, 64, {}};
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const int band = (x / 16) % 6;
            const int shade = (y / 8) % 8;
            p.px.push_back(static_cast<std::uint8_t>((40 * band) % 256));
            p.px.push_back(static_cast<std::uint8_t>(32 * shade));
            p.px.push_back(static_cast<std::uint8_t>(((x / 8 + y / 8) % 2) ? 255 - 30 * band : 60));
        }
    }
    return p;
}

Rgb many_colours_picture(int width, int height) {
    Rgb p{width, height, {}};
    // Red and green hold the low 16 bits of the index, so colours stay distinct up to 65536
    // pixels. Pixel 300 becomes (44, 1, 52).
    for (int i = 0; i < width * height; ++i) {
        p.px.push_back(static_cast<std::uint8_t>(i));
        p.px.push_back(static_cast<std::uint8_t>(i >> 8));
        p.px.push_back(static_cast<std::uint8_t>(7 * i));
    }
    return p;
}

// The pixel vector must hold width x height x 3 bytes; the header is written without checking
// that.
void write_ppm(const std::string& path, const Rgb& pic) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << pic.width << " " << pic.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(pic.px.data()),
              static_cast<std::streamsize>(pic.px.size()));
}

Rgb read_ppm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    // Exactly one whitespace byte ends the header. Skipping more would swallow pixels whose value
    // happens to be a space or newline.
    in.get();
    if (!in || magic != "P6" || maxval != 255 || w <= 0 || h <= 0) return {};
    Rgb p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
    // A file that is too short sets the fail state and yields the empty picture; surplus bytes are
    // ignored.
    in.read(reinterpret_cast<char*>(p.px.data()), static_cast<std::streamsize>(p.px.size()));
    return in ? p : Rgb{};
}

Rgba read_rgba(const std::string& path) {
    const std::string raw = path + ".rgba";
    // The [0] limits the answer to the first image, so a file with several pages still gives one
    // size.
    const RunResult size = run("identify -format '%w %h\n' '" + path + "[0]'");
    Rgba out;
    if (size.status != 0 || std::sscanf(size.output.c_str(), "%d %d", &out.width, &out.height) != 2)
        return {};
    if (run("convert '" + path + "' -depth 8 'RGBA:" + raw + "'").status != 0) return {};
    std::ifstream in(raw, std::ios::binary);
    out.px.assign(std::istreambuf_iterator<char>(in), {});
    // The raw file is removed before the size check, so that a mismatch does not leave it in the
    // test folder either.
    std::remove(raw.c_str());
    if (out.px.size() != static_cast<std::size_t>(out.width) * out.height * 4) return {};
    return out;
}

RunResult run_on_terminal(const std::string& command) {
    if (!have_program("script")) return RunResult{};
    std::string quoted_command;
    // A quote inside the command closes the quoted string, adds an escaped quote and opens the
    // string again: it's becomes it'\''s.
    for (char c : command) {
        if (c == '\'')
            quoted_command += "'\\''";
        else
            quoted_command += c;
    }
    // The -e option passes on the command's own exit status, and /dev/null takes the typescript
    // that script would otherwise save.
    return run("script -qec '" + quoted_command + "' /dev/null </dev/null");
}

// Fields are stored as they are read, so out may be partly filled after a false return. Pass a
// fresh object: the planar path appends to its strips.
bool tiff_samples(const std::string& path, TiffSamples& out) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return false;
    std::uint32_t w = 0, h = 0;
    std::uint16_t spp = 1, photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // The Defaulted calls supply the TIFF default when a tag is absent; after a plain TIFFGetField
    // the initial value above remains.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &out.rows_per_strip);
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.samples = spp;
    out.photometric = photometric;
    if (photometric == PHOTOMETRIC_YCBCR) {
        std::uint16_t sh = 1, sv = 1;
        TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &sh, &sv);
        out.sub_h = sh;
        out.sub_v = sv;
        // The pointer leads into libtiff's own storage, so the three values are copied before the
        // file is closed.
        float* luma = nullptr;
        if (TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRCOEFFICIENTS, &luma) && luma)
            std::copy(luma, luma + 3, out.luma);
    }
    std::uint16_t bits = 8, planar = PLANARCONFIG_CONTIG, predictor = PREDICTOR_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
    out.bits = bits;
    out.planar = planar == PLANARCONFIG_SEPARATE;
    out.predictor = predictor;
    const bool subsampled = photometric == PHOTOMETRIC_YCBCR && (out.sub_h != 1 || out.sub_v != 1);
    // Interleaving below moves whole bytes between planes of equal size. Subsampled chroma planes
    // are smaller and packed samples share bytes, so both are refused before decoding.
    if (out.planar && spp > 1 && (subsampled || (bits != 8 && bits != 16))) {
        TIFFClose(tif);
        return false;
    }
    const tmsize_t strip_size = TIFFStripSize(tif);
    std::vector<std::vector<std::uint8_t>> strips;
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(strip_size));
        const tmsize_t n = TIFFReadEncodedStrip(tif, s, buf.data(), strip_size);
        if (n < 0) {
            TIFFClose(tif);
            return false;
        }
        // The last strip may hold fewer rows than the buffer has room for; only the decoded bytes
        // are kept.
        buf.resize(static_cast<std::size_t>(n));
        if (bits == 16) {  // libtiff gives the samples in host order
            std::vector<std::uint8_t> high(buf.size() / 2);
            for (std::size_t i = 0; i < high.size(); ++i) {
                // memcpy avoids a misaligned read, and the shift takes the high byte on either
                // byte order: 0x1234 gives 0x12.
                std::uint16_t v;
                std::memcpy(&v, &buf[2 * i], 2);
                high[i] = static_cast<std::uint8_t>(v >> 8);
            }
            buf = std::move(high);
        }
        strips.push_back(std::move(buf));
    }
    TIFFClose(tif);
    if (!out.planar || spp == 1) {
        out.strips = std::move(strips);
        return true;
    }
    // Strip s of plane p is strip s + p x (strips per plane); all planes are full size here.
    const std::size_t per_plane = strips.size() / spp;
    for (std::size_t s = 0; s < per_plane; ++s) {
        const std::size_t n = strips[s].size();
        std::vector<std::uint8_t> chunky(n * spp);
        for (std::size_t p = 0; p < spp; ++p) {
            const std::vector<std::uint8_t>& plane = strips[s + p * per_plane];
            if (plane.size() != n) return false;
            for (std::size_t i = 0; i < n; ++i) chunky[i * spp + p] = plane[i];
        }
        out.strips.push_back(std::move(chunky));
    }
    return true;
}

// New values and a new directory are appended and only the header's offset is changed. Nothing
// already in the file moves, so its strip offsets stay valid and the old directory is just no
// longer referenced.
bool tiff_patch(const std::string& in, const std::string& out, const std::vector<TiffEdit>& edits) {
    std::ifstream f(in, std::ios::binary);
    std::vector<std::uint8_t> b(std::istreambuf_iterator<char>(f), {});
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
    };
    const auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
    const auto put16 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
        v.push_back(static_cast<std::uint8_t>(x));
        v.push_back(static_cast<std::uint8_t>(x >> 8));
    };
    const auto put32 = [&](std::vector<std::uint8_t>& v, std::uint32_t x) {
        put16(v, x & 0xFFFF);
        put16(v, x >> 16);
    };
    if (b.size() < 8 || b[0] != 'I' || b[1] != 'I' || u16(2) != 42) return false;
    const std::size_t ifd = u32(4);
    if (ifd + 2 > b.size()) return false;
    const std::uint32_t n = u16(ifd);
    // A directory is a 2-byte count, 12 bytes per entry and a 4-byte link: 10 entries take 126
    // bytes. The readers above do no bounds checks, so this must pass first.
    if (ifd + 2 + 12 * n + 4 > b.size()) return false;
    // The map also keeps the tags ascending, as TIFF requires of a directory.
    std::map<std::uint16_t, std::vector<std::uint8_t>> entries;  // tag -> its 12 bytes
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        entries[static_cast<std::uint16_t>(u16(e))].assign(
            b.begin() + static_cast<std::ptrdiff_t>(e),
            b.begin() + static_cast<std::ptrdiff_t>(e + 12));
    }
    // Keeping this link leaves any later images of the file reachable.
    const std::uint32_t next = u32(ifd + 2 + 12 * n);
    for (const TiffEdit& ed : edits) {
        if (ed.values.empty()) {
            entries.erase(ed.tag);
            continue;
        }
        std::vector<std::uint8_t> data;
        for (std::uint32_t v : ed.values) ed.type == 4 ? put32(data, v) : put16(data, v);
        std::vector<std::uint8_t> e;
        put16(e, ed.tag);
        put16(e, ed.type);
        put32(e, static_cast<std::uint32_t>(ed.values.size()));
        // Values of up to 4 bytes sit in the entry itself, left-justified: a SHORT 2 is stored as
        // 02 00 00 00. Three SHORTs need 6 bytes, so the entry holds their offset instead.
        if (data.size() <= 4) {
            data.resize(4, 0);
            e.insert(e.end(), data.begin(), data.end());
        } else {
            // TIFF offsets must be even, hence the padding byte here and before the directory.
            if (b.size() % 2) b.push_back(0);
            put32(e, static_cast<std::uint32_t>(b.size()));
            b.insert(b.end(), data.begin(), data.end());
        }
        entries[ed.tag] = e;
    }
    if (b.size() % 2) b.push_back(0);
    const auto at = static_cast<std::uint32_t>(b.size());
    put16(b, static_cast<std::uint32_t>(entries.size()));
    for (const auto& [tag, e] : entries) b.insert(b.end(), e.begin(), e.end());
    put32(b, next);
    b[4] = static_cast<std::uint8_t>(at);
    b[5] = static_cast<std::uint8_t>(at >> 8);
    b[6] = static_cast<std::uint8_t>(at >> 16);
    b[7] = static_cast<std::uint8_t>(at >> 24);
    std::ofstream o(out, std::ios::binary);
    o.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(o);
}

void cmyk_to_rgb(const std::uint8_t* p, std::uint8_t rgb[3]) {
    // Black is added to each ink and the sum is capped: ink 100 with black 50 gives 105, while 200
    // with 100 gives 0.
    for (int c = 0; c < 3; ++c)
        rgb[c] = static_cast<std::uint8_t>(255 - std::min(p[c] + p[3], 255));
}

void lab_to_rgb(const std::uint8_t* p, std::uint8_t rgb[3]) {
    const double l = p[0] * (100.0 / 255.0);
    // The a and b bytes are signed, so 200 means -56.
    const double a = static_cast<std::int8_t>(p[1]);
    const double b = static_cast<std::int8_t>(p[2]);
    const double t = (l + 16) / 25.0;  // (L + 16) * 0.04
    // This is the cube root of y below, so a neutral colour (a = b = 0) gets x and z as fixed
    // multiples of y.
    const double fy = t * std::cbrt(0.01);
    const double x = 0.982 * std::pow(fy + 0.002 * a, 3);
    const double y = 0.01 * t * t * t;
    const double z = 1.183 * std::pow(fy - 0.005 * b, 3);
    const double lin[3] = {1.91 * x - 0.532 * y - 0.288 * z, -0.985 * x + 2.0 * y - 0.028 * z,
                           0.058 * x - 0.118 * y + 0.898 * z};
    // The results are scaled without a gamma step and truncated. L = 255 with a = b = 0 gives
    // (255, 254, 255), as green reaches only about 0.9986.
    for (int c = 0; c < 3; ++c)
        rgb[c] = static_cast<std::uint8_t>(std::clamp(lin[c], 0.0, 1.0) * 255.0);
}

void ycbcr_to_rgb(int y, int cb, int cr, const float luma[3], std::uint8_t rgb[3]) {
    const float lr = luma[0], lg = luma[1], lb = luma[2];
    const double db = (cb - 128) * (2 - 2 * static_cast<double>(lb));
    const double dr = (cr - 128) * (2 - 2 * static_cast<double>(lr));
    // Red and blue are clamped first because green is derived from the clamped values. With the
    // default luma, (100, 128, 228) gives red 240 and blue 100, then green (100 - 11.4 - 71.76) /
    // 0.587, cut to 28.
    const int blue = std::clamp(static_cast<int>(y + db), 0, 255);
    const int red = std::clamp(static_cast<int>(y + dr), 0, 255);
    const int green = std::clamp(static_cast<int>((y - lb * blue - lr * red) / lg), 0, 255);
    rgb[0] = static_cast<std::uint8_t>(red);
    rgb[1] = static_cast<std::uint8_t>(green);
    rgb[2] = static_cast<std::uint8_t>(blue);
}

}  // namespace vornimg_test

// Decodes and encodes the same LZW strips with our codec and with libtiff, in one run, and prints
// MB/s of decoded strip bytes and the ratios (ours / libtiff), best of N runs each.
//
//   vorn_bench_tiff [repeats] [--rows N] [--size W] [input prefix]
//
// repeats defaults to 9, rows per strip to 16, the images to 2048 x 2048 pixels.
//
// Decode: libtiff's TIFFReadEncodedStrip on a memory file (TIFFClientOpen; it undoes the
// predictor too) against TIF_Proc_LZW_Comp, reached through information code 14, on a host
// memory stream holding the same file: strip decoding, predictor, conversion and delivery of every
// bitmap row to the reference host. "strip" is our strip decoder alone on the same strips.
// Encode: libtiff's LZW encoder (TIFFWriteEncodedStrip into a memory file) against the strip
// compressor reached through information code 13, on the same strip bytes (the predictor, where
// the image has one, applied beforehand for both); both compressed sizes are printed.
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "support/harness.h"
#include "tif_bench_images.h"
#include "tif_bench_libtiff.h"
#include "tiflzw/tif_internal.h"

namespace tif_bench {

namespace {

using Compress = std::int32_t(VORN_CALL*)(VornHandle, VornMemTag, const std::uint8_t*,
                                          std::int32_t*);
using Decompress = decltype(&TIF_Proc_LZW_Comp);

struct Options {
    int repeats = 9;
    std::uint32_t rows = 16;
    std::uint32_t size = 2048;
    std::string only;
    bool lsb = false;  // decode LSB-first strips
};

double best_seconds(int repeats, const std::function<void()>& f) {
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Best seconds of each measurement of one image.
struct Times {
    double lib_dec, our_dec, strip_dec, lib_enc, our_enc;
    std::size_t lib_size, our_size;
    bool rows_ok;
};

std::uint32_t bitmap_bits(const Image& image) { return image.samples >= 3 ? 24 : image.bits; }

// Whether the host's bitmap holds the image: grey and palette rows as they are, RGB as BGR, and
// the alpha sample of RGBA in the alpha rows.
bool bitmap_matches(VornHandle h, const Image& image) {
    const std::uint32_t row = image_row_bytes(image);
    const bool alpha = image_has_alpha(image);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* got = vh_bitmap_row(h, static_cast<std::int32_t>(y));
        const std::uint8_t* got_alpha = vh_alpha_row(h, static_cast<std::int32_t>(y));
        const std::uint8_t* want = image.pixels.data() + std::size_t{y} * row;
        if (got == nullptr || (alpha && got_alpha == nullptr)) return false;
        if (image.samples < 3) {
            if (std::memcmp(got, want, row) != 0) return false;
            continue;
        }
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = want + std::size_t{x} * image.samples;
            const std::uint8_t* q = got + std::size_t{x} * 3;
            if (q[0] != p[2] || q[1] != p[1] || q[2] != p[0]) return false;
            if (alpha && got_alpha[x] != p[3]) return false;
        }
    }
    return true;
}

Times measure(const Image& image, const Options& o, Decompress decompress, Compress compress) {
    Times t{};
    MemFile file = o.lsb ? libtiff_file_lsb(image, o.rows) : libtiff_file(image, o.rows);
    const StripTable strips = libtiff_strips(file);
    const auto strip_count = static_cast<std::int32_t>(strips.offsets.size());
    Bytes out(strips.strip_bytes);

    TIFF* lib = mem_open(&file, "r");
    t.lib_dec = best_seconds(o.repeats, [&] { libtiff_decode(lib, out); });
    TIFFClose(lib);

    vorn_test::MemStream h(file.data);
    VornDibHeader hdr{}, alpha_hdr{};
    Hst_DIB_init(&hdr, static_cast<std::int32_t>(image.width),
                 static_cast<std::int32_t>(image.height),
                 static_cast<std::int32_t>(bitmap_bits(image)), 0, 0, 0);
    Hst_IO_DIB_create(h, &hdr, nullptr);
    const std::int32_t extra = image_has_alpha(image) ? 1 : 0;
    if (extra != 0) {
        Hst_DIB_init(&alpha_hdr, static_cast<std::int32_t>(image.width),
                     static_cast<std::int32_t>(image.height), 8, 0, 0, 0);
        vh_alpha_create(h, &alpha_hdr);
    }
    const VornWord ctx = vh_tiff_ctx_new();
    const std::vector<std::int16_t> bits(image.samples, static_cast<std::int16_t>(image.bits));
    t.our_dec = best_seconds(o.repeats, [&] {
        decompress(h, ctx, Hst_AF_mem_unique_tag_get(), &hdr, &alpha_hdr, 0, 1, image.photometric,
                   1, image.predictor, bits.data(), image.samples, extra,
                   static_cast<std::int32_t>(o.rows), strip_count, 0, strips.offsets.data(),
                   strips.counts.data(), strip_count);
    });
    t.rows_ok = bitmap_matches(h, image) && vh_error_count() == 0;
    vh_tiff_ctx_free(ctx);

    std::vector<std::uint16_t> prefix(kTifCodeCount);
    Bytes first(kTifCodeCount), suffix(kTifCodeCount), stack(kTifStackBytes), input(kTifInputBytes);
    const TifLzwWork work{prefix.data(), first.data(), suffix.data(), stack.data(), input.data()};
    t.strip_dec = best_seconds(o.repeats, [&] {
        for (const std::uint32_t offset : strips.offsets) {
            Hst_IO_seek(h, static_cast<std::int32_t>(offset), 0);
            std::int32_t produced = 0;
            tif_lzw_strip_decode(h, out.data(), static_cast<std::int32_t>(out.size()), work,
                                 &produced);
        }
    });

    const Bytes enc_in = encoder_input(image);
    vorn_test::MemStream sink;
    t.our_enc = best_seconds(o.repeats, [&] {
        Hst_IO_seek(sink, 0, 0);
        t.our_size = 0;
        for (std::size_t at = 0; at < enc_in.size(); at += strips.strip_bytes) {
            auto count = static_cast<std::int32_t>(
                std::min<std::size_t>(strips.strip_bytes, enc_in.size() - at));
            compress(sink, Hst_AF_mem_unique_tag_get(), enc_in.data() + at, &count);
            t.our_size += static_cast<std::size_t>(count);
        }
    });
    MemFile lib_out;
    t.lib_enc = best_seconds(o.repeats,
                             [&] { t.lib_size = libtiff_encode(image, enc_in, o.rows, lib_out); });
    return t;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rows" && i + 1 < argc) {
            o.rows = static_cast<std::uint32_t>(std::max(1, std::atoi(argv[++i])));
        } else if (a == "--size" && i + 1 < argc) {
            o.size = static_cast<std::uint32_t>(std::max(8, std::atoi(argv[++i])));
        } else if (a == "--lsb") {
            o.lsb = true;
        } else if (!a.empty() && a.find_first_not_of("0123456789") == std::string::npos) {
            o.repeats = std::max(1, std::atoi(a.c_str()));
        } else {
            o.only = a;
        }
    }
    return o;
}

void print_row(const char* name, double mb, const Times& t) {
    std::printf("%-25s | %8.1f %8.1f %5.2f | %8.1f %5.2f | %8.1f %8.1f %5.2f | %9zu %9zu%s\n", name,
                mb / t.lib_dec, mb / t.our_dec, t.lib_dec / t.our_dec, mb / t.strip_dec,
                t.lib_dec / t.strip_dec, mb / t.lib_enc, mb / t.our_enc, t.lib_enc / t.our_enc,
                t.lib_size, t.our_size, t.rows_ok ? "" : "  ROWS DIFFER");
}

}  // namespace

}  // namespace tif_bench

int main(int argc, char** argv) {
    using namespace tif_bench;
    const Options o = parse(argc, argv);
    if (!vorn_test::attach_extension()) {
        std::fprintf(stderr, "cannot attach the extension\n");
        return 1;
    }
    Compress compress = nullptr;
    Decompress decompress = nullptr;
    VornExtInfoSet(VORN_INFO_FACE, 1);
    VornExtInfoGet(VORN_INFO_TIF_COMPRESS, &compress);
    VornExtInfoGet(VORN_INFO_TIF_DECOMPRESS, &decompress);
    if (compress == nullptr || decompress == nullptr) {
        std::fprintf(stderr, "face 1 hands out no codec\n");
        return 1;
    }
    TIFFSetWarningHandler(nullptr);
    std::printf(
        "%u x %u pixels, %u rows per strip, %s strips, best of %d; MB/s of decoded strip "
        "bytes\n",
        o.size, o.size, o.rows, o.lsb ? "LSB-first" : "MSB-first", o.repeats);
    std::printf("%-25s | %8s %8s %5s | %8s %5s | %8s %8s %5s | %9s %9s\n", "input", "dec tiff",
                "ours", "x", "strip", "x", "enc tiff", "ours", "x", "size tiff", "ours");
    Times total{};
    total.rows_ok = true;
    double total_mb = 0;
    for (const ImageKind& kind : bench_images()) {
        if (std::string(kind.name).compare(0, o.only.size(), o.only) != 0) continue;
        const Image image = make_image(kind, o.size, o.size);
        const double mb = static_cast<double>(image.pixels.size()) / 1e6;
        const Times t = measure(image, o, decompress, compress);
        print_row(image.name.c_str(), mb, t);
        std::fflush(stdout);
        if (kind.extra) continue;
        total_mb += mb;
        total.lib_dec += t.lib_dec;
        total.our_dec += t.our_dec;
        total.strip_dec += t.strip_dec;
        total.lib_enc += t.lib_enc;
        total.our_enc += t.our_enc;
        total.lib_size += t.lib_size;
        total.our_size += t.our_size;
        total.rows_ok = total.rows_ok && t.rows_ok;
    }
    if (total_mb > 0) print_row("total (without extras)", total_mb, total);
    return 0;
}

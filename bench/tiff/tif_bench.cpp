// Decodes and encodes the same LZW strips with our codec and with libtiff, in one run, and prints
// MB/s of decoded bytes, the ratios (ours / libtiff) and both compressed sizes.
//
//   vorn_bench_tiff [repeats] [input]
//
// With input given, only the inputs whose name starts with it are measured.
//
// Decode: libtiff's TIFFReadEncodedStrip on a memory file (TIFFClientOpen) against
// TIF_Proc_LZW_Comp on a host memory stream holding the same file (strip decoding, predictor,
// conversion and row delivery), and against tif_lzw_strip_decode alone. Encode: libtiff's LZW
// encoder (TIFFWriteEncodedStrip into a memory file, no predictor) against tif_lzw_strip_compress
// on the same buffers.
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/harness.h"
#include "tiflzw/tif_internal.h"
#include "extension_entry/faces.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- A TIFF file in memory for libtiff ----------------------------------------------------
struct MemFile {
    Bytes data;
    // May lie beyond the end of data after a seek; mem_read then delivers nothing and mem_write
    // extends the file.
    std::size_t pos = 0;
};
tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemFile*>(h);
    // Limits the request to what is left: with 100 bytes and pos 90, a request for 20 gets 10. The
    // inner min keeps the unsigned subtraction from wrapping when pos is past the end.
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), m->data.size() - std::min(m->pos, m->data.size()));
    std::memcpy(buf, m->data.data() + m->pos, k);
    m->pos += k;
    return static_cast<tmsize_t>(k);
}
tmsize_t mem_write(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemFile*>(h);
    // Growing fills any gap with zeros: 4 bytes written at pos 16 of a 10-byte file make it 20
    // bytes long, with bytes 10 to 15 zero. Writes inside the file overwrite in place.
    if (m->pos + static_cast<std::size_t>(n) > m->data.size()) m->data.resize(m->pos + static_cast<std::size_t>(n));
    std::memcpy(m->data.data() + m->pos, buf, static_cast<std::size_t>(n));
    m->pos += static_cast<std::size_t>(n);
    return n;
}
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemFile*>(h);
    if (whence == SEEK_SET) m->pos = off;
    if (whence == SEEK_CUR) m->pos += off;
    if (whence == SEEK_END) m->pos = m->data.size() + off;
    return m->pos;
}
// Nothing to release: the caller owns the MemFile and still uses its data after TIFFClose.
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
// Returning 0 declines memory mapping, so libtiff fetches the strips through mem_read.
int mem_map(thandle_t, void**, toff_t*) { return 0; }
void mem_unmap(thandle_t, void*, toff_t) {}

TIFF* mem_open(MemFile* m, const char* mode) {
    // Rewinds, so a file that was just written can be opened again for reading. libtiff keeps the
    // pointer m, which must stay valid until TIFFClose.
    m->pos = 0;
    return TIFFClientOpen("mem", mode, m, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map, mem_unmap);
}

// ---- Inputs ---------------------------------------------------------------------------------
struct Input {
    std::string name;
    std::uint32_t width, height;
    std::uint16_t bps, spp, photometric, predictor;
    Bytes pixels;
};

// Xorshift on the caller's state, which must not be zero or it stays zero; the callers start from
// 7 and 99.
std::uint32_t rng(std::uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

Bytes photo(std::uint32_t w, std::uint32_t h, std::uint32_t spp) {
    Bytes b(std::size_t{w} * h * spp);
    // The fixed seed gives the same pixels for the same arguments, so the RGB photo with and
    // without predictor is one image.
    std::uint32_t x = 7;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t i = 0; i < w; ++i) {
            for (std::uint32_t c = 0; c < spp; ++c) {
                // The channel number shifts the phase of the waves, so the interleaved samples of
                // a pixel differ. The sum stays within 34 to 222 with the grain, and the clamp is
                // only a guard.
                const double v = 128 + 60 * std::sin(i * 0.021 + c) * std::cos(y * 0.017 + c * 0.5) + 30 * std::sin((i + y) * 0.11);
                b[(std::size_t{y} * w + i) * spp + c] = static_cast<std::uint8_t>(std::clamp(v + (rng(x) % 9) - 4.0, 0.0, 255.0));
            }
        }
    }
    return b;
}

std::vector<Input> inputs() {
    const std::uint32_t w = 1024, h = 768;
    std::vector<Input> in;
    in.push_back({"rgb photo", w, h, 8, 3, PHOTOMETRIC_RGB, 1, photo(w, h, 3)});
    in.push_back({"rgb photo, predictor", w, h, 8, 3, PHOTOMETRIC_RGB, 2, photo(w, h, 3)});
    Bytes noise(std::size_t{w} * h * 3);
    std::uint32_t x = 99;
    for (auto& v : noise) v = static_cast<std::uint8_t>(rng(x) >> 5);
    in.push_back({"rgb noise", w, h, 8, 3, PHOTOMETRIC_RGB, 1, noise});
    in.push_back({"grey, predictor", w, h, 8, 1, PHOTOMETRIC_MINISBLACK, 2, photo(w, h, 1)});
    Bytes pal = photo(w, h, 1);
    // Rounds down to a multiple of 16, for example 200 to 192, so at most 16 different indices
    // remain.
    for (auto& v : pal) v = static_cast<std::uint8_t>(v / 16 * 16);
    in.push_back({"palette", w, h, 8, 1, PHOTOMETRIC_PALETTE, 1, pal});
    // The image is w * 4 = 4096 pixels wide, which makes 512 bytes per row.
    Bytes bits(std::size_t{w / 8} * h * 4);
    // Solid blocks of 128 bytes shift with every 4096 bytes, that is every 8 rows. Elsewhere every
    // seventh byte is 0x0F and the rest are zero.
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = (i / 128 + i / 4096) % 3 == 0 ? 0xFF : (i % 7 == 0 ? 0x0F : 0);
    in.push_back({"1-bit", w * 4, h, 1, 1, PHOTOMETRIC_MINISWHITE, 1, bits});
    Bytes grad(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t i = 0; i < w; ++i) {
            // The cast keeps the low 8 bits, so the ramp restarts after 255: at i = 1023, c = 2, y
            // = 0 the value 3069 / 8 = 383 becomes 127.
            for (std::uint32_t c = 0; c < 3; ++c) grad[(std::size_t{y} * w + i) * 3 + c] = static_cast<std::uint8_t>((i * (c + 1) + y) / 8);
        }
    }
    in.push_back({"smooth gradient", w, h, 8, 3, PHOTOMETRIC_RGB, 1, grad});
    return in;
}

// 768 rows make 48 strips. Our decoder is told the same number, so both sides work on the same
// division.
constexpr std::uint32_t kRowsPerStrip = 16;

// Writes the input as an LZW TIFF with libtiff into memory.
MemFile write_libtiff(const Input& in, std::uint16_t predictor, const std::vector<Bytes>* strips_out = nullptr) {
    MemFile m;
    TIFF* t = mem_open(&m, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, in.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, in.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, in.bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, in.spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, in.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Must follow the compression tag: libtiff knows the predictor tag only once the LZW codec is
    // selected.
    TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    if (in.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<std::uint16_t> map(256);
        // Spreads 0..255 over the 16-bit range of a TIFF colour map, as 255 * 257 = 65535. The
        // same ramp for all three channels gives greys.
        for (std::size_t i = 0; i < 256; ++i) map[i] = static_cast<std::uint16_t>(i * 257);
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    // Derived from the tags above, so it can be asked for only after they are set.
    const tmsize_t strip = TIFFStripSize(t);
    for (tstrile_t s = 0, n = TIFFNumberOfStrips(t); s < n; ++s) {
        const std::size_t at = std::size_t{s} * static_cast<std::size_t>(strip);
        // The last strip is shorter when the height is not a multiple of the strip's rows.
        const tmsize_t len = static_cast<tmsize_t>(std::min<std::size_t>(static_cast<std::size_t>(strip), in.pixels.size() - at));
        TIFFWriteEncodedStrip(t, s, const_cast<std::uint8_t*>(in.pixels.data() + at), len);
    }
    (void)strips_out;
    // Closing writes the directory with the strip tables into m, so the data is a complete file
    // only after this call.
    TIFFClose(t);
    return m;
}

// Takes the fastest of the runs, since other activity on the machine only adds time. At least one
// run is needed, or the start value 1e30 comes back.
double best_seconds(int repeats, const std::function<void()>& f) {
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and max turns that into one run.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only = argc > 2 ? argv[2] : "";
    if (!vorn_test::attach_extension()) {
        std::fprintf(stderr, "cannot attach the extension\n");
        return 1;
    }
    TIFFSetWarningHandler(nullptr);
    std::printf("%-22s | %9s %9s %9s %6s %6s | %9s %9s %6s | %10s %10s\n", "input", "dec ours", "strip", "libtiff",
                "ratio", "strip", "enc ours", "libtiff", "ratio", "size ours", "libtiff");
    std::printf("%-22s | %9s %9s %9s %6s %6s | %9s %9s %6s | %10s %10s\n", "", "MB/s", "MB/s", "MB/s", "", "ratio",
                "MB/s", "MB/s", "", "bytes", "bytes");
    for (const Input& in : inputs()) {
        // Compares only the first only.size() characters. "rgb" selects the two photos and the
        // noise, and an empty string selects everything.
        if (in.name.compare(0, only.size(), only) != 0) continue;
        // Uncompressed bytes in millions, the basis of the speed in both directions.
        const double mb = static_cast<double>(in.pixels.size()) / 1e6;
        // ---- decode: the same file for both
        MemFile file = write_libtiff(in, in.predictor);
        TIFF* t = mem_open(&file, "r");
        const tstrile_t strips = TIFFNumberOfStrips(t);
        std::vector<std::uint32_t> offsets(strips), counts(strips);
        for (tstrile_t s = 0; s < strips; ++s) {
            // The offsets and counts are read once through libtiff and handed to our decoder, so
            // its time does not include parsing the directory.
            offsets[s] = static_cast<std::uint32_t>(TIFFGetStrileOffset(t, s));
            counts[s] = static_cast<std::uint32_t>(TIFFGetStrileByteCount(t, s));
        }
        // Holds one full strip. The strip decoder below reuses it, and its size also sets the
        // strip length for our encoder.
        Bytes out(static_cast<std::size_t>(TIFFStripSize(t)));
        // The file is opened before the clock starts, so only reading and decoding the strips is
        // timed.
        const double lib_dec = best_seconds(repeats, [&] {
            for (tstrile_t s = 0; s < strips; ++s) TIFFReadEncodedStrip(t, s, out.data(), static_cast<tmsize_t>(out.size()));
        });
        TIFFClose(t);

        vorn_test::MemStream h(file.data);
        const bool colour = in.spp == 3;
        VornDibHeader hdr{}, none{};
        Hst_DIB_init(&hdr, static_cast<std::int32_t>(in.width), static_cast<std::int32_t>(in.height), colour ? 24 : in.bps, 0, 0, 0);
        Hst_IO_DIB_create(h, &hdr, nullptr);
        const VornWord ctx = vh_tiff_ctx_new();
        std::vector<std::int16_t> bps(in.spp, static_cast<std::int16_t>(in.bps));
        const double our_dec = best_seconds(repeats, [&] {
            TIF_Proc_LZW_Comp(h, ctx, Hst_AF_mem_unique_tag_get(), &hdr, &none, 0, 1, in.photometric, 1, in.predictor,
                              bps.data(), in.spp, 0, static_cast<std::int32_t>(kRowsPerStrip),
                              static_cast<std::int32_t>(strips), 0, offsets.data(), counts.data(),
                              static_cast<std::int32_t>(strips));
        });
        // The strip decoder alone, on the same raw strips.
        std::vector<std::uint16_t> prefix(kTifCodeCount);
        // The work buffers are allocated once, outside the timing. TifLzwWork holds only pointers
        // into these vectors, so they must not be resized while work is in use.
        Bytes first(kTifCodeCount), suffix(kTifCodeCount), stack(kTifStackBytes), input(kTifInputBytes);
        const TifLzwWork work{prefix.data(), first.data(), suffix.data(), stack.data(), input.data()};
        const double strip_dec = best_seconds(repeats, [&] {
            for (tstrile_t s = 0; s < strips; ++s) {
                // Each strip is found by its own offset, so the decoder does not depend on where
                // the previous strip left the stream.
                Hst_IO_seek(h, static_cast<std::int32_t>(offsets[s]), 0);
                std::int32_t produced = 0;
                tif_lzw_strip_decode(h, out.data(), static_cast<std::int32_t>(out.size()), work, &produced);
            }
        });
        vh_tiff_ctx_free(ctx);

        // ---- encode: the same strip buffers, no predictor on either side
        const std::size_t strip_bytes = out.size();
        std::size_t our_size = 0;
        vorn_test::MemStream sink;
        const double our_enc = best_seconds(repeats, [&] {
            // Rewinds so that every repeat writes over the same stream instead of lengthening it.
            Hst_IO_seek(sink, 0, 0);
            our_size = 0;
            for (std::size_t at = 0; at < in.pixels.size(); at += strip_bytes) {
                // Goes in as the number of bytes to compress and comes back as the compressed
                // size, so it is set anew for each strip.
                std::int32_t count = static_cast<std::int32_t>(std::min(strip_bytes, in.pixels.size() - at));
                tif_lzw_strip_compress(sink, Hst_AF_mem_unique_tag_get(), in.pixels.data() + at, &count);
                our_size += static_cast<std::size_t>(count);
            }
        });
        std::size_t lib_size = 0;
        const double lib_enc = best_seconds(repeats, [&] {
            MemFile m = write_libtiff(in, 1);
            // Reads the strip byte counts back from the finished file, so lib_size, like our_size,
            // leaves out the header and directory.
            TIFF* r = mem_open(&m, "r");
            lib_size = 0;
            for (tstrile_t s = 0; s < TIFFNumberOfStrips(r); ++s) lib_size += TIFFGetStrileByteCount(r, s);
            TIFFClose(r);
        });
        // Speeds are megabytes over seconds, so the ratios divide libtiff's time by ours: 0.03 s
        // against 0.02 s gives 1.50, and a value above 1 means ours is faster.
        std::printf("%-22s | %9.1f %9.1f %9.1f %6.2f %6.2f | %9.1f %9.1f %6.2f | %10zu %10zu\n", in.name.c_str(),
                    mb / our_dec, mb / strip_dec, mb / lib_dec, lib_dec / our_dec, lib_dec / strip_dec, mb / our_enc,
                    mb / lib_enc, lib_enc / our_enc, our_size, lib_size);
    }
    return 0;
}

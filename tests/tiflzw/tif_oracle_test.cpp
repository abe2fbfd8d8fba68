// Oracle tests against libtiff: LZW TIFFs made at test time (libtiff's own writer, tiffcp -c lzw
// and lzw:2, tiffcp -p separate, ImageMagick) and the shared corpus. Every strip decodes to the
// bytes of TIFFReadEncodedStrip (before and after the predictor), the rows that
// TIF_Proc_LZW_Comp delivers from a file stream equal the conversion formulas applied to
// libtiff's bytes, and our compressor's strips read back through libtiff.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/harness.h"
#include "tif_test_util.h"

namespace {

using tif_test::Bytes;
namespace fs = std::filesystem;

// A folder per test process: ctest runs the tests of this file in parallel processes.
const std::string kWork = std::string(TIFLZW_WORK_DIR) + "/" + std::to_string(getpid());

// Runs a shell command with its output discarded. True only for a zero exit status, so a tool that
// is absent or refuses its options gives false and the caller can leave that file out.
bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// The tags that the strip comparison, the driver call and the conversion formulas all work from.
// The initial values describe a plain file: chunky, no predictor, no subsampling. They stay in
// place for a tag that libtiff does not deliver. offsets and counts run in parallel, one entry per
// strip.
struct Fields {
    std::uint32_t width = 0, height = 0, rows_per_strip = 0;
    std::uint16_t bps = 0, spp = 0, photometric = 0, planar = 1, predictor = 1, fill = 1;
    std::uint16_t extra = 0, hs = 1, vs = 1;
    bool tiled = false, big_endian = false;
    std::vector<std::uint32_t> offsets, counts;
};

Fields fields_of(TIFF* t) {
    Fields f;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &f.height);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &f.bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &f.spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_PHOTOMETRIC, &f.photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &f.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &f.predictor);
    TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &f.fill);
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &f.rows_per_strip);
    // libtiff hands back the count together with a pointer to its own array of types. The pointer
    // must be passed but not freed, and only the count is kept.
    std::uint16_t* extra_types = nullptr;
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &f.extra, &extra_types);
    // Asked for YCbCr alone, because libtiff's default for this tag is 2x2. Reading it for an RGB
    // file would overwrite the 1x1 that the rest of the code expects there.
    if (f.photometric == PHOTOMETRIC_YCBCR)
        TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRSUBSAMPLING, &f.hs, &f.vs);
    f.tiled = TIFFIsTiled(t) != 0;
    f.big_endian = TIFFIsBigEndian(t) != 0;
    // With separate planes this number covers all planes together, which is why driver_run divides
    // it by spp.
    const tstrile_t n = TIFFNumberOfStrips(t);
    for (tstrile_t i = 0; i < n; ++i) {
        // Narrowed to 32 bits, the width in which TIF_Proc_LZW_Comp is given its offset and count
        // tables.
        f.offsets.push_back(static_cast<std::uint32_t>(TIFFGetStrileOffset(t, i)));
        f.counts.push_back(static_cast<std::uint32_t>(TIFFGetStrileByteCount(t, i)));
    }
    return f;
}

// Bytes of one strip (or tile) as libtiff decodes it, and as we decode the raw bytes and undo
// the predictor row by row.
struct StripPair {
    Bytes libtiff, ours;
    // False when libtiff returned a negative length. The libtiff buffer then still has its nominal
    // size and its content must not be used as a reference.
    bool libtiff_ok = false;
};

// Index i must be below the length of f.counts. libtiff decodes first, because the length it
// returns sets how many bytes our decoder is asked for.
StripPair strip_pair(TIFF* t, const Fields& f, tstrile_t i) {
    StripPair p;
    const tmsize_t size = f.tiled ? TIFFTileSize(t) : TIFFStripSize(t);
    p.libtiff.resize(static_cast<std::size_t>(size));
    const tmsize_t got = f.tiled ? TIFFReadEncodedTile(t, i, p.libtiff.data(), size)
                                 : TIFFReadEncodedStrip(t, i, p.libtiff.data(), size);
    p.libtiff_ok = got >= 0;
    // The last strip is usually shorter than the nominal size. For 37x23 grey at 8 bits with 7
    // rows per strip, the nominal size is 259 bytes but the fourth strip holds 2 rows, so 74 bytes
    // remain.
    if (p.libtiff_ok) p.libtiff.resize(static_cast<std::size_t>(got));
    Bytes raw(f.counts[i]);
    const tmsize_t raw_got =
        f.tiled ? TIFFReadRawTile(t, i, raw.data(), static_cast<tmsize_t>(raw.size()))
                : TIFFReadRawStrip(t, i, raw.data(), static_cast<tmsize_t>(raw.size()));
    // A failed raw read leaves an empty input rather than a buffer of zeros, so our decoder is
    // never fed bytes that did not come from the file.
    raw.resize(raw_got > 0 ? static_cast<std::size_t>(raw_got) : 0);
    // libtiff gives the bytes the strip decodes to, at most its nominal size.
    const std::size_t capacity = p.libtiff_ok ? p.libtiff.size() : static_cast<std::size_t>(size);
    p.ours = tif_test::vorn_decode(raw, static_cast<std::int32_t>(capacity)).out;
    // libtiff's bytes already have the predictor undone, while vorn_decode returns the differences
    // as stored. This step brings both sides to the same stage; for other predictor values and for
    // YCbCr the decoded bytes are compared as they are.
    if (f.predictor == 2 && f.photometric != PHOTOMETRIC_YCBCR) {
        const tmsize_t row = f.tiled ? TIFFTileRowSize(t) : TIFFScanlineSize(t);
        // The predictor adds the same sample of the pixel to the left. In a chunky RGB row that
        // sample is 3 samples back; in a strip of a separate plane it is the one directly before.
        const std::uint32_t spp = f.planar == 2 ? 1 : f.spp;
        // Each row restarts the predictor, so the buffer is walked in whole rows and an incomplete
        // tail is left alone. The test on row keeps a zero or negative size from looping without
        // progress.
        for (std::size_t at = 0; row > 0 && at + static_cast<std::size_t>(row) <= p.ours.size();
             at += static_cast<std::size_t>(row)) {
            // Works in place. The byte order matters for samples wider than 8 bits, where a carry
            // has to pass from the low byte into the high one.
            tif_predictor_undo(p.ours.data() + at, static_cast<std::uint32_t>(row), f.bps, spp, 2,
                               f.big_endian ? TifByteOrder::kMotorola : TifByteOrder::kIntel);
        }
    }
    return p;
}

// What the conversion formulas make of one image row that libtiff decoded (chunky layout).
Bytes expected_row(const Fields& f, const std::uint8_t* p, std::uint32_t row_bytes, Bytes* alpha) {
    // Starts at zero so that the padding after the last pixel, and every pixel of a photometric
    // value not handled below, has a defined value in the comparison.
    Bytes out(row_bytes, 0);
    const std::uint32_t sb = f.bps / 8;
    // Offset of the high byte within a sample, since the formulas work on 8 bits. A 16-bit
    // little-endian sample gives 1 and an 8-bit sample gives 0.
    const std::uint32_t msb = f.big_endian ? 0 : (sb > 0 ? sb - 1 : 0);
    const std::uint32_t stride = sb * f.spp;
    // Byte of sample s in pixel x. For little-endian 16-bit RGB, sb is 2 and stride is 6, so x = 2
    // and s = 1 read byte 12 + 2 + 1 = 15. Below 8 bits sb is zero and this lookup has no meaning,
    // hence the early return for packed rows.
    auto sample = [&](std::uint32_t x, std::uint32_t s) { return p[x * stride + s * sb + msb]; };
    for (std::uint32_t x = 0; x < f.width; ++x) {
        std::uint8_t* d = nullptr;
        switch (f.photometric) {
            case PHOTOMETRIC_MINISBLACK:
            case PHOTOMETRIC_MINISWHITE:
            case PHOTOMETRIC_PALETTE:
                // Handles the entire row in the first pass of the loop and returns. A row of 37
                // pixels takes 19 bytes at 4 bits and 5 bytes at 1 bit.
                if (f.bps < 8) {  // packed as is, WhiteIsZero inverted
                    Bytes packed(p, p + (f.width * f.bps + 7) / 8);
                    // Whole bytes are inverted, so the unused low bits of the last byte flip too:
                    // at 1 bit and 37 pixels, 3 of them.
                    if (f.photometric == PHOTOMETRIC_MINISWHITE) {
                        for (auto& v : packed) v = static_cast<std::uint8_t>(~v);
                    }
                    // Comes after the inversion, so the padding up to row_bytes stays zero for
                    // WhiteIsZero as well.
                    packed.resize(row_bytes, 0);
                    return packed;
                }
                // Palette indexes pass through unchanged, and 16-bit grey keeps its high byte.
                out[x] = sample(x, 0);
                if (f.photometric == PHOTOMETRIC_MINISWHITE)
                    out[x] = static_cast<std::uint8_t>(~out[x]);
                break;
            case PHOTOMETRIC_RGB:
                d = out.data() + 3 * x;
                // The bitmap stores blue first, so samples 2, 1, 0 go to bytes 0, 1, 2.
                d[0] = sample(x, 2);
                d[1] = sample(x, 1);
                d[2] = sample(x, 0);
                break;
            case PHOTOMETRIC_SEPARATED:
                tif_cmyk_to_bgr(sample(x, 0), sample(x, 1), sample(x, 2), sample(x, 3),
                                out.data() + 3 * x);
                break;
            case PHOTOMETRIC_CIELAB:
                // The second and third samples are signed: a stored 0xF0 means -16, and without
                // the cast it would enter the formula as 240.
                tif_lab_to_bgr(sample(x, 0), static_cast<std::int8_t>(sample(x, 1)),
                               static_cast<std::int8_t>(sample(x, 2)), out.data() + 3 * x);
                break;
            default: break;
        }
        // Alpha is taken from the last sample, index 3 for an RGBA pixel. Callers that do not need
        // it pass null.
        if (alpha != nullptr && f.extra > 0 && x < alpha->size())
            (*alpha)[x] = sample(x, f.spp - 1);
    }
    return out;
}

// YCbCr: the data units of libtiff's strips, converted with the default coefficients.
void expected_ycbcr(const Fields& f, const Bytes& units, std::uint32_t first_row,
                    std::uint32_t row_bytes, std::vector<Bytes>& rows) {
    // Rounded up, because a partly used data unit at the right edge is still stored whole: width
    // 37 gives 19 units for hs = 2 and 10 for hs = 4.
    const std::uint32_t u_count = (f.width + f.hs - 1) / f.hs;
    // A unit holds hs * vs luma bytes followed by one Cb and one Cr. At 2x2 that is 6 bytes, so 19
    // units make a unit row of 114 bytes.
    const std::uint32_t unit = f.hs * f.vs + 2;
    const std::uint32_t unit_row = unit * u_count;
    const TifYCbCrCoefficients k{0.299f, 0.587f, 0.114f};
    // One unit row yields vs image rows, so at and y advance together. An incomplete unit row at
    // the end of the strip is not converted.
    for (std::size_t at = 0, y = first_row; at + unit_row <= units.size();
         at += unit_row, y += f.vs) {
        // The height test drops luma lines below the image. With 23 rows and vs = 2 the last unit
        // row starts at y = 22 and its second line, row 23, does not exist.
        for (std::uint32_t j = 0; j < f.vs && y + j < f.height; ++j) {
            Bytes row(row_bytes, 0);
            for (std::uint32_t u = 0; u < u_count; ++u) {
                const std::uint8_t* d = units.data() + at + u * unit;
                for (std::uint32_t i = 0; i < f.hs; ++i) {
                    const std::uint32_t x = u * f.hs + i;
                    // Drops pixels of the last unit that do not fit the row. At width 37 and hs =
                    // 2, unit 18 covers x = 36 and 37; the second would end at byte 114, past a
                    // 112-byte row.
                    if (3 * x + 3 <= row_bytes)
                        tif_ycbcr_pixel(d[j * f.hs + i], d[f.hs * f.vs] - 128,
                                        d[f.hs * f.vs + 1] - 128, k, row.data() + 3 * x);
                }
            }
            rows[y + j] = row;
        }
    }
}

// What one codec run delivered, copied out of the host. Rows are full rasters of row_bytes
// including padding; alpha stays empty when the host has no alpha rows.
struct DriverRun {
    std::int32_t result = 0;
    std::int32_t rows_set = 0;
    std::vector<Bytes> rows, alpha;
    std::uint32_t row_bytes = 0;
};

// Runs TIF_Proc_LZW_Comp on the file through a file stream, with the fields libtiff read.
DriverRun driver_run(const std::string& path, const Fields& f) {
    DriverRun d;
    const VornHandle h = vh_stream_file(path.c_str(), 0);
    if (h == 0) return d;
    // Set on the handle before the codec runs, because the call below has no byte order argument.
    Hst_IO_byte_order_set(h, f.big_endian ? 1 : 0);
    const bool colour = f.photometric == PHOTOMETRIC_RGB ||
                        f.photometric == PHOTOMETRIC_SEPARATED ||
                        f.photometric == PHOTOMETRIC_CIELAB || f.photometric == PHOTOMETRIC_YCBCR;
    // Every colour model is delivered as 24-bit, grey or palette deeper than 8 bits comes down to
    // 8, and 1-bit or 4-bit rows keep their depth. expected_row makes the same choices, and the
    // two must change together.
    const std::int32_t bits = colour ? 24 : (f.bps >= 8 ? 8 : f.bps);
    VornDibHeader hdr{}, ahdr{};
    Hst_DIB_init(&hdr, static_cast<std::int32_t>(f.width), static_cast<std::int32_t>(f.height),
                 bits, 0, 0, 0);
    Hst_IO_DIB_create(h, &hdr, nullptr);
    // An alpha raster is made for chunky files only. Otherwise ahdr is passed on zeroed.
    if (f.extra > 0 && f.planar == 1) {
        Hst_DIB_init(&ahdr, static_cast<std::int32_t>(f.width), static_cast<std::int32_t>(f.height),
                     8, 0, 0, 0);
        vh_alpha_create(h, &ahdr);
    }
    const VornWord ctx = vh_tiff_ctx_new();
    const std::int16_t sub[2] = {static_cast<std::int16_t>(f.hs), static_cast<std::int16_t>(f.vs)};
    // Subsampling travels through the context, as the codec call has no parameter for it.
    if (f.photometric == PHOTOMETRIC_YCBCR) vh_tiff_ctx_set(ctx, 71, sub, 4);
    // One depth per sample, all equal, since fields_of reads a single value.
    std::vector<std::int16_t> bps(f.spp, static_cast<std::int16_t>(f.bps));
    // A fresh tag for this run, so that the check after the call counts only the memory charged to
    // it.
    const VornMemTag tag = Hst_AF_mem_unique_tag_get();
    const std::int32_t strips = static_cast<std::int32_t>(f.offsets.size());
    // The strip total spans all planes. An RGB file of 23 rows with 6 rows per strip has 4 strips
    // in each plane and 12 in the tables.
    const std::int32_t per_plane = f.planar == 2 ? strips / f.spp : strips;
    d.result =
        TIF_Proc_LZW_Comp(h, ctx, tag, &hdr, &ahdr, 0, f.planar, f.photometric, f.fill, f.predictor,
                          bps.data(), f.spp, f.extra, static_cast<std::int32_t>(f.rows_per_strip),
                          per_plane, per_plane, f.offsets.data(), f.counts.data(), strips);
    // Expected on failure as well as success: the codec must release its memory on every path,
    // including corpus files it refuses.
    EXPECT_EQ(vh_mem_outstanding(tag), 0u);
    d.rows_set = vh_bitmap_rows_set(h);
    d.row_bytes = static_cast<std::uint32_t>(Hst_DIB_bytes_per_raster_get(&hdr));
    // Rows are copied before the context is freed and the stream closed, so the result holds no
    // pointer into the host.
    for (std::uint32_t y = 0; y < f.height; ++y) {
        const std::uint8_t* p = vh_bitmap_row(h, static_cast<std::int32_t>(y));
        d.rows.emplace_back(p, p + d.row_bytes);
        const std::uint8_t* a = vh_alpha_row(h, static_cast<std::int32_t>(y));
        if (a != nullptr) d.alpha.emplace_back(a, a + Hst_DIB_bytes_per_raster_get(&ahdr));
    }
    vh_tiff_ctx_free(ctx);
    vh_stream_close(h);
    return d;
}

// The rows the formulas give for the whole image, from libtiff's decoded strips (chunky only).
std::vector<Bytes> expected_rows(TIFF* t, const Fields& f, std::uint32_t row_bytes,
                                 std::vector<Bytes>* alpha) {
    // Rows of strips that libtiff cannot decode stay zero, because the loop stops at the first
    // failure.
    std::vector<Bytes> rows(f.height, Bytes(row_bytes, 0));
    const tmsize_t line = TIFFScanlineSize(t);
    std::uint32_t y = 0;
    for (tstrile_t i = 0; i < f.offsets.size(); ++i) {
        Bytes buf(static_cast<std::size_t>(TIFFStripSize(t)));
        const tmsize_t got =
            TIFFReadEncodedStrip(t, i, buf.data(), static_cast<tmsize_t>(buf.size()));
        if (got < 0) break;
        buf.resize(static_cast<std::size_t>(got));
        if (f.photometric == PHOTOMETRIC_YCBCR) {
            expected_ycbcr(f, buf, y, row_bytes, rows);
            // expected_ycbcr places rows by absolute number and does not move y, so the strip
            // height is added here. The other formats advance y line by line.
            y += f.rows_per_strip;
            continue;
        }
        // The limit on y keeps a strip that decodes to more lines than the image has left from
        // writing past the end of rows.
        for (std::size_t at = 0; at + static_cast<std::size_t>(line) <= buf.size() && y < f.height;
             at += static_cast<std::size_t>(line), ++y) {
            Bytes a(f.width, 0);
            rows[y] = expected_row(f, buf.data() + at, row_bytes, &a);
            rows[y].resize(row_bytes, 0);
            if (alpha != nullptr) (*alpha)[y] = a;
        }
    }
    return rows;
}

// Writes an uncompressed TIFF with libtiff from pixel bytes.
void write_tiff(const std::string& path, std::uint32_t w, std::uint32_t h, std::uint16_t bps,
                std::uint16_t spp, std::uint16_t photometric, const Bytes& pixels,
                std::uint16_t compression = COMPRESSION_NONE, std::uint16_t extra = 0,
                std::uint16_t hs = 1, std::uint16_t vs = 1) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    // A YCbCr strip must hold whole data units, so its height has to be a multiple of vs; 4 suits
    // both 1 and 2, while 5 would split a unit.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, photometric == PHOTOMETRIC_YCBCR ? 4u : 5u);
    if (extra > 0) {
        const std::uint16_t types[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, types);
    }
    if (photometric == PHOTOMETRIC_PALETTE) {
        // Colour map entries are 16 bits wide. Multiplying by 257 spreads an 8-bit index over the
        // full range: 255 becomes 65535. One map for all three channels gives a grey ramp.
        std::vector<std::uint16_t> map(1u << bps);
        for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint16_t>(i * 257);
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    if (photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, hs, vs);
    // Asked for only after the dimensions, depth, planes and subsampling are set, since libtiff
    // computes the size from them.
    const tmsize_t strip = TIFFStripSize(t);
    for (tstrile_t s = 0, n = TIFFNumberOfStrips(t); s < n; ++s) {
        const std::size_t at = static_cast<std::size_t>(s) * static_cast<std::size_t>(strip);
        // Shortens the last strip to what is left. For 37x23 grey at 8 bits, strips are 185 bytes;
        // the fifth starts at 740 of 851 and gets 111. pixels must reach at least to the start of
        // the last strip, or the subtraction wraps.
        const tmsize_t len = static_cast<tmsize_t>(
            std::min<std::size_t>(static_cast<std::size_t>(strip), pixels.size() - at));
        TIFFWriteEncodedStrip(t, s, const_cast<std::uint8_t*>(pixels.data() + at), len);
    }
    TIFFClose(t);
}

// The generated files, made once per run.
std::vector<std::string> generated() {
    // The static is filled on the first call; later tests in the same process get a copy of the
    // list without running the tools again.
    static std::vector<std::string> files = [] {
        std::vector<std::string> out;
        fs::create_directories(kWork);
        // Odd sizes on purpose for the edges: 37 pixels end inside a byte at 1 and 4 bits and
        // inside a unit when hs is 2 or 4, and 23 rows leave a short last strip at 4, 5, 6 and 7
        // rows per strip.
        const std::uint32_t w = 37, h = 23;
        // extra is part of spp, not added to it: rgba8 has 4 samples, one of them extra.
        struct Base {
            const char* name;
            std::uint16_t bps, spp, photometric, extra;
        };
        const Base bases[] = {
            {"grey8", 8, 1, PHOTOMETRIC_MINISBLACK, 0},
            {"grey16", 16, 1, PHOTOMETRIC_MINISBLACK, 0},
            {"white8", 8, 1, PHOTOMETRIC_MINISWHITE, 0},
            {"grey1", 1, 1, PHOTOMETRIC_MINISBLACK, 0},
            {"grey4", 4, 1, PHOTOMETRIC_MINISBLACK, 0},
            {"palette8", 8, 1, PHOTOMETRIC_PALETTE, 0},
            {"rgb8", 8, 3, PHOTOMETRIC_RGB, 0},
            {"rgba8", 8, 4, PHOTOMETRIC_RGB, 1},
            {"rgb16", 16, 3, PHOTOMETRIC_RGB, 0},
            {"cmyk8", 8, 4, PHOTOMETRIC_SEPARATED, 0},
            {"lab8", 8, 3, PHOTOMETRIC_CIELAB, 0},
        };
        for (const Base& b : bases) {
            // Each row is rounded up to whole bytes before multiplying by the height. At 1 bit
            // that is 5 * 23 = 115 bytes, where rounding the total would give 107.
            const std::size_t size = (std::size_t{w} * b.bps * b.spp + 7) / 8 * h;
            const Bytes px = tif_test::photo_like(size, b.bps * 31 + b.spp);
            const std::string base = kWork + "/" + b.name + "_raw.tif";
            write_tiff(base, w, h, b.bps, b.spp, b.photometric, px, COMPRESSION_NONE, b.extra);
            const std::string lzw = kWork + "/" + b.name + "_lzw.tif";
            const std::string pred = kWork + "/" + b.name + "_lzw2.tif";
            const std::string planar = kWork + "/" + b.name + "_planar.tif";
            if (run("tiffcp -c lzw -r 7 " + base + " " + lzw)) out.push_back(lzw);
            // libtiff's horizontal predictor does not take samples below 8 bits, so the 1-bit and
            // 4-bit bases have no such variant.
            if (b.bps >= 8 && run("tiffcp -c lzw:2 " + base + " " + pred)) out.push_back(pred);
            if (b.spp > 1 && run("tiffcp -p separate -c lzw:2 -r 6 " + base + " " + planar))
                out.push_back(planar);
        }
        // YCbCr: libtiff writes the data units as given, LZW-compressed.
        for (std::uint16_t sub : {0x11, 0x21, 0x22, 0x42}) {
            // The high digit is the horizontal factor and the low digit the vertical one: 0x42
            // means 4 across and 2 down.
            const std::uint16_t hs = sub >> 4, vs = sub & 15;
            const std::uint32_t units = (w + hs - 1) / hs;
            const std::uint32_t unit_rows = (h + vs - 1) / vs;
            // Units across times unit rows times bytes per unit. For 0x42 this is 10 * 12 * 10 =
            // 1200 bytes.
            const Bytes px =
                tif_test::photo_like(std::size_t{units} * unit_rows * (hs * vs + 2), sub);
            const std::string path =
                kWork + "/ycbcr" + std::to_string(hs) + std::to_string(vs) + ".tif";
            write_tiff(path, w, h, 8, 3, PHOTOMETRIC_YCBCR, px, COMPRESSION_LZW, 0, hs, vs);
            out.push_back(path);
        }
        // ImageMagick.
        const std::string im = "convert -size 41x29 gradient:red-blue ";
        const std::pair<const char*, const char*> ims[] = {
            {"im_rgb.tif", ""},
            {"im_rgb16.tif", "-depth 16"},
            {"im_grey.tif", "-colorspace Gray"},
            {"im_cmyk.tif", "-colorspace CMYK"},
            {"im_palette.tif", "-type Palette"},
            {"im_rgba.tif", "-alpha set -channel A -evaluate set 50% +channel"},
            {"im_msb.tif", "-endian MSB"},
        };
        for (const auto& [name, opts] : ims) {
            const std::string path = kWork + "/" + name;
            // The options follow the gradient so that they act on the finished image, and precede
            // the output name so that they apply to the write.
            if (run(im + opts + " -compress lzw " + path)) out.push_back(path);
        }
        return out;
    }();
    return files;
}

class TifOracle : public ::testing::Test {
protected:
    // libtiff's handlers are global to the process. They are silenced because damaged corpus files
    // would flood the output; failures are seen through return values instead.
    void SetUp() override {
        ASSERT_TRUE(vorn_test::attach_extension());
        vorn_test::reset_host();
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
    }
};

// Checks one file: strips against libtiff, then the delivered rows against the formulas.
// Returns a note on what was compared.
std::string check_file(const std::string& path, bool expect_rows, bool expect_strips = true) {
    // A file that libtiff cannot open has no reference to compare with, so it yields a note and no
    // test failure.
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr) return "libtiff cannot open it";
    const Fields f = fields_of(t);
    std::string note;
    std::uint32_t equal = 0, libtiff_failed = 0;
    for (tstrile_t i = 0; i < f.offsets.size(); ++i) {
        const StripPair p = strip_pair(t, f, i);
        // Counted for the note but not compared, as there are no reference bytes for this strip.
        if (!p.libtiff_ok) {
            ++libtiff_failed;
            continue;
        }
        // With expect_strips false a difference is only visible in the count of equal strips, not
        // as a failure.
        if (expect_strips) {
            EXPECT_EQ(p.ours, p.libtiff) << path << " strip " << i;
        }
        if (p.ours == p.libtiff) ++equal;
    }
    note = std::to_string(equal) + "/" + std::to_string(f.offsets.size()) + " strips equal";
    if (libtiff_failed > 0) note += ", libtiff failed on " + std::to_string(libtiff_failed);
    vorn_test::reset_host();
    const DriverRun d = driver_run(path, f);
    // Checked for every file that opens, including those whose rows are not compared.
    EXPECT_TRUE(vorn_test::contract_log().empty()) << path << ": " << vorn_test::contract_log();
    if (expect_rows && !f.tiled) {
        EXPECT_EQ(d.result, 0) << path;
        EXPECT_EQ(d.rows_set, static_cast<std::int32_t>(f.height)) << path;
        // Planar files are checked here only for success and the number of rows;
        // PlanarRowsEqualChunkyRows compares their pixels.
        if (f.planar == 1) {
            // Sized beforehand because expected_rows assigns by row number and does not append.
            std::vector<Bytes> alpha(f.height);
            const auto rows = expected_rows(t, f, d.row_bytes, &alpha);
            // Stops after three wrong rows, so that one broken conversion does not print the whole
            // image.
            int wrong = 0;
            for (std::uint32_t y = 0; y < f.height && wrong < 3; ++y) {
                EXPECT_EQ(d.rows[y], rows[y]) << path << " row " << y;
                if (d.rows[y] != rows[y]) ++wrong;
                if (f.extra > 0 && y < d.alpha.size()) {
                    // The alpha raster can be wider than the image, so only the first width bytes
                    // are compared.
                    EXPECT_EQ(Bytes(d.alpha[y].begin(), d.alpha[y].begin() + f.width), alpha[y])
                        << path << " alpha row " << y;
                }
            }
            note += ", rows equal";
        }
    }
    TIFFClose(t);
    return note;
}

TEST_F(TifOracle, GeneratedFiles) {
    const auto files = generated();
    // With all tools present there are 36 files: 25 from tiffcp, 4 YCbCr and 7 from ImageMagick.
    // Without ImageMagick 29 remain and the test still runs; without tiffcp only 11 do, and it
    // fails here.
    ASSERT_GE(files.size(), 20u);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        check_file(path, true);
    }
}

// Planar files: the rows equal the chunky file they were made from.
TEST_F(TifOracle, PlanarRowsEqualChunkyRows) {
    int compared = 0;
    for (const std::string& path : generated()) {
        const auto at = path.find("_planar.tif");
        if (at == std::string::npos) continue;
        // The partner differs in more than layout: it has no predictor and 7 rows per strip
        // against 6. Equal rows therefore also cover the predictor and the strip arithmetic.
        const std::string chunky = path.substr(0, at) + "_lzw.tif";
        TIFF* a = TIFFOpen(path.c_str(), "r");
        TIFF* b = TIFFOpen(chunky.c_str(), "r");
        ASSERT_TRUE(a != nullptr && b != nullptr);
        const Fields fa = fields_of(a), fb = fields_of(b);
        TIFFClose(a);
        TIFFClose(b);
        if (fa.extra > 0) continue;  // the planar walk delivers no alpha
        const DriverRun da = driver_run(path, fa);
        const DriverRun db = driver_run(chunky, fb);
        EXPECT_EQ(da.rows, db.rows) << path;
        ++compared;
    }
    // Four planar files have no extra samples: rgb8, rgb16, cmyk8 and lab8. The bound keeps the
    // test from passing with nothing compared.
    EXPECT_GE(compared, 3);
}

TEST_F(TifOracle, CompressorStripsReadBackThroughLibtiff) {
    // Each input is 64 * 64 * 3 = 12288 bytes, exactly the single RGB strip declared below. Smooth
    // data, noise and one repeated byte give the compressor very different string lengths.
    const std::vector<Bytes> inputs = {tif_test::photo_like(64 * 64 * 3, 1),
                                       tif_test::noise(64 * 64 * 3, 2), Bytes(64 * 64 * 3, 9),
                                       tif_test::noise(64 * 64 * 3, 2)};
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const std::string path = kWork + "/ours" + std::to_string(k) + ".tif";
        fs::create_directories(kWork);
        // The last one is packed LSB-first by the test encoder: libtiff's old-style reader.
        const Bytes strip = k == 3 ? tif_test::pack_codes(tif_test::lzw_codes(inputs[k]), true)
                                   : tif_test::vorn_compress(inputs[k]).out;
        TIFF* t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 64u);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 64u);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64u);
        // The raw call stores the bytes without encoding them, so it is our stream that sits
        // behind the LZW tag. libtiff tells the old bit order from the first two bytes: a leading
        // clear code 256 packed LSB-first gives 0x00 and then a byte with its lowest bit set.
        ASSERT_EQ(TIFFWriteRawStrip(t, 0, const_cast<std::uint8_t*>(strip.data()),
                                    static_cast<tmsize_t>(strip.size())),
                  static_cast<tmsize_t>(strip.size()));
        // Closing writes the directory, without which the file could not be opened again for
        // reading.
        TIFFClose(t);
        t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr);
        Bytes back(inputs[k].size());
        EXPECT_EQ(TIFFReadEncodedStrip(t, 0, back.data(), static_cast<tmsize_t>(back.size())),
                  static_cast<tmsize_t>(back.size()));
        EXPECT_EQ(back, inputs[k]) << k;
        TIFFClose(t);
    }
}

// The shared corpus: every file matches libtiff, differs for a listed reason, or is refused
// with a reported error; none crashes or breaks the host's contract.
TEST_F(TifOracle, Corpus) {
    const std::string dir = vorn_test::corpus_dir();
    if (dir.empty()) GTEST_SKIP() << "shared corpus not present (../shared/corpus)";
    // Files whose rows are not compared, and why.
    const std::map<std::string, std::string> listed = {
        {"libtiff__test_float64_predictor2_le_lzw.tif",
         "predictor 2 on 64-bit samples is not undone, and 64-bit grey is not converted (zero "
         "rows)"},
        {"image-tiff__sample-get-lzw-stuck.tiff", "tiled, and libtiff refuses its scan line size"},
        {"image-tiff__quad-tile.tif", "tiled: the codec walks strips"},
        {"libtiff__tiff_with_subifd_chain.tif", "tiled: the codec walks strips"},
        {"image-tiff__oxford.tif", "planar: compared strip by strip only"},
    };
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir + "/tiff")) {
        const std::string name = entry.path().filename().string();
        if (name == "SOURCES.txt") continue;
        SCOPED_TRACE(name);
        vorn_test::reset_host();
        // Files that are not listed must match in both strips and rows. Listing a file switches
        // off only the row comparison.
        const bool strict = listed.count(name) == 0;
        // Strip equality is waived for the float64 file alone; the other listed files still have
        // to decode to libtiff's bytes.
        const std::string note = check_file(entry.path().string(), strict,
                                            strict || name.find("float64") == std::string::npos);
        std::printf("  %-50s %s%s\n", name.c_str(), note.c_str(),
                    listed.count(name) ? (" (" + listed.at(name) + ")").c_str() : "");
        ++files;
    }
    // Guards against a corpus folder that exists but is nearly empty, where the loop would pass
    // without testing much.
    EXPECT_GE(files, 10);
}

}  // namespace

// Writing an LZW TIFF as a host does: the picture is cut into strips of about 8 KiB of samples,
// each strip goes through the extension's strip compressor (information code 13) into a host
// memory stream, and libtiff writes the raw strips and the directory.
#include <memory>

#include "errors.h"
#include "host_image.h"
#include "tiff_dir.h"
#include "tiff_io.h"
#include "vornhost/services.h"

namespace vornimg {

namespace {

// Turns a Picture into a single-directory TIFF. The strip height is worked out first, then the
// tags are set, and each strip passes through one reused buffer: rows are put in TIFF order,
// differenced if asked, compressed by the extension and handed to libtiff as finished bytes. The
// directory comes last, once the strips are in place. The constant is a target for uncompressed
// bytes, and a single row may exceed it.
constexpr std::size_t kStripTarget = 8192;

// Lets a unique_ptr own the libtiff handle, so that it is closed when tiff_write's scope ends,
// early or not.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// One row in TIFF sample order: indexed rows as they are, colour rows red, green, blue.
void tiff_row_samples(const Picture& pic, std::int32_t y, std::uint8_t* out, std::size_t bytes) {
    const std::uint8_t* src = pic.row(y);
    if (pic.bits != 24) {
        std::copy(src, src + bytes, out);
        return;
    }
    // Swaps the outer bytes of each pixel, so 10 20 30 becomes 30 20 10. Row padding in the
    // picture is never read, as the loop stops at the width.
    for (std::int32_t x = 0; x < pic.width; ++x) {
        out[3 * x] = src[3 * x + 2];
        out[3 * x + 1] = src[3 * x + 1];
        out[3 * x + 2] = src[3 * x];
    }
}

// Horizontal differencing of 8-bit samples, right to left so each sample keeps its left
// neighbour's original value to subtract.
void tiff_predictor_apply(std::uint8_t* row, std::size_t bytes, std::size_t samples) {
    // The first pixel has no left neighbour and stays as it is: with 6 bytes and 3 samples, i runs
    // 5, 4, 3. Differences wrap modulo 256, so 5 - 250 is stored as 11.
    for (std::size_t i = bytes; i-- > samples;)
        row[i] = static_cast<std::uint8_t>(row[i] - row[i - samples]);
}

}  // namespace

void tiff_write(const Extension& ext, const std::string& path, const std::string& target_name,
                const Picture& pic, bool predictor) {
    const std::string name = quoted(target_name);
    const std::uint16_t samples = pic.bits == 24 ? 3 : pic.bits == 32 ? 4 : 1;
    const std::uint16_t bits = pic.indexed() ? static_cast<std::uint16_t>(pic.bits) : 8;
    if (predictor && bits != 8) {
        fail("cannot write " + name +
             " with --predictor: the horizontal predictor needs 8-bit "
             "samples and this picture has " +
             std::to_string(bits) + "-bit ones.");
    }
    // Rounds up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2.
    const std::size_t row_bytes = (static_cast<std::size_t>(pic.width) * samples * bits + 7) / 8;
    // A 640-pixel row of 24 bits has 1920 bytes, giving 8192 / 1920 = 4 rows. A row above 8192
    // bytes would give 0, hence the minimum of 1.
    const std::uint32_t rows_per_strip = static_cast<std::uint32_t>(
        std::max<std::size_t>(1, std::min<std::size_t>(kStripTarget / row_bytes, pic.height)));

    tiff_last_error();
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "w"));
    if (!tif) fail("cannot create " + name + ": " + tiff_last_error() + ".");
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(pic.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(pic.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // The tag tells readers to undo the differencing. Raw strips bypass libtiff's own predictor,
    // so the loop below must apply it to match.
    if (predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    std::vector<std::uint16_t> map[3];
    if (pic.bits == 24) {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    } else if (pic.bits == 32) {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    } else if (pic.grey) {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    } else {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        // TIFF wants 2^bits entries per channel, so a shorter palette leaves the rest black.
        const std::size_t n = std::size_t{1} << pic.bits;
        for (auto& m : map) m.assign(n, 0);
        for (std::size_t i = 0; i < n && i < pic.palette.size(); ++i) {
            // Multiplying by 257 spreads 8 bits over the 16-bit range: 255 becomes 65535.
            map[0][i] = static_cast<std::uint16_t>(pic.palette[i].red * 257);
            map[1][i] = static_cast<std::uint16_t>(pic.palette[i].green * 257);
            map[2][i] = static_cast<std::uint16_t>(pic.palette[i].blue * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }

    std::vector<std::uint8_t> strip(row_bytes * rows_per_strip);
    HostMemTag tag;
    tstrip_t s = 0;
    for (std::int32_t y0 = 0; y0 < pic.height;
         y0 += static_cast<std::int32_t>(rows_per_strip), ++s) {
        const std::int32_t rows =
            std::min<std::int32_t>(static_cast<std::int32_t>(rows_per_strip), pic.height - y0);
        for (std::int32_t r = 0; r < rows; ++r) {
            std::uint8_t* row = strip.data() + row_bytes * static_cast<std::size_t>(r);
            tiff_row_samples(pic, y0 + r, row, row_bytes);
            if (predictor) tiff_predictor_apply(row, row_bytes, samples);
        }
        // A new stream for each strip keeps its size equal to that strip's output alone, which the
        // check below relies on.
        HostStream out(vh_stream_memory(nullptr, 0));
        // Holds the uncompressed length going in and the compressed length coming out. The last
        // strip may have fewer rows, so its length follows rows.
        auto count = static_cast<std::int32_t>(row_bytes * static_cast<std::size_t>(rows));
        host_errors_clear();
        if (ext.tif_compress(out.get(), tag.get(), strip.data(), &count) != 0) {
            fail("cannot compress strip " + std::to_string(s) + " of " + name + ": " +
                 host_error_summary() + ".");
        }
        if (count < 0 || static_cast<std::uint32_t>(count) != vh_stream_size(out.get())) {
            fail("the strip compressor returned a wrong byte count for strip " + std::to_string(s) +
                 " of " + name + ".");
        }
        if (TIFFWriteRawStrip(t, s, const_cast<std::uint8_t*>(vh_stream_data(out.get())), count) <
            0) {
            fail("cannot write " + name + ": " + tiff_last_error() + ".");
        }
    }
    if (!TIFFWriteDirectory(t)) fail("cannot write " + name + ": " + tiff_last_error() + ".");
}

}  // namespace vornimg

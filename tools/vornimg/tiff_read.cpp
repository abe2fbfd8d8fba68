// Reading an LZW TIFF as a host does: libtiff reads the directory, the host sets up the bitmap
// and its palette (grey and palette at their depth, colour at 24 bits, CMYK at 32 bits when the
// colour space level is 2), and TIF_Proc_LZW_Comp decodes the strips from a host stream of the
// same file and delivers the rows.
#include <algorithm>
#include <cmath>
#include <memory>

#include "errors.h"
#include "file_bytes.h"
#include "host_image.h"
#include "tiff_dir.h"
#include "tiff_io.h"
#include "vornhost/services.h"

namespace vornimg {

namespace {

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// How the codec is called and what bitmap receives the rows.
struct TiffPlan {
    std::int32_t bitmap_bits = 0;
    std::int32_t planar = PLANARCONFIG_CONTIG;  // as passed to the codec
    std::vector<VornRgbQuad> palette;
    bool grey = false;
};

[[noreturn]] void refuse(const std::string& name, const std::string& what) {
    fail(name + " " + what + "; vornimg reads LZW TIFFs in strips with 8- or 16-bit colour and "
         "grey samples or 1-, 2-, 4-, 8-bit grey and palette samples.");
}

TiffPlan tiff_plan(const TiffDir& d, const std::string& name, bool keep_cmyk) {
    if (d.tiled) fail(name + " is a tiled TIFF; only TIFFs stored in strips are supported.");
    if (d.compression != COMPRESSION_LZW) {
        fail(name + " uses " + tiff_compression_name(d.compression) +
             " compression; only LZW-compressed TIFFs are supported.");
    }
    if (!d.has_photometric) fail(name + " has no PhotometricInterpretation field.");
    if (d.sample_format != SAMPLEFORMAT_UINT) refuse(name, "has signed or floating-point samples");
    if (d.predictor != PREDICTOR_NONE && d.predictor != PREDICTOR_HORIZONTAL) {
        refuse(name, "uses predictor " + std::to_string(d.predictor));
    }
    // The codec undoes the predictor on whole 8- and 16-bit samples, in either layout.
    const bool predicted = d.predictor == PREDICTOR_HORIZONTAL;
    if (predicted && d.bits != 8 && d.bits != 16) {
        refuse(name, "uses the horizontal predictor on " + std::to_string(d.bits) + "-bit samples");
    }
    if (d.fill_order != FILLORDER_MSB2LSB && d.fill_order != FILLORDER_LSB2MSB) refuse(name, "has an invalid FillOrder");
    if (d.planar != PLANARCONFIG_CONTIG && d.planar != PLANARCONFIG_SEPARATE) refuse(name, "has an invalid PlanarConfiguration");
    if (d.samples == 0 || d.samples > 7 || d.extra_samples >= d.samples) refuse(name, "has " + std::to_string(d.samples) + " samples per pixel");
    const std::uint16_t colour_samples = static_cast<std::uint16_t>(d.samples - d.extra_samples);
    const bool planar = d.planar == PLANARCONFIG_SEPARATE && d.samples > 1;

    TiffPlan plan;
    plan.planar = planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG;
    switch (d.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        if (d.bits == 2 && d.samples == 1) {
            // The planar walk widens 2-bit grey to 4-bit pixels; one sample is one plane.
            plan.planar = PLANARCONFIG_SEPARATE;
            plan.bitmap_bits = 4;
            plan.palette = picture_grey_ramp(2);
            plan.palette.resize(16, VornRgbQuad{0, 0, 0, 0});
            return plan;
        }
        if (d.samples == 1 && (d.bits == 1 || d.bits == 4 || d.bits == 8)) {
            plan.bitmap_bits = d.bits;
        } else if ((d.samples == 1 && d.bits == 16) || (d.samples == 2 && (d.bits == 8 || (d.bits == 16 && !planar)))) {
            plan.bitmap_bits = 8;  // the codec keeps the high byte, or the grey sample of a pair
        } else {
            refuse(name, "has " + std::to_string(d.bits) + "-bit grey samples" + (d.samples > 1 ? " with extra samples" : "") +
                             (planar ? " in separate planes" : ""));
        }
        plan.palette = picture_grey_ramp(plan.bitmap_bits);
        plan.grey = true;
        return plan;
    case PHOTOMETRIC_PALETTE:
        if (d.bits != 1 && d.bits != 4 && d.bits != 8) refuse(name, "has " + std::to_string(d.bits) + "-bit palette samples");
        if (d.colormap[0].empty()) fail(name + " is a palette image without a ColorMap.");
        if (planar) refuse(name, "has palette pixels with extra samples in separate planes");
        plan.bitmap_bits = d.bits;
        for (std::size_t i = 0; i < d.colormap[0].size(); ++i) {
            plan.palette.push_back(VornRgbQuad{static_cast<std::uint8_t>(d.colormap[2][i] >> 8),
                                               static_cast<std::uint8_t>(d.colormap[1][i] >> 8),
                                               static_cast<std::uint8_t>(d.colormap[0][i] >> 8), 0});
        }
        return plan;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_CIELAB:
        // 16-bit RGB reaches the bitmap as the high byte of every sample.
        if (colour_samples != 3 || !(d.bits == 8 || (d.bits == 16 && d.photometric == PHOTOMETRIC_RGB))) {
            refuse(name, "has " + std::to_string(d.bits) + "-bit colour samples" + (planar ? " in separate planes" : ""));
        }
        plan.bitmap_bits = 24;
        return plan;
    case PHOTOMETRIC_SEPARATED: {
        if (colour_samples != 4 || (d.bits != 8 && d.bits != 16)) {
            refuse(name, "has separated samples other than 8- or 16-bit CMYK");
        }
        plan.bitmap_bits = keep_cmyk ? 32 : 24;
        return plan;
    }
    case PHOTOMETRIC_YCBCR: {
        if (d.bits != 8 || d.samples != 3) refuse(name, "has YCbCr samples other than 8 bits");
        const auto ok = [](std::uint16_t f) { return f == 1 || f == 2 || f == 4; };
        if (!ok(d.sub_h) || !ok(d.sub_v)) refuse(name, "has an invalid YCbCr subsampling");
        // No other reader or writer at hand handles subsampled chroma planes, so their layout
        // (planes of W/Hs x H/Vs samples) is not taken on trust.
        if (planar && (d.sub_h != 1 || d.sub_v != 1)) refuse(name, "has subsampled YCbCr samples in separate planes");
        for (float c : d.luma) {
            if (!(c > 0.0f && c < 1.0f)) refuse(name, "has invalid YCbCr coefficients");
        }
        plan.bitmap_bits = 24;
        return plan;
    }
    default:
        refuse(name, "has the photometric interpretation " + tiff_photometric_name(d.photometric));
    }
}

// The host's own numbers of the YCbCr fields that the codec asks for (not the TIFF tag numbers):
// 70 the coefficients, three rationals; 71 the subsampling, two 16-bit values.
constexpr std::int32_t kHostFieldYCbCrCoefficients = 70;
constexpr std::int32_t kHostFieldYCbCrSubSampling = 71;

VornWord tiff_ctx_make(const TiffDir& d) {
    const VornWord ctx = vh_tiff_ctx_new();
    if (d.photometric != PHOTOMETRIC_YCBCR) return ctx;
    const std::int16_t sub[2] = {static_cast<std::int16_t>(d.sub_h), static_cast<std::int16_t>(d.sub_v)};
    vh_tiff_ctx_set(ctx, kHostFieldYCbCrSubSampling, sub, sizeof(sub));
    std::uint32_t rationals[6];
    constexpr std::uint32_t kDenominator = 1000000;
    for (int i = 0; i < 3; ++i) {
        rationals[2 * i] = static_cast<std::uint32_t>(std::lround(double{d.luma[i]} * kDenominator));
        rationals[2 * i + 1] = kDenominator;
    }
    vh_tiff_ctx_set(ctx, kHostFieldYCbCrCoefficients, rationals, sizeof(rationals));
    return ctx;
}

// FillOrder 2 files, as libtiff and other writers make them, hold their LZW code streams with
// the bits of every byte reversed. The codec's fill order option instead reverses the decoded
// sample bytes, so such files are handed over as a memory stream with the strips turned back
// into the usual bit order, and the codec is told fill order 1.
VornHandle tiff_reversed_stream(const std::string& path, const std::vector<std::uint32_t>& offsets,
                                const std::vector<std::uint32_t>& counts) {
    std::vector<std::uint8_t> bytes = file_read_all(path);
    if (bytes.size() > 0xFFFFFFFFu) fail(quoted(path) + " is too large.");
    for (std::size_t s = 0; s < offsets.size(); ++s) {
        const std::size_t begin = std::min<std::size_t>(offsets[s], bytes.size());
        const std::size_t end = begin + std::min<std::size_t>(counts[s], bytes.size() - begin);
        for (std::size_t i = begin; i < end; ++i) {
            std::uint8_t v = bytes[i];
            v = static_cast<std::uint8_t>((v & 0xF0) >> 4 | (v & 0x0F) << 4);
            v = static_cast<std::uint8_t>((v & 0xCC) >> 2 | (v & 0x33) << 2);
            bytes[i] = static_cast<std::uint8_t>((v & 0xAA) >> 1 | (v & 0x55) << 1);
        }
    }
    const VornHandle h = vh_stream_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (h == 0) fail("the host cannot hold " + quoted(path) + " in memory.");
    return h;
}

std::vector<std::uint32_t> to32(const std::vector<std::uint64_t>& v, const std::string& name) {
    std::vector<std::uint32_t> out;
    out.reserve(v.size());
    for (const std::uint64_t x : v) {
        if (x > 0xFFFFFFFFu) fail(name + " has a strip beyond 4 GiB.");
        out.push_back(static_cast<std::uint32_t>(x));
    }
    return out;
}

}  // namespace

Picture tiff_read(const Extension& ext, const std::string& path, const TiffReadOptions& opt) {
    const std::string name = quoted(path);
    tiff_last_error();
    TiffPtr tif(TIFFOpen(path.c_str(), "r"));
    if (!tif) fail("cannot read " + name + " as TIFF: " + tiff_last_error() + ".");
    if (opt.page > 1 && TIFFSetDirectory(tif.get(), static_cast<tdir_t>(opt.page - 1)) == 0) {
        fail(name + " has no image " + std::to_string(opt.page) + ".");
    }
    const TiffDir d = tiff_dir_read(tif.get());
    TiffPlan plan = tiff_plan(d, name, opt.keep_cmyk);

    Picture pic;
    picture_alloc(pic, d.width, d.height, plan.bitmap_bits, name.c_str());  // bounds the sizes
    const std::uint32_t planes = plan.planar == PLANARCONFIG_SEPARATE ? d.samples : 1;
    const std::size_t strips = d.offsets.size();
    if (strips == 0 || strips % planes != 0 || d.byte_counts.size() != strips) {
        fail(name + " has an inconsistent strip table.");
    }
    const std::size_t per_plane = strips / planes;
    if (per_plane < (std::size_t{d.height} + d.rows_per_strip - 1) / d.rows_per_strip) {
        fail(name + " has fewer strips than its " + std::to_string(d.height) + " rows need.");
    }
    const std::vector<std::uint32_t> offsets = to32(d.offsets, name);
    const std::vector<std::uint32_t> counts = to32(d.byte_counts, name);
    const bool big_endian = TIFFIsBigEndian(tif.get()) != 0;
    tif.reset();

    const bool reversed = d.fill_order == FILLORDER_LSB2MSB;
    HostStream stream(reversed ? tiff_reversed_stream(path, offsets, counts) : host_file_open(path, 0));
    const VornHandle h = stream.get();
    Hst_IO_byte_order_set(h, big_endian ? kByteOrderMotorola : kByteOrderIntel);
    VornDibHeader hdr{};
    Hst_DIB_init(&hdr, pic.width, pic.height, plan.bitmap_bits, 0, 0, 0);
    VornRgbQuad palette[kVornPaletteEntries] = {};
    for (std::size_t i = 0; i < plan.palette.size() && i < kVornPaletteEntries; ++i) palette[i] = plan.palette[i];
    if (Hst_IO_DIB_create(h, &hdr, palette) != 0) fail("the host cannot create the bitmap for " + name + ".");
    const VornDibHeader no_alpha{};  // bit count 0: no alpha rows
    std::vector<std::int16_t> bits(d.samples, static_cast<std::int16_t>(d.bits));
    vh_color_space_level_set(opt.keep_cmyk ? 2 : 1);
    const VornWord ctx = tiff_ctx_make(d);
    host_errors_clear();
    std::int32_t rc = 0;
    {
        HostMemTag tag;
        rc = ext.tif_decompress(h, ctx, tag.get(), &hdr, &no_alpha, 0, plan.planar, d.photometric,
                                FILLORDER_MSB2LSB, d.predictor, bits.data(), d.samples, d.extra_samples,
                                static_cast<std::int32_t>(d.rows_per_strip), static_cast<std::int32_t>(per_plane),
                                static_cast<std::int32_t>(per_plane), offsets.data(), counts.data(),
                                static_cast<std::int32_t>(strips));
    }
    vh_tiff_ctx_free(ctx);
    if (rc != 0) fail("cannot decode " + name + ": " + host_error_summary() + ".");
    const std::int32_t delivered = vh_bitmap_rows_set(h);
    if (delivered < pic.height) {
        fail(name + " is damaged: its strips hold " + std::to_string(delivered) + " of its " +
             std::to_string(pic.height) + " rows.");
    }
    pic = host_bitmap_take(h, path);
    if (pic.indexed()) {
        pic.palette = plan.palette;
        pic.palette.resize(std::size_t{1} << pic.bits, VornRgbQuad{0, 0, 0, 0});
        pic.grey = plan.grey || picture_palette_is_grey(pic.palette, pic.bits);
    }
    return pic;
}

}  // namespace vornimg

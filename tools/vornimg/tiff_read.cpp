// Reading an LZW TIFF as a host does: libtiff reads the directory, the host sets up the bitmap
// and its palette (grey and palette at their depth, colour at 24 bits, CMYK at 32 bits when the
// colour space level is 2), and TIF_Proc_LZW_Comp decodes the strips (tiff_strips.cpp) or the
// tiles (tiff_tiles.cpp) from a host stream of the same file and delivers the rows.
#include <algorithm>
#include <cmath>
#include <memory>

#include "errors.h"
#include "file_bytes.h"
#include "host_image.h"
#include "tiff_codec.h"
#include "tiff_dir.h"
#include "tiff_io.h"
#include "tiff_plan.h"
#include "vornhost/services.h"

namespace vornimg {

namespace {

// The host's own numbers of the YCbCr fields that the codec asks for (not the TIFF tag numbers):
// 70 the coefficients, three rationals; 71 the subsampling, two 16-bit values.
constexpr std::int32_t kHostFieldYCbCrCoefficients = 70;
constexpr std::int32_t kHostFieldYCbCrSubSampling = 71;

VornWord tiff_ctx_make(const TiffDir& d) {
    const VornWord ctx = vh_tiff_ctx_new();
    if (d.photometric != PHOTOMETRIC_YCBCR) return ctx;
    const std::int16_t sub[2] = {static_cast<std::int16_t>(d.sub_h),
                                 static_cast<std::int16_t>(d.sub_v)};
    vh_tiff_ctx_set(ctx, kHostFieldYCbCrSubSampling, sub, sizeof(sub));
    std::uint32_t rationals[6];
    constexpr std::uint32_t kDenominator = 1000000;
    for (int i = 0; i < 3; ++i) {
        rationals[2 * i] =
            static_cast<std::uint32_t>(std::lround(double{d.luma[i]} * kDenominator));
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

TiffPages::TiffPages(const std::string& path) : path_(path) {
    tiff_last_error();
    tif_.reset(TIFFOpen(path.c_str(), "r"));
    if (!tif_) fail("cannot read " + quoted(path) + " as TIFF: " + tiff_last_error(path) + ".");
}

TiffPages::~TiffPages() = default;

std::int32_t TiffPages::count() {
    if (count_ < 0) {
        count_ = static_cast<std::int32_t>(TIFFNumberOfDirectories(tif_.get()));
        if (count_ <= 0) count_ = 1;
    }
    return count_;
}

TiffDir TiffPages::dir(std::int32_t page) {
    // The next image is one step along the chain of directories; any other is looked up.
    bool ok = page == current_;
    if (!ok && page == current_ + 1) ok = TIFFReadDirectory(tif_.get()) != 0;
    if (!ok) ok = TIFFSetDirectory(tif_.get(), static_cast<tdir_t>(page - 1)) != 0;
    if (!ok) {
        current_ = 0;  // libtiff's position is unknown now: look the next one up
        fail(quoted(path_) + " has no image " + std::to_string(page) + ".");
    }
    current_ = page;
    return tiff_dir_read(tif_.get());
}

Picture TiffPages::read(const Extension& ext, std::int32_t page, const TiffReadOptions& opt) {
    const std::string name = quoted(path_);
    const TiffDir d = dir(page);
    const TiffPlan plan = tiff_plan(d, name, opt.keep_cmyk);
    const std::string what = page > 1 ? "image " + std::to_string(page) + " of " + name : name;
    picture_size_check(d.width, d.height, what);  // before anything is allocated for the picture
    if (!d.tiled) picture_bitmap_check(d.width, d.height, plan.bitmap_bits, what);
    const std::uint32_t planes = plan.planar == PLANARCONFIG_SEPARATE ? d.samples : 1;
    const std::size_t chunks = d.offsets.size();
    if (chunks == 0 || chunks % planes != 0 || d.byte_counts.size() != chunks) {
        fail(name + " has an inconsistent " + (d.tiled ? "tile" : "strip") + " table.");
    }
    TiffCodecCall call;
    call.dir = &d;
    call.plan = &plan;
    call.offsets = to32(d.offsets, name);
    call.counts = to32(d.byte_counts, name);
    call.keep_cmyk = opt.keep_cmyk;
    call.path = path_;
    // FillOrder 2: the codec is handed the strips' bytes turned back into the usual bit order.
    const bool reversed = d.fill_order == FILLORDER_LSB2MSB;
    if (reversed) {
        call.stream =
            std::make_shared<HostStream>(tiff_reversed_stream(path_, call.offsets, call.counts));
    } else {
        if (!file_) file_ = std::make_shared<HostStream>(host_file_open(path_, 0));
        const VornHandle h =
            vh_stream_splice(file_->get(), 0, 0);  // the whole file, with an image of its own
        if (h == 0) fail("the host cannot make a stream of " + name + ".");
        call.stream = std::make_shared<HostStream>(h);
    }
    Hst_IO_byte_order_set(call.stream->get(),
                          TIFFIsBigEndian(tif_.get()) ? kByteOrderMotorola : kByteOrderIntel);
    Picture pic = d.tiled ? tiff_tiles_read(ext, call) : tiff_strips_read(ext, call);
    if (pic.indexed()) {
        pic.palette = plan.palette;
        pic.palette.resize(std::size_t{1} << pic.bits, VornRgbQuad{0, 0, 0, 0});
        pic.grey = plan.grey || picture_palette_is_grey(pic.palette, pic.bits);
    }
    return pic;
}

Picture tiff_read(const Extension& ext, const std::string& path, const TiffReadOptions& opt) {
    TiffPages pages(path);
    return pages.read(ext, opt.page, opt);
}

std::int32_t tiff_codec_run(const Extension& ext, const TiffCodecCall& c, const VornDibHeader& hdr,
                            std::size_t first, std::int32_t rows_per_strip,
                            std::int32_t strip_count, std::int32_t strips_per_plane) {
    const TiffDir& d = *c.dir;
    const VornDibHeader no_alpha{};  // bit count 0: no alpha rows
    std::vector<std::int16_t> bits(d.samples, static_cast<std::int16_t>(d.bits));
    vh_color_space_level_set(c.keep_cmyk ? 2 : 1);
    const VornWord ctx = tiff_ctx_make(d);
    host_errors_clear();
    std::int32_t rc = 0;
    {
        HostMemTag tag;
        const auto entries = static_cast<std::int32_t>(c.offsets.size() - first);
        rc = ext.tif_decompress(c.stream->get(), ctx, tag.get(), &hdr, &no_alpha, 0, c.plan->planar,
                                d.photometric, FILLORDER_MSB2LSB, d.predictor, bits.data(),
                                d.samples, d.extra_samples, rows_per_strip, strip_count,
                                strips_per_plane, c.offsets.data() + first, c.counts.data() + first,
                                entries);
    }
    vh_tiff_ctx_free(ctx);
    return rc;
}

}  // namespace vornimg

// TIF_Proc_LZW_Comp: decompresses the LZW strips of one TIFF image into the host's bitmap rows.
// This file holds the set-up (checks, buffers) and the clean-up; the walks over the strips are
// in tif_walk_chunky.cpp and tif_walk_planar.cpp.
#include "extension_entry/host.h"
#include "tiflzw/tif_driver.h"
#include "vornlzw/vornlzw.h"

namespace {

constexpr std::int32_t kPlanarChunky = 1;
constexpr std::int32_t kPlanarSeparate = 2;
constexpr std::uint32_t kSamplesMax = 65535;  // TIFF's SamplesPerPixel is a SHORT

// What a layout refusal names in its second value.
enum TifLayoutWhat : std::int32_t {
    kWhatSamples = 1,
    kWhatBits = 2,
    kWhatWidth = 3,
    kWhatPlanes = 4,
    kWhatRowBytes = 5,
};

// Reports take 32-bit values while sizes here are 64-bit, so large ones are clamped rather than
// cut to misleading low bits. The constant false lets a check report and return in one statement.
bool tif_refuse(std::int32_t code, std::int64_t a, std::int64_t b) {
    auto clip = [](std::int64_t v) {
        return static_cast<std::int32_t>(v > INT32_MAX ? INT32_MAX
                                                       : (v < INT32_MIN ? INT32_MIN : v));
    };
    VORN_REPORT(kModuleTifLzw, code, clip(a), clip(b));
    return false;
}

// Rounds up, as a row ends on a whole byte: 10 one-bit pixels need 2 bytes.
std::uint64_t tif_bytes_for_bits(std::uint64_t bits) { return (bits + 7) / 8; }

// A buffer of rows x bytes must fit; so must a decode capacity.
bool tif_fits(std::uint64_t rows, std::uint64_t bytes) {
    // Dividing the limit avoids a product that could overflow. Zero rows skip the division, but
    // bytes alone must still be within the limit, which the callers' narrowing casts rely on.
    return bytes <= kTifMaxBytes && (rows == 0 || bytes <= kTifMaxBytes / rows);
}

// Works out the geometry of the walk and refuses, before anything is allocated, what cannot be
// walked within the buffers: unusable sample counts and widths, more planes than the planar walk
// holds, subsampling other than 1, 2 or 4, and buffers beyond 31 bits.
bool tif_geometry(TifDriver& d, const VornDibHeader* image_hdr, bool planar) {
    // This must come first: the loop below reads bits_per_sample once per sample.
    if (d.format.bits_per_sample == nullptr || d.format.samples_per_pixel == 0 ||
        d.format.samples_per_pixel > kSamplesMax) {
        return tif_refuse(kErrTifLayout, d.format.samples_per_pixel, kWhatSamples);
    }
    // At most 65535 samples of 32767 bits add up to 2147385345, so the cast to 32 bits below loses
    // nothing.
    std::uint64_t bpp = 0;
    for (std::uint32_t s = 0; s < d.format.samples_per_pixel; ++s) {
        if (d.format.bits_per_sample[s] < 1)
            return tif_refuse(kErrTifLayout, d.format.bits_per_sample[s], kWhatBits);
        bpp += static_cast<std::uint32_t>(d.format.bits_per_sample[s]);
    }
    d.format.bits_per_pixel = static_cast<std::uint32_t>(bpp);
    if (image_hdr == nullptr || image_hdr->width < 1) {
        return tif_refuse(kErrTifLayout, image_hdr == nullptr ? 0 : image_hdr->width, kWhatWidth);
    }
    d.width = image_hdr->width;
    d.rows = image_hdr->height > 0 ? image_hdr->height : 0;
    // A buffer never needs more rows than the image has: 64 rows per strip and a height of 40 give
    // 40.
    d.buffer_rows = d.rows_per_strip < static_cast<std::uint32_t>(d.rows)
                        ? d.rows_per_strip
                        : static_cast<std::uint32_t>(d.rows);
    const std::int32_t r = g_host.Hst_DIB_bytes_per_raster_get(image_hdr);
    // The slack is added in 64 bits, so a row size near the 32-bit limit cannot wrap past the
    // test.
    if (r < 0 || static_cast<std::uint64_t>(r) + kTifRowSlack > kTifMaxBytes) {
        return tif_refuse(kErrTifLayout, r, kWhatRowBytes);
    }
    d.row_bytes = static_cast<std::uint32_t>(r);
    const std::uint64_t w = static_cast<std::uint32_t>(d.width);
    const bool ycc = d.format.photometric == kTifYCbCr;
    if (ycc) {
        std::int16_t factors[2] = {1, 1};
        g_host.Hst_TIF_tag_val_return(d.tiff_ctx, kTifFieldYCbCrSubSampling, 0, factors, 4, 0);
        // The factors are divisors below, so zero has to be refused here, and a limit of 4 keeps a
        // unit to at most 4 * 4 + 2 = 18 bytes.
        auto usable = [](std::int16_t f) { return f == 1 || f == 2 || f == 4; };
        if (!usable(factors[0]) || !usable(factors[1])) {
            return tif_refuse(kErrTifSubsampling, factors[0], factors[1]);
        }
        d.hs = factors[0];
        d.vs = factors[1];
        // Rounded up so that a partial unit at the right edge is counted: a width of 101 with hs =
        // 2 gives 51 units.
        d.units = static_cast<std::uint32_t>((w + static_cast<std::uint32_t>(d.hs) - 1) /
                                             static_cast<std::uint32_t>(d.hs));
    }
    if (!planar) {
        // A YCbCr unit holds hs * vs luma bytes and one byte of each chroma: 51 units of 2 x 2
        // take 51 * 6 = 306 bytes, and such a row covers vs image rows. Other formats pack bpp * w
        // bits, which cannot overflow 64 bits as both factors are below 2^31.
        const std::uint64_t length =
            ycc ? std::uint64_t{d.units} * static_cast<std::uint32_t>(d.hs * d.vs + 2)
                : tif_bytes_for_bits(bpp * w);
        if (!tif_fits(d.buffer_rows, length))
            return tif_refuse(kErrTifTooLarge, d.buffer_rows, length);
        d.chunky_row = static_cast<std::uint32_t>(length);
        return true;
    }
    // Checked before the loop, which fills one plane_row and one plane_rows entry per plane.
    if (d.format.samples_per_pixel > static_cast<std::uint32_t>(kTifPlanarMax)) {
        return tif_refuse(kErrTifLayout, d.format.samples_per_pixel, kWhatPlanes);
    }
    d.planes = d.format.samples_per_pixel;
    for (std::uint32_t p = 0; p < d.planes; ++p) {
        // Planar YCbCr: the chroma planes are subsampled in both directions.
        const bool chroma = ycc && (p == 1 || p == 2);
        const std::uint64_t pw = chroma ? d.units : w;
        // Rounded up like the units: 5 buffered rows with vs = 2 need 3 chroma rows.
        const std::uint64_t rows =
            chroma ? (std::uint64_t{d.buffer_rows} + static_cast<std::uint32_t>(d.vs) - 1) /
                         static_cast<std::uint32_t>(d.vs)
                   : d.buffer_rows;
        // Each plane is sized by its own sample width, so planes of one image may differ in row
        // length.
        const std::uint64_t length =
            tif_bytes_for_bits(pw * static_cast<std::uint32_t>(d.format.bits_per_sample[p]));
        if (!tif_fits(rows, length)) return tif_refuse(kErrTifTooLarge, rows, length);
        d.plane_row[p] = static_cast<std::uint32_t>(length);
        d.plane_rows[p] = static_cast<std::uint32_t>(rows);
    }
    return true;
}

}  // namespace

TifBlocks::~TifBlocks() {
    while (count_ > 0) g_host.Hst_AF_mem_free(tag_, blocks_[--count_]);
}

void* TifBlocks::take(std::uint32_t size, std::int32_t a, std::int32_t b, std::int32_t* failure) {
    // Once the list is full nothing is allocated, because a block that cannot be recorded would
    // never be freed. A size of 0 asks for 1 byte, so that null can only mean failure.
    void* block =
        count_ < kMaxBlocks ? g_host.Hst_AF_mem_alloc(tag_, size > 0 ? size : 1) : nullptr;
    if (block == nullptr) {
        const std::int32_t r = VORN_REPORT(kModuleTifLzw, kErrNoMemory, a, b);
        // Keeps the earliest failure when several requests fail in a row.
        if (*failure == 0) *failure = r;
        return nullptr;
    }
    blocks_[count_++] = block;
    return block;
}

std::int32_t tif_driver_decode(TifDriver& d, std::uint8_t* out, std::uint32_t capacity,
                               std::int32_t* produced) {
    // Only a result that differs from the error state read here counts as a failure of this strip,
    // so an error pending from earlier does not stop the decoding.
    const std::int32_t before = g_host.Hst_AF_error_check();
    const std::int32_t result =
        tif_lzw_strip_decode(d.h, out, static_cast<std::int32_t>(capacity), d.work, produced);
    // Callers may use *produced as a count of valid bytes in out, so a value outside 0 to capacity
    // becomes 0, whatever the result says.
    if (*produced < 0 || static_cast<std::uint32_t>(*produced) > capacity) *produced = 0;
    return result != before ? result : 0;
}

std::int32_t tif_driver_seek(const TifDriver& d, std::uint32_t offset) {
    // Positions wrap at 32 bits as the stream's offsets do. A seek the host refuses is reported:
    // decoding on from wherever the stream stands would deliver another strip's rows.
    const std::uint32_t at = d.base_offset + offset;
    if (g_host.Hst_IO_seek(d.h, static_cast<std::int32_t>(at), kSeekStart) >= 0) return 0;
    return VORN_REPORT(kModuleTifLzw, kErrSeek, static_cast<std::int32_t>(offset),
                       static_cast<std::int32_t>(d.base_offset));
}

// Hands one finished row to the host, alpha first and then bitmap, both under the same d.row. The
// row number advances even if the host refuses, so call this exactly once per image row, in order.
void tif_driver_deliver(TifDriver& d, const std::uint8_t* bitmap, bool with_alpha) {
    if (with_alpha && d.alpha != nullptr) {
        tif_fail(d, g_host.Hst_IO_alpha_raster_set(d.h, d.alpha, d.row,
                                                   static_cast<std::int32_t>(d.alpha_bytes)));
    }
    tif_fail(d,
             g_host.Hst_IO_raster_set(d.h, bitmap, d.row, static_cast<std::int32_t>(d.row_bytes)));
    ++d.row;
}

namespace {

// Set-up and walk; every buffer is freed when blocks goes out of scope, before the caller asks
// the host's error check.
void tif_decompress(TifDriver& d, const VornDibHeader* image_hdr, const VornDibHeader* alpha_hdr,
                    bool planar) {
    // Must run first: the sizes and the width used below come from it. A refusal has already been
    // reported, and the entry point picks it up from the host's error check.
    if (!tif_geometry(d, image_hdr, planar)) return;
    // The default stays in force if the host leaves level untouched.
    std::int32_t level = kTifColorSpaceLevelDefault;
    g_host.VR_color_space_level_get(kTifColorSpaceQuery, &level);
    d.format.color_space_level = level;
    d.format.width = static_cast<std::uint32_t>(d.width);

    // The blocks belong to this object and not to d, so the pointers stored in d.work and d.alpha
    // are dead once this function returns.
    TifBlocks blocks(d.tag);
    const std::int32_t tag = static_cast<std::int32_t>(d.tag);
    // A failed request leaves its pointer null and passes the report's result to d.failure, but
    // set-up carries on. A walk must therefore check for failure before it uses these buffers.
    auto work_area = [&](std::uint32_t size) {
        return blocks.take(size, static_cast<std::int32_t>(size), tag, &d.failure);
    };
    d.work.stack = static_cast<std::uint8_t*>(work_area(kTifStackBytes));
    // Prefix entries are 16 bits wide, so this table takes two bytes per code where first and
    // suffix take one.
    d.work.prefix = static_cast<std::uint16_t*>(work_area(kTifCodeCount * sizeof(std::uint16_t)));
    d.work.first = static_cast<std::uint8_t*>(work_area(kTifCodeCount));
    d.work.suffix = static_cast<std::uint8_t*>(work_area(kTifCodeCount));
    d.work.input = static_cast<std::uint8_t*>(work_area(kTifInputBytes));

    // Without an alpha header, or with a bit count of 0, d.alpha stays null and tif_driver_deliver
    // sends bitmap rows only.
    if (alpha_hdr != nullptr && alpha_hdr->bit_count != 0) {
        const std::int32_t a = g_host.Hst_DIB_bytes_per_raster_get(alpha_hdr);
        if (a < 0 || static_cast<std::uint64_t>(a) > kTifMaxBytes) {
            // Returning here is enough, as blocks frees the work areas already taken.
            tif_refuse(kErrTifLayout, a, kWhatRowBytes);
            return;
        }
        d.alpha_bytes = static_cast<std::uint32_t>(a);
        d.alpha = static_cast<std::uint8_t*>(blocks.take(d.alpha_bytes, tag, a, &d.failure));
    }
    if (planar) {
        tif_walk_planar(d, blocks);
    } else {
        tif_walk_chunky(d, blocks);
    }
}

}  // namespace

// Entry point: gathers the arguments into a TifDriver, runs the decoding and returns the host's
// error state. Failures reach the caller through that state, not through d.failure.
extern "C" std::int32_t VORN_CALL TIF_Proc_LZW_Comp(
    VornHandle h, VornWord tiff_ctx, VornMemTag mem_tag, const VornDibHeader* image_hdr,
    const VornDibHeader* alpha_hdr, std::uint32_t base_offset, std::int32_t planar_config,
    std::int32_t photometric, std::int32_t fill_order, std::int32_t predictor,
    const std::int16_t* bits_per_sample, std::int32_t samples_per_pixel, std::int32_t extra_samples,
    std::int32_t rows_per_strip, std::int32_t strip_count, std::int32_t strips_per_plane,
    const std::uint32_t* strip_offsets,
    const std::uint32_t* /*strip_byte_counts: a strip ends at its end code*/,
    std::int32_t strip_entries) {
    // Only the chunky and the planar layout are decoded; anything else is left alone.
    if (planar_config != kPlanarChunky && planar_config != kPlanarSeparate) {
        return g_host.Hst_AF_error_check();
    }
    // The braces leave no field indeterminate, which matters because tif_geometry sets some fields
    // for one layout only, such as the subsampling factors for YCbCr.
    TifDriver d{};
    d.h = h;
    d.tiff_ctx = tiff_ctx;
    d.tag = mem_tag;
    d.base_offset = base_offset;
    d.format.photometric = photometric;
    d.format.fill_order = fill_order;
    d.format.predictor = predictor;
    d.format.bits_per_sample = bits_per_sample;
    // A negative count becomes 0, which tif_geometry refuses; a plain cast would turn it into a
    // huge one.
    d.format.samples_per_pixel =
        samples_per_pixel > 0 ? static_cast<std::uint32_t>(samples_per_pixel) : 0;
    d.format.extra_samples = extra_samples > 0 ? static_cast<std::uint32_t>(extra_samples) : 0;
    // Cast without a clamp: -1 becomes 4294967295, TIFF's value for a single strip, and
    // tif_geometry then takes the image height instead.
    d.rows_per_strip = static_cast<std::uint32_t>(rows_per_strip);
    d.strip_count = strip_count;
    d.strips_per_plane = strips_per_plane;
    d.strip_offsets = strip_offsets;
    d.strip_entries = strip_entries;
    // Intel order applies if the host does not set another. It has to be known before the walk,
    // since it decides which byte of a wide sample is the top one.
    std::int32_t order = kByteOrderIntel;
    g_host.Hst_IO_byte_order_get(h, &order);
    d.format.byte_order = tif_byte_order(order);
    tif_decompress(d, image_hdr, alpha_hdr, planar_config == kPlanarSeparate);
    // Read only after tif_decompress has returned, so it also covers errors raised while the
    // buffers were being freed.
    return g_host.Hst_AF_error_check();
}

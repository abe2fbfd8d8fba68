/*
 * Copies one libtiff directory into a plain TiffDir, so that planning and info work from values,
 * not from an open TIFF handle. tiff_dir_read starts from the struct's defaults and overwrites
 * what the directory holds. The order matters: the extra sample count needs the photometric
 * interpretation, and the offset tables need the tiled flag. Nothing is refused here; tiff_plan
 * judges the values.
 */
#include "tiff_dir.h"

namespace vornimg {

TiffDir tiff_dir_read(TIFF* tif) {
    TiffDir d;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &d.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &d.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &d.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &d.samples);
    // The result is kept because a missing field leaves photometric at 0, which is also the value
    // of WhiteIsZero; only has_photometric tells the two apart.
    d.has_photometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &d.photometric) != 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &d.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &d.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &d.predictor);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &d.fill_order);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &d.sample_format);
    std::uint16_t n_extra = 0;
    std::uint16_t* extra_types = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &n_extra, &extra_types)) d.extra_samples = n_extra;
    // Example: RGB with 4 samples and no ExtraSamples gives 4 - 0 > 3, so the extra count becomes
    // 1; with one listed, 4 - 1 is not above 3 and it stays. An unknown interpretation has 0
    // channels and is left alone.
    const std::uint16_t channels = tiff_colour_channels(d.photometric);
    if (channels > 0 && d.samples > channels && d.samples - d.extra_samples > channels) {
        d.extra_samples = static_cast<std::uint16_t>(d.samples - channels);
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &d.rows_per_strip);
    // TIFF's default RowsPerStrip is 2^32 - 1, one strip for the whole image; that and 0 both
    // become the height.
    if (d.rows_per_strip == 0 || d.rows_per_strip > d.height) d.rows_per_strip = d.height;
    if (d.photometric == PHOTOMETRIC_YCBCR) {
        TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &d.sub_h, &d.sub_v);
        float* luma = nullptr;
        if (TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRCOEFFICIENTS, &luma) && luma != nullptr) {
            for (int i = 0; i < 3; ++i) d.luma[i] = luma[i];
        }
    }
    // Tiles and strips share one array of offsets and byte counts in libtiff.
    d.tiled = TIFFIsTiled(tif) != 0;
    if (d.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &d.tile_width);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &d.tile_height);
    }
    // libtiff's count covers every plane when the samples are stored separately. A missing table
    // leaves its vector empty, which TiffPages::read refuses.
    const std::uint32_t chunks = d.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t* offsets = nullptr;
    std::uint64_t* counts = nullptr;
    if (TIFFGetField(tif, d.tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) &&
        offsets != nullptr) {
        d.offsets.assign(offsets, offsets + chunks);
    }
    if (TIFFGetField(tif, d.tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) &&
        counts != nullptr) {
        d.byte_counts.assign(counts, counts + chunks);
    }
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (d.photometric == PHOTOMETRIC_PALETTE && d.bits <= 8 &&
        TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) && r && g && b) {
        // ColorMap holds 2^bits entries per colour, so 4-bit samples give 16 in each array. The
        // arrays belong to libtiff and are copied here.
        const std::size_t n = std::size_t{1} << d.bits;
        d.colormap[0].assign(r, r + n);
        d.colormap[1].assign(g, g + n);
        d.colormap[2].assign(b, b + n);
    }
    return d;
}

std::uint16_t tiff_colour_channels(std::uint16_t photometric) {
    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_PALETTE:
        case PHOTOMETRIC_MASK: return 1;
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_YCBCR:
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB: return 3;
        case PHOTOMETRIC_SEPARATED: return 4;
        default: return 0;
    }
}

// A value outside the list still gives usable text: 50000 becomes "scheme 50000".
std::string tiff_compression_name(std::uint16_t c) {
    switch (c) {
        case COMPRESSION_NONE: return "none";
        case COMPRESSION_CCITTRLE: return "CCITT RLE";
        case COMPRESSION_CCITTFAX3: return "CCITT Group 3";
        case COMPRESSION_CCITTFAX4: return "CCITT Group 4";
        case COMPRESSION_LZW: return "LZW";
        case COMPRESSION_OJPEG: return "old-style JPEG";
        case COMPRESSION_JPEG: return "JPEG";
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return "Deflate";
        case COMPRESSION_PACKBITS: return "PackBits";
        default: return "scheme " + std::to_string(c);
    }
}

std::string tiff_photometric_name(std::uint16_t p) {
    switch (p) {
        case PHOTOMETRIC_MINISWHITE: return "WhiteIsZero";
        case PHOTOMETRIC_MINISBLACK: return "BlackIsZero";
        case PHOTOMETRIC_RGB: return "RGB";
        case PHOTOMETRIC_PALETTE: return "Palette";
        case PHOTOMETRIC_MASK: return "TransparencyMask";
        case PHOTOMETRIC_SEPARATED: return "Separated (CMYK)";
        case PHOTOMETRIC_YCBCR: return "YCbCr";
        case PHOTOMETRIC_CIELAB: return "CIELab";
        default: return "interpretation " + std::to_string(p);
    }
}

}  // namespace vornimg

// TIFF info, read with libtiff: every image directory's layout.
#include <memory>

#include "errors.h"
#include "info.h"
#include "std_streams.h"
#include "tiff_dir.h"
#include "tiff_io.h"

namespace vornimg {

namespace {

// A chain of directories longer than this is taken as a loop in a damaged file.
constexpr std::int32_t kMaxImages = 100000;

}  // namespace

// Walks the chain of directories once, from the first one that TIFFOpen has already read, and
// builds one JSON object for each image listed. With only_page above 0 the other images are
// stepped over; 0 or less lists them all.
Json tiff_info(const std::string& path, std::int32_t only_page) {
    // Clears a message left by earlier libtiff calls, so that the text below can only come from
    // this open.
    tiff_last_error();
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "r"), TIFFClose);
    if (!tif) fail("cannot read " + quoted(path) + " as TIFF: " + tiff_last_error(path) + ".");
    Json doc = Json::object();
    doc.set("file", shown_path(path));
    doc.set("format", "TIFF");
    doc.set("byte_order", TIFFIsBigEndian(tif.get()) ? "big-endian" : "little-endian");
    Json images = Json::array();
    std::int32_t n = 0;
    do {
        ++n;
        // In a do-while loop, continue jumps to the condition, so the next directory is still read
        // and n goes on counting.
        if (only_page > 0 && n != only_page) continue;
        const TiffDir d = tiff_dir_read(tif.get());
        Json j = Json::object();
        j.set("image", n);
        j.set("width", d.width);
        j.set("height", d.height);
        j.set("photometric",
              d.has_photometric ? tiff_photometric_name(d.photometric) : std::string("absent"));
        j.set("bits_per_sample", static_cast<std::int32_t>(d.bits));
        j.set("samples_per_pixel", static_cast<std::int32_t>(d.samples));
        j.set("extra_samples", static_cast<std::int32_t>(d.extra_samples));
        j.set("planar", d.planar == PLANARCONFIG_SEPARATE ? "separate" : "chunky");
        j.set("compression", tiff_compression_name(d.compression));
        j.set("predictor", static_cast<std::int32_t>(d.predictor));
        j.set("fill_order", static_cast<std::int32_t>(d.fill_order));
        if (d.tiled) {
            Json tiles = Json::object();
            tiles.set("width", d.tile_width);
            tiles.set("height", d.tile_height);
            j.set("tiles", std::move(tiles));
        } else {
            j.set("rows_per_strip", d.rows_per_strip);
            // The size of the offset table, so separate planes count each on their own: 3 planes
            // of 10 strips give 30.
            j.set("strips", static_cast<std::uint32_t>(d.offsets.size()));
        }
        if (d.photometric == PHOTOMETRIC_YCBCR) {
            Json sub = Json::object();
            sub.set("horizontal", static_cast<std::int32_t>(d.sub_h));
            sub.set("vertical", static_cast<std::int32_t>(d.sub_v));
            j.set("subsampling", std::move(sub));
        }
        if (!d.colormap[0].empty())
            j.set("colormap_entries", static_cast<std::uint32_t>(d.colormap[0].size()));
        images.push(std::move(j));
    } while (TIFFReadDirectory(tif.get()) && n < kMaxImages);
    // By now n counts the directories walked, so asking for image 5 of a file with 3 fails here.
    if (only_page > n) fail(quoted(path) + " has no image " + std::to_string(only_page) + ".");
    // Counts the skipped images too, even when images holds a single entry.
    doc.set("image_count", n);
    doc.set("images", std::move(images));
    return doc;
}

}  // namespace vornimg

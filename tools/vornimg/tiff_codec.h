// The host's side of one TIFF image read: the call of TIF_Proc_LZW_Comp and the two layouts the
// host hands it, strips (the image as it is) and tiles (each tile as an image of its own).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "extension.h"
#include "host_image.h"
#include "picture.h"
#include "tiff_dir.h"
#include "tiff_plan.h"

namespace vornimg {

// Everything an image's codec calls share.
struct TiffCodecCall {
    const TiffDir* dir = nullptr;
    const TiffPlan* plan = nullptr;
    std::vector<std::uint32_t> offsets;  // of the strips or tiles, every plane's in turn
    std::vector<std::uint32_t> counts;
    std::shared_ptr<HostStream> stream;  // the file's bytes, with an image of its own
    bool keep_cmyk = false;
    std::string path;  // the file, for messages
};

// Runs TIF_Proc_LZW_Comp into the bitmap already created on the stream's handle from hdr, with
// the strip arrays starting at entry first. Returns the codec's result.
std::int32_t tiff_codec_run(const Extension& ext, const TiffCodecCall& c, const VornDibHeader& hdr,
                            std::size_t first, std::int32_t rows_per_strip,
                            std::int32_t strip_count, std::int32_t strips_per_plane);

// Creates (again) the bitmap of the stream's handle, of the plan's depth and palette; throws
// naming the file when the host refuses it.
VornDibHeader tiff_bitmap_create(const TiffCodecCall& c, std::int32_t width, std::int32_t height);

// The image's strips, decoded in one call into a bitmap of the image's size; the picture borrows
// the bitmap.
Picture tiff_strips_read(const Extension& ext, const TiffCodecCall& c);

// The image's tiles, each decoded as a one-strip image of the tile's size and its rows placed
// into the picture, cropped where an edge tile reaches beyond the image.
Picture tiff_tiles_read(const Extension& ext, const TiffCodecCall& c);

}  // namespace vornimg

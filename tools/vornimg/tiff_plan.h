// What a TIFF directory asks of the host: the bitmap that receives its rows and how the codec is
// called, or a refusal that names what of the file vornimg does not read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tiff_dir.h"
#include "vornlzw/dib.h"

namespace vornimg {

struct TiffPlan {
    std::int32_t bitmap_bits = 0;
    std::int32_t planar = 1;  // PlanarConfiguration as passed to the codec
    std::vector<VornRgbQuad> palette;
    bool grey = false;
};

// Throws ToolError with one sentence naming the file (name, already quoted) and the field or
// combination that is not read, and what is.
TiffPlan tiff_plan(const TiffDir& d, const std::string& name, bool keep_cmyk);

}  // namespace vornimg

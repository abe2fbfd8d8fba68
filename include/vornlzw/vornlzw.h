// The extension's exported functions: the entry procedure, the information protocol and the entry
// points of face 0 (GIF) and face 1 (TIFF LZW). A host loads the library, sets the host mode word
// (setter code 27) if it wants the extension to load the host module by name, attaches, and then
// learns the entry points through VornExtInfoGet.
#pragma once

#include <cstdint>

#include "vornlzw/dib.h"
#include "vornlzw/gif_types.h"
#include "vornlzw/platform.h"

#if defined(VORNLZW_BUILDING)
#define VORNLZW_API VORN_EXPORT
#else
#define VORNLZW_API
#endif

// Reasons of VornExtEntryProc.
constexpr std::int32_t kVornReasonAttach = 1;
constexpr std::int32_t kVornReasonDetach = 2;

// Host mode word (setter code 27).
constexpr std::uint32_t kHostModeLoadFlag = 0x8000;     // load the host module by file name
constexpr std::uint32_t kHostModeVariantMask = 0x7F00;  // which file
constexpr std::uint32_t kHostModeVariantDll = 0x0000;   // "VORNHOST.DLL"
constexpr std::uint32_t kHostModeVariantVbx = 0x0200;   // "VORNHOST.VBX"
constexpr std::uint32_t kHostModeVariantOcx = 0x0300;   // "VORNHOST.OCX"

// Faces.
constexpr std::uint32_t kFaceGif = 0;
constexpr std::uint32_t kFaceTiffLzw = 1;

// Information codes.
enum VornInfoCode : std::int32_t {
    VORN_INFO_CONST_0 = 0,          // face 0: 14
    VORN_INFO_GIF_HEADER_READ = 1,  // face 0 entry points 1 to 7
    VORN_INFO_GIF_READ = 2,
    VORN_INFO_GIF_DETECT = 3,
    VORN_INFO_GIF_PAGE_COUNT = 4,
    VORN_INFO_FACE0_UNUSED_5 = 5,
    VORN_INFO_FACE0_UNUSED_6 = 6,
    VORN_INFO_GIF_WRITE = 7,
    VORN_INFO_PARAMS_SIZE = 8,     // face 0: 12
    VORN_INFO_PARAMS_DEFAULT = 9,  // face 0: {89, 0, 0}; setter: register a record
    VORN_INFO_FACES = 10,          // 2
    VORN_INFO_FACE = 11,           // the current face; setter: select it
    VORN_INFO_FACE_KIND = 12,      // 1 in face 0, 2 in face 1
    VORN_INFO_TIF_COMPRESS = 13,   // face 1 entry points
    VORN_INFO_TIF_DECOMPRESS = 14,
    VORN_INFO_CONST_15 = 15,         // 8
    VORN_INFO_CONST_16 = 16,         // 0
    VORN_INFO_CONST_17 = 17,         // 4
    VORN_INFO_VENDOR_SIZE = 18,      // 21
    VORN_INFO_VENDOR = 19,           // "Kelvanor Corporation"
    VORN_INFO_CONST_20 = 20,         // face 1: 8
    VORN_INFO_DATE_SIZE = 21,        // 12
    VORN_INFO_DATE = 22,             // "May  7 1999"
    VORN_INFO_PARAM_ID = 23,         // setter, face 0: the current parameter id
    VORN_INFO_PARAM_FIELD = 24,      // face 0: a field of the registered record
    VORN_INFO_HOST_MODE = 27,        // setter: the host mode word
    VORN_INFO_CONST_28 = 28,         // face 0: 1
    VORN_INFO_EXTENSIONS_SIZE = 29,  // face 0: 5
    VORN_INFO_EXTENSIONS = 30,       // face 0: "GIF|"
};

// Parameter ids of code 24.
constexpr std::uint32_t kParamIdInterlaced = 270;
constexpr std::uint32_t kParamIdVersion = 782;

// The TIFF LZW strip compressor, reached only through information code 13.
using TifLzwStripCompressFn = std::int32_t(VORN_CALL*)(VornHandle h, VornMemTag mem_tag,
                                                       const std::uint8_t* strip,
                                                       std::int32_t* count);

extern "C" {

VORNLZW_API std::int32_t VORN_CALL VornExtEntryProc(VornWord module, std::int32_t reason,
                                                    VornWord reserved);
VORNLZW_API std::int32_t VORN_CALL VornExtInfoGet(std::int32_t code, void* out);
VORNLZW_API std::int32_t VORN_CALL VornExtInfoSet(std::int32_t code, VornWord value);

VORNLZW_API std::int32_t VORN_CALL GIF_detect(VornHandle h, const std::uint8_t* bytes,
                                              std::int32_t count);
VORNLZW_API std::int32_t VORN_CALL GIF_header_read(VornHandle h, VornDibHeader* header,
                                                   VornRgbQuad* palette, std::uint32_t* value_word,
                                                   GIF_PARAMS* params, std::int32_t page);
VORNLZW_API std::int32_t VORN_CALL GIF_read(VornHandle h, GIF_PARAMS* params, std::int32_t page,
                                            VornWord reserved);
VORNLZW_API std::int32_t VORN_CALL GIF_page_count(VornHandle h, VornWord reserved,
                                                  std::int32_t* count);
VORNLZW_API std::int32_t VORN_CALL GIF_write(VornHandle h, const GIF_PARAMS* params,
                                             std::int32_t page, VornWord reserved1,
                                             VornWord reserved2);

VORNLZW_API std::int32_t VORN_CALL TIF_Proc_LZW_Comp(
    VornHandle h, VornWord tiff_ctx, VornMemTag mem_tag, const VornDibHeader* image_hdr,
    const VornDibHeader* alpha_hdr, std::uint32_t base_offset, std::int32_t planar_config,
    std::int32_t photometric, std::int32_t fill_order, std::int32_t predictor,
    const std::int16_t* bits_per_sample, std::int32_t samples_per_pixel, std::int32_t extra_samples,
    std::int32_t rows_per_strip, std::int32_t strip_count, std::int32_t strips_per_plane,
    const std::uint32_t* strip_offsets, const std::uint32_t* strip_byte_counts,
    std::int32_t strip_entries);

}  // extern "C"

// Function types of the entry points, as the host calls them through the addresses it is given.
using GifDetectFn = decltype(&GIF_detect);
using GifHeaderReadFn = decltype(&GIF_header_read);
using GifReadFn = decltype(&GIF_read);
using GifPageCountFn = decltype(&GIF_page_count);
using GifWriteFn = decltype(&GIF_write);
using TifProcLzwCompFn = decltype(&TIF_Proc_LZW_Comp);

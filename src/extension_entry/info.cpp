// The information protocol: numbered queries answered according to the current face, and the
// setter through which the host configures the extension.
#include <cstring>

#include "extension_entry/faces.h"
#include "extension_entry/library_state.h"
#include "vornlzw/vornlzw.h"

namespace {

constexpr char kExtensionsString[] = "GIF|";
constexpr char kVendorString[] = "Kelvanor Corporation";
constexpr char kDateString[] = "May  7 1999";
// The sizes include the closing zero byte: "GIF|" is 4 characters plus 1, so 5. The size codes
// answer with the same sizeof that the text codes copy, so a host that allocates by the first has
// room for the second.
static_assert(sizeof(kExtensionsString) == 5 && sizeof(kVendorString) == 21 &&
              sizeof(kDateString) == 12);

// Writes a full VornWord even for a small number such as 2: 8 bytes on a 64-bit build, 4 on a
// 32-bit one. The host's out must have that much room; memcpy lets it be unaligned. The constant
// true lets a case return the call directly as "answered".
bool info_put_word(void* out, VornWord value) {
    std::memcpy(out, &value, sizeof value);
    return true;
}

template <typename Fn>
bool info_put_entry(void* out, Fn fn) {
    return info_put_word(out, reinterpret_cast<VornWord>(fn));
}

// Nothing here knows the capacity of out, so the host must have sized it beforehand, for example
// with code 8 before code 9.
bool info_put_bytes(void* out, const void* bytes, std::size_t size) {
    std::memcpy(out, bytes, size);
    return true;
}

// Code 24: a field of the registered record, chosen by the current parameter id.
bool info_get_param_field(void* out) {
    // Reads the host's own record at the time of the call, so changes the host made to it directly
    // are seen. With no record or another id, out stays untouched and the query ends as 0, since
    // the common codes do not include 24.
    const GIF_PARAMS* params = g_state.registered_params;
    if (params == nullptr) return false;
    if (g_state.param_id == kParamIdInterlaced) return info_put_word(out, params->interlaced);
    if (g_state.param_id == kParamIdVersion) return info_put_word(out, params->version);
    return false;
}

bool info_get_gif_face(std::int32_t code, void* out) {
    switch (code) {
        case VORN_INFO_CONST_0: return info_put_word(out, 14);
        case VORN_INFO_GIF_HEADER_READ: return info_put_entry(out, &GIF_header_read);
        case VORN_INFO_GIF_READ: return info_put_entry(out, &GIF_read);
        case VORN_INFO_GIF_DETECT: return info_put_entry(out, &GIF_detect);
        case VORN_INFO_GIF_PAGE_COUNT: return info_put_entry(out, &GIF_page_count);
        // These count as answered, with a zero word, so a host must test the address as well as
        // the result before calling it.
        case VORN_INFO_FACE0_UNUSED_5:
        case VORN_INFO_FACE0_UNUSED_6: return info_put_word(out, 0);
        case VORN_INFO_GIF_WRITE: return info_put_entry(out, &GIF_write);
        case VORN_INFO_PARAMS_SIZE: return info_put_word(out, sizeof(GIF_PARAMS));
        case VORN_INFO_PARAMS_DEFAULT:
            return info_put_bytes(out, &kGifParamsDefault, sizeof kGifParamsDefault);
        case VORN_INFO_FACE_KIND: return info_put_word(out, 1);
        case VORN_INFO_PARAM_FIELD: return info_get_param_field(out);
        case VORN_INFO_CONST_28: return info_put_word(out, 1);
        case VORN_INFO_EXTENSIONS_SIZE: return info_put_word(out, sizeof kExtensionsString);
        case VORN_INFO_EXTENSIONS:
            return info_put_bytes(out, kExtensionsString, sizeof kExtensionsString);
        default: return false;
    }
}

bool info_get_tiff_face(std::int32_t code, void* out) {
    switch (code) {
        case VORN_INFO_FACE_KIND: return info_put_word(out, 2);
        case VORN_INFO_TIF_COMPRESS: return info_put_entry(out, &tif_lzw_strip_compress);
        case VORN_INFO_TIF_DECOMPRESS: return info_put_entry(out, &TIF_Proc_LZW_Comp);
        case VORN_INFO_CONST_20: return info_put_word(out, 8);
        default: return false;
    }
}

// Reached after the face's own codes decline, and directly when the face is neither 0 nor 1, so
// the face can be queried whatever was selected.
bool info_get_common(std::int32_t code, void* out) {
    switch (code) {
        case VORN_INFO_FACES: return info_put_word(out, 2);
        case VORN_INFO_FACE: return info_put_word(out, g_state.face);
        case VORN_INFO_CONST_15: return info_put_word(out, 8);
        case VORN_INFO_CONST_16: return info_put_word(out, 0);
        case VORN_INFO_CONST_17: return info_put_word(out, 4);
        case VORN_INFO_VENDOR_SIZE: return info_put_word(out, sizeof kVendorString);
        case VORN_INFO_VENDOR: return info_put_bytes(out, kVendorString, sizeof kVendorString);
        case VORN_INFO_DATE_SIZE: return info_put_word(out, sizeof kDateString);
        case VORN_INFO_DATE: return info_put_bytes(out, kDateString, sizeof kDateString);
        default: return false;
    }
}

// Setter code 24: stores a field of the registered record, chosen by the current parameter id.
bool info_set_param_field(VornWord value) {
    GIF_PARAMS* params = g_state.registered_params;
    if (params == nullptr) return false;
    if (g_state.param_id == kParamIdInterlaced) {
        params->interlaced = static_cast<std::uint32_t>(value);
        return true;
    }
    if (g_state.param_id == kParamIdVersion) {
        // Keeps the low byte only: 0x159 (345) is stored as 0x59, which code 24 then reads back as
        // 89.
        params->version = static_cast<std::uint32_t>(value & 0xFF);
        return true;
    }
    return false;
}

bool info_set(std::int32_t code, VornWord value) {
    const bool gif_face = g_state.face == kFaceGif;
    switch (code) {
        case VORN_INFO_PARAMS_DEFAULT:
            if (!gif_face) return false;
            // Keeps the address, not a copy, so the record must outlive its registration. A value
            // of 0 unregisters it, and code 24 then fails in both directions.
            g_state.registered_params = reinterpret_cast<GIF_PARAMS*>(value);
            return true;
        // No range check: after selecting 5, say, codes 9, 23 and 24 are refused here until face 0
        // is selected again. The registered record and parameter id survive the switch.
        case VORN_INFO_FACE: g_state.face = static_cast<std::uint32_t>(value); return true;
        case VORN_INFO_PARAM_ID:
            if (!gif_face) return false;
            g_state.param_id = static_cast<std::uint32_t>(value);
            return true;
        case VORN_INFO_PARAM_FIELD: return gif_face && info_set_param_field(value);
        case VORN_INFO_HOST_MODE:
            // Takes effect at the next attach; services already bound stay as they are.
            g_state.host_mode = static_cast<std::uint32_t>(value);
            return true;
        default: return false;
    }
}

}  // namespace

extern "C" std::int32_t VORN_CALL VornExtInfoGet(std::int32_t code, void* out) {
    if (out == nullptr) return 0;
    bool answered = false;
    if (g_state.face == kFaceGif) {
        answered = info_get_gif_face(code, out);
    } else if (g_state.face == kFaceTiffLzw) {
        answered = info_get_tiff_face(code, out);
    }
    // The face's answer comes first and the common codes fill the gaps: in face 1, code 12 gives 2
    // from the face, while code 10 falls through to here. When neither answers, out is left
    // unwritten.
    if (!answered) answered = info_get_common(code, out);
    return answered ? 1 : 0;
}

extern "C" std::int32_t VORN_CALL VornExtInfoSet(std::int32_t code, VornWord value) {
    // A result of 0 means that no state was changed.
    return info_set(code, value) ? 1 : 0;
}

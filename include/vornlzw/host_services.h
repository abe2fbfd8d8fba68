// The host's service functions: the one table through which the extension reaches streams, tags,
// bitmaps, attributes, memory and the error stack. The host exports each function by the name
// given here; the extension binds all of them by name, in this order, when it is attached.
//
// VORN_HOST_SERVICES(X) lists every service once as X(slot, name, result, parameters); the slot is
// the service's position, counted from 1. The list generates the function types, the table and
// the name table, and the reference host declares its exports from it.
#pragma once

#include <cstdint>

#include "vornlzw/dib.h"
#include "vornlzw/platform.h"

#define VORN_HOST_SERVICES(X)                                                                      \
    X(1, Hst_IO_read, std::int32_t, (VornHandle h, void* buffer, std::int32_t n))                  \
    X(2, Hst_IO_write, std::int32_t, (VornHandle h, const void* buffer, std::int32_t n))           \
    X(3, Hst_IO_seek, std::int32_t, (VornHandle h, std::int32_t offset, std::int32_t origin))      \
    X(4, Hst_IO_tell, std::int32_t, (VornHandle h))                                                \
    X(5, Hst_IO_byte_read, std::int32_t, (VornHandle h, std::uint8_t * byte))                      \
    X(6, Hst_IO_byte_write, std::int32_t, (VornHandle h, const std::uint8_t* byte))                \
    X(7, Hst_IO_byte_order_set, std::int32_t, (VornHandle h, std::int32_t order))                  \
    X(8, Hst_IO_word_read, std::int32_t, (VornHandle h, std::uint16_t * word))                     \
    X(9, Hst_IO_word_write, std::int32_t, (VornHandle h, const std::uint16_t* word))               \
    X(10, Hst_IO_tag_set_exists, std::int32_t, (VornHandle h))                                     \
    X(11, Hst_IO_tag_get_exists, std::int32_t, (VornHandle h))                                     \
    X(12, Hst_IO_tag_set, std::int32_t,                                                            \
      (VornHandle h, std::int32_t number, std::int32_t type, const void* data, std::int32_t zero)) \
    X(13, Hst_IO_tag_byte_set, std::int32_t,                                                       \
      (VornHandle h, std::int32_t number, const std::uint8_t* value))                              \
    X(14, Hst_IO_tag_word_set, std::int32_t,                                                       \
      (VornHandle h, std::int32_t number, const std::uint16_t* value))                             \
    X(15, Hst_IO_tag_dword_set, std::int32_t,                                                      \
      (VornHandle h, std::int32_t number, const std::uint32_t* value))                             \
    X(16, Hst_IO_tag_get, std::int32_t,                                                            \
      (VornHandle h, std::int32_t number, std::int32_t * type, void* dest, std::int32_t size))     \
    X(17, Hst_IO_tag_byte_get, std::int32_t,                                                       \
      (VornHandle h, std::int32_t number, std::uint8_t * value))                                   \
    X(18, Hst_IO_tag_word_get, std::int32_t,                                                       \
      (VornHandle h, std::int32_t number, std::uint16_t * value))                                  \
    X(19, Hst_IO_tag_dword_get, std::int32_t,                                                      \
      (VornHandle h, std::int32_t number, std::uint32_t * value))                                  \
    X(20, Hst_IO_DIB_create, std::int32_t,                                                         \
      (VornHandle h, const VornDibHeader* header, const VornRgbQuad* palette))                     \
    X(21, Hst_IO_DIB_get, std::int32_t,                                                            \
      (VornHandle h, VornDibHeader * header, VornRgbQuad * palette))                               \
    X(22, Hst_IO_raster_set, std::int32_t,                                                         \
      (VornHandle h, const std::uint8_t* row, std::int32_t row_index, std::int32_t bytes))         \
    X(23, Hst_IO_raster_get, std::int32_t,                                                         \
      (VornHandle h, std::uint8_t * row, std::int32_t row_index, std::int32_t bytes))              \
    X(24, Hst_IO_attribute_set, std::int32_t, (VornHandle h, std::int32_t id, VornWord value))     \
    X(25, Hst_IO_attribute_get, std::int32_t, (VornHandle h, std::int32_t id, void* value))        \
    X(26, Hst_AF_mem_unique_tag_get, VornMemTag, ())                                               \
    X(27, Hst_AF_mem_alloc, void*, (VornMemTag tag, std::uint32_t size))                           \
    X(28, Hst_AF_mem_realloc, void*, (VornMemTag tag, void* block, std::uint32_t size))            \
    X(29, Hst_AF_mem_free, std::int32_t, (VornMemTag tag, void* block))                            \
    X(30, Hst_AF_mem_free_all, std::int32_t, (VornMemTag tag))                                     \
    X(31, Hst_AF_error_set, std::int32_t,                                                          \
      (const char* module, std::int32_t line, std::int32_t code, std::int32_t a, std::int32_t b))  \
    X(32, Hst_AF_error_check, std::int32_t, ())                                                    \
    X(33, Hst_DIB_init, std::int32_t,                                                              \
      (VornDibHeader * header, std::int32_t width, std::int32_t height, std::int32_t bits,         \
       std::int32_t r1, std::int32_t r2, std::int32_t r3))                                         \
    X(34, Hst_IO_inst_lookup, VornHandle, (VornWord key))                                          \
    X(35, Hst_IO_open, VornHandle, (const char* name, std::int32_t mode))                          \
    X(36, Hst_IO_close, std::int32_t, (VornHandle h))                                              \
    X(37, Hst_TIF_tag_val_return, std::int32_t,                                                    \
      (VornWord tiff_ctx, std::int32_t field, std::int32_t r1, void* dest, std::int32_t size,      \
       std::int32_t r2))                                                                           \
    X(38, Hst_TIF_tag_data_get, std::int32_t,                                                      \
      (VornWord tiff_ctx, std::int32_t field, void* dest, std::int32_t size))                      \
    X(39, Hst_ii_word_swap, std::uint16_t, (std::uint16_t value))                                  \
    X(40, Hst_mm_word_swap, std::uint16_t, (std::uint16_t value))                                  \
    X(41, Hst_ii_dword_swap, std::uint32_t, (std::uint32_t value))                                 \
    X(42, Hst_mm_dword_swap, std::uint32_t, (std::uint32_t value))                                 \
    X(43, Hst_DIB_bytes_per_raster_get, std::int32_t, (const VornDibHeader* header))               \
    X(44, Hst_IO_alpha_raster_set, std::int32_t,                                                   \
      (VornHandle h, const std::uint8_t* row, std::int32_t row_index, std::int32_t bytes))         \
    X(45, Hst_IO_byte_order_get, std::int32_t, (VornHandle h, std::int32_t * order))               \
    X(46, VR_color_space_level_get, std::int32_t, (std::int32_t which, std::int32_t * level))

constexpr int kHostServiceCount = 46;

// Function types: HostFn_Hst_IO_read and so on.
#define VORN_HOST_FN_TYPE(slot, name, result, params) \
    using HostFn_##name = result(VORN_CALL*) params;
// Slot 5, for example, becomes HostFn_Hst_IO_byte_read, a pointer to a function that takes a
// VornHandle and a std::uint8_t* and returns std::int32_t. VORN_CALL is part of the pointer type,
// so calls through the table use the calling convention named there, and a function with another
// signature cannot be assigned without a cast.
VORN_HOST_SERVICES(VORN_HOST_FN_TYPE)
#undef VORN_HOST_FN_TYPE

// The bound table, one typed member per service in slot order.
struct HostServiceTable {
// Type and member come from the same entry, so a signature changed in the list changes here as
// well. The members have no initial value: a table has to be filled, or at least zeroed, before
// its pointers are tested or called.
#define VORN_HOST_FN_MEMBER(slot, name, result, params) HostFn_##name name;
    // Slot n is member n - 1 in declaration order, and its name is kHostServiceNames[n - 1]. Slot
    // 5 thus lies 32 bytes into the table on a 64-bit build and pairs with kHostServiceNames[4],
    // so one index can walk names and pointers together.
    VORN_HOST_SERVICES(VORN_HOST_FN_MEMBER)
#undef VORN_HOST_FN_MEMBER
};
// Guards the pairing of table and names: an extra data member, padding or a list that has outgrown
// the count would break the match between a pointer's position and its name.
static_assert(sizeof(HostServiceTable) == kHostServiceCount * sizeof(void (*)()),
              "the service table holds exactly one function pointer per service");

// The exported names, in slot order.
inline constexpr const char* kHostServiceNames[kHostServiceCount] = {
#define VORN_HOST_FN_NAME(slot, name, result, params) #name,
    VORN_HOST_SERVICES(VORN_HOST_FN_NAME)
#undef VORN_HOST_FN_NAME
};

// Byte order codes of a stream.
constexpr std::int32_t kByteOrderIntel = 0;     // least significant byte first
// The bytes 01 02 form the word 258 in this order and 513 in the Intel one. The code belongs to a
// stream handle, set and queried through slots 7 and 45, whereas the swap services in slots 39 to
// 42 take no handle and have the order in their names.
constexpr std::int32_t kByteOrderMotorola = 1;  // most significant byte first

// Origins of Hst_IO_seek.
constexpr std::int32_t kSeekStart = 0;
// The offset of Hst_IO_seek is a signed 32-bit number, so a move from the current position can be
// expressed in both directions: -4 at position 10 means position 6. No origin for the end of the
// stream is defined here.
constexpr std::int32_t kSeekCurrent = 1;

// Image attributes.
constexpr std::int32_t kAttrTransparentColor = 1;  // value: address of blue, green, red bytes
// Hst_IO_attribute_set has one VornWord for all attributes, and the id decides how it is read.
// Here the word is the number itself, while the other two ids expect an address converted to a
// VornWord; mixing them up compiles without complaint, because the parameter type is the same.
constexpr std::int32_t kAttrDelay = 2;             // value: the delay itself
// The address must lead to 20 readable bytes when the attribute is set. The ids are not
// contiguous, as 3 has no constant here, so they should not be used as indexes into a packed
// array.
constexpr std::int32_t kAttrFrameWords = 4;        // value: address of five 32-bit words

// Internals shared by the reference host's files: the lock, the handle registry with the stream
// and image of each handle, the contract log, the fault switches and the memory limits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vornhost/control.h"
#include "vornlzw/dib.h"
#include "vornlzw/host_services.h"

namespace vornhost {

// One lock around all host state: services and control calls take it on entry. Recursive so that
// a control call may use a service (vh_image_copy, Hst_IO_open).
std::recursive_mutex& host_mutex();
#define VH_LOCK() std::lock_guard<std::recursive_mutex> vh_lock_guard_(::vornhost::host_mutex())

// Largest bitmap, memory block or stream the host accepts; anything bigger is refused, so that
// a forged size in a file ends in a reported failure instead of exhausting the machine.
constexpr std::uint64_t kMaxObjectBytes = std::uint64_t{1} << 30;

// ---- Contract log ----
void contract(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// ---- Faults ----
// Counts one call of the kind; true when the armed fault hits this call. *mode gets the mode.
bool fault_hit(std::int32_t kind, std::int32_t* mode);
void faults_reset();

// ---- Streams ----
// The behaviour new streams start with (the environment's VORNHOST_STREAMS until changed).
VhStreamBehaviour stream_behaviour_default();
// A spliced stream (vh_stream_splice) holds no bytes of its own: it reads bytes [0, head) of the
// base handle's stream followed by bytes [rest, end) of it.
struct Splice {
    VornHandle base = 0;  // 0: not a spliced stream
    std::int64_t head = 0;
    std::int64_t rest = 0;
};
struct Stream {
    bool is_file = false;
    std::vector<std::uint8_t> memory;  // memory stream bytes
    std::FILE* file = nullptr;         // file stream
    bool writable = true;
    std::int64_t position = 0;        // may lie past the end
    std::int64_t file_size = 0;       // file streams: bytes in the file
    std::int64_t file_position = -1;  // file streams: where the FILE is, -1 unknown
    bool file_writing = false;        // file streams: direction of the last transfer
    std::int32_t byte_order = kByteOrderIntel;
    VhStreamBehaviour behaviour = stream_behaviour_default();
    bool write_failed = false;  // a write moved less than asked (sticky_write)
    Splice splice;
};
void stream_release(Stream& s);
std::int64_t stream_size(Stream& s);
// Moves up to n bytes from the stream at its position; returns the count moved. Every read of a
// service goes through here, spliced streams included.
std::int32_t stream_read(Stream& s, std::uint8_t* dst, std::int32_t n);
// The two halves of a spliced stream's read and size (splice.cpp).
std::int32_t splice_read(Stream& s, std::uint8_t* dst, std::int32_t n);
std::int64_t splice_size(const Stream& s);

// ---- Tags ----
enum class TagKind { Byte, Word, Dword, Blob };
struct TagValue {
    TagKind kind = TagKind::Byte;
    std::int32_t type = 0;
    std::uint32_t value = 0;          // byte, word and dword tags
    std::vector<std::uint8_t> blob;   // blobs: the host's copy of the payload
    std::vector<std::uint8_t> data;   // records: the host's copy of the data referred to
    std::size_t data_ref_offset = 0;  // records: where the data reference sits in blob
};
struct TagList {
    std::vector<std::unique_ptr<TagValue>> values;  // stored order
    std::size_t cursor = 0;                         // next record handed out by size-0 gets
};
std::unique_ptr<TagValue> tag_value_clone(const TagValue& v);

// ---- Image ----
struct Raster {
    bool present = false;
    bool discards = false;  // keeps no pixels (vh_bitmap_discard): rows are counted only
    VornDibHeader header{};
    std::uint32_t row_bytes = 0;
    std::uint32_t rows = 0;
    std::vector<std::uint8_t> pixels;   // rows * row_bytes, row 0 first
    std::vector<std::uint8_t> row_set;  // 1 for every row delivered
};
struct Attribute {
    std::int32_t id = 0;
    std::uint8_t bytes[20] = {};  // attribute 1: 3 bytes, attribute 4: five 32-bit words
    VornWord value = 0;           // attribute 2 and other ids
};
struct Image {
    Raster bitmap;
    VornRgbQuad palette[kVornPaletteEntries] = {};
    Raster alpha;
    std::map<std::int32_t, Attribute> attributes;
    std::map<std::int32_t, TagList> tags;
    std::int32_t keeps_tags = 1;
    std::int32_t has_tags = -1;
    bool discard_rows = false;  // bitmaps created from now on keep no pixels
};
void image_clear(Image& img);
void image_copy(const Image& from, Image& to);
void tags_rewind(Image& img);

// ---- Registry ----
struct Entry {
    Stream stream;
    Image image;
};
// Handles carry bits above 31 on 64-bit builds.
VornHandle registry_add(std::unique_ptr<Entry> e);
// The entry of a handle, or null after logging "<service>: unknown handle".
Entry* registry_find(VornHandle h, const char* service);
void registry_remove(VornHandle h);

// Bytes of one row of a bitmap, or 0 when the header is absurd (negative width, no bits, or a
// row above 2 GiB). *ok is false only in the absurd case.
std::uint32_t dib_row_bytes(const VornDibHeader& h, bool* ok);
// Sets up a raster from a header: false (nothing changed) when the size is refused. A raster
// that discards gets no pixel storage, so only its row count is bounded.
bool raster_create(Raster& r, const VornDibHeader& h, bool discards, const char* service);

// The colour space level for VR_color_space_level_get.
std::int32_t color_space_level();
void color_space_reset();

}  // namespace vornhost

// The reference host's control API: what tools and tests use, besides the 46 services, to make
// streams and images, inspect what the extension left behind, and drive every error path.
//
// Semantics of the services (see also host_services.h):
// - A handle names one stream and one image (bitmap, palette, alpha bitmap, attributes, tags).
//   On 64-bit builds handles have bits above 31 set, so a handle truncated to 32 bits is unknown.
//   Calls with an unknown handle fail and are logged as contract violations.
// - Streams: memory streams grow on write; file streams wrap a stdio file. Hst_IO_seek with origin
//   0 or 1 returns the new position, or -1 (position unchanged) for any other origin or a target
//   before 0; seeking past the end is allowed (a later write fills the gap with zero bytes).
//   Word reads and writes follow the stream's byte order (Hst_IO_byte_order_set, 0 = Intel).
// - Stream behaviours (vh_stream_behaviour_set): each handle may read, seek and write in the
//   less generous ways the service contract also allows (reads capped at N bytes, reads that move
//   nothing when asked for more than remains, relative seeks backwards refused, writes that keep
//   failing once one has failed). All are off unless switched on; new handles take the process
//   default, which the environment variable VORNHOST_STREAMS sets (a test switch, see below).
// - Errors: Hst_AF_error_set pushes a record and returns its code if that is non-zero, else -1.
//   Hst_AF_error_check returns the code of the most recent record on the stack (never 0 while a
//   record is pending; -1 if that code was 0), or 0 when the stack is empty.
// - Tags: stored per handle and tag number, several values per number in the order they were
//   set. Hst_IO_tag_set_exists answers the handle's "keeps tags" switch (default 1);
//   Hst_IO_tag_get_exists its "has tags" switch, whose default (-1) answers 1 exactly when the
//   handle holds at least one tag. Byte, word and dword getters return the first value stored.
// - Blob sizes are known from the tag number: 1506 and 1510 are 768 bytes; 1512 and 1514 are
//   extension records whose size follows from their label (16, 44, 12 or 24 bytes on 32-bit
//   targets; 16, 48, 16, 32 on 64-bit ones), and the host copies the data the record refers to
//   (its length field) as well, so that its copy points at the host's own data. A blob with
//   another number or a record with an unknown label is refused (result 0) and logged.
// - Hst_IO_tag_get with size 768 copies the first stored colour table into dest; with size 0 it
//   stores at dest the address of the next record under that number, a per-handle cursor moving
//   one record per call; past the last it answers 0. Cursors restart at the first record at
//   vh_tags_rewind() and whenever Hst_IO_DIB_get is called (a write begins with it).
// - Bitmaps: Hst_IO_DIB_create copies header and palette (2^bit_count entries, at most 256) and
//   allocates rows of Hst_DIB_bytes_per_raster_get bytes, filled with the pattern 0xCD so that
//   rows the extension never delivered show. Raster set and get refuse (non-zero result, logged)
//   a row outside the bitmap, a byte count above the row size or below 0, and a null buffer.
//   Row 0 is the top row. Bitmaps above 1 GiB are refused (non-zero, not logged); a header with a
//   negative width, no bits or a row above 2^31 - 1 bytes is refused and logged, and
//   Hst_DIB_bytes_per_raster_get answers 0 for it.
// - Attributes: 1 copies 3 bytes from the address given (blue, green, red), 2 keeps the value
//   itself, 4 copies five 32-bit words from the address given; the getter copies them back the
//   same way and answers non-zero when the attribute is set. Other ids are kept as plain values.
// - Memory: every block is booked under its tag, with guard bytes before and after it that are
//   checked at free; new blocks are filled with 0xA5. Freeing a block under the wrong tag, or a
//   block that is not outstanding, is logged and ignored (non-zero result); freeing null does
//   nothing. Realloc always moves the block and, when it fails, leaves the old one valid. Blocks
//   above 1 GiB are refused (null).
// - Tag calls that break the rules are refused (0) and logged: a set while the "keeps tags"
//   switch is 0, a get while the "has tags" switch is 0, a byte, word or dword getter on a value
//   stored as another kind, a blob type other than 13.
// - Results the services leave open: the byte order calls answer 0; tag setters and
//   Hst_IO_attribute_set answer 1 when they kept the value, 0 when they refused it;
//   Hst_AF_mem_free answers 0, or -1 for a refused free; Hst_DIB_init answers 0, or 1 when the
//   header is absurd or its pixel size does not fit 32 bits (size_image is then 0).
// - Services 34 to 36 (Hst_IO_inst_lookup, Hst_IO_open, Hst_IO_close) work on this host's
//   streams, but every call is logged ("service X called").
#pragma once

#include <cstdint>

#include "vornlzw/dib.h"
#include "vornlzw/platform.h"

#if defined(VORNHOST_BUILDING)
#define VORNHOST_API VORN_EXPORT
#else
#define VORNHOST_API
#endif

extern "C" {

// ---- Streams ---------------------------------------------------------------------------------
// A memory stream holding a copy of size bytes of data (data may be null for an empty stream),
// positioned at 0, with a fresh image.
VORNHOST_API VornHandle vh_stream_memory(const void* data, std::uint32_t size);
// A file stream. mode: 0 read only, 1 create or truncate for writing and reading, 2 read and
// write an existing file. Returns 0 when the file cannot be opened.
VORNHOST_API VornHandle vh_stream_file(const char* path, std::int32_t mode);
// Releases the stream and its image (bitmaps, tags, attributes). Files are closed.
VORNHOST_API void vh_stream_close(VornHandle h);
// Current size of the stream in bytes, and for memory streams the bytes themselves (valid until
// the next write or close).
VORNHOST_API std::uint32_t vh_stream_size(VornHandle h);
VORNHOST_API const std::uint8_t* vh_stream_data(VornHandle h);
// Byte order code of the stream, as set by Hst_IO_byte_order_set.
VORNHOST_API std::int32_t vh_stream_byte_order(VornHandle h);
// A read-only stream that reads bytes [0, head) of base's stream and then bytes [rest, end) of
// it, with a fresh image of its own and base's byte order. A host that has read one image of a
// multi-image file can hand the next call the file's header followed by the rest of the file.
// Reads go through the same path as every other read (faults and switches of the spliced handle
// apply); base keeps its position and must stay open while the splice is used. Returns 0 for an
// unknown base or a head or rest beyond base's size.
VORNHOST_API VornHandle vh_stream_splice(VornHandle base, std::uint32_t head, std::uint32_t rest);

// ---- Stream behaviours -----------------------------------------------------------------------
// Ways of serving reads, seeks and writes that the service contract allows and this host does
// not use by default. The caps concern Hst_IO_read only: Hst_IO_byte_read and Hst_IO_word_read
// are fixed-size services that move their bytes or fail, and stay as they are.
struct VhStreamBehaviour {
    // > 0: Hst_IO_read moves at most this many bytes per call (a pipe, a host reading in pieces).
    std::int32_t read_cap;
    // Non-zero: Hst_IO_read asked for more than remains moves nothing and answers 0, as a host
    // built on fread(buffer, n, 1, file) does.
    std::int32_t all_or_nothing;
    // Non-zero: Hst_IO_seek with origin 1 and a negative offset answers -1 and does not move.
    // Seeks from the start (origin 0) stay allowed, backwards too.
    std::int32_t no_back_seek;
    // Non-zero: once a write service (Hst_IO_write, Hst_IO_byte_write, Hst_IO_word_write) has
    // moved fewer bytes than asked, for whatever reason (a fault switch included), every later
    // write on the handle moves nothing, as on a full disk or a closed pipe.
    std::int32_t sticky_write;
};
// Sets the behaviour of one handle and forgets any earlier failed write; null switches all off.
VORNHOST_API void vh_stream_behaviour_set(VornHandle h, const VhStreamBehaviour* behaviour);
// The behaviour of one handle; answers 0 (and leaves *out) for an unknown handle, else 1.
VORNHOST_API std::int32_t vh_stream_behaviour_get(VornHandle h, VhStreamBehaviour* out);
// The behaviour that handles made from now on start with; null switches all off. vh_reset
// leaves it. Its first value comes from VORNHOST_STREAMS, read when the first handle is made.
VORNHOST_API void vh_stream_behaviour_default_set(const VhStreamBehaviour* behaviour);
VORNHOST_API void vh_stream_behaviour_default_get(VhStreamBehaviour* out);
// Parses the text of VORNHOST_STREAMS: words joined by commas, each one of "default" (nothing
// switched on), "cap:N" (N from 1 to 2^31 - 1), "all-or-nothing", "no-back-seek",
// "sticky-write"; an empty text is "default". Answers 1 and fills *out, or 0 for any other text.
// A VORNHOST_STREAMS that does not parse stops the process with a message on stderr, so that a
// misspelt switch never lets a test suite run under the wrong host.
VORNHOST_API std::int32_t vh_stream_behaviour_parse(const char* text, VhStreamBehaviour* out);

// ---- Image -----------------------------------------------------------------------------------
// Copies the image of one handle to another: bitmap, palette, alpha bitmap, attributes and tags
// (records with their data). The target's tag cursors start at the first record, and it keeps
// its own tag switches. Returns 0 on success, non-zero for an unknown handle.
VORNHOST_API std::int32_t vh_image_copy(VornHandle from, VornHandle to);
// Moves the image of one handle to another without copying its pixels; from is left with no
// image. Each handle keeps its own switches (tags, vh_bitmap_discard); the target's tag cursors
// start at the first record. Returns 0 on success, non-zero for an unknown handle.
VORNHOST_API std::int32_t vh_image_move(VornHandle from, VornHandle to);
// Forgets the image's bitmap, alpha bitmap, attributes and tags; the stream stays.
VORNHOST_API void vh_image_clear(VornHandle h);
// The bitmap: null when none was created.
VORNHOST_API const VornDibHeader* vh_bitmap_header(VornHandle h);
VORNHOST_API const VornRgbQuad* vh_bitmap_palette(VornHandle h);  // 256 entries
VORNHOST_API const std::uint8_t* vh_bitmap_row(VornHandle h, std::int32_t row);
VORNHOST_API std::int32_t vh_bitmap_rows_set(VornHandle h);  // distinct rows delivered so far
// With on non-zero, bitmaps (and alpha bitmaps) created on the handle from then on keep no
// pixels: they take their header and palette, count the rows delivered (vh_bitmap_rows_set) and
// drop them; vh_bitmap_row answers null and Hst_IO_raster_get refuses (logged). The switch stays
// until changed (vh_image_clear keeps it). For describing an image without holding its pixels.
VORNHOST_API void vh_bitmap_discard(VornHandle h, std::int32_t on);
// The largest bitmap (or alpha bitmap) the host creates, in bytes of pixels; bigger ones are
// refused (non-zero, not logged). Default 1 GiB, which 0 restores; vh_reset leaves it. Fuzz
// targets lower it to keep each run small.
VORNHOST_API void vh_bitmap_limit_set(std::uint32_t max_bytes);
// The alpha bitmap that receives Hst_IO_alpha_raster_set: created by the host side of a TIFF
// read from its own header (8 bits per pixel). Returns 0 on success, non-zero when the header
// is absent, absurd or too big (same limits as Hst_IO_DIB_create).
VORNHOST_API std::int32_t vh_alpha_create(VornHandle h, const VornDibHeader* header);
VORNHOST_API const std::uint8_t* vh_alpha_row(VornHandle h, std::int32_t row);
VORNHOST_API void vh_attribute_clear(VornHandle h, std::int32_t id);

// ---- Tags ------------------------------------------------------------------------------------
// keeps: answer of Hst_IO_tag_set_exists (default 1). has: answer of Hst_IO_tag_get_exists,
// -1 (default) for "1 exactly when the handle holds a tag".
VORNHOST_API void vh_tags_switches(VornHandle h, std::int32_t keeps, std::int32_t has);
VORNHOST_API void vh_tags_clear(VornHandle h);
VORNHOST_API void vh_tag_remove(VornHandle h, std::int32_t number);
VORNHOST_API void vh_tags_rewind(VornHandle h);
// Number of values stored under a number.
VORNHOST_API std::int32_t vh_tag_count(VornHandle h, std::int32_t number);
// Value index of a byte, word or dword tag; returns 0 when absent.
VORNHOST_API std::int32_t vh_tag_value(VornHandle h, std::int32_t number, std::int32_t index,
                                       std::uint32_t* value);
// Blob index of a number: the host's copy and its size; null when absent. For records, the
// copy's data reference points at the host's copy of the data.
VORNHOST_API const void* vh_tag_blob(VornHandle h, std::int32_t number, std::int32_t index,
                                     std::uint32_t* size);

// ---- Memory ----------------------------------------------------------------------------------
VORNHOST_API std::uint32_t vh_mem_outstanding(VornMemTag tag);  // blocks under the tag
VORNHOST_API std::uint32_t vh_mem_outstanding_total(void);      // blocks under every tag
VORNHOST_API VornMemTag vh_mem_last_tag(void);                  // the last tag handed out
// The size asked by the last Hst_AF_mem_alloc or Hst_AF_mem_realloc, granted or refused, so that
// a test can check the size an allocation failure reports.
VORNHOST_API std::uint32_t vh_mem_last_request(void);

// ---- Errors ----------------------------------------------------------------------------------
struct VhErrorRecord {
    char module[16];
    std::int32_t line;
    std::int32_t code;
    std::int32_t a;
    std::int32_t b;
};
VORNHOST_API std::int32_t vh_error_count(void);
// Record i, oldest first; returns 0 when there is no such record.
VORNHOST_API std::int32_t vh_error_get(std::int32_t i, VhErrorRecord* out);
VORNHOST_API void vh_error_clear(void);

// ---- Contract log ----------------------------------------------------------------------------
// Calls that break the contract (unknown handle, row outside the bitmap, block freed under the
// wrong tag, guard bytes overwritten, a service the extension is not supposed to call) are logged
// here, never crash.
VORNHOST_API std::int32_t vh_contract_count(void);
VORNHOST_API const char* vh_contract_message(std::int32_t i);
VORNHOST_API void vh_contract_clear(void);

// ---- Faults ----------------------------------------------------------------------------------
enum VhFaultKind : std::int32_t {
    VH_FAULT_ALLOC = 0,       // Hst_AF_mem_alloc and Hst_AF_mem_realloc answer null
    VH_FAULT_READ = 1,        // Hst_IO_read, Hst_IO_byte_read, Hst_IO_word_read
    VH_FAULT_WRITE = 2,       // Hst_IO_write, Hst_IO_byte_write, Hst_IO_word_write
    VH_FAULT_SEEK = 3,        // Hst_IO_seek answers -1 and does not move
    VH_FAULT_DIB_CREATE = 4,  // Hst_IO_DIB_create answers non-zero
    VH_FAULT_DIB_GET = 5,     // Hst_IO_DIB_get answers non-zero
    VH_FAULT_RASTER_SET = 6,  // Hst_IO_raster_set and Hst_IO_alpha_raster_set answer 1
    VH_FAULT_RASTER_GET = 7,  // Hst_IO_raster_get answers 1
    VH_FAULT_KIND_COUNT = 8,
};
enum VhFaultMode : std::int32_t {
    VH_FAULT_FAIL = 0,   // the call moves nothing (reads and writes answer 0)
    VH_FAULT_SHORT = 1,  // reads and writes move half the bytes asked (rounded down); others fail
};
// Arms a fault: the nth call of that kind from now on (counted from 1) misbehaves; with
// persistent non-zero every call from the nth on does. nth 0 disarms the kind.
VORNHOST_API void vh_fault_arm(std::int32_t kind, std::int32_t nth, std::int32_t mode,
                               std::int32_t persistent);
VORNHOST_API void vh_fault_disarm_all(void);
// Calls of that kind since it was last armed or disarmed (or since start).
VORNHOST_API std::int32_t vh_fault_calls(std::int32_t kind);

// ---- TIFF fields and colour space ------------------------------------------------------------
// A TIFF field context answering Hst_TIF_tag_val_return and Hst_TIF_tag_data_get for the fields
// set on it: they copy min(size, stored size) bytes and answer non-zero when the field is set.
// Contexts carry bits above 31 on 64-bit builds; an unknown one (0 included) is logged.
// vh_tiff_ctx_set with null data or size 0 removes the field.
VORNHOST_API VornWord vh_tiff_ctx_new(void);
VORNHOST_API void vh_tiff_ctx_set(VornWord ctx, std::int32_t field, const void* data,
                                  std::int32_t size);
VORNHOST_API void vh_tiff_ctx_free(VornWord ctx);
// The level written by VR_color_space_level_get (default 1).
VORNHOST_API void vh_color_space_level_set(std::int32_t level);

// ---- Identity and reset ----------------------------------------------------------------------
// Which build of the host this module is ("DLL", "VBX", "OCX"), for the module choice tests.
VORNHOST_API const char* vh_variant(void);
// Clears errors, contract log, faults and the colour space level; streams stay.
VORNHOST_API void vh_reset(void);

}  // extern "C"

// Streams: growable memory streams and stdio file streams. Positions are kept by the host; a
// position past the end is allowed, and a write there first fills the gap with zero bytes.
#include <algorithm>
#include <cstring>
#include <new>

#include "host_internal.h"
#include "vornhost/services.h"

namespace vornhost {
namespace {

// Seek and tell report positions as 32-bit results and file_place passes them to fseek as a long,
// which may have only 32 bits, so seeks past this limit are refused and writes are cut short at
// it.
constexpr std::int64_t kMaxPosition = INT32_MAX;

// Null means registry_find has already logged the unknown handle under the service's name, so
// callers just return their own failure value.
Stream* find_stream(VornHandle h, const char* service) {
    Entry* e = registry_find(h, service);
    return e != nullptr ? &e->stream : nullptr;
}

// Places the FILE at the stream's position before a read or a write. stdio needs a seek between
// a read and a write anyway, so one is made whenever the direction changes.
bool file_place(Stream& s, bool writing) {
    // Sequential transfers in one direction skip the seek. Both conditions matter: at the right
    // offset but after a transfer the other way, stdio still needs the seek.
    if (s.file_position == s.position && s.file_writing == writing) return true;
    if (std::fseek(s.file, static_cast<long>(s.position), SEEK_SET) != 0) {
        // After a failed seek the FILE's offset is unknown. -1 never equals a stream position, so
        // the next transfer has to seek again.
        s.file_position = -1;
        return false;
    }
    s.file_position = s.position;
    s.file_writing = writing;
    return true;
}

}  // namespace

// Clips the request to the bytes left, so a read at or past the end returns 0 and leaves the
// position alone. Spliced streams branch off first because their own memory and file are empty;
// splice_read calls back in here with the base stream. Faults and behaviours are not applied at
// this level, the services do that before calling.
std::int32_t stream_read(Stream& s, std::uint8_t* dst, std::int32_t n) {
    if (s.splice.base != 0) return splice_read(s, dst, n);
    const std::int64_t size = stream_size(s);
    if (s.position >= size || n <= 0) return 0;
    const std::int32_t count =
        static_cast<std::int32_t>(std::min<std::int64_t>(n, size - s.position));
    std::int32_t moved = count;
    if (s.is_file) {
        if (!file_place(s, false)) return 0;
        moved =
            static_cast<std::int32_t>(std::fread(dst, 1, static_cast<std::size_t>(count), s.file));
        // Advances by what fread delivered, not by count, so that file_position and position stay
        // equal after a short read and the next read needs no seek.
        s.file_position += moved;
    } else {
        std::memcpy(dst, s.memory.data() + s.position, static_cast<std::size_t>(count));
    }
    s.position += moved;
    return moved;
}

namespace {

// Returns the bytes moved, which may be fewer than n, and advances the position by the same count.
// Callers go through write_through so that sticky_write sees the result.
std::int32_t stream_write(Stream& s, const std::uint8_t* src, std::int32_t n) {
    if (n <= 0) return 0;
    if (!s.writable) {
        contract("Hst_IO_write: the stream is read only");
        return 0;
    }
    // The sum is taken in 64 bits, so it cannot overflow. With the position 3 below kMaxPosition
    // and n = 10, count becomes 3; at kMaxPosition itself nothing is written.
    const std::int64_t end = std::min<std::int64_t>(s.position + n, kMaxPosition);
    if (end <= s.position) return 0;
    const std::int32_t count = static_cast<std::int32_t>(end - s.position);
    if (s.is_file) {
        if (s.position > s.file_size) {  // fill the gap with zero bytes
            const std::int64_t target = s.position;
            // The position is moved back to the end of the file so that file_place seeks there.
            // With file_size 10 and position 14, the loop writes zeros at 10 to 13, file_size
            // becomes 14, and the caller's bytes follow without another seek.
            s.position = s.file_size;
            if (!file_place(s, true)) return 0;
            for (; s.position < target; ++s.position) {
                if (std::fputc(0, s.file) == EOF) break;
            }
            // Recorded even when the fill stopped early, so that the size counts the zeros that
            // were accepted.
            s.file_position = s.position;
            s.file_size = s.position;
            if (s.position < target) return 0;
        }
        if (!file_place(s, true)) return 0;
        const std::size_t moved = std::fwrite(src, 1, static_cast<std::size_t>(count), s.file);
        s.position += static_cast<std::int64_t>(moved);
        s.file_position = s.position;
        // Overwriting inside the file leaves its size alone: 10 bytes written at 20 in a 100-byte
        // file keep it at 100.
        if (s.position > s.file_size) s.file_size = s.position;
        return static_cast<std::int32_t>(moved);
    }
    // Unlike the position limit, this one refuses the whole write instead of shortening it.
    if (static_cast<std::uint64_t>(end) > kMaxObjectBytes) return 0;
    try {
        // resize also zero-fills any gap between the old end and the position. If it throws, the
        // stream's bytes and position are unchanged.
        if (s.memory.size() < static_cast<std::size_t>(end))
            s.memory.resize(static_cast<std::size_t>(end), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::memcpy(s.memory.data() + s.position, src, static_cast<std::size_t>(count));
    s.position = end;
    return count;
}

// Applies the read or write fault switch: the number of bytes the call may move (0 when it must
// move nothing).
std::int32_t fault_limit(std::int32_t kind, std::int32_t n) {
    // fault_hit counts the call even when no fault is armed, so each service must come through
    // here once per call. A short fault halves n, rounding down: 7 becomes 3, a word's 2 becomes
    // 1, and a single byte becomes 0.
    std::int32_t mode = VH_FAULT_FAIL;
    if (!fault_hit(kind, &mode)) return n;
    return mode == VH_FAULT_SHORT ? n / 2 : 0;
}

// The bytes Hst_IO_read may move under the stream's behaviour, of the n the fault switch left.
std::int32_t read_limit(Stream& s, std::int32_t n) {
    const VhStreamBehaviour& b = s.behaviour;
    // The cap comes before the all-or-nothing test, which therefore judges the capped count. With
    // 10 bytes left and 16 asked, a cap of 8 moves 8 bytes; without a cap, all-or-nothing moves
    // none.
    if (b.read_cap > 0 && n > b.read_cap) n = b.read_cap;
    if (b.all_or_nothing != 0 && n > stream_size(s) - s.position) n = 0;
    return n;
}

// Every write service ends here: asked is what the extension asked for, allowed what the fault
// switch lets through. Under sticky_write the first write that moves less than asked makes
// every later one move nothing.
std::int32_t write_through(Stream& s, const std::uint8_t* src, std::int32_t allowed,
                           std::int32_t asked) {
    const bool sticky = s.behaviour.sticky_write != 0;
    if (sticky && s.write_failed) return 0;
    const std::int32_t moved = stream_write(s, src, allowed);
    // Compared with asked rather than allowed, so a write shortened by the fault switch counts as
    // failed too. The mark stays until vh_stream_behaviour_set clears it.
    if (sticky && moved < asked) s.write_failed = true;
    return moved;
}

// Bytes 0x34, 0x12 give 0x1234 in Intel order and 0x3412 otherwise. Every order value other than
// kByteOrderIntel means high byte first.
std::uint16_t word_from_bytes(const std::uint8_t b[2], std::int32_t order) {
    return order == kByteOrderIntel ? static_cast<std::uint16_t>(b[0] | (b[1] << 8))
                                    : static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

}  // namespace

// File sizes come from the host's own count, which includes bytes stdio may still be buffering. A
// spliced stream's size is worked out from its base on each call, so it follows the base as that
// grows.
std::int64_t stream_size(Stream& s) {
    if (s.splice.base != 0) return splice_size(s);
    return s.is_file ? s.file_size : static_cast<std::int64_t>(s.memory.size());
}

// Clearing the pointer keeps a second call from closing the FILE twice. A spliced stream's base is
// left open.
void stream_release(Stream& s) {
    if (s.file != nullptr) std::fclose(s.file);
    s.file = nullptr;
    s.memory.clear();
    s.memory.shrink_to_fit();
}

}  // namespace vornhost

using namespace vornhost;

extern "C" {

std::int32_t VORN_CALL Hst_IO_read(VornHandle h, void* buffer, std::int32_t n) {
    VH_LOCK();
    Stream* s = find_stream(h, "Hst_IO_read");
    if (s == nullptr) return 0;
    // Bad arguments return before fault_limit, so they do not use up a counted read.
    if (n < 0 || (buffer == nullptr && n > 0)) {
        contract("Hst_IO_read: bad buffer or count %d", n);
        return 0;
    }
    return stream_read(*s, static_cast<std::uint8_t*>(buffer),
                       read_limit(*s, fault_limit(VH_FAULT_READ, n)));
}

std::int32_t VORN_CALL Hst_IO_write(VornHandle h, const void* buffer, std::int32_t n) {
    VH_LOCK();
    Stream* s = find_stream(h, "Hst_IO_write");
    if (s == nullptr) return 0;
    if (n < 0 || (buffer == nullptr && n > 0)) {
        contract("Hst_IO_write: bad buffer or count %d", n);
        return 0;
    }
    return write_through(*s, static_cast<const std::uint8_t*>(buffer),
                         fault_limit(VH_FAULT_WRITE, n), n);
}

// Only the host's position changes here; the FILE is moved by file_place at the next transfer.
// Targets past the end are accepted, and a refused seek leaves the position as it was.
std::int32_t VORN_CALL Hst_IO_seek(VornHandle h, std::int32_t offset, std::int32_t origin) {
    VH_LOCK();
    Stream* s = find_stream(h, "Hst_IO_seek");
    if (s == nullptr) return -1;
    if (fault_hit(VH_FAULT_SEEK, nullptr)) return -1;
    std::int64_t target = 0;
    if (origin == kSeekStart) {
        target = offset;
    } else if (origin == kSeekCurrent) {
        // Only a negative relative offset is refused; going back with kSeekStart still works under
        // this behaviour.
        if (offset < 0 && s->behaviour.no_back_seek != 0) return -1;
        target = s->position + offset;
    } else {
        return -1;
    }
    if (target < 0 || target > kMaxPosition) return -1;
    s->position = target;
    return static_cast<std::int32_t>(target);
}

std::int32_t VORN_CALL Hst_IO_tell(VornHandle h) {
    VH_LOCK();
    Stream* s = find_stream(h, "Hst_IO_tell");
    return s != nullptr ? static_cast<std::int32_t>(s->position) : -1;
}

std::int32_t VORN_CALL Hst_IO_byte_read(VornHandle h, std::uint8_t* byte) {
    VH_LOCK();
    Stream* s = find_stream(h, "Hst_IO_byte_read");
    if (s == nullptr) return 0;
    if (byte == nullptr) {
        contract("Hst_IO_byte_read: null destination");
        return 0;
    }
    // Byte and word reads take the fault switch but not read_limit, so read_cap and all_or_nothing
    // affect Hst_IO_read alone.
    return stream_read(*s, byte, fault_limit(VH_FAULT_READ, 1));
}

std::int32_t VORN_CALL Hst_IO_byte_write(VornHandle h, const std::uint8_t* byte) {
    VH_LOCK();
    Stream* s = find_stream(h, "Hst_IO_byte_write");
    if (s == nullptr) return 0;
    if (byte == nullptr) {
        contract("Hst_IO_byte_write: null source");
        return 0;
    }
    return write_through(*s, byte, fault_limit(VH_FAULT_WRITE, 1), 1);
}

std::int32_t VORN_CALL Hst_IO_byte_order_set(VornHandle h, std::int32_t order) {
    VH_LOCK();
    Stream* s = find_stream(h, "Hst_IO_byte_order_set");
    if (s == nullptr) return -1;
    // Stored unchecked. It affects only the word services; block and byte transfers ignore it.
    s->byte_order = order;
    return 0;
}

std::int32_t VORN_CALL Hst_IO_byte_order_get(VornHandle h, std::int32_t* order) {
    VH_LOCK();
    Stream* s = find_stream(h, "Hst_IO_byte_order_get");
    if (s == nullptr) return -1;
    if (order == nullptr) {
        contract("Hst_IO_byte_order_get: null destination");
        return -1;
    }
    *order = s->byte_order;
    return 0;
}

// Words: the value is stored only when both bytes were read; the position moves by the bytes
// actually read, which is also the result.
std::int32_t VORN_CALL Hst_IO_word_read(VornHandle h, std::uint16_t* word) {
    VH_LOCK();
    Stream* s = find_stream(h, "Hst_IO_word_read");
    if (s == nullptr) return 0;
    if (word == nullptr) {
        contract("Hst_IO_word_read: null destination");
        return 0;
    }
    std::uint8_t b[2] = {0, 0};
    // A short fault allows one byte here: the position moves by 1, the result is 1 and *word keeps
    // its old value.
    const std::int32_t moved = stream_read(*s, b, fault_limit(VH_FAULT_READ, 2));
    if (moved == 2) *word = word_from_bytes(b, s->byte_order);
    return moved;
}

std::int32_t VORN_CALL Hst_IO_word_write(VornHandle h, const std::uint16_t* word) {
    VH_LOCK();
    Stream* s = find_stream(h, "Hst_IO_word_write");
    if (s == nullptr) return 0;
    if (word == nullptr) {
        contract("Hst_IO_word_write: null source");
        return 0;
    }
    const std::uint16_t v = *word;
    std::uint8_t b[2];
    if (s->byte_order == kByteOrderIntel) {
        b[0] = static_cast<std::uint8_t>(v);
        b[1] = static_cast<std::uint8_t>(v >> 8);
    } else {
        b[0] = static_cast<std::uint8_t>(v >> 8);
        b[1] = static_cast<std::uint8_t>(v);
    }
    return write_through(*s, b, fault_limit(VH_FAULT_WRITE, 2), 2);
}

// ---- Control ----

VORNHOST_API VornHandle vh_stream_memory(const void* data, std::uint32_t size) {
    VH_LOCK();
    auto e = std::make_unique<Entry>();
    if (data != nullptr && size > 0) {
        if (size > kMaxObjectBytes) return 0;
        const auto* p = static_cast<const std::uint8_t*>(data);
        e->stream.memory.assign(p, p + size);
    }
    return registry_add(std::move(e));
}

VORNHOST_API VornHandle vh_stream_file(const char* path, std::int32_t mode) {
    VH_LOCK();
    if (path == nullptr) return 0;
    // Mode 0 reads an existing file, 1 creates or empties it, and 2 updates an existing one; other
    // modes are refused before anything is opened.
    const char* fmode = mode == 0 ? "rb" : mode == 1 ? "w+b" : mode == 2 ? "r+b" : nullptr;
    if (fmode == nullptr) return 0;
    std::FILE* f = std::fopen(path, fmode);
    if (f == nullptr) return 0;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) != 0 || (size = std::ftell(f)) < 0 || size > kMaxPosition) {
        std::fclose(f);
        return 0;
    }
    auto e = std::make_unique<Entry>();
    e->stream.is_file = true;
    e->stream.file = f;
    e->stream.file_size = size;
    // Measuring the size left the FILE at its end while the stream's position starts at 0, so the
    // first read of a non-empty file seeks back.
    e->stream.file_position = size;
    e->stream.writable = mode != 0;
    return registry_add(std::move(e));
}

VORNHOST_API void vh_stream_close(VornHandle h) {
    VH_LOCK();
    Entry* e = registry_find(h, "vh_stream_close");
    if (e == nullptr) return;
    // Must come before the removal, which destroys the entry: Stream has no destructor to close
    // the FILE. Spliced streams over this handle then find no base and read 0 bytes.
    stream_release(e->stream);
    registry_remove(h);
}

VORNHOST_API std::uint32_t vh_stream_size(VornHandle h) {
    VH_LOCK();
    Stream* s = find_stream(h, "vh_stream_size");
    return s != nullptr ? static_cast<std::uint32_t>(stream_size(*s)) : 0;
}

// The pointer refers to the stream's own storage, so a write that grows the stream, or closing it,
// can invalidate it. The lock is no longer held once the caller has it.
VORNHOST_API const std::uint8_t* vh_stream_data(VornHandle h) {
    VH_LOCK();
    Stream* s = find_stream(h, "vh_stream_data");
    if (s == nullptr || s->is_file) return nullptr;
    return s->memory.data();
}

VORNHOST_API std::int32_t vh_stream_byte_order(VornHandle h) {
    VH_LOCK();
    Stream* s = find_stream(h, "vh_stream_byte_order");
    return s != nullptr ? s->byte_order : -1;
}

}  // extern "C"

// Spliced streams: a read-only view of another handle's stream that joins two of its ranges,
// bytes [0, head) and bytes [rest, end). A host that has just read one image of a multi-image
// file hands the reader for the next image the file's header followed by the rest of the file,
// so that every image costs only its own bytes instead of a walk from the start.
//
// Reads go through stream_read like those of every other stream, so the read faults and limits
// of the spliced handle apply to them; the base stream is read directly and keeps its position.
#include <algorithm>

#include "host_internal.h"
#include "vornhost/services.h"

namespace vornhost {

std::int32_t splice_read(Stream& s, std::uint8_t* dst, std::int32_t n) {
    Entry* e = registry_find(s.splice.base, "spliced stream read");
    if (e == nullptr || n <= 0) return 0;
    Stream& base = e->stream;
    const std::int64_t kept = base.position;
    std::int32_t moved = 0;
    // At most two rounds: the rest of the head, then the rest range.
    while (moved < n) {
        const std::int64_t v = s.position;
        const bool in_head = v < s.splice.head;
        base.position = in_head ? v : s.splice.rest + (v - s.splice.head);
        const std::int64_t room = in_head ? s.splice.head - v : std::int64_t{INT32_MAX};
        const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(n - moved, room));
        const std::int32_t got = stream_read(base, dst + moved, want);
        s.position += got;
        moved += got;
        if (got < want) break;
    }
    base.position = kept;
    return moved;
}

std::int64_t splice_size(const Stream& s) {
    Entry* e = registry_find(s.splice.base, "spliced stream size");
    if (e == nullptr) return s.splice.head;
    const std::int64_t size = stream_size(e->stream);
    return s.splice.head + std::max<std::int64_t>(0, size - s.splice.rest);
}

}  // namespace vornhost

using namespace vornhost;

extern "C" {

VORNHOST_API VornHandle vh_stream_splice(VornHandle base, std::uint32_t head, std::uint32_t rest) {
    VH_LOCK();
    Entry* b = registry_find(base, "vh_stream_splice");
    if (b == nullptr) return 0;
    const std::int64_t size = stream_size(b->stream);
    if (head > size || rest > size) return 0;
    auto e = std::make_unique<Entry>();
    e->stream.splice = Splice{base, head, rest};
    e->stream.writable = false;
    e->stream.byte_order = b->stream.byte_order;
    return registry_add(std::move(e));
}

}  // extern "C"

// Tags: numbered items kept per image, several values per number in the order they were set.
// Blobs are copied, their size known from the number: the colour tables 1506 and 1510 are 768
// bytes; 1512 and 1514 are extension records, sized by their label, whose data the host copies
// too, so that its copy of the record points at the host's own copy of the data.
#include <cstddef>
#include <cstring>
#include <new>

#include "host_internal.h"
#include "vornhost/services.h"
#include "vornlzw/gif_types.h"

namespace vornhost {
namespace {

// What blob_copy needs to know to copy one kind of extension record: its size and, when has_data
// is set, where the 32-bit length and the data pointer sit. Without has_data both offsets stay 0
// and are not used.
struct RecordLayout {
    std::size_t size;
    bool has_data;
    std::size_t length_offset;
    // Not 0 for a record with data, because the label comes first; tag_value_clone relies on this
    // to read 0 as "no data reference".
    std::size_t data_offset;
};

bool record_layout(std::uint32_t label, RecordLayout* out) {
    switch (label) {
        case GIF_LABEL_GRAPHIC_CONTROL:
            *out = {sizeof(GifGraphicControlRecord), false, 0, 0};
            return true;
        case GIF_LABEL_PLAIN_TEXT:
            *out = {sizeof(GifPlainTextRecord), true, offsetof(GifPlainTextRecord, length),
                    offsetof(GifPlainTextRecord, data)};
            return true;
        case GIF_LABEL_COMMENT:
            *out = {sizeof(GifCommentRecord), true, offsetof(GifCommentRecord, length),
                    offsetof(GifCommentRecord, data)};
            return true;
        case GIF_LABEL_APPLICATION:
            *out = {sizeof(GifApplicationRecord), true, offsetof(GifApplicationRecord, length),
                    offsetof(GifApplicationRecord, data)};
            return true;
        default: return false;
    }
}

// Colour tables carry no label, so blob_copy has to sort them out by number before it reads the
// first four bytes as one.
bool is_color_table(std::int32_t number) {
    return number == TAG_GIF_GLOBAL_PALETTE || number == TAG_GIF_LOCAL_PALETTE;
}
bool is_record(std::int32_t number) {
    return number == TAG_GIF_EXTENSION || number == TAG_GIF_TRAILING_EXTENSION;
}

// Points the record copy's data reference at the copy of the data (null when there is none).
void record_repoint(TagValue& v) {
    // An empty vector may still return a non-null data(), so the null is chosen explicitly.
    std::uint8_t* ref = v.data.empty() ? nullptr : v.data.data();
    std::memcpy(v.blob.data() + v.data_ref_offset, &ref, sizeof ref);
}

// The host's copy of a blob payload; null after logging when it cannot be taken.
std::unique_ptr<TagValue> blob_copy(std::int32_t number, const void* data) {
    // Expects what Hst_IO_tag_set has checked: data is not null and number is a colour table or a
    // record. A failed allocation leaves here as std::bad_alloc, which that caller catches.
    auto v = std::make_unique<TagValue>();
    v->kind = TagKind::Blob;
    v->type = kTagTypeBlob;
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (is_color_table(number)) {
        v->blob.assign(p, p + kGifColorTableBytes);
        return v;
    }
    std::uint32_t label = 0;
    // Fields are read with memcpy at their offsets, so the source needs no particular alignment
    // and the code needs no struct type per label.
    std::memcpy(&label, p, sizeof label);
    RecordLayout layout{};
    if (!record_layout(label, &layout)) {
        contract("Hst_IO_tag_set: tag %d: record with unknown label 0x%X", number, label);
        return nullptr;
    }
    // For a record with data, the copy still holds the caller's pointer at this point;
    // record_repoint replaces it below.
    v->blob.assign(p, p + layout.size);
    if (!layout.has_data) return v;
    std::uint32_t length = 0;
    const std::uint8_t* src = nullptr;
    std::memcpy(&length, p + layout.length_offset, sizeof length);
    std::memcpy(&src, p + layout.data_offset, sizeof src);
    // Length 0 is a valid empty chain with or without a pointer, and the host's copy then refers
    // to null.
    if (length > 0 && src == nullptr) {
        contract("Hst_IO_tag_set: tag %d: record of label 0x%X has length %u and no data", number,
                 label, length);
        return nullptr;
    }
    if (length > kMaxObjectBytes) {
        contract("Hst_IO_tag_set: tag %d: record data of %u bytes", number, length);
        return nullptr;
    }
    v->data.assign(src, src + length);
    // The offset is kept with the value so that a clone can be repointed later. Repointing has to
    // follow the assign above, which settles where the data lives.
    v->data_ref_offset = layout.data_offset;
    record_repoint(*v);
    return v;
}

// The result points into the registry entry, so callers take the lock first and hold it while they
// use the image.
Image* find_image(VornHandle h, const char* service) {
    Entry* e = registry_find(h, service);
    return e != nullptr ? &e->image : nullptr;
}

bool holds_tags(const Image& img) {
    for (const auto& [number, list] : img.tags) {
        if (!list.values.empty()) return true;
    }
    return false;
}

std::int32_t tag_store(VornHandle h, std::int32_t number, const void* value, TagKind kind,
                       const char* service) {
    VH_LOCK();
    Image* img = find_image(h, service);
    if (img == nullptr) return 0;
    if (value == nullptr) {
        contract("%s: tag %d: null value", service, number);
        return 0;
    }
    if (img->keeps_tags == 0) {
        contract("%s: tag %d set although the handle keeps no tags", service, number);
        return 0;
    }
    auto v = std::make_unique<TagValue>();
    v->kind = kind;
    switch (kind) {
        case TagKind::Byte: v->value = *static_cast<const std::uint8_t*>(value); break;
        case TagKind::Word: v->value = *static_cast<const std::uint16_t*>(value); break;
        default: v->value = *static_cast<const std::uint32_t*>(value); break;
    }
    img->tags[number].values.push_back(std::move(v));
    return 1;
}

// The first value under the number, or null. Logs a read the handle's "has tags" switch
// forbids, and a value of another kind.
const TagValue* tag_first(Image& img, std::int32_t number, TagKind kind, const char* service) {
    // Only an exact 0 forbids reading. A negative switch, which means "work it out from the stored
    // tags", lets the read through.
    if (img.has_tags == 0) {
        contract("%s: tag %d read although the handle reports no tags", service, number);
        return nullptr;
    }
    auto it = img.tags.find(number);
    // A missing tag is an ordinary result and is not logged.
    if (it == img.tags.end() || it->second.values.empty()) return nullptr;
    const TagValue* v = it->second.values.front().get();
    if (v->kind != kind) {
        contract("%s: tag %d is stored as another kind", service, number);
        return nullptr;
    }
    return v;
}

// T has to match kind: a Word value was widened from 16 bits, so the cast back to uint16_t loses
// nothing. When the result is 0, the destination is left unwritten.
template <typename T>
std::int32_t tag_fetch(VornHandle h, std::int32_t number, T* value, TagKind kind,
                       const char* service) {
    VH_LOCK();
    Image* img = find_image(h, service);
    if (img == nullptr) return 0;
    if (value == nullptr) {
        contract("%s: tag %d: null destination", service, number);
        return 0;
    }
    const TagValue* v = tag_first(*img, number, kind, service);
    if (v == nullptr) return 0;
    *value = static_cast<T>(v->value);
    return 1;
}

}  // namespace

// The member-wise copy also duplicates the pointer bytes inside the blob, which still lead to the
// data of v. Repointing them keeps the clone usable after v is gone.
std::unique_ptr<TagValue> tag_value_clone(const TagValue& v) {
    auto c = std::make_unique<TagValue>(v);
    if (c->kind == TagKind::Blob && c->data_ref_offset != 0) record_repoint(*c);
    return c;
}

// Only reads with size 0 in Hst_IO_tag_get use the cursor; after this they start again at the
// first record.
void tags_rewind(Image& img) {
    for (auto& [number, list] : img.tags) list.cursor = 0;
}

}  // namespace vornhost

using namespace vornhost;

extern "C" {

std::int32_t VORN_CALL Hst_IO_tag_set_exists(VornHandle h) {
    VH_LOCK();
    Image* img = find_image(h, "Hst_IO_tag_set_exists");
    return img != nullptr ? img->keeps_tags : 0;
}

std::int32_t VORN_CALL Hst_IO_tag_get_exists(VornHandle h) {
    VH_LOCK();
    Image* img = find_image(h, "Hst_IO_tag_get_exists");
    if (img == nullptr) return 0;
    // A switch of 0 or more is reported as it stands, even if it contradicts what is stored; a
    // negative one gives way to a look at the lists.
    return img->has_tags >= 0 ? img->has_tags : (holds_tags(*img) ? 1 : 0);
}

std::int32_t VORN_CALL Hst_IO_tag_set(VornHandle h, std::int32_t number, std::int32_t type,
                                      const void* data, std::int32_t zero) {
    VH_LOCK();
    Image* img = find_image(h, "Hst_IO_tag_set");
    if (img == nullptr) return 0;
    if (data == nullptr || zero != 0 || type != kTagTypeBlob) {
        contract("Hst_IO_tag_set: tag %d: data %s, type %d, last argument %d", number,
                 data == nullptr ? "null" : "given", type, zero);
        return 0;
    }
    // The caller passes no size, so a number without a known size cannot be copied.
    if (!is_color_table(number) && !is_record(number)) {
        contract("Hst_IO_tag_set: tag %d is not a blob this host knows the size of", number);
        return 0;
    }
    if (img->keeps_tags == 0) {
        contract("Hst_IO_tag_set: tag %d set although the handle keeps no tags", number);
        return 0;
    }
    std::unique_ptr<TagValue> v;
    try {
        v = blob_copy(number, data);
    } catch (const std::bad_alloc&) {
        // Lack of memory during the copy becomes a plain failure instead of an exception leaving a
        // C function.
        return 0;
    }
    if (v == nullptr) return 0;
    // Only the unique_ptr moves, not the TagValue, so the reference set by record_repoint and
    // addresses handed out earlier stay valid when the list grows.
    img->tags[number].values.push_back(std::move(v));
    return 1;
}

std::int32_t VORN_CALL Hst_IO_tag_byte_set(VornHandle h, std::int32_t number,
                                           const std::uint8_t* value) {
    return tag_store(h, number, value, TagKind::Byte, "Hst_IO_tag_byte_set");
}

std::int32_t VORN_CALL Hst_IO_tag_word_set(VornHandle h, std::int32_t number,
                                           const std::uint16_t* value) {
    return tag_store(h, number, value, TagKind::Word, "Hst_IO_tag_word_set");
}

std::int32_t VORN_CALL Hst_IO_tag_dword_set(VornHandle h, std::int32_t number,
                                            const std::uint32_t* value) {
    return tag_store(h, number, value, TagKind::Dword, "Hst_IO_tag_dword_set");
}

// size 0: stores at dest the address of the host's next record under the number (one per call,
// in stored order); size > 0: copies min(size, stored size) bytes of the first value.
std::int32_t VORN_CALL Hst_IO_tag_get(VornHandle h, std::int32_t number, std::int32_t* type,
                                      void* dest, std::int32_t size) {
    VH_LOCK();
    Image* img = find_image(h, "Hst_IO_tag_get");
    if (img == nullptr) return 0;
    if (dest == nullptr || size < 0) {
        contract("Hst_IO_tag_get: tag %d: null destination or size %d", number, size);
        return 0;
    }
    if (img->has_tags == 0) {
        contract("Hst_IO_tag_get: tag %d read although the handle reports no tags", number);
        return 0;
    }
    auto it = img->tags.find(number);
    if (it == img->tags.end() || it->second.values.empty()) return 0;
    TagList& list = it->second;
    if (list.values.front()->kind != TagKind::Blob) {
        contract("Hst_IO_tag_get: tag %d is not a blob", number);
        return 0;
    }
    const TagValue* v = nullptr;
    if (size == 0) {
        if (list.cursor >= list.values.size()) return 0;
        v = list.values[list.cursor++].get();
        const void* address = v->blob.data();
        std::memcpy(dest, &address, sizeof address);
    } else {
        v = list.values.front().get();
        const std::size_t n = v->blob.size() < static_cast<std::size_t>(size)
                                  ? v->blob.size()
                                  : static_cast<std::size_t>(size);
        std::memcpy(dest, v->blob.data(), n);
    }
    if (type != nullptr) *type = v->type;
    return 1;
}

std::int32_t VORN_CALL Hst_IO_tag_byte_get(VornHandle h, std::int32_t number, std::uint8_t* value) {
    return tag_fetch(h, number, value, TagKind::Byte, "Hst_IO_tag_byte_get");
}

std::int32_t VORN_CALL Hst_IO_tag_word_get(VornHandle h, std::int32_t number,
                                           std::uint16_t* value) {
    return tag_fetch(h, number, value, TagKind::Word, "Hst_IO_tag_word_get");
}

std::int32_t VORN_CALL Hst_IO_tag_dword_get(VornHandle h, std::int32_t number,
                                            std::uint32_t* value) {
    return tag_fetch(h, number, value, TagKind::Dword, "Hst_IO_tag_dword_get");
}

// ---- Control ----

VORNHOST_API void vh_tags_switches(VornHandle h, std::int32_t keeps, std::int32_t has) {
    VH_LOCK();
    Image* img = find_image(h, "vh_tags_switches");
    if (img == nullptr) return;
    img->keeps_tags = keeps;
    // Negative values are folded into -1, so -5 also means "derive from the stored tags".
    img->has_tags = has < 0 ? -1 : has;
}

VORNHOST_API void vh_tags_clear(VornHandle h) {
    VH_LOCK();
    Image* img = find_image(h, "vh_tags_clear");
    if (img != nullptr) img->tags.clear();
}

VORNHOST_API void vh_tag_remove(VornHandle h, std::int32_t number) {
    VH_LOCK();
    Image* img = find_image(h, "vh_tag_remove");
    // The cursor goes with the list, so records set later under this number are read from the
    // first one.
    if (img != nullptr) img->tags.erase(number);
}

VORNHOST_API void vh_tags_rewind(VornHandle h) {
    VH_LOCK();
    Image* img = find_image(h, "vh_tags_rewind");
    if (img != nullptr) tags_rewind(*img);
}

VORNHOST_API std::int32_t vh_tag_count(VornHandle h, std::int32_t number) {
    VH_LOCK();
    Image* img = find_image(h, "vh_tag_count");
    if (img == nullptr) return 0;
    auto it = img->tags.find(number);
    return it == img->tags.end() ? 0 : static_cast<std::int32_t>(it->second.values.size());
}

// Takes no lock itself; both callers already hold it. It looks at neither the switches nor the
// cursor, so values can be inspected without disturbing the reads of Hst_IO_tag_get.
static const TagValue* tag_at(VornHandle h, std::int32_t number, std::int32_t index,
                              const char* service) {
    Image* img = find_image(h, service);
    if (img == nullptr || index < 0) return nullptr;
    auto it = img->tags.find(number);
    if (it == img->tags.end() || static_cast<std::size_t>(index) >= it->second.values.size()) {
        return nullptr;
    }
    return it->second.values[static_cast<std::size_t>(index)].get();
}

VORNHOST_API std::int32_t vh_tag_value(VornHandle h, std::int32_t number, std::int32_t index,
                                       std::uint32_t* value) {
    VH_LOCK();
    const TagValue* v = tag_at(h, number, index, "vh_tag_value");
    // A null value pointer is allowed and turns the call into a test for a scalar at this index.
    if (v == nullptr || v->kind == TagKind::Blob) return 0;
    if (value != nullptr) *value = v->value;
    return 1;
}

VORNHOST_API const void* vh_tag_blob(VornHandle h, std::int32_t number, std::int32_t index,
                                     std::uint32_t* size) {
    VH_LOCK();
    const TagValue* v = tag_at(h, number, index, "vh_tag_blob");
    if (v == nullptr || v->kind != TagKind::Blob) return nullptr;
    // This is the size of the record alone: a comment with 1000 bytes of data reports 16 on a
    // 64-bit build, and the data is reached through the pointer inside the record.
    if (size != nullptr) *size = static_cast<std::uint32_t>(v->blob.size());
    return v->blob.data();
}

}  // extern "C"

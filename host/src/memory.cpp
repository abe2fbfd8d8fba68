// Memory books. Every block is booked under the tag it was allocated with and framed by guard
// bytes that are checked when it is freed:
//
//   [ 16 bytes header pad | 16 guard bytes 0xFD | size bytes for the caller | 16 guard bytes ]
//
// New blocks are filled with 0xA5 so that reads of never-written memory show.
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "host_internal.h"
#include "vornhost/services.h"

namespace vornhost {
namespace {

constexpr std::size_t kGuard = 16;
constexpr std::size_t kFront = 32;  // keeps the caller's block 16-byte aligned
constexpr std::uint8_t kGuardByte = 0xFD;
constexpr std::uint8_t kFillByte = 0xA5;

struct Block {
    std::uint8_t* raw;
    std::uint32_t size;
};
using Book = std::unordered_map<void*, Block>;

std::map<VornMemTag, Book>& books() {
    static std::map<VornMemTag, Book> b;
    return b;
}
VornMemTag g_last_tag = 0;
std::uint32_t g_last_request = 0;  // size asked by the last alloc or realloc, granted or not

bool guards_intact(const Block& b) {
    const std::uint8_t* front = b.raw + kFront - kGuard;
    const std::uint8_t* back = b.raw + kFront + b.size;
    for (std::size_t i = 0; i < kGuard; ++i) {
        if (front[i] != kGuardByte || back[i] != kGuardByte) return false;
    }
    return true;
}

void block_release(VornMemTag tag, void* user, const Block& b, const char* service) {
    if (!guards_intact(b)) {
        contract("%s: guard bytes of block %p (%u bytes, tag %u) overwritten", service, user,
                 b.size, tag);
    }
    std::free(b.raw);
}

void* block_new(VornMemTag tag, std::uint32_t size) {
    if (size > kMaxObjectBytes) return nullptr;
    auto* raw = static_cast<std::uint8_t*>(std::malloc(kFront + size + kGuard));
    if (raw == nullptr) return nullptr;
    std::memset(raw, 0, kFront - kGuard);
    std::memset(raw + kFront - kGuard, kGuardByte, kGuard);
    std::memset(raw + kFront, kFillByte, size);
    std::memset(raw + kFront + size, kGuardByte, kGuard);
    void* user = raw + kFront;
    books()[tag][user] = Block{raw, size};
    return user;
}

// The booked block under the tag, or null after logging why the caller had no right to it.
Block* block_find(VornMemTag tag, void* user, const char* service) {
    auto book = books().find(tag);
    if (book != books().end()) {
        auto it = book->second.find(user);
        if (it != book->second.end()) return &it->second;
    }
    for (auto& [other, blocks] : books()) {
        if (blocks.count(user) != 0) {
            contract("%s: block %p belongs to tag %u, not %u", service, user, other, tag);
            return nullptr;
        }
    }
    contract("%s: block %p is not outstanding (tag %u)", service, user, tag);
    return nullptr;
}

bool tag_valid(VornMemTag tag, const char* service) {
    if (tag != 0) return true;
    contract("%s: memory tag 0", service);
    return false;
}

}  // namespace
}  // namespace vornhost

using namespace vornhost;

extern "C" {

VornMemTag VORN_CALL Hst_AF_mem_unique_tag_get() {
    VH_LOCK();
    if (++g_last_tag == 0) g_last_tag = 1;
    return g_last_tag;
}

void* VORN_CALL Hst_AF_mem_alloc(VornMemTag tag, std::uint32_t size) {
    VH_LOCK();
    g_last_request = size;
    if (fault_hit(VH_FAULT_ALLOC, nullptr)) return nullptr;
    if (!tag_valid(tag, "Hst_AF_mem_alloc")) return nullptr;
    return block_new(tag, size);
}

void* VORN_CALL Hst_AF_mem_realloc(VornMemTag tag, void* block, std::uint32_t size) {
    VH_LOCK();
    g_last_request = size;
    if (fault_hit(VH_FAULT_ALLOC, nullptr)) return nullptr;
    if (!tag_valid(tag, "Hst_AF_mem_realloc")) return nullptr;
    if (block == nullptr) return block_new(tag, size);
    Block* old = block_find(tag, block, "Hst_AF_mem_realloc");
    if (old == nullptr) return nullptr;
    const Block kept = *old;
    // A new block every time, so that a caller still using the old address is caught by ASan.
    void* fresh = block_new(tag, size);
    if (fresh == nullptr) return nullptr;  // the old block stays valid
    std::memcpy(fresh, block, kept.size < size ? kept.size : size);
    books()[tag].erase(block);
    block_release(tag, block, kept, "Hst_AF_mem_realloc");
    return fresh;
}

std::int32_t VORN_CALL Hst_AF_mem_free(VornMemTag tag, void* block) {
    VH_LOCK();
    if (block == nullptr) return 0;
    Block* b = block_find(tag, block, "Hst_AF_mem_free");
    if (b == nullptr) return -1;
    const Block kept = *b;
    Book& book = books()[tag];
    book.erase(block);
    if (book.empty()) books().erase(tag);
    block_release(tag, block, kept, "Hst_AF_mem_free");
    return 0;
}

std::int32_t VORN_CALL Hst_AF_mem_free_all(VornMemTag tag) {
    VH_LOCK();
    auto it = books().find(tag);
    if (it == books().end()) return 0;
    Book book = std::move(it->second);
    books().erase(it);
    for (auto& [user, b] : book) block_release(tag, user, b, "Hst_AF_mem_free_all");
    return 0;
}

VORNHOST_API std::uint32_t vh_mem_outstanding(VornMemTag tag) {
    VH_LOCK();
    auto it = books().find(tag);
    return it == books().end() ? 0 : static_cast<std::uint32_t>(it->second.size());
}

VORNHOST_API std::uint32_t vh_mem_outstanding_total(void) {
    VH_LOCK();
    std::size_t n = 0;
    for (const auto& [tag, book] : books()) n += book.size();
    return static_cast<std::uint32_t>(n);
}

VORNHOST_API VornMemTag vh_mem_last_tag(void) {
    VH_LOCK();
    return g_last_tag;
}

VORNHOST_API std::uint32_t vh_mem_last_request(void) {
    VH_LOCK();
    return g_last_request;
}

}  // extern "C"

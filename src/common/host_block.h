// A block of host memory owned by a scope: freed under its memory tag on every way out of the
// scope unless release() hands it on (to a record, a list, the caller).
#pragma once

#include <cstdint>

#include "extension_entry/host.h"

class HostBlock {
public:
    // Allocates size bytes under tag; get() is null when the host has none.
    HostBlock(VornMemTag tag, std::uint32_t size)
        : tag_(tag), block_(g_host.Hst_AF_mem_alloc(tag, size)) {}
    // Takes over a block allocated under tag (null for none).
    HostBlock(VornMemTag tag, void* block) : tag_(tag), block_(block) {}
    ~HostBlock() {
        if (block_ != nullptr) g_host.Hst_AF_mem_free(tag_, block_);
    }
    HostBlock(const HostBlock&) = delete;
    HostBlock& operator=(const HostBlock&) = delete;

    void* get() const { return block_; }
    template <typename T>
    T* as() const {
        return static_cast<T*>(block_);
    }
    // After a reallocation moved the block.
    void reset(void* block) { block_ = block; }
    // Gives up ownership: the block stays allocated.
    void* release() {
        void* const block = block_;
        block_ = nullptr;
        return block;
    }

private:
    VornMemTag tag_;
    void* block_;
};

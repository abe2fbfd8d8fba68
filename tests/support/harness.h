// Test harness: attaches the extension (linked in as vornlzw_static) to the reference host
// (linked in as vornhost) and offers small RAII helpers over the host's control API.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vornhost/control.h"
#include "vornhost/services.h"
#include "vornlzw/host_services.h"
#include "vornlzw/vornlzw.h"

namespace vorn_test {

// Attaches the extension to the linked reference host once per process; returns true on success.
// Safe to call from every test.
bool attach_extension();

// Module handle of the linked reference host, as a host would pass it to VornExtEntryProc.
VornWord host_module_handle();

// A memory stream that closes itself.
class MemStream {
public:
    MemStream() : h_(vh_stream_memory(nullptr, 0)) {}
    explicit MemStream(const std::vector<std::uint8_t>& bytes)
        : h_(vh_stream_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) {}
    MemStream(const void* data, std::uint32_t size) : h_(vh_stream_memory(data, size)) {}
    ~MemStream() { vh_stream_close(h_); }
    MemStream(const MemStream&) = delete;
    MemStream& operator=(const MemStream&) = delete;

    VornHandle handle() const { return h_; }
    operator VornHandle() const { return h_; }
    std::vector<std::uint8_t> bytes() const;
    std::int32_t tell() const;

private:
    VornHandle h_;
};

// The host's error stack as a list, oldest first.
std::vector<VhErrorRecord> errors();
// Codes of the error stack, oldest first.
std::vector<std::int32_t> error_codes();
// Contract violations logged by the host, joined with newlines (empty when none).
std::string contract_log();

// Clears errors, faults and the contract log of the host, and disarms every fault.
void reset_host();

// A stream behaviour of the host chosen by one byte of a fuzz input, so that the fuzzers cover
// the ways of serving streams the contract allows: byte % 8 picks the default, reads of 1, 3 or
// 1024 bytes, all-or-nothing reads, relative seeks backwards refused, sticky write failure, or
// all of them at once with reads of 7 bytes.
VhStreamBehaviour fuzz_stream_behaviour(std::uint8_t byte);

// Reads a whole file; empty when it cannot be read.
std::vector<std::uint8_t> read_file(const std::string& path);
// The shared corpus folder ("" when absent).
std::string corpus_dir();

}  // namespace vorn_test

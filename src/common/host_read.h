// Stream reads that hold under every host the service contract allows.
#pragma once

#include <cstdint>

#include "extension_entry/host.h"

// Reads n bytes unless the stream ends first and returns the bytes moved (n when all were).
// Hst_IO_read returns the bytes it moved: a host may move fewer than asked (a pipe, a host that
// reads in pieces) and may move none when more is asked than remains, so neither is the end of
// the stream. What is left is asked again; after a read that moved nothing the request is halved
// down to one byte, and only a one-byte read that moves nothing ends the stream. On a host that
// moves everything it can, this is one call, plus the halvings at the very end of the stream.
inline std::int32_t host_read_full(VornHandle h, void* buffer, std::int32_t n) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int32_t done = 0;
    std::int32_t ask = n;
    while (done < n) {
        if (ask > n - done) ask = n - done;
        const std::int32_t got = g_host.Hst_IO_read(h, out + done, ask);
        if (got > 0) {
            done += got > ask ? ask : got;  // never count more than was asked
            ask = n - done;
        } else if (ask > 1) {
            ask /= 2;
        } else {
            break;
        }
    }
    return done;
}

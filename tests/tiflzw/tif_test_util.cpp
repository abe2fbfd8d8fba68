/*
 * Builds LZW strips, decodes them by a slow reference walk, and runs the codec under test on
 * memory streams, so that tests can compare the two. Data goes through lzw_codes to become codes
 * and through pack_codes to become strip bytes; tests may also hand pack_codes sequences that no
 * encoder would emit. ref_decode and vorn_decode then take the same strip and capacity, and their
 * bytes and stream positions should agree. WidthTracker carries the width rule for the packers and
 * the unpacker, while ref_decode counts widths on its own.
 */
#include "tif_test_util.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "support/harness.h"

namespace tif_test {

namespace {

// TIFLZW_VECTOR=plain holds the codec (the wide groups of roots, the RGB swap, the predictor) to
// plain C++ for the whole process, so that the suites registered under it
// (tests/tiflzw/CMakeLists.txt) check that path with the expectations of the machine's fastest one.
const bool kVectorHeld = [] {
    // Only the exact value "plain" sets the limit; with the variable unset or different, the
    // codec's own choice of path stands.
    const char* held = std::getenv("TIFLZW_VECTOR");
    if (held == nullptr || std::string(held) != "plain") return false;
    tif_vector_limit(TifVectorPath::kPlain);
    return true;
}();

constexpr std::uint32_t kClear = 256;
constexpr std::uint32_t kEnd = 257;

// Tracks the code width a decoder uses, code by code.
struct WidthTracker {
    // Codes by which the width grows ahead of the power of two: 1 for MSB-first, 0 for LSB-first.
    std::uint32_t early;
    std::uint32_t width = 9;
    std::uint32_t next = 258;
    // True until the first code after a Clear has passed; that code has no predecessor, so it
    // defines no entry and next stays at 258.
    bool fresh = true;

    // Call this after the code has been written or read at the current width, since a change
    // applies from the following code on. MSB-first, the 254th code after a Clear takes next to
    // 511, so the 255th is the first of 10 bits.
    void after(std::uint32_t code) {
        if (code == kClear) {
            width = 9;
            next = 258;
            fresh = true;
            return;
        }
        if (code == kEnd) return;
        if (fresh) {
            fresh = false;
            return;
        }
        if (next < 4095) {
            ++next;
            // At 12 bits 4096 - early is 4095 for MSB-first; without the second test the width
            // would grow to 13 there.
            if (next == (1u << width) - early && next != 4095) ++width;
        }
    }
};

}  // namespace

Bytes pack_codes(const std::vector<std::uint32_t>& codes, bool lsb) {
    Bytes out;
    WidthTracker t{lsb ? 0u : 1u};
    std::uint64_t acc = 0;
    std::uint32_t bits = 0;
    for (std::uint32_t code : codes) {
        const std::uint32_t w = t.width;
        // Test sequences may hold codes too large for the current width; the mask keeps them from
        // spilling into the bits of their neighbours.
        const std::uint64_t c = code & ((1u << w) - 1u);
        if (lsb) {
            acc |= c << bits;
            bits += w;
            while (bits >= 8) {
                out.push_back(static_cast<std::uint8_t>(acc));
                acc >>= 8;
                bits -= 8;
            }
        } else {
            // Bits already written are not cleared: they move up and are cut off by the cast to a
            // byte, and only the low "bits" bits still count.
            acc = (acc << w) | c;
            bits += w;
            while (bits >= 8) {
                out.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
                bits -= 8;
            }
        }
        t.after(code);
    }
    // The last byte is padded with zeros. Codes 256, 65, 257 make 27 bits MSB-first: three bytes,
    // then the bits 001 moved to the top as 0x20.
    if (bits > 0) {
        out.push_back(lsb ? static_cast<std::uint8_t>(acc)
                          : static_cast<std::uint8_t>(acc << (8 - bits)));
    }
    return out;
}

// Greedy matching: cur is the code of the longest known string ending at the current byte. For
// ABAB it emits A (258 = AB), B (259 = BA), then finds AB and emits 258.
std::vector<std::uint32_t> lzw_codes(const Bytes& data, const EncodeOptions& options) {
    std::vector<std::uint32_t> codes{kClear};
    std::map<std::uint32_t, std::uint32_t> table;  // prefix << 8 | byte -> code
    std::uint32_t next = 258;
    if (!data.empty()) {
        std::uint32_t cur = data[0];
        for (std::size_t i = 1; i < data.size(); ++i) {
            const std::uint32_t key = (cur << 8) | data[i];
            auto it = table.find(key);
            if (it != table.end()) {
                cur = it->second;
                continue;
            }
            codes.push_back(cur);
            // The decoder defines entries one code later than this table, so its next reaches 4095
            // with the code just pushed, and the Clear follows at 12 bits. With hold set the table
            // simply stops growing.
            if (next == 4095 && !options.hold) {
                codes.push_back(kClear);
                table.clear();
                next = 258;
            } else if (next < 4095) {
                table[key] = next;
                ++next;
            }
            cur = data[i];
        }
        codes.push_back(cur);
    }
    if (options.end_code) codes.push_back(kEnd);
    return codes;
}

RefResult ref_decode(const Bytes& strip, std::int32_t capacity) {
    RefResult r;
    // A leading Clear packed LSB-first has eight zero bits and then a one, giving 0x00 and an odd
    // second byte; anything else is read MSB-first.
    const bool lsb = strip.size() >= 2 && strip[0] == 0 && (strip[1] & 1) != 0;
    const std::uint32_t e = lsb ? 0 : 1;
    // 0xFFFF marks an undefined entry and 0xFFFE a root, where a walk ends. Codes 256 and 257 stay
    // undefined.
    std::vector<std::uint16_t> prefix(4096, 0xFFFF);
    Bytes first(4096, 0), suffix(4096, 0), stack(4096);
    for (std::uint32_t c = 0; c < 256; ++c) {
        prefix[c] = 0xFFFE;
        first[c] = suffix[c] = static_cast<std::uint8_t>(c);
    }
    std::uint32_t width = 9, sw = 512 - e, next = 258, prev = 0xFFFF;
    std::uint32_t acc = 0, count = 0, pos = 0;
    std::int64_t produced = 0;
    auto take = [&](std::uint32_t* code) {
        while (count < width) {
            if (pos == strip.size()) return false;
            const std::uint8_t b = strip[pos++];
            if (lsb) {
                acc |= static_cast<std::uint32_t>(b) << count;
            } else {
                acc = (acc << 8) | b;
            }
            count += 8;
        }
        if (lsb) {
            *code = acc & ((1u << width) - 1u);
            acc >>= width;
        } else {
            *code = (acc >> (count - width)) & ((1u << width) - 1u);
        }
        count -= width;
        return true;
    };
    for (;;) {
        std::uint32_t code;
        if (produced >= capacity) {
            // Filled exactly: the end code, if it comes next, is still taken.
            const std::uint32_t p0 = pos, a0 = acc, c0 = count;
            // Any other code is put back, so its bytes do not count as consumed. If the strip runs
            // out during this look ahead, the bytes taken stay counted. With capacity 0 nothing is
            // read.
            if (capacity > 0 && take(&code) && code != kEnd) {
                pos = p0;
                acc = a0;
                count = c0;
            }
            break;
        }
        if (!take(&code)) break;
        if (code == kEnd) break;
        if (code == kClear) {
            width = 9;
            sw = 512 - e;
            next = 258;
            prev = 0xFFFF;
            // Only prefix is reset. first and suffix keep their old bytes, so an undefined code
            // read right after the Clear can pass on a first byte from an earlier table.
            for (std::uint32_t c = 256; c < 4096; ++c) prefix[c] = 0xFFFF;
            continue;
        }
        if (prev == 0xFFFF) {
            r.out.push_back(static_cast<std::uint8_t>(code));
            ++produced;
            prev = code;
            continue;
        }
        std::uint32_t depth = 0;
        std::uint32_t walk;
        std::uint8_t tail;
        // This test must come before entry next is written. An undefined code, whatever its
        // number, means prev followed by prev's first byte; that byte is pushed first so that it
        // comes out last. After A, both 258 and 300 write AA.
        if (prefix[code] != 0xFFFF) {
            tail = first[code];
            walk = code;
        } else {
            stack[depth++] = first[prev];
            tail = first[prev];
            walk = prev;
        }
        first[next] = first[prev];
        prefix[next] = static_cast<std::uint16_t>(prev);
        suffix[next] = tail;
        bool broken = false;
        for (;;) {
            // With next held at 4095 an entry can become its own prefix, and the walk would never
            // end without this limit. A broken chain ends the strip before any byte of that code
            // is written.
            if (depth == 4096) {  // the string would not fit the stack: a damaged chain
                broken = true;
                break;
            }
            stack[depth++] = suffix[walk];
            if (prefix[walk] == 0xFFFE) break;
            if (prefix[walk] == 0xFFFF) {
                broken = true;
                break;
            }
            walk = prefix[walk];
        }
        if (broken) break;
        while (depth > 0 && produced < capacity) {
            r.out.push_back(stack[--depth]);
            ++produced;
        }
        // The capacity cut the string short; its code still counts as consumed.
        if (depth > 0) break;
        // Once next is 4095 it stays there, and each later code that has a predecessor redefines
        // that entry.
        if (next < 4095) {
            ++next;
            if (next == sw && next != 4095) {
                ++width;
                sw = (1u << width) - e;
            }
        }
        prev = code;
    }
    r.consumed = pos;
    return r;
}

Work::Work()
    : prefix_(kTifCodeCount),
      first_(kTifCodeCount),
      suffix_(kTifCodeCount),
      stack_(kTifStackBytes),
      input_(kTifInputBytes) {
    // These are pointers into the vectors, which must therefore keep their size for as long as the
    // areas are used.
    work_ = TifLzwWork{prefix_.data(), first_.data(), suffix_.data(), stack_.data(), input_.data()};
    // Nonzero filling shows up a decoder that relies on zeroed work areas.
    scribble(0xA5);
}

void Work::scribble(std::uint8_t value) {
    for (auto& p : prefix_) p = static_cast<std::uint16_t>(value * 0x0101u);
    for (Bytes* b : {&first_, &suffix_, &stack_, &input_}) std::fill(b->begin(), b->end(), value);
}

DecodeResult vorn_decode(const Bytes& strip, std::int32_t capacity, Work* work,
                         const VhStreamBehaviour* behaviour) {
    Work own;
    Work& w = work != nullptr ? *work : own;
    vorn_test::MemStream s(strip);
    if (behaviour != nullptr) vh_stream_behaviour_set(s, behaviour);
    DecodeResult r;
    // Sixteen marker bytes follow the capacity; they must be checked before the resize below drops
    // them.
    r.out.assign(static_cast<std::size_t>(capacity > 0 ? capacity : 0) + 16, 0xEE);
    // If the decoder leaves this untouched, the result is empty output.
    std::int32_t produced = -1;
    r.result = tif_lzw_strip_decode(s, r.out.data(), capacity, w.areas(), &produced);
    r.past_capacity_intact =
        std::all_of(r.out.end() - 16, r.out.end(), [](std::uint8_t b) { return b == 0xEE; });
    r.out.resize(static_cast<std::size_t>(produced < 0 ? 0 : produced));
    r.position = s.tell();
    return r;
}

CompressResult vorn_compress(const Bytes& data) {
    vorn_test::MemStream s;
    CompressResult r;
    r.count = static_cast<std::int32_t>(data.size());
    r.result = tif_lzw_strip_compress(s, Hst_AF_mem_unique_tag_get(), data.data(), &r.count);
    r.out = s.bytes();
    return r;
}

Bytes compressor_strip(const Bytes& data) {
    Bytes out;
    WidthTracker t{1};
    std::uint64_t acc = 0;
    std::uint32_t bits = 0;
    std::uint32_t previous_width = 9;
    for (std::uint32_t code : lzw_codes(data)) {
        // When the last data code takes next to 511, the end code is still written in 9 bits,
        // although the tracker already says 10.
        const std::uint32_t w = code == kEnd ? previous_width : t.width;
        acc = (acc << w) | code;
        bits += w;
        while (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
            bits -= 8;
        }
        previous_width = w;
        t.after(code);
    }
    if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
    return out;
}

std::vector<std::uint32_t> unpack_msb(const Bytes& strip) {
    std::vector<std::uint32_t> codes;
    WidthTracker t{1};
    std::uint64_t acc = 0;
    std::uint32_t bits = 0;
    std::size_t pos = 0;
    for (;;) {
        while (bits < t.width && pos < strip.size()) {
            acc = (acc << 8) | strip[pos++];
            bits += 8;
        }
        // Leftover bits too few for a code are padding or a cut strip, and are dropped.
        if (bits < t.width) break;
        const std::uint32_t code =
            static_cast<std::uint32_t>(acc >> (bits - t.width)) & ((1u << t.width) - 1u);
        bits -= t.width;
        codes.push_back(code);
        if (code == kEnd) break;
        t.after(code);
    }
    return codes;
}

// A xorshift generator whose state depends on the seed alone, so a shorter result is the beginning
// of a longer one with the same seed.
Bytes noise(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<std::uint8_t>(x >> 7);
    }
    return b;
}

Bytes photo_like(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    const Bytes r = noise(n, seed);
    std::uint32_t level = 128;
    for (std::size_t i = 0; i < n; ++i) {
        // A random walk in steps of -3 to 3, wrapping within a byte: 0 - 3 gives 253.
        level = (level + (r[i] % 7) - 3) & 0xFF;
        // The first three of every 97 bytes get 0 to 4 added, without changing the level that the
        // walk goes on from.
        b[i] = static_cast<std::uint8_t>(level + ((i % 97) < 3 ? r[i] % 5 : 0));
    }
    return b;
}

}  // namespace tif_test

/*
 * Builds GIF streams in memory piece by piece and decodes their image data with a plain model.
 * screen starts the buffer and the other builders append to it, so the order of calls is the order
 * in the stream. Pixel data goes from lzw_encode, which chooses the codes, through pack_codes,
 * which gives them their widths, to sub_blocks, which cuts up the bytes. model_decode reads such
 * data from the code size byte on. Packer and model each count table entries on their own and must
 * widen codes at the same point, or the stream cannot be read back.
 */
#include "gif_test_util.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace gif_test {

// Sizes are stored low byte first: a width of 300 goes out as 2C 01. The flags are written as
// given and not derived from the table, so the caller must make the two agree; version needs at
// least three characters.
Bytes screen(std::uint16_t width, std::uint16_t height, std::uint8_t flags, const Bytes& table,
             const char* version, std::uint8_t background, std::uint8_t aspect) {
    Bytes out = {'G',
                 'I',
                 'F',
                 static_cast<std::uint8_t>(version[0]),
                 static_cast<std::uint8_t>(version[1]),
                 static_cast<std::uint8_t>(version[2])};
    out.push_back(static_cast<std::uint8_t>(width));
    out.push_back(static_cast<std::uint8_t>(width >> 8));
    out.push_back(static_cast<std::uint8_t>(height));
    out.push_back(static_cast<std::uint8_t>(height >> 8));
    out.push_back(flags);
    out.push_back(background);
    out.push_back(aspect);
    out.insert(out.end(), table.begin(), table.end());
    return out;
}

void image_descriptor(Bytes& out, std::uint16_t left, std::uint16_t top, std::uint16_t width,
                      std::uint16_t height, std::uint8_t flags, const Bytes& table) {
    const std::uint16_t words[4] = {left, top, width, height};
    out.push_back(0x2C);
    for (std::uint16_t w : words) {
        out.push_back(static_cast<std::uint8_t>(w));
        out.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    out.push_back(flags);
    out.insert(out.end(), table.begin(), table.end());
}

// chunk must be 1 to 255: the count is one byte, and a chunk of zero would never advance. 600
// bytes in chunks of 255 become blocks of 255, 255 and 90; empty data gives at most the
// terminator.
void sub_blocks(Bytes& out, const Bytes& data, std::size_t chunk, bool terminator) {
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        const std::size_t n = std::min(chunk, data.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    if (terminator) out.push_back(0);
}

void image(Bytes& out, std::uint16_t width, std::uint16_t height, const Bytes& indices,
           std::uint8_t min_code_size, std::uint8_t flags, const Bytes& table, std::uint16_t left,
           std::uint16_t top) {
    image_descriptor(out, left, top, width, height, flags, table);
    out.push_back(min_code_size);
    sub_blocks(out, lzw_encode(indices, min_code_size));
}

void graphic_control(Bytes& out, std::uint8_t packed, std::uint16_t delay, std::uint8_t transparent,
                     std::uint8_t terminator) {
    const Bytes block = {0x21,
                         0xF9,
                         4,
                         packed,
                         static_cast<std::uint8_t>(delay),
                         static_cast<std::uint8_t>(delay >> 8),
                         transparent,
                         terminator};
    out.insert(out.end(), block.begin(), block.end());
}

void comment(Bytes& out, const std::string& text, std::size_t chunk) {
    out.push_back(0x21);
    out.push_back(0xFE);
    sub_blocks(out, Bytes(text.begin(), text.end()), chunk);
}

void application(Bytes& out, const Bytes& fixed_part, const Bytes& data) {
    out.push_back(0x21);
    out.push_back(0xFF);
    out.push_back(static_cast<std::uint8_t>(fixed_part.size()));
    out.insert(out.end(), fixed_part.begin(), fixed_part.end());
    sub_blocks(out, data);
}

// Bytes wrap at 256: entry 100 with salt 5 is 105, 205, 49. Tables of two different salts differ
// in every byte.
Bytes ramp_table(std::uint32_t entries, std::uint8_t salt) {
    Bytes t;
    for (std::uint32_t i = 0; i < entries; ++i) {
        t.push_back(static_cast<std::uint8_t>(i + salt));
        t.push_back(static_cast<std::uint8_t>(2 * i + salt));
        t.push_back(static_cast<std::uint8_t>(3 * i + salt));
    }
    return t;
}

// Greedy LZW: a known string grows by one index at a time, and its code is sent once the longer
// string is not in the dictionary. With k = 2 the indices 1 1 1 1 give 4 (clear), 1, 6, 1, 5
// (end); a decoder meets the 6 before it has defined it. Each index must be below the clear code.
Bytes lzw_encode(const Bytes& indices, std::uint8_t k, std::uint32_t clear_every,
                 bool defer_clear) {
    const std::uint32_t clear = 1u << k;
    std::vector<std::uint32_t> codes = {clear};
    if (k < 2) {
        // Small code sizes never widen their codes: send roots only.
        for (std::uint8_t i : indices) codes.push_back(i);
        if (k == 1) codes.push_back(clear + 1);  // with k = 0 the end code does not fit
        return pack_codes(k, codes);
    }
    std::unordered_map<std::uint32_t, std::uint32_t> dict;
    std::uint32_t next = clear + 2;
    std::uint32_t since_clear = 0;
    std::int64_t prefix = -1;
    for (std::uint8_t idx : indices) {
        if (prefix < 0) {
            prefix = idx;
            continue;
        }
        const std::uint32_t key = static_cast<std::uint32_t>(prefix) << 8 | idx;
        const auto found = dict.find(key);
        if (found != dict.end()) {
            prefix = found->second;
            continue;
        }
        codes.push_back(static_cast<std::uint32_t>(prefix));
        if (next < 4096) dict[key] = next++;
        prefix = idx;
        ++since_clear;
        // Clears one entry short of a full table, or after clear_every codes. With defer_clear
        // alone the table fills up and coding goes on without new entries. prefix is a root here,
        // so it stays valid in the emptied dictionary.
        if ((next == 4095 && !defer_clear) || (clear_every != 0 && since_clear == clear_every)) {
            codes.push_back(clear);
            dict.clear();
            next = clear + 2;
            since_clear = 0;
        }
    }
    if (prefix >= 0) codes.push_back(static_cast<std::uint32_t>(prefix));
    codes.push_back(clear + 1);
    return pack_codes(k, codes);
}

// Widths follow a decoder's count, which trails the encoder's by one entry because the first code
// after a clear defines nothing. With k = 2 the width is 3 and next is 6: the third code after a
// clear brings next to 8, so the fourth has 4 bits. For k below 2, next starts at or past limit
// and the width never changes.
Bytes pack_codes(std::uint8_t k, const std::vector<std::uint32_t>& codes) {
    const std::uint32_t clear = 1u << k;
    std::uint32_t width = k + 1u;
    std::uint32_t limit = 1u << width;
    std::uint32_t next = clear + 2;
    bool have_prev = false;
    Bytes out;
    std::uint64_t acc = 0;
    std::uint32_t bits = 0;
    for (std::uint32_t code : codes) {
        acc |= std::uint64_t{code & (limit - 1)} << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
        // The clear code itself still goes out at the old width; the reset applies from the next
        // code.
        if (code == clear) {
            width = k + 1u;
            limit = 1u << width;
            next = clear + 2;
            have_prev = false;
        } else if (code != clear + 1) {
            if (have_prev && next < 4096 && ++next == limit && width < 12) {
                ++width;
                limit <<= 1;
            }
            have_prev = true;
        }
    }
    if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc));
    return out;
}

namespace {

// The literal decoder: one code at a time, strings through the index stack.
class Model {
public:
    // data is kept by reference and must outlive the model. The stack holds at least 4096 indices;
    // a string that would overflow it ends the decoding.
    Model(const Bytes& data, std::uint32_t width, std::uint32_t height, bool interlaced)
        : d_(data),
          w_(width),
          h_(height),
          interlaced_(interlaced),
          stack_(std::max<std::uint32_t>(width, 4096)) {}

    ModelResult run() {
        ModelResult r;
        r.rows.assign(h_, Bytes(w_, 0xCD));
        if (pos_ >= d_.size()) {
            r.error = -2100;
            return r;
        }
        k_ = d_[pos_++];
        if (k_ > 8) {
            r.error = -2391;
            r.end = pos_;
            return r;
        }
        clear_ = 1u << k_;
        if (k_ < 2) flags_ |= kModelSmallCodeSize;
        // 0xFFFF marks an undefined entry and 0xFFFE a root; real codes end at 4095 and cannot
        // collide with them.
        for (std::uint32_t i = 0; i < 4096; ++i) prefix_[i] = 0xFFFF;
        for (std::uint32_t c = 0; c < clear_; ++c) {
            prefix_[c] = 0xFFFE;
            suffix_[c] = static_cast<std::uint8_t>(c);
            first_[c] = static_cast<std::uint8_t>(c);
        }
        reset();
        std::uint32_t counter = 0;
        bool eod = false;
        Bytes row(w_);
        for (; counter < h_; ++counter) {
            // The tail of a string that crossed the last row's end is still on the stack and comes
            // first.
            std::uint32_t n = 0;
            while (sp_ > 0 && n < w_) row[n++] = stack_[--sp_];
            while (n < w_ && !eod) eod = !decode_one(row, n);
            // A row cut short by the end of data is dropped whole; it and the rows after it become
            // zeros below.
            if (eod) break;
            r.rows[target()] = row;
        }
        if (counter < h_) flags_ |= kModelTruncated;
        for (; counter < h_; ++counter) r.rows[target()] = Bytes(w_, 0);
        // pos_ is already past the block being read, so the skip starts at a count byte. It leaves
        // the end position just after the terminator, or at the end of a cut stream.
        if (!terminator_) {
            for (;;) {
                if (pos_ >= d_.size()) break;
                const std::uint32_t n = d_[pos_++];
                if (n == 0) break;
                if (d_.size() - pos_ < n) {
                    pos_ = d_.size();
                    break;
                }
                pos_ += n;
            }
        }
        r.end = pos_;
        r.flags = flags_;
        r.full_table_codes = full_codes_;
        return r;
    }

private:
    void reset() {
        width_ = k_ + 1u;
        limit_ = 1u << width_;
        next_ = clear_ + 2;
        for (std::uint32_t i = clear_; i < 4096; ++i) prefix_[i] = 0xFFFF;
        prev_ = 0xFFFF;
    }

    bool take_code(std::uint32_t* code) {
        while (bits_ < width_) {
            if (blk_pos_ == blk_len_) {
                if (pos_ >= d_.size()) return false;
                const std::uint32_t n = d_[pos_++];
                if (n == 0) {
                    terminator_ = true;
                    return false;
                }
                // A block that claims more bytes than are left is not decoded at all, not even the
                // part present.
                if (d_.size() - pos_ < n) {
                    pos_ = d_.size();
                    return false;
                }
                blk_ = pos_;
                blk_pos_ = 0;
                blk_len_ = n;
                pos_ += n;
            }
            acc_ |= std::uint32_t{d_[blk_ + blk_pos_++]} << bits_;
            bits_ += 8;
        }
        *code = acc_ & ((1u << width_) - 1);
        acc_ >>= width_;
        bits_ -= width_;
        return true;
    }

    bool push(std::uint8_t v) {
        if (sp_ == stack_.size()) return false;
        stack_[sp_++] = v;
        return true;
    }

    // Decodes codes until one yields indices; false at end of data.
    bool decode_one(Bytes& row, std::uint32_t& n) {
        for (;;) {
            std::uint32_t code = 0;
            if (!take_code(&code)) return false;
            if (code == clear_ + 1) return false;
            if (code == clear_) {
                reset();
                continue;
            }
            // The first code after a clear defines no entry and yields one index, its low byte.
            if (prev_ == 0xFFFF) {
                row[n++] = static_cast<std::uint8_t>(code);
                prev_ = code;
                return true;
            }
            std::uint32_t start = code;
            std::uint8_t sfx = first_[code];
            if (code > next_) flags_ |= kModelAboveNextFree;
            // A code not defined yet stands for the previous string plus that string's first
            // index, which is pushed first because the stack gives it back last. With k = 2, code
            // 6 right after code 1 takes this path, yields 1 1 and becomes entry 6.
            if (prefix_[code] == 0xFFFF) {
                if (!push(first_[prev_])) return false;
                sfx = first_[prev_];
                start = prev_;
            }
            // A full table (entry 4095 defined) takes no entries until a clear.
            if (next_ == 4096) ++full_codes_;
            if (next_ < 4096) {
                first_[next_] = first_[prev_];
                prefix_[next_] = static_cast<std::uint16_t>(prev_);
                suffix_[next_] = sfx;
            }
            for (std::uint32_t c = start;;) {
                if (!push(suffix_[c])) return false;
                if (prefix_[c] == 0xFFFE) break;
                // An undefined entry can be reached because prev_ takes any code, defined or not;
                // decoding ends there.
                if (prefix_[c] == 0xFFFF) return false;
                c = prefix_[c];
            }
            while (sp_ > 0 && n < w_) row[n++] = stack_[--sp_];
            // The width stays 12 when the table fills (next free 4096).
            if (next_ < 4096 && ++next_ == limit_ && width_ < 12) {
                ++width_;
                limit_ <<= 1;
            }
            prev_ = code;
            return true;
        }
    }

    // With interlacing, a height of 5 gives rows 0, 4, 2, 1, 3. The loop passes over a pass
    // without rows, such as the second when the height is 4 or less. One call per row is the
    // limit: a further one would run off the pass tables.
    std::uint32_t target() {
        if (!interlaced_) return row_counter_++;
        static const std::int32_t start[4] = {0, 4, 2, 1};
        static const std::int32_t step[4] = {8, 8, 4, 2};
        cur_ += step_;
        while (cur_ >= static_cast<std::int32_t>(h_)) {
            ++pass_;
            cur_ = start[pass_];
            step_ = step[pass_];
        }
        return static_cast<std::uint32_t>(cur_);
    }

    const Bytes& d_;
    std::uint32_t w_, h_;
    bool interlaced_;
    std::size_t pos_ = 0, blk_ = 0;
    std::uint32_t blk_pos_ = 0, blk_len_ = 0;
    bool terminator_ = false;
    std::uint32_t acc_ = 0, bits_ = 0;
    std::uint32_t k_ = 0, clear_ = 0, width_ = 0, limit_ = 0, next_ = 0, prev_ = 0xFFFF;
    std::uint16_t prefix_[4096] = {};
    std::uint8_t suffix_[4096] = {};
    std::uint8_t first_[4096] = {};
    Bytes stack_;
    std::uint32_t sp_ = 0;
    unsigned flags_ = 0;
    std::uint32_t full_codes_ = 0;
    std::uint32_t row_counter_ = 0;
    // cur_ starts one step before row 0, so that the first call of target lands on it.
    std::int32_t cur_ = -8, step_ = 8, pass_ = 0;
};

}  // namespace

ModelResult model_decode(const Bytes& data, std::uint32_t width, std::uint32_t height,
                         bool interlaced) {
    return Model(data, width, height, interlaced).run();
}

}  // namespace gif_test

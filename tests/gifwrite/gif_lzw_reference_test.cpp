// The LZW encoder against a literal reference encoder (a std::map string table, one bit at a
// time, one sub-block at a time): the bytes must be the same on random images of every depth,
// from noise to long runs, sequential and interlaced, with and without table resets.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "extension_entry/host.h"
#include "gifwrite/gif_write.h"
#include "gifwrite/gifwrite_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using gifwrite_test::TestImage;

// Greedy LZW as the GIF format has it, written for clarity only.
class ReferenceEncoder {
public:
    explicit ReferenceEncoder(std::uint32_t code_size)
        : code_size_(code_size), clear_(1u << code_size) {
        out_.push_back(static_cast<std::uint8_t>(code_size));
        table_reset();
        emit(clear_);
    }

    void pixel(std::uint32_t p) {
        if (!started_) {
            current_ = p;
            started_ = true;
            return;
        }
        const auto it = table_.find({current_, p});
        if (it != table_.end()) {
            current_ = it->second;
            return;
        }
        emit(current_);
        if (next_code_ == 4096) {
            emit(clear_);
            table_reset();
        } else {
            table_[{current_, p}] = next_code_;
            if (next_code_ == (1u << width_)) ++width_;
            ++next_code_;
        }
        current_ = p;
    }

    Bytes finish() {
        emit(current_);
        emit(clear_ + 1);
        if (bit_count_ > 0) block_.push_back(bits_);
        for (std::size_t at = 0; at < block_.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, block_.size() - at);
            out_.push_back(static_cast<std::uint8_t>(n));
            out_.insert(out_.end(), block_.begin() + static_cast<std::ptrdiff_t>(at),
                        block_.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        out_.push_back(0);
        return out_;
    }

private:
    void table_reset() {
        table_.clear();
        next_code_ = clear_ + 2;
        width_ = code_size_ + 1;
    }
    void emit(std::uint32_t code) {
        for (std::uint32_t i = 0; i < width_; ++i) {
            bits_ = static_cast<std::uint8_t>(bits_ | (((code >> i) & 1u) << bit_count_));
            if (++bit_count_ == 8) {
                block_.push_back(bits_);
                bits_ = 0;
                bit_count_ = 0;
            }
        }
    }

    std::uint32_t code_size_, clear_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> table_;
    std::uint32_t next_code_ = 0, width_ = 0, current_ = 0;
    bool started_ = false;
    std::uint8_t bits_ = 0;
    std::uint32_t bit_count_ = 0;
    Bytes block_, out_;
};

Bytes reference_encode(const TestImage& image, bool interlaced) {
    ReferenceEncoder encoder(image.bits == 1 ? 2u : image.bits);
    for (std::int32_t y : gifwrite_test::gif_row_order(image.height, interlaced)) {
        for (std::int32_t x = 0; x < image.width; ++x) encoder.pixel(image.at(x, y));
    }
    return encoder.finish();
}

// Indices of a chosen texture: `distinct` values at most, a new one with probability
// change / 16 per pixel (16: noise), so strings run from one pixel to hundreds.
TestImage image_textured(std::int32_t width, std::int32_t height, std::uint16_t bits,
                         std::uint32_t distinct, std::uint32_t change, std::uint32_t seed) {
    TestImage image = gifwrite_test::image_blank(width, height, bits);
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state >> 16);
    };
    const std::uint32_t base = next();
    std::uint8_t value = 0;
    for (std::uint8_t& p : image.pixels) {
        if ((next() & 15) < change) {
            value = static_cast<std::uint8_t>((base + next() % distinct) & ((1u << bits) - 1));
        }
        p = value;
    }
    gifwrite_test::palette_distinct(image);
    return image;
}

class GifLzwReference : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vorn_test::attach_extension());
        vorn_test::reset_host();
    }
    void TearDown() override { vorn_test::reset_host(); }

    Bytes encode(const TestImage& image, bool interlaced) {
        vorn_test::MemStream stream;
        EXPECT_TRUE(gifwrite_test::image_put(stream, image));
        VornDibHeader dib{};
        Hst_DIB_init(&dib, image.width, image.height, image.bits, 0, 0, 0);
        const GIF_PARAMS params{89, interlaced ? 1u : 0u, 0};
        EXPECT_EQ(gif_lzw_encode(stream, Hst_AF_mem_unique_tag_get(), &dib, &params), 0);
        return stream.bytes();
    }
};

TEST_F(GifLzwReference, SameBytesOnRandomImages) {
    struct Shape {
        std::int32_t width, height;
    };
    // Single pixels, single rows and columns, odd widths (partial bytes of 1- and 4-bit rows),
    // and images large enough for several table resets.
    const Shape shapes[] = {{1, 1},   {2, 1},    {1, 9},   {7, 3},     {31, 17},
                            {257, 5}, {1000, 1}, {3, 700}, {301, 211}, {640, 480}};
    const std::uint16_t depths[] = {1, 4, 8};
    std::uint32_t seed = 1;
    for (const Shape& shape : shapes) {
        for (std::uint16_t bits : depths) {
            for (const std::uint32_t change : {16u, 9u, 3u, 1u}) {
                const std::uint32_t distinct = (seed % 3 == 0) ? 5u : 256u;
                const bool interlaced = (seed & 1) != 0;
                SCOPED_TRACE(testing::Message()
                             << shape.width << "x" << shape.height << " " << bits << "-bit change "
                             << change << " distinct " << distinct << " seed " << seed
                             << (interlaced ? " interlaced" : ""));
                const TestImage image =
                    image_textured(shape.width, shape.height, bits, distinct, change, seed++);
                ASSERT_EQ(encode(image, interlaced), reference_encode(image, interlaced));
            }
        }
    }
}

// Bands of long runs and of noise, 13 rows each: long strings (hash and hints) and short ones
// (the root strings) take turns inside one table generation and across resets.
TEST_F(GifLzwReference, SameBytesOnBandedImages) {
    for (const std::uint16_t bits : {1, 4, 8}) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << "-bit" << (interlaced ? " interlaced" : ""));
            const TestImage runs = image_textured(512, 300, bits, 256, 1, 40 + bits);
            const TestImage noise = image_textured(512, 300, bits, 256, 16, 50 + bits);
            TestImage image = runs;
            for (std::int32_t y = 0; y < image.height; ++y) {
                if ((y / 13) % 2 == 0) continue;
                const std::size_t at = static_cast<std::size_t>(y) * 512;
                std::copy_n(noise.pixels.begin() + static_cast<std::ptrdiff_t>(at), 512,
                            image.pixels.begin() + static_cast<std::ptrdiff_t>(at));
            }
            ASSERT_EQ(encode(image, interlaced), reference_encode(image, interlaced));
        }
    }
}

}  // namespace

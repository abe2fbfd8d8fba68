#include "tif_bench_images.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tif_bench {

namespace {

struct Rng {
    std::uint32_t x;
    std::uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

// A photo-like field: smooth waves of a few sizes plus a grain of +-4, sample c of pixel (i, y).
Bytes photo(std::uint32_t w, std::uint32_t h, std::uint32_t spp) {
    Bytes b(std::size_t{w} * h * spp);
    Rng rng{7};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t i = 0; i < w; ++i) {
            for (std::uint32_t c = 0; c < spp; ++c) {
                const double v = 128 +
                                 60 * std::sin(i * 0.021 + c) * std::cos(y * 0.017 + c * 0.5) +
                                 30 * std::sin((i + y) * 0.011);
                const double grain = static_cast<double>(rng.next() % 9) - 4.0;
                b[(std::size_t{y} * w + i) * spp + c] =
                    static_cast<std::uint8_t>(std::clamp(v + grain, 0.0, 255.0));
            }
        }
    }
    return b;
}

// The grey photo dithered to black and white (Floyd-Steinberg), 8 pixels a byte, the first in
// the top bit; 1 is white (BlackIsZero).
Bytes dithered(std::uint32_t w, std::uint32_t h) {
    const Bytes grey = photo(w, h, 1);
    std::vector<int> err(std::size_t{w} + 2, 0), below(std::size_t{w} + 2, 0);
    const std::uint32_t row_bytes = (w + 7) / 8;
    Bytes bits(std::size_t{row_bytes} * h, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        std::fill(below.begin(), below.end(), 0);
        for (std::uint32_t i = 0; i < w; ++i) {
            const int v = grey[std::size_t{y} * w + i] + err[i + 1] / 16;
            const int out = v >= 128 ? 255 : 0;
            if (out != 0)
                bits[std::size_t{y} * row_bytes + i / 8] |=
                    static_cast<std::uint8_t>(0x80 >> (i % 8));
            const int e = v - out;
            err[i + 2] += e * 7;
            below[i] += e * 3;
            below[i + 1] += e * 5;
            below[i + 2] += e;
        }
        std::swap(err, below);
    }
    return bits;
}

// The RGB photo in 256 colours (3 bits of red, 3 of green, 2 of blue), dithered as a GIF or
// palette TIFF of a photo is: each channel's error diffused (Floyd-Steinberg).
Bytes palette_photo(std::uint32_t w, std::uint32_t h) {
    const Bytes rgb = photo(w, h, 3);
    Bytes index(std::size_t{w} * h, 0);
    const int levels[3] = {8, 8, 4};
    const int shifts[3] = {5, 2, 0};
    for (int c = 0; c < 3; ++c) {
        const int step = 255 / (levels[c] - 1);
        std::vector<int> err(std::size_t{w} + 2, 0), below(std::size_t{w} + 2, 0);
        for (std::uint32_t y = 0; y < h; ++y) {
            std::fill(below.begin(), below.end(), 0);
            for (std::uint32_t i = 0; i < w; ++i) {
                const std::size_t at = std::size_t{y} * w + i;
                const int v = std::clamp(rgb[3 * at + c] + err[i + 1] / 16, 0, 255);
                const int q = std::min(levels[c] - 1, (v + step / 2) / step);
                index[at] = static_cast<std::uint8_t>(index[at] | (q << shifts[c]));
                const int e = v - q * step;
                err[i + 2] += e * 7;
                below[i] += e * 3;
                below[i + 1] += e * 5;
                below[i + 2] += e;
            }
            std::swap(err, below);
        }
    }
    return index;
}

Bytes noise(std::uint32_t w, std::uint32_t h, std::uint32_t spp) {
    Bytes b(std::size_t{w} * h * spp);
    Rng rng{99};
    for (auto& v : b) v = static_cast<std::uint8_t>(rng.next() >> 5);
    return b;
}

// A smooth diagonal gradient: red across, green down, blue along the diagonal, each a slow ramp
// over the whole image. Long runs, and rows that repeat the strings of the rows above.
Bytes gradient(std::uint32_t w, std::uint32_t h) {
    Bytes b(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t i = 0; i < w; ++i) {
            std::uint8_t* p = &b[(std::size_t{y} * w + i) * 3];
            p[0] = static_cast<std::uint8_t>(std::uint64_t{i} * 256 / w);
            p[1] = static_cast<std::uint8_t>(std::uint64_t{y} * 256 / h);
            p[2] = static_cast<std::uint8_t>((std::uint64_t{i} + y) * 128 / (std::uint64_t{w} + h) +
                                             64);
        }
    }
    return b;
}

// A ramp that wraps: each sample climbs across the row at its own rate and wraps around several
// times, shifted down the rows. Pixels rarely repeat within a table's reach.
Bytes banded(std::uint32_t w, std::uint32_t h) {
    Bytes b(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t i = 0; i < w; ++i) {
            for (std::uint32_t c = 0; c < 3; ++c) {
                b[(std::size_t{y} * w + i) * 3 + c] =
                    static_cast<std::uint8_t>((i * (c + 1) + y) / 8);
            }
        }
    }
    return b;
}

// The RGB photo with an alpha sample behind each pixel: a soft round mask, opaque in the middle and
// fading towards the corners, as a cut-out photo carries.
Bytes rgba_photo(std::uint32_t w, std::uint32_t h) {
    const Bytes rgb = photo(w, h, 3);
    Bytes b(std::size_t{w} * h * 4);
    const double cx = w / 2.0, cy = h / 2.0, r = std::min(cx, cy);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t i = 0; i < w; ++i) {
            const std::size_t at = std::size_t{y} * w + i;
            const double d = std::hypot(i - cx, y - cy) / r;
            std::memcpy(&b[at * 4], &rgb[at * 3], 3);
            b[at * 4 + 3] = static_cast<std::uint8_t>(std::clamp(1.5 - d, 0.0, 1.0) * 255);
        }
    }
    return b;
}

}  // namespace

std::uint32_t image_row_bytes(const Image& image) {
    return (std::uint32_t{image.width} * image.bits * image.samples + 7) / 8;
}

std::vector<ImageKind> bench_images() {
    using G = Bytes (*)(std::uint32_t, std::uint32_t);
    static const G grey = [](std::uint32_t w, std::uint32_t h) { return photo(w, h, 1); };
    static const G rgb = [](std::uint32_t w, std::uint32_t h) { return photo(w, h, 3); };
    static const G rgb_noise = [](std::uint32_t w, std::uint32_t h) { return noise(w, h, 3); };
    return {
        {"1-bit photo (dithered)", 1, 1, PHOTOMETRIC_MINISBLACK, 1, dithered},
        {"8-bit grey photo, pred 2", 8, 1, PHOTOMETRIC_MINISBLACK, 2, grey},
        {"8-bit palette photo", 8, 1, PHOTOMETRIC_PALETTE, 1, palette_photo},
        {"RGB smooth gradient", 8, 3, PHOTOMETRIC_RGB, 1, gradient},
        {"RGB noise", 8, 3, PHOTOMETRIC_RGB, 1, rgb_noise},
        {"RGB photo, pred 2", 8, 3, PHOTOMETRIC_RGB, 2, rgb},
        {"RGB photo", 8, 3, PHOTOMETRIC_RGB, 1, rgb},
        {"RGB banded ramp (extra)", 8, 3, PHOTOMETRIC_RGB, 1, banded, true},
        {"RGBA photo pred 2 (extra)", 8, 4, PHOTOMETRIC_RGB, 2, rgba_photo, true},
    };
}

Image make_image(const ImageKind& kind, std::uint32_t width, std::uint32_t height) {
    return {kind.name,      width,
            height,         kind.bits,
            kind.samples,   kind.photometric,
            kind.predictor, kind.make(width, height)};
}

Bytes encoder_input(const Image& image) {
    Bytes b = image.pixels;
    if (image.predictor != 2 || image.bits != 8) return b;
    const std::uint32_t row = image_row_bytes(image);
    const std::uint32_t stride = image.samples;
    for (std::size_t at = 0; at + row <= b.size(); at += row) {
        // Right to left, so each byte is differenced against its left neighbour's original value.
        for (std::uint32_t i = row; i-- > stride;)
            b[at + i] = static_cast<std::uint8_t>(b[at + i] - b[at + i - stride]);
    }
    return b;
}

}  // namespace tif_bench

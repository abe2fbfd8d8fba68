#include "corpus_digest.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "support/harness.h"
#include "tiflzw/tif_internal.h"

namespace vorn_digest {
namespace {

constexpr std::int32_t kMaxPages = 16;  // bounds the time spent on long animations

// 64-bit FNV-1a, as hex.
struct Fnv {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void add(const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    }
    std::string hex() const {
        char buf[17];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
        return buf;
    }
};

std::string codes_and_books() {
    std::ostringstream out;
    out << "errors=";
    for (std::int32_t c : vorn_test::error_codes()) out << c << ',';
    out << " leaks=" << vh_mem_outstanding_total()
        << " contract=" << (vorn_test::contract_log().empty() ? "clean" : "logged");
    return out.str();
}

// Bitmap header, rows (the full host row, so that undelivered rows show) and palette.
std::string bitmap_digest(VornHandle h) {
    const VornDibHeader* hdr = vh_bitmap_header(h);
    if (hdr == nullptr) return "nobitmap";
    std::ostringstream out;
    out << hdr->width << 'x' << hdr->height << 'x' << hdr->bit_count;
    const std::int32_t row_bytes = Hst_DIB_bytes_per_raster_get(hdr);
    Fnv rows;
    for (std::int32_t y = 0; y < hdr->height; ++y) {
        const std::uint8_t* row = vh_bitmap_row(h, y);
        if (row != nullptr) rows.add(row, static_cast<std::size_t>(row_bytes));
    }
    Fnv palette;
    palette.add(reinterpret_cast<const std::uint8_t*>(vh_bitmap_palette(h)),
                sizeof(VornRgbQuad) * kVornPaletteEntries);
    out << " rows=" << rows.hex() << " palette=" << palette.hex()
        << " delivered=" << vh_bitmap_rows_set(h);
    return out.str();
}

std::string page_digest(const std::vector<std::uint8_t>& bytes, std::int32_t page) {
    std::ostringstream out;
    vorn_test::reset_host();
    vorn_test::MemStream in(bytes);
    GIF_PARAMS params{0, 0, 0};
    const std::int32_t rc = GIF_read(in, &params, page, 0);
    out << "read=" << rc << " v=" << params.version << " i=" << params.interlaced << ' '
        << bitmap_digest(in) << ' ' << codes_and_books();
    if (rc == 0) {
        vorn_test::reset_host();
        vorn_test::MemStream written;
        vh_image_copy(in, written);
        const std::int32_t wrc = GIF_write(written, &params, 1, 0, 0);
        Fnv stream;
        stream.add(vh_stream_data(written), vh_stream_size(written));
        out << " write=" << wrc << " size=" << vh_stream_size(written) << " bytes=" << stream.hex()
            << ' ' << codes_and_books();
    }
    return out.str();
}

void file_digest(const std::string& name, const std::vector<std::uint8_t>& bytes,
                 std::vector<std::string>& lines) {
    vorn_test::reset_host();
    std::int32_t pages = -1;
    {
        vorn_test::MemStream in(bytes);
        const std::int32_t rc = GIF_page_count(in, 0, &pages);
        lines.push_back(name + " count=" + std::to_string(rc) + " pages=" + std::to_string(pages) +
                        ' ' + codes_and_books());
    }
    for (std::int32_t page = 1; page <= std::min(pages, kMaxPages); ++page) {
        lines.push_back(name + " page " + std::to_string(page) + ' ' + page_digest(bytes, page));
    }
}

}  // namespace

std::vector<std::string> colour_digest() {
    Fnv lab;
    Fnv ycbcr;
    const TifYCbCrCoefficients rec601{0.299f, 0.587f, 0.114f};
    std::uint8_t bgr[3];
    for (int u = 0; u < 256; ++u) {
        for (int v = 0; v < 256; ++v) {
            for (int w = 0; w < 256; ++w) {
                tif_lab_to_bgr(static_cast<std::uint8_t>(u), static_cast<std::int8_t>(v - 128),
                               static_cast<std::int8_t>(w - 128), bgr);
                lab.add(bgr, sizeof bgr);
                tif_ycbcr_pixel(static_cast<std::uint8_t>(u), v, w, rec601, bgr);
                ycbcr.add(bgr, sizeof bgr);
            }
        }
    }
    return {"colour cielab bgr=" + lab.hex(), "colour ycbcr bgr=" + ycbcr.hex()};
}

std::vector<std::string> corpus_gif_digest(const std::string& corpus_dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> lines;
    if (corpus_dir.empty()) return lines;
    const fs::path root = fs::path(corpus_dir) / "gif";
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
            return static_cast<char>(c | 0x20);
        });
        if (it->is_regular_file() && ext == ".gif") {
            names.push_back(it->path().lexically_relative(root).generic_string());
        }
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        file_digest(name, vorn_test::read_file((root / name).string()), lines);
    }
    return lines;
}

}  // namespace vorn_digest

/*
 * Turns files of a corpus into text lines that two builds can compare, with bulky data reduced to
 * hashes. digest_lines joins three sources: the colour sweep, the GIF walk and the TIFF walk. For
 * a GIF, file_digest asks for the page count and then page_digest reads, rewrites and appends each
 * page; for a TIFF, a small directory parser gathers the arguments for one direct codec call.
 * State passes through the host behind each stream, so reset_host precedes each group of calls
 * whose errors_and_books result is recorded. digest_differences then pairs the lines of two
 * digests by key.
 */
#include "corpus_digest.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <sstream>

#include "support/harness.h"
#include "support/host_digest.h"
#include "tiflzw/tif_internal.h"

namespace vorn_digest {
namespace {

using vorn_test::bitmap_digest;
using vorn_test::errors_and_books;
using vorn_test::Fnv;

constexpr std::int32_t kMaxPages = 16;  // bounds the time spent on long animations

// The hash covers the whole buffer whatever the current position is; size and position are printed
// beside it, so a stream with equal bytes but a different final position still gives a different
// line.
std::string stream_digest(VornHandle h) {
    Fnv stream;
    stream.add(vh_stream_data(h), vh_stream_size(h));
    std::ostringstream out;
    out << "size=" << vh_stream_size(h) << " bytes=" << stream.hex() << " at=" << Hst_IO_tell(h);
    return out.str();
}

// Works on a fresh stream and a reset host of its own, so nothing from this call carries over into
// the GIF_read that page_digest makes next.
std::string header_digest(const std::vector<std::uint8_t>& bytes, std::int32_t page) {
    vorn_test::reset_host();
    vorn_test::MemStream in(bytes);
    // The outputs start at zero because they are printed and hashed even when the call fails. The
    // palette is hashed at its full size, so entries the reader leaves alone must hold a fixed
    // value or the digest would vary from run to run.
    VornDibHeader dib{};
    VornRgbQuad palette[kVornPaletteEntries] = {};
    std::uint32_t value_word = 0;
    GIF_PARAMS params{0, 0, 0};
    const std::int32_t rc = GIF_header_read(in, &dib, palette, &value_word, &params, page);
    Fnv pal;
    pal.add(palette, sizeof palette);
    std::ostringstream out;
    out << "header=" << rc << ' ' << dib.width << 'x' << dib.height << 'x' << dib.bit_count
        << " v=" << params.version << " i=" << params.interlaced << " value=" << value_word
        << " palette=" << pal.hex() << " at=" << Hst_IO_tell(in) << ' '
        << vorn_test::gif_tags_digest(in) << ' ' << errors_and_books();
    return out.str();
}

// The page read, then written as a new stream, then appended to that stream as its second page.
std::string page_digest(const std::vector<std::uint8_t>& bytes, std::int32_t page) {
    std::ostringstream out;
    out << header_digest(bytes, page) << ' ';
    vorn_test::reset_host();
    vorn_test::MemStream in(bytes);
    GIF_PARAMS params{0, 0, 0};
    const std::int32_t rc = GIF_read(in, &params, page, 0);
    out << "read=" << rc << " v=" << params.version << " i=" << params.interlaced << ' '
        << bitmap_digest(in) << ' ' << vorn_test::gif_tags_digest(in) << " at=" << Hst_IO_tell(in)
        << ' ' << errors_and_books();
    // Writing needs the bitmap and params that a successful read left behind; after a failed read
    // the line simply ends with the read results. A page that starts or stops reading therefore
    // shows as a changed line, not a missing one.
    if (rc == 0) {
        vorn_test::reset_host();
        vorn_test::MemStream written;
        // The image moves from the input stream's host to the new stream's, and params still holds
        // what GIF_read filled in, so the write gets the version and interlace values of the
        // source page.
        vh_image_copy(in, written);
        const std::int32_t wrc = GIF_write(written, &params, 1, 0, 0);
        out << " write=" << wrc << ' ' << stream_digest(written) << ' ' << errors_and_books();
        vorn_test::reset_host();
        // The append works on the stream just written, so its position and its tag cursor are both
        // put back to the start before GIF_write is called for page 2.
        Hst_IO_seek(written, 0, kSeekStart);
        vh_tags_rewind(written);
        const std::int32_t arc = GIF_write(written, &params, 2, 0, 0);
        out << " append=" << arc << ' ' << stream_digest(written) << ' ' << errors_and_books();
    }
    return out.str();
}

// The files below corpus_dir/folder with one of the extensions (in lower case), as paths
// relative to that folder, sorted; none when the corpus is absent.
std::vector<std::string> corpus_files(const std::string& corpus_dir, const char* folder,
                                      std::initializer_list<const char*> extensions) {
    namespace fs = std::filesystem;
    // Names use forward slashes on every platform, so that the keys built from them match between
    // a Windows and a Linux digest. They are sorted because the order of a directory walk is
    // unspecified. The extensions passed in must differ from each other, or a file would be listed
    // twice.
    std::vector<std::string> names;
    if (corpus_dir.empty()) return names;
    const fs::path root = fs::path(corpus_dir) / folder;
    std::error_code ec;
    // A missing folder sets ec at construction and the loop body never runs; an error while
    // advancing ends the walk and keeps the names found so far.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        // The lambda takes unsigned char because std::tolower is undefined for negative values,
        // which a plain char can hold in a non-ASCII name.
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!it->is_regular_file()) continue;
        for (const char* wanted : extensions) {
            if (ext == wanted)
                names.push_back(it->path().lexically_relative(root).generic_string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

void file_digest(const std::string& name, const std::vector<std::uint8_t>& bytes,
                 std::vector<std::string>& lines) {
    vorn_test::reset_host();
    // Starts at -1 so that a page count that fails without storing a result gives no pages below.
    std::int32_t pages = -1;
    {
        vorn_test::MemStream in(bytes);
        const std::int32_t rc = GIF_page_count(in, 0, &pages);
        lines.push_back(name + " count=" + std::to_string(rc) + " pages=" + std::to_string(pages) +
                        " at=" + std::to_string(Hst_IO_tell(in)) + ' ' + errors_and_books());
    }
    // Pages are numbered from 1. A count of 40 digests pages 1 to 16, while the pages= value in
    // the count line still shows 40; a count of 0 or -1 digests none.
    for (std::int32_t page = 1; page <= std::min(pages, kMaxPages); ++page) {
        lines.push_back(name + " page " + std::to_string(page) + ' ' + page_digest(bytes, page));
    }
}

// ---- TIFF: the first directory, read just far enough to call the codec ----------------------

struct TiffFile {
    // Held by reference: the byte vector must outlive this object.
    const std::vector<std::uint8_t>& bytes;
    bool motorola = false;

    // Reads past the end give 0 instead of failing. Comparing at with the size first keeps the
    // subtraction from wrapping. The bytes 01 02 give 0x0102 in Motorola order and 0x0201
    // otherwise.
    std::uint32_t u16(std::size_t at) const {
        if (at > bytes.size() || bytes.size() - at < 2) return 0;
        return motorola ? (bytes[at] << 8 | bytes[at + 1]) : (bytes[at + 1] << 8 | bytes[at]);
    }
    // Built from two u16 reads, so each half is bounds-checked by itself, and a value cut off by
    // the end of the file has zero for the half that doesn't fit.
    std::uint32_t u32(std::size_t at) const {
        return motorola ? (u16(at) << 16 | u16(at + 2)) : (u16(at + 2) << 16 | u16(at));
    }
    // The values of a BYTE, SHORT, LONG or RATIONAL entry (a rational gives two values).
    std::vector<std::uint32_t> values(std::size_t entry) const {
        const std::uint32_t type = u16(entry + 2);
        const std::uint32_t count = u32(entry + 4);
        const std::uint32_t size = type == 1   ? 1
                                   : type == 3 ? 2
                                   : type == 4 ? 4
                                   : type == 5 ? 8
                                               : 0;
        std::vector<std::uint32_t> out;
        // The cap on count also keeps size * count within 32 bits: at most 8 * 1048576.
        if (size == 0 || count > (1u << 20)) return out;
        // Values that fit in four bytes sit in the entry itself. Two SHORTs (2 * 2 = 4) are read
        // from entry + 8; three (6 bytes) are read from the offset stored there.
        std::size_t at = size * count <= 4 ? entry + 8 : u32(entry + 8);
        // Stops at the end of the file, so the result can hold fewer values than count says.
        for (std::uint32_t i = 0; i < count && at < bytes.size(); ++i, at += size) {
            if (type == 1) out.push_back(bytes[at]);
            if (type == 3) out.push_back(u16(at));
            if (type == 4) out.push_back(u32(at));
            if (type == 5) {
                out.push_back(u32(at));
                out.push_back(u32(at + 4));
            }
        }
        return out;
    }
};

using TiffFields = std::map<std::uint32_t, std::vector<std::uint32_t>>;

// Without two equal order bytes, II or MM, the map comes back empty and motorola stays as the
// caller set it; tiff_digest then sees a width of 0 and reports not-decoded.
TiffFields tiff_fields(const std::vector<std::uint8_t>& bytes, bool& motorola) {
    TiffFields fields;
    if (bytes.size() < 8 || (bytes[0] != 'I' && bytes[0] != 'M') || bytes[0] != bytes[1]) {
        return fields;
    }
    motorola = bytes[0] == 'M';
    const TiffFile file{bytes, motorola};
    const std::size_t ifd = file.u32(4);
    const std::uint32_t entries = file.u16(ifd);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // The entries follow a two-byte count. With the directory at 8, entry 0 starts at 10 and
        // entry 1 at 22. A directory cut short keeps the entries that were complete, and a
        // repeated tag keeps its last value.
        const std::size_t entry = ifd + 2 + 12 * static_cast<std::size_t>(i);
        if (entry + 12 > bytes.size()) break;
        fields[file.u16(entry)] = file.values(entry);
    }
    return fields;
}

// Gives the first value only; the fallback also covers a tag that is present but yielded no
// values.
std::uint32_t tiff_field(const TiffFields& f, std::uint32_t tag, std::uint32_t fallback) {
    auto it = f.find(tag);
    return it == f.end() || it->second.empty() ? fallback : it->second[0];
}

// Decodes the first image into a bitmap of the depth the photometric interpretation asks for;
// the files the codec cannot take at all (tiles, other compressions, wide samples) are noted.
std::string tiff_digest(const std::vector<std::uint8_t>& bytes) {
    bool motorola = false;
    const TiffFields f = tiff_fields(bytes, motorola);
    // The numbers are standard TIFF tags: 256 and 257 are the image size, 262 photometric, 277
    // samples per pixel, 258 bits per sample, 284 planar configuration, 273 and 279 the strip
    // offsets and byte counts.
    const std::int32_t width = static_cast<std::int32_t>(tiff_field(f, 256, 0));
    const std::int32_t height = static_cast<std::int32_t>(tiff_field(f, 257, 0));
    const std::uint32_t photometric = tiff_field(f, 262, 99);
    const std::uint32_t spp = tiff_field(f, 277, 1);
    const std::uint32_t bits = tiff_field(f, 258, 1);
    const std::uint32_t planar = tiff_field(f, 284, 1);
    auto offsets = f.count(273) ? f.at(273) : std::vector<std::uint32_t>{};
    auto counts = f.count(279) ? f.at(279) : std::vector<std::uint32_t>{};
    // Tag 322 marks a tiled file, and compression 5 is LZW. Offsets and counts must pair up one to
    // one, since both arrays go to the codec with a single length.
    if (f.count(322) || tiff_field(f, 259, 1) != 5 || width <= 0 || height <= 0 || width > 16384 ||
        height > 16384 || spp == 0 || spp > 7 || bits > 16 || offsets.empty() ||
        counts.size() != offsets.size()) {
        return "not-decoded";
    }
    // Photometric 0, 1 and 3 (grey and palette) keep one sample per pixel at 1, 4 or 8 bits: 2
    // bits become 4 and 16 become 8. Other interpretations get 24 bits, as does an absent tag,
    // whose fallback is 99.
    std::int32_t bitmap_bits = 24;
    std::int32_t planar_arg = static_cast<std::int32_t>(planar);
    if (photometric <= 1 || photometric == 3) {
        bitmap_bits = bits == 2 ? 4 : bits == 16 ? 8 : static_cast<std::int32_t>(bits);
        if (bits == 2) planar_arg = 2;  // the planar walk widens 2-bit grey to 4 bits
    }
    // An absent RowsPerStrip falls back to the largest value and is cut to the height, giving a
    // single strip. The strip count rounds up: 100 rows at 32 per strip give (100 + 31) / 32 = 4.
    const std::uint32_t rows_per_strip =
        std::min<std::uint32_t>(tiff_field(f, 278, 0xFFFFFFFF), static_cast<std::uint32_t>(height));
    const std::int32_t strips = static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(height) + rows_per_strip - 1) / rows_per_strip);
    // One depth per sample, as the codec takes an array of spp entries. Samples the tag doesn't
    // cover take the first depth: three samples with the single value 8 become 8, 8, 8.
    std::vector<std::int16_t> bps(spp);
    for (std::uint32_t i = 0; i < spp; ++i) {
        const auto& v = f.count(258) ? f.at(258) : std::vector<std::uint32_t>{};
        bps[i] = static_cast<std::int16_t>(i < v.size() ? v[i] : bits);
    }

    vorn_test::reset_host();
    // Every return from here on must free ctx, including the early one when no bitmap can be
    // created.
    const VornWord ctx = vh_tiff_ctx_new();
    if (f.count(530) && f.at(530).size() == 2) {
        const std::int16_t sub[2] = {static_cast<std::int16_t>(f.at(530)[0]),
                                     static_cast<std::int16_t>(f.at(530)[1])};
        vh_tiff_ctx_set(ctx, 71, sub, sizeof sub);
    }
    // Three RATIONALs arrive as six 32-bit words, numerator before denominator, which makes the 24
    // bytes passed here.
    if (f.count(529) && f.at(529).size() == 6) {
        vh_tiff_ctx_set(ctx, 70, f.at(529).data(), 24);
    }
    std::string out;
    {
        vorn_test::MemStream in(bytes);
        // The codec reads from the host stream, not through TiffFile, so the stream has to be told
        // the file's byte order separately.
        Hst_IO_byte_order_set(in, motorola ? 1 : 0);
        VornDibHeader image{};
        Hst_DIB_init(&image, width, height, bitmap_bits, 0, 0, 0);
        VornRgbQuad grey[256] = {};
        if (Hst_IO_DIB_create(in, &image, grey) != 0) {
            vh_tiff_ctx_free(ctx);
            return "no-bitmap";
        }
        const VornDibHeader no_alpha{};
        const VornMemTag tag = Hst_AF_mem_unique_tag_get();
        const std::int32_t rc = TIF_Proc_LZW_Comp(
            in, ctx, tag, &image, &no_alpha, 0, planar_arg, static_cast<std::int32_t>(photometric),
            static_cast<std::int32_t>(tiff_field(f, 266, 1)),
            static_cast<std::int32_t>(tiff_field(f, 317, 1)), bps.data(),
            static_cast<std::int32_t>(spp),
            static_cast<std::int32_t>(f.count(338) ? f.at(338).size() : 0),
            static_cast<std::int32_t>(rows_per_strip), strips, strips, offsets.data(),
            counts.data(), static_cast<std::int32_t>(offsets.size()));
        // Built inside the block because bitmap_digest and the position still need the open
        // stream. A failing rc is recorded like a successful one.
        out = "decode=" + std::to_string(rc) + ' ' + bitmap_digest(in) +
              " at=" + std::to_string(Hst_IO_tell(in)) + ' ' + errors_and_books();
    }
    vh_tiff_ctx_free(ctx);
    return out;
}

}  // namespace

std::vector<std::string> corpus_tiff_digest(const std::string& corpus_dir) {
    std::vector<std::string> lines;
    for (const std::string& name : corpus_files(corpus_dir, "tiff", {".tif", ".tiff"})) {
        const auto bytes = vorn_test::read_file(corpus_dir + "/tiff/" + name);
        // The tiff/ prefix and the word image become part of the key that digest_differences
        // matches on.
        lines.push_back("tiff/" + name + " image " + tiff_digest(bytes));
    }
    return lines;
}

// Walks all 256 * 256 * 256 = 16777216 input triples. The hash takes the results in sequence, so
// changing the loop order would change both lines and break comparison with an existing reference.
std::vector<std::string> colour_digest() {
    Fnv lab;
    Fnv ycbcr;
    const TifYCbCrCoefficients rec601{0.299f, 0.587f, 0.114f};
    std::uint8_t bgr[3];
    for (int u = 0; u < 256; ++u) {
        for (int v = 0; v < 256; ++v) {
            for (int w = 0; w < 256; ++w) {
                // Lab takes its last two components as signed, so 0 to 255 is shifted to -128 to
                // 127; the YCbCr call gets the same counters unshifted.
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
    std::vector<std::string> lines;
    for (const std::string& name : corpus_files(corpus_dir, "gif", {".gif"})) {
        file_digest(name, vorn_test::read_file(corpus_dir + "/gif/" + name), lines);
    }
    return lines;
}

// The colour lines don't depend on the corpus, so they are present even when corpus_dir is empty.
std::vector<std::string> digest_lines(const std::string& corpus_dir) {
    std::vector<std::string> lines = colour_digest();
    const std::vector<std::string> gif = corpus_gif_digest(corpus_dir);
    lines.insert(lines.end(), gif.begin(), gif.end());
    const std::vector<std::string> tiff = corpus_tiff_digest(corpus_dir);
    lines.insert(lines.end(), tiff.begin(), tiff.end());
    return lines;
}

std::vector<std::string> digest_differences(const std::vector<std::string>& reference,
                                            const std::vector<std::string>& actual) {
    // The key of a line: its words up to the first that holds a value ("fire.gif page 3",
    // "colour cielab").
    auto key_of = [](const std::string& line) {
        const std::size_t value = line.find('=');
        if (value == std::string::npos) return line;
        const std::size_t word = line.rfind(' ', value);
        return word == std::string::npos ? line : line.substr(0, word);
    };
    // Keys must be unique within a digest, because a later line with the same key replaces the
    // earlier one. The maps also set the order of the messages: keys sort as text, so page 10
    // comes before page 2.
    std::map<std::string, std::string> want;
    for (const std::string& line : reference) {
        want[key_of(line)] = line;
    }
    std::map<std::string, std::string> got;
    for (const std::string& line : actual) got[key_of(line)] = line;
    std::vector<std::string> out;
    for (const auto& [key, line] : want) {
        auto it = got.find(key);
        if (it == got.end()) {
            out.push_back("missing here: " + line);
        } else if (it->second != line) {
            out.push_back("reference: " + line + "\nhere:      " + it->second);
        }
    }
    // Second pass, for keys found only in the actual digest; changed lines were already reported
    // by the first. An empty result means that both digests agree.
    for (const auto& [key, line] : got) {
        if (want.count(key) == 0) out.push_back("not in the reference: " + line);
    }
    return out;
}

}  // namespace vorn_digest

/*
 * Converts one picture file to another format and works out which format a file has. A conversion
 * goes by file names alone: convert_validate rejects a bad request before any file is opened, then
 * convert_run reads the input into a Picture, lets the writer for the output format fill a
 * temporary file, and commits that file last. GIF and TIFF go through the extension's entry
 * points, while BMP, PNG and PPM use the tool's own readers and writers.
 */
#include "convert.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <optional>

#include "errors.h"
#include "formats.h"
#include "gif_io.h"
#include "output_file.h"
#include "tiff_io.h"

namespace vornimg {

namespace {

// Gives the part after the last dot in lower case: "scans/A.TIFF" gives "tiff", while "v1.2/page"
// gives "" because its dot belongs to the folder.
std::string lower_suffix(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string s = path.substr(dot + 1);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Expects Bmp, Png or Ppm; any other value ends up in the PPM reader, so callers must sort out GIF
// and TIFF first.
Picture plain_read(const std::string& path, Format f) {
    switch (f) {
    case Format::Bmp: return bmp_read(path);
    case Format::Png: return png_read(path);
    default: return ppm_read(path);
    }
}

void check_options(const Options& o, Format in, Format out) {
    const auto usage = [](const std::string& m) { throw UsageError{m}; };
    if (o.append && out != Format::Gif) usage("--append needs a .gif output.");
    if ((o.gif87a || o.interlace) && out != Format::Gif) usage("--gif87a and --interlace need a .gif output.");
    if (o.predictor && out != Format::Tiff) usage("--predictor needs a .tif output.");
    if (o.cmyk && in != Format::Tiff) usage("--cmyk needs a .tif input.");
    // Page 1 is the default, so an explicit --page 1 passes for any input format.
    if (o.page != 1 && in != Format::Gif && in != Format::Tiff) usage("--page needs a .gif or .tif input.");
}

// The writer appends over the last byte of the GIF it finds (the trailer) and writes a new GIF
// over anything else. A target that is not a GIF, or a GIF cut short, is refused instead, so that
// --append never destroys a file.
void append_target_check(const Extension& ext, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return;  // no target: a new GIF
    std::uint8_t head[6] = {};
    const std::size_t n = std::fread(head, 1, sizeof(head), f);
    // EOF is negative and cannot equal 0x3B, so if the seek fails the target is refused like one
    // without a trailer.
    int last = EOF;
    if (std::fseek(f, -1, SEEK_END) == 0) last = std::fgetc(f);
    std::fclose(f);
    if (n == 0) return;  // an empty file: a new GIF
    if (ext.gif_detect(0, head, static_cast<std::int32_t>(n)) != 1) {
        fail(quoted(path) + " exists and is not a GIF file, so no page can be appended to it.");
    }
    if (last != 0x3B) {
        fail(quoted(path) + " does not end with a GIF trailer (it may be truncated), so no page can be appended to it.");
    }
}

}  // namespace

Format format_of_name(const std::string& path) {
    const std::string s = lower_suffix(path);
    if (s == "gif") return Format::Gif;
    if (s == "tif" || s == "tiff") return Format::Tiff;
    if (s == "bmp") return Format::Bmp;
    if (s == "png") return Format::Png;
    if (s == "ppm" || s == "pgm" || s == "pnm") return Format::Ppm;
    return Format::Unknown;
}

// The first bytes win over the name, so a PNG called x.bmp is reported as Png. A file that cannot
// be opened counts as zero bytes read, not as an error.
Format format_of_file(const Extension& ext, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::uint8_t b[8] = {};
    const std::size_t n = f ? std::fread(b, 1, sizeof(b), f) : 0;
    if (f) std::fclose(f);
    if (ext.gif_detect(0, b, static_cast<std::int32_t>(n)) == 1) return Format::Gif;
    // The number after the byte-order mark is stored in that same order: 42 is 49 49 2A 00 or 4D
    // 4D 00 2A. The value 43 marks BigTIFF.
    if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)))) {
        return Format::Tiff;
    }
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') return Format::Bmp;
    if (n >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return Format::Png;
    if (n >= 2 && b[0] == 'P' && (b[1] == '2' || b[1] == '3' || b[1] == '5' || b[1] == '6')) return Format::Ppm;
    return format_of_name(path);
}

void convert_validate(const Options& o) {
    if (o.files.size() != 2) throw UsageError{"convert takes an input and an output file; see vornimg convert --help."};
    for (const std::string& path : o.files) {
        if (format_of_name(path) == Format::Unknown) {
            throw UsageError{"cannot tell the format of " + quoted(path) +
                             " from its name; use .gif, .tif, .bmp, .png or .ppm."};
        }
    }
    check_options(o, format_of_name(o.files[0]), format_of_name(o.files[1]));
}

void convert_run(const Extension& ext, const Options& o) {
    // Guarantees two files and known formats, so Unknown cannot slip into the PPM fallbacks below.
    convert_validate(o);
    const std::string& in_path = o.files[0];
    const std::string& out_path = o.files[1];
    const Format in = format_of_name(in_path);
    const Format out = format_of_name(out_path);

    // One clear sentence for a missing or unreadable input, whatever its format.
    if (std::FILE* f = std::fopen(in_path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        fail("cannot open " + quoted(in_path) + ": " + std::strerror(errno) + ".");
    }

    // Has to stay alive until the output is written: gif_write_file copies the page, tags
    // included, from the stream this holds open.
    std::optional<GifPage> gif;
    Picture pic;
    if (in == Format::Gif) {
        gif = gif_read_page(ext, in_path, o.page);
        pic = gif->pic;
    } else if (in == Format::Tiff) {
        pic = tiff_read(ext, in_path, TiffReadOptions{o.page, o.cmyk});
    } else {
        pic = plain_read(in_path, in);
    }

    // Checked before OutputFile is created, so at the time of a refusal the target has only been
    // read.
    if (o.append) append_target_check(ext, out_path);
    OutputFile file(out_path, o.append);
    switch (out) {
    case Format::Gif: {
        // With no existing target there is nothing to append to, so the flag is dropped and
        // gif_write_file writes page 1 of a new stream instead of page 2.
        const GifWriteOptions w{o.gif87a, o.interlace, o.append && file.target_existed()};
        if (gif) {
            gif_write_file(ext, file.temp(), out_path, pic, &*gif, w);
        } else {
            gif_write_file(ext, file.temp(), out_path, palette_exact(pic, in_path), nullptr, w);
        }
        break;
    }
    case Format::Tiff: tiff_write(ext, file.temp(), out_path, pic, o.predictor); break;
    case Format::Bmp: bmp_write(file.temp(), pic); break;
    case Format::Png: png_write(file.temp(), pic); break;
    default: ppm_write(file.temp(), pic); break;
    }
    // Comes last, so a writer that throws leaves the output uncommitted.
    file.commit();
}

// Decodes the whole picture to learn its size and depth. Anything but Bmp and Png is labelled PPM,
// in step with the fallback in plain_read.
Json plain_info(const std::string& path, Format f) {
    const Picture pic = plain_read(path, f);
    Json doc = Json::object();
    doc.set("file", path);
    doc.set("format", f == Format::Bmp ? "BMP" : f == Format::Png ? "PNG" : "PPM");
    doc.set("width", pic.width);
    doc.set("height", pic.height);
    doc.set("bits", pic.bits);
    if (pic.indexed()) doc.set("palette_entries", static_cast<std::uint32_t>(pic.palette.size()));
    doc.set("grey", pic.grey);
    return doc;
}

}  // namespace vornimg

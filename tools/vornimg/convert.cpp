/*
 * Carries out a convert command: it checks the options, finds the input's real format, then reads
 * pages through one PageReader and hands each picture to output_write. The options are checked
 * twice, first against the file names before any input is opened, then against the format found in
 * the file's bytes. Without --all one page goes to the target; with it, each page goes to a name
 * made from the pattern. With --coalesce the reader returns composed screens, so pages must be
 * read from the first onwards.
 */
#include "convert.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "coalesce.h"
#include "errors.h"
#include "formats.h"
#include "gif_io.h"
#include "gif_pages.h"
#include "output_file.h"
#include "page_pattern.h"
#include "progress.h"
#include "std_streams.h"
#include "tiff_io.h"
#include "vornhost/control.h"

namespace vornimg {

namespace {

// The text after the last dot, in lower case, or "" if there is none. A dot in a folder name does
// not count: "dir/X.TIF" gives "tif", but "a.b/c" gives "" because its dot stands before the last
// slash.
std::string lower_suffix(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string s = path.substr(dot + 1);
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 may be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Anything but BMP and PNG lands in the PPM reader, so GIF and TIFF must be sent elsewhere first,
// as PageReader::read does.
Picture plain_read(const std::string& path, Format f) {
    switch (f) {
        case Format::Bmp: return bmp_read(path);
        case Format::Png: return png_read(path);
        default: return ppm_read(path);
    }
}

// Reads o.files[1], so the file count must have been checked. An input format of Unknown passes
// the input tests, since on the first call a name may say nothing; convert_run calls again with
// the detected format.
void check_options(const Options& o, Format in, Format out) {
    const auto usage = [](const std::string& m) { throw UsageError{m}; };
    if (o.append && out != Format::Gif) usage("--append needs a .gif output.");
    if (o.append && (o.all || o.files[1] == kStdName))
        usage("--append adds one page to one GIF file; it takes neither --all nor '-'.");
    if ((o.gif87a || o.interlace) && out != Format::Gif)
        usage("--gif87a and --interlace need a .gif output.");
    if (o.predictor && out != Format::Tiff) usage("--predictor needs a .tif output.");
    if (o.cmyk && in != Format::Tiff && in != Format::Unknown) usage("--cmyk needs a .tif input.");
    if (o.coalesce && in != Format::Gif && in != Format::Unknown)
        usage("--coalesce needs a .gif input.");
    if (o.page_given && in != Format::Gif && in != Format::Tiff && in != Format::Unknown)
        usage("--page needs a .gif or .tif input.");
    if (o.page_given && o.all)
        usage("--page and --all exclude each other: --all converts every page.");
}

// The writer appends over the last byte of the GIF it finds (the trailer) and writes a new GIF
// over anything else. A target that is not a GIF, or a GIF cut short, is refused instead, so that
// --append never destroys a file.
void append_target_check(const Extension& ext, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return;  // no target: a new GIF
    std::uint8_t head[6] = {};
    const std::size_t n = std::fread(head, 1, sizeof(head), f);
    int last = EOF;
    // In an empty file the seek fails and last stays EOF.
    if (std::fseek(f, -1, SEEK_END) == 0) last = std::fgetc(f);
    std::fclose(f);
    if (n == 0) return;  // an empty file: a new GIF
    if (ext.gif_detect(0, head, static_cast<std::int32_t>(n)) != 1) {
        fail(quoted(path) + " exists and is not a GIF file, so no page can be appended to it.");
    }
    // 0x3B is the GIF trailer byte. EOF differs from it, so a file whose last byte could not be
    // read is refused as well.
    if (last != 0x3B) {
        fail(quoted(path) +
             " does not end with a GIF trailer (it may be truncated), so no page can be appended "
             "to it.");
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

// The bytes win over the name: a PNG called a.gif is Png. A file that cannot be opened leaves n at
// 0, so the signature tests on b are skipped by their length checks.
Format format_of_file(const Extension& ext, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::uint8_t b[8] = {};
    const std::size_t n = f ? std::fread(b, 1, sizeof(b), f) : 0;
    if (f) std::fclose(f);
    if (ext.gif_detect(0, b, static_cast<std::int32_t>(n)) == 1) return Format::Gif;
    // TIFF starts with its byte order, then 42 (classic) or 43 (BigTIFF) stored in that order:
    // "II" 42 0 or "MM" 0 42.
    if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)))) {
        return Format::Tiff;
    }
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') return Format::Bmp;
    if (n >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return Format::Png;
    // P2 and P5 are grey, P3 and P6 colour, each as text or binary. The bitmap kinds P1 and P4 are
    // not matched and fall through to the name.
    if (n >= 2 && b[0] == 'P' && (b[1] == '2' || b[1] == '3' || b[1] == '5' || b[1] == '6'))
        return Format::Ppm;
    return format_of_name(path);
}

// --to takes precedence over the output's name. It is looked up as the suffix of a made-up name,
// so it accepts the same spellings as a file name does: "TIFF" and "tif" both give Tiff.
Format output_format(const Options& o) {
    if (o.to.empty()) return format_of_name(o.files[1]);
    const Format f = format_of_name("out." + o.to);
    if (f == Format::Unknown)
        throw UsageError{"--to takes gif, tif, bmp, png or ppm, not '" + o.to + "'."};
    return f;
}

void convert_validate(const Options& o) {
    // Comes first because everything below indexes files[0] and files[1].
    if (o.files.size() != 2)
        throw UsageError{"convert takes an input and an output file; see vornimg convert --help."};
    const std::string& out = o.files[1];
    if (out == kStdName && o.to.empty())
        throw UsageError{
            "an output of '-' (standard output) needs --to FORMAT, for example --to png."};
    if (output_format(o) == Format::Unknown) {
        throw UsageError{"cannot tell the format of " + quoted(out) +
                         " from its name; use .gif, .tif, .bmp, .png or .ppm, or --to FORMAT."};
    }
    if (o.all) {
        if (out == kStdName)
            throw UsageError{
                "--all writes a file for every page, so it needs a pattern for OUT, not '-'."};
        page_pattern_check(out);
    } else if (page_pattern_has_number(out)) {
        // Without --all the pattern would not be expanded, and a file with a literal %d in its
        // name would be written.
        throw UsageError{quoted(out) +
                         " is a page pattern (it holds %d); add --all to write every page."};
    }
    // The format of standard input is not known until it is read, so its input tests wait for the
    // second check in convert_run.
    const Format in = o.files[0] == kStdName ? Format::Unknown : format_of_name(o.files[0]);
    check_options(o, in, output_format(o));
}

namespace {

// Writes one picture to target (a file or '-'), in full or not at all. With source (a GIF page
// going to a GIF), the page's tags go along and its image moves to the output.
void output_write(const Extension& ext, const Options& o, Format out, const std::string& target,
                  const Picture& pic, GifPage* source, const std::string& in_path) {
    // Has to look at the target before the output is opened and anything can be written.
    if (o.append) append_target_check(ext, target);
    OutputFile file(target, o.append);
    switch (out) {
        case Format::Gif: {
            // Appending needs a GIF to append to; with --append and no target yet, the writer is
            // told to make a new file.
            const GifWriteOptions w{o.gif87a, o.interlace, o.append && file.target_existed()};
            if (source != nullptr) {
                gif_write_file(ext, file.temp(), target, pic, source, w);
            } else {
                // Pictures without a GIF page behind them, composed screens included, pass through
                // palette_exact before the GIF writer gets them.
                gif_write_file(ext, file.temp(), target, palette_exact(pic, in_path), nullptr, w);
            }
            break;
        }
        case Format::Tiff: tiff_write(ext, file.temp(), target, pic, o.predictor); break;
        case Format::Bmp: bmp_write(file.temp(), pic); break;
        case Format::Png: png_write(file.temp(), pic); break;
        default: ppm_write(file.temp(), pic); break;
    }
    // Reached only when the writer has returned; a writer that throws skips it.
    file.commit();
}

// One input, read page by page in ascending order.
class PageReader {
public:
    PageReader(const Extension& ext, const Options& o, const std::string& path, Format in)
        : ext_(ext), o_(o), path_(path), in_(in) {
        // At most one of gif_ and tiff_ is filled. count and read test which one it is, and
        // neither means a single-picture format.
        if (in == Format::Gif) gif_.emplace(ext, path);
        if (in == Format::Tiff) tiff_.emplace(path);
    }

    std::int32_t count() {
        if (gif_) return gif_->count();
        if (tiff_) return tiff_->count();
        return 1;
    }

    // Page p's picture; for a GIF page going to a GIF, page_out receives the page with its tags.
    const Picture& read(std::int32_t p, bool gif_out, GifPage** page_out) {
        *page_out = nullptr;
        if (gif_) {
            // Overwrites the page that earlier calls handed out, so a returned picture or page
            // must be used up before the next read.
            gif_page_ = gif_->read(p);
            // For composed output page_out stays null: the screen is no longer the page's own
            // picture, so the page's tags are not passed along.
            if (!o_.coalesce) {
                if (gif_out) *page_out = &gif_page_;
                return gif_page_.pic;
            }
            // Created from the first page read, and then kept, since it holds what the earlier
            // pages left on the screen.
            if (!canvas_) canvas_.emplace(gif_canvas_for(gif_page_, path_));
            canvas_->draw(gif_page_);
            return canvas_->frame();
        }
        if (tiff_) {
            pic_ = tiff_->read(ext_, p, TiffReadOptions{p, o_.cmyk});
            return pic_;
        }
        if (p != 1)
            fail(quoted(path_) + " holds one picture; there is no page " + std::to_string(p) + ".");
        pic_ = plain_read(path_, in_);
        return pic_;
    }

private:
    // Held by reference: the extension and the options must outlive the reader.
    const Extension& ext_;
    const Options& o_;
    std::string path_;
    Format in_;
    std::optional<GifPages> gif_;
    std::optional<TiffPages> tiff_;
    std::optional<GifCanvas> canvas_;
    GifPage gif_page_;
    Picture pic_;
};

}  // namespace

void convert_run(const Extension& ext, const Options& o) {
    convert_validate(o);
    // Standard input can be read only once, while the code below opens the input by name several
    // times, so it works on a spooled copy.
    const std::string in_path = o.files[0] == kStdName ? stdin_spooled() : o.files[0];
    const std::string& target = o.files[1];
    // One clear sentence for a missing or unreadable input, whatever its format.
    if (std::FILE* f = std::fopen(in_path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        fail("cannot open " + quoted(in_path) + ": " + std::strerror(errno) + ".");
    }
    const Format in = format_of_file(ext, in_path);
    if (in == Format::Unknown)
        fail("cannot tell the format of " + quoted(in_path) +
             "; vornimg reads GIF, TIFF, BMP, PNG and PPM/PGM.");
    const Format out = output_format(o);
    // Catches what the name hid: --cmyk with a file called a.tif that really holds a PNG passes
    // the first check and fails here.
    check_options(o, in, out);
    if (target == kStdName) stdout_check_not_terminal();
    // Set before the reader exists, so that the limit is in force for the first picture.
    picture_limit_set(o.max_pixels);

    PageReader reader(ext, o, in_path, in);
    GifPage* source = nullptr;
    if (!o.all) {
        // A composed page is the screen after every page up to it.
        if (o.coalesce && o.page > reader.count())
            gif_page_missing(in_path, reader.count(), o.page);
        Progress progress("composing", o.coalesce ? o.page : 1);
        // With --coalesce and page 3, the loop reads pages 1 and 2 only for their effect on the
        // canvas, and page 3 is read below. Without --coalesce it runs once and reads nothing.
        for (std::int32_t p = o.coalesce ? 1 : o.page; p <= o.page; ++p) {
            progress.step();
            if (p < o.page) reader.read(p, false, &source);
        }
        progress.done();
        const Picture& pic = reader.read(o.page, out == Format::Gif, &source);
        output_write(ext, o, out, target, pic, source, in_path);
        return;
    }
    const std::int32_t n = reader.count();
    Progress progress("converting", n);
    // Each page is written and committed before the next is read, so a failure on page 5 leaves
    // the outputs of pages 1 to 4 in place.
    for (std::int32_t p = 1; p <= n; ++p) {
        progress.step();
        const Picture& pic = reader.read(p, out == Format::Gif, &source);
        output_write(ext, o, out, page_pattern_expand(target, p), pic, source, in_path);
    }
}

// Uses the same readers as convert, so the figures describe the Picture they return. The label
// falls back to PPM just as plain_read does.
Json plain_info(const std::string& path, Format f) {
    const Picture pic = plain_read(path, f);
    Json doc = Json::object();
    doc.set("file", shown_path(path));
    doc.set("format", f == Format::Bmp ? "BMP" : f == Format::Png ? "PNG" : "PPM");
    doc.set("width", pic.width);
    doc.set("height", pic.height);
    doc.set("bits", pic.bits);
    if (pic.indexed()) doc.set("palette_entries", static_cast<std::uint32_t>(pic.palette.size()));
    doc.set("grey", pic.grey);
    return doc;
}

}  // namespace vornimg

// The text form of `info`: a summary for people in the manner of gifsicle --info and tiffinfo.
// A GIF gets its screen, global table and loop count on a few lines, then one line per page with
// its extension blocks indented under it; a TIFF one line per image with its layout. It is made
// from the same document as --json, which stays the form for scripts.
#include <cstdio>
#include <string>

#include "info.h"

namespace vornimg {

namespace {

// Json gives 0 for a missing member, so callers test is_null or a flag first where absence must
// not print as a number.
std::string num(const Json& j) { return std::to_string(j.number()); }

// Only exactly 1 takes the singular, so 0 reads as "0 pages".
std::string plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string seconds(std::int64_t centiseconds) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%lld.%02lld s", static_cast<long long>(centiseconds / 100),
                  static_cast<long long>(centiseconds % 100));
    return buf;
}

// Values without a name keep their number in the output, so 5 becomes "5 (reserved)" and can still
// be told from 4.
std::string disposal_name(std::int64_t d) {
    switch (d) {
        case 0: return "unspecified";
        case 1: return "keep";
        case 2: return "background";
        case 3: return "previous";
        default: return std::to_string(d) + " (reserved)";
    }
}

// Describes a graphic control block on a line of its own. gif_page_text writes the same facts into
// the page line for the last such block, so a change of wording here usually belongs there too.
std::string graphic_control_text(const Json& r) {
    std::string s = "graphic control: disposal " + disposal_name(r["disposal"].number()) +
                    ", delay " + seconds(r["delay_cs"].number());
    // The index is printed only when the flag is set, because index 0 is a valid colour and cannot
    // itself signal that there is no transparency.
    if (r["transparent"].flag()) s += ", transparent " + num(r["transparent_index"]);
    if (r["user_input"].flag()) s += ", waits for input";
    return s;
}

// Returns one block's description without indent or line break, which the callers add. The type
// strings are a contract with the code that builds the document: a type not tested here falls
// through to "unreadable extension block".
std::string block_text(const Json& r) {
    const std::string& type = r["type"].text();
    if (type == "graphic_control") return graphic_control_text(r);
    // Quoting escapes line breaks and control bytes, so a comment of several lines still takes one
    // line of the summary.
    if (type == "comment") return "comment " + json_quoted(r["text"].text());
    if (type == "application") {
        // The two parts are joined before quoting so that they appear as one quoted name.
        std::string s =
            "application " + json_quoted(r["identifier"].text() + r["authentication"].text());
        // A loop count, when present, replaces the size of the data; other application blocks show
        // only how many bytes they hold.
        if (!r["loop_count"].is_null()) return s + ", loop count " + num(r["loop_count"]);
        return s + ", " + plural(r["data_bytes"].number(), "byte", "bytes");
    }
    if (type == "plain_text") {
        const Json& g = r["grid"];
        return "plain text: grid " + num(g["width"]) + " x " + num(g["height"]) + " at " +
               num(g["left"]) + "," + num(g["top"]) + ", cells " + num(g["cell_width"]) + " x " +
               num(g["cell_height"]) + ", colours " + num(r["foreground_index"]) + " on " +
               num(r["background_index"]) + ", " + json_quoted(r["text"].text());
    }
    if (type == "unknown") return "extension block with label " + num(r["label"]);
    return "unreadable extension block";
}

// The index of the last graphic control block among a page's blocks, -1 when none: its values
// are on the page's own line.
std::int64_t last_graphic_control(const Json& blocks) {
    std::int64_t last = -1;
    for (std::size_t i = 0; i < blocks.items().size(); ++i) {
        // Later matches overwrite earlier ones. For graphic control, comment, graphic control the
        // result is 2, and block 0 is then listed under the page like an ordinary block.
        if (blocks.items()[i]["type"].text() == "graphic_control")
            last = static_cast<std::int64_t>(i);
    }
    return last;
}

// Writes the page line first, folding in the values of the last graphic control block, then lists
// the remaining blocks beneath it in document order. The text is appended to s, which the caller
// owns.
void gif_page_text(std::string& s, const Json& p) {
    s += "  page " + num(p["page"]) + ": " + num(p["width"]) + " x " + num(p["height"]) + " at " +
         num(p["left"]) + "," + num(p["top"]) + ", depth " + num(p["depth"]);
    if (p["local_table"]["present"].flag())
        s += ", local table " + num(p["local_table"]["entries"]);
    if (p["interlaced"].flag()) s += ", interlaced";
    const Json& blocks = p["extensions"];
    const std::int64_t gc = last_graphic_control(blocks);
    // Without a graphic control block the line says nothing of delay or disposal, rather than
    // showing zeros that would look like stored values.
    if (gc >= 0) {
        const Json& r = blocks.items()[static_cast<std::size_t>(gc)];
        if (r["transparent"].flag()) s += ", transparent " + num(r["transparent_index"]);
        s += ", delay " + seconds(r["delay_cs"].number()) + ", disposal " +
             disposal_name(r["disposal"].number());
        if (r["user_input"].flag()) s += ", waits for input";
    }
    s += '\n';
    for (std::size_t i = 0; i < blocks.items().size(); ++i) {
        // Skips just the block already shown on the page line. When gc is -1 no index matches, so
        // the whole list is printed.
        if (static_cast<std::int64_t>(i) != gc) s += "    " + block_text(blocks.items()[i]) + '\n';
    }
}

// Takes the first loop count found, in page order and then block order, and ignores later ones. A
// stored 0 means endless looping, so it must stay distinct from a missing count; that is why the
// test is is_null and not a comparison with 0.
std::string loop_text(const Json& pages) {
    for (const Json& p : pages.items()) {
        for (const Json& r : p["extensions"].items()) {
            if (r["loop_count"].is_null()) continue;
            const std::int64_t n = r["loop_count"].number();
            return n == 0 ? "loop count 0 (for ever)" : "loop count " + std::to_string(n);
        }
    }
    return "no loop count";
}

// Builds the summary from the outside in: file, screen, global table, loop count, pages, and
// lastly the blocks that follow the final page. Those blocks have no page line to fold into, so
// even a graphic control block among them goes through block_text.
void gif_text(std::string& s, const Json& doc) {
    const Json& screen = doc["screen"];
    const Json& pages = doc["pages"];
    s += doc["file"].text() + ": GIF" + doc["version"].text() + ", " +
         plural(doc["page_count"].number(), "page", "pages") + '\n';
    s += "  screen " + num(screen["width"]) + " x " + num(screen["height"]) + ", background " +
         num(screen["background_index"]) + ", colour resolution " +
         plural(screen["colour_resolution_bits"].number(), "bit", "bits") + ", aspect " +
         num(screen["aspect_ratio"]) + '\n';
    const Json& table = doc["global_table"];
    s += table["present"].flag()
             ? "  global table " + plural(table["entries"].number(), "colour", "colours") + '\n'
             : "  no global table\n";
    s += "  " + loop_text(pages) + '\n';
    for (const Json& p : pages.items()) gif_page_text(s, p);
    const Json& after = doc["trailing_extensions"];
    if (!after.items().empty()) {
        s += "  after the last page:\n";
        for (const Json& r : after.items()) s += "    " + block_text(r) + '\n';
    }
}

// Puts one image on one line and mentions optional properties only when they say something. An RGB
// image might read "3 samples of 8 bits" with no predictor or fill order named.
void tiff_image_text(std::string& s, const Json& j) {
    s += "  image " + num(j["image"]) + ": " + num(j["width"]) + " x " + num(j["height"]) + ", " +
         j["photometric"].text();
    // The colour count is given only for images with a colormap; a null member marks the others.
    if (!j["colormap_entries"].is_null())
        s += " (" + plural(j["colormap_entries"].number(), "colour", "colours") + ")";
    s += ", " + plural(j["samples_per_pixel"].number(), "sample", "samples") + " of " +
         num(j["bits_per_sample"]) + " bits";
    if (j["extra_samples"].number() > 0) s += " (" + num(j["extra_samples"]) + " extra)";
    s += ", " + j["planar"].text() + ", " + j["compression"].text();
    // 1 is the TIFF default for both predictor and fill order, so only departures from it are
    // printed.
    if (j["predictor"].number() != 1) s += ", predictor " + num(j["predictor"]);
    if (j["fill_order"].number() != 1) s += ", fill order " + num(j["fill_order"]);
    const Json& sub = j["subsampling"];
    if (!sub.is_null())
        s += ", subsampling " + num(sub["horizontal"]) + " x " + num(sub["vertical"]);
    const Json& tiles = j["tiles"];
    // An image is laid out in tiles or in strips, and a null tiles member selects the strip
    // wording.
    if (!tiles.is_null()) {
        s += ", tiles of " + num(tiles["width"]) + " x " + num(tiles["height"]);
    } else {
        s += ", " + plural(j["strips"].number(), "strip", "strips") + " of " +
             plural(j["rows_per_strip"].number(), "row", "rows");
    }
    s += '\n';
}

void tiff_text(std::string& s, const Json& doc) {
    s += doc["file"].text() + ": TIFF, " + doc["byte_order"].text() + ", " +
         plural(doc["image_count"].number(), "image", "images") + '\n';
    for (const Json& j : doc["images"].items()) tiff_image_text(s, j);
}

// Handles the formats that have a single picture and no pages or directories to list.
void plain_text(std::string& s, const Json& doc) {
    s += doc["file"].text() + ": " + doc["format"].text() + ", " + num(doc["width"]) + " x " +
         num(doc["height"]) + ", ";
    // Grey is tested before the palette because a grey picture can also carry one:
    // host_bitmap_borrow sets grey from the palette's contents. Such a picture is then called grey
    // instead of a palette of 256 colours.
    if (doc["grey"].flag()) {
        s += num(doc["bits"]) + "-bit grey\n";
    } else if (!doc["palette_entries"].is_null()) {
        s += "palette of " + plural(doc["palette_entries"].number(), "colour", "colours") + " (" +
             num(doc["bits"]) + " bits)\n";
    } else {
        s += num(doc["bits"]) + "-bit colour\n";
    }
}

}  // namespace

// Collects the whole summary in one string before writing, so the helpers only append and none
// needs the output stream. A format other than GIF or TIFF is treated as a plain picture.
void info_text_print(const Json& doc, std::FILE* out) {
    std::string s;
    const std::string& format = doc["format"].text();
    if (format == "GIF") {
        gif_text(s, doc);
    } else if (format == "TIFF") {
        tiff_text(s, doc);
    } else {
        plain_text(s, doc);
    }
    std::fputs(s.c_str(), out);
}

}  // namespace vornimg

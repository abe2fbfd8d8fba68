// Round trips against the peers: GIFs made at test time by ImageMagick, gifsicle and Pillow, and
// the shared corpus, are read page by page, written again and read back; giflib decodes what was
// written and ImageMagick compares it with the source.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "gifwrite/gifwrite_support.h"
#include "support/giflib_memory.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A folder per test process: ctest runs the tests of this file in parallel processes.
const fs::path kWork = fs::path(GIFWRITE_WORK_DIR) / std::to_string(getpid());

// Fixture that attaches the extension and resets the host before a test, then checks the host's
// contract log and memory count before resetting it again.
class GifWriteOracle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vorn_test::attach_extension());
        vorn_test::reset_host();
    }
    // Runs once the test body has returned, so the test's local streams are already destroyed and
    // a nonzero total means that something is still allocated. Both checks come before reset_host
    // because they read the host's state.
    void TearDown() override {
        EXPECT_EQ(vorn_test::contract_log(), "");
        EXPECT_EQ(vh_mem_outstanding_total(), 0u);
        vorn_test::reset_host();
    }
};

// True only for exit status 0. A program that is not installed makes the shell return nonzero, so
// the same call also probes for optional tools. The redirection is appended to the end of the
// text, so pass a single command, not a list.
bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns stdout and stderr as one text, because `compare` prints its metric on stderr. The exit
// status is dropped, so callers judge by the text alone; an empty string also results when popen
// fails.
std::string run_output(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    pclose(p);
    return out;
}

// The ofstream closes on return, so an external program started afterwards sees the whole file.
void file_write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// One page read with GIF_read on a stream of its own, with its parameters.
struct Page {
    // Holds the bitmap and tags that GIF_read delivers as well as the bytes, so it must live until
    // the page has been compared.
    std::unique_ptr<vorn_test::MemStream> stream;
    GIF_PARAMS params{};
};

// Each page gets a new stream and zeroed parameters, so nothing carries over from an earlier read.
// The host is reset here while callers still hold other pages: round_trip goes on using `source`
// after reading `back`, so the reset has to leave existing streams intact.
bool page_read(const Bytes& gif, std::int32_t page, Page* out) {
    out->stream = std::make_unique<vorn_test::MemStream>(gif);
    out->params = GIF_PARAMS{};
    vorn_test::reset_host();
    return GIF_read(*out->stream, &out->params, page, 0) == 0;
}

// Returns -1 when the count fails. In round_trip that skips the page loop, as 0 would, and fails
// the check made for files that must be readable.
std::int32_t page_count(const Bytes& gif) {
    vorn_test::MemStream s(gif);
    std::int32_t count = 0;
    if (GIF_page_count(s, 0, &count) != 0) return -1;
    return count;
}

// Unpacks the bitmap to one byte per pixel, row 0 first, whatever its depth. Images of 1, 4 and 8
// bits can then be compared directly with giflib's raster, which also has one byte per pixel.
Bytes indices_of(VornHandle h) {
    const VornDibHeader* dib = vh_bitmap_header(h);
    Bytes out;
    for (std::int32_t y = 0; y < dib->height; ++y) {
        const std::uint8_t* row = vh_bitmap_row(h, y);
        for (std::int32_t x = 0; x < dib->width; ++x) {
            out.push_back(gifwrite_test::packed_pixel(row, x, dib->bit_count));
        }
    }
    return out;
}

// Turns a record into text so that two records compare by content and not by the addresses of
// their data. The label is the first field of each record type and selects the cast; a graphic
// control record with packed 5, delay 10 and index 3 becomes "gce 5 10 3".
std::string record_text(const void* record) {
    std::uint32_t label = 0;
    std::memcpy(&label, record, 4);
    char text[160];
    // Takes the length from the record, so zero bytes inside the data are kept, and gives an empty
    // string for null data.
    const auto data = [](const std::uint8_t* d, std::uint32_t n) {
        return d == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(d), n);
    };
    switch (label) {
        case 0xF9: {
            const auto* r = static_cast<const GifGraphicControlRecord*>(record);
            std::snprintf(text, sizeof text, "gce %u %u %u", r->packed, r->delay,
                          r->transparent_index);
            return text;
        }
        case 0x01: {
            const auto* r = static_cast<const GifPlainTextRecord*>(record);
            // Eight numbers of at most ten digits, each with a space, plus the leading word come
            // to 93 characters, which fits the 160-byte buffer.
            std::snprintf(text, sizeof text, "text %u %u %u %u %u %u %u %u ", r->grid_left,
                          r->grid_top, r->grid_width, r->grid_height, r->cell_width, r->cell_height,
                          r->foreground_index, r->background_index);
            return text + data(r->data, r->length);
        }
        case 0xFE: {
            const auto* r = static_cast<const GifCommentRecord*>(record);
            return "comment " + data(r->data, r->length);
        }
        case 0xFF: {
            const auto* r = static_cast<const GifApplicationRecord*>(record);
            // The identifier and the code are fixed arrays of 8 and 3 characters without a
            // terminator, hence the explicit lengths.
            return "app " + data(r->identifier, 8) + data(r->auth_code, 3) + " " +
                   data(r->data, r->length);
        }
        default: return "label " + std::to_string(label);
    }
}

// Keeps the records in stored order, so comparing two of these lists also checks the order and
// number of the blocks.
std::vector<std::string> records_of(VornHandle h, std::int32_t number) {
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < vh_tag_count(h, number); ++i) {
        std::uint32_t size = 0;
        out.push_back(record_text(vh_tag_blob(h, number, i, &size)));
    }
    return out;
}

std::uint32_t value_of(VornHandle h, std::int32_t number) {
    // Starts at a value other than 0, so a tag that vh_tag_value does not fill in is told apart
    // from a stored 0.
    std::uint32_t v = 0xFFFFFFFF;
    vh_tag_value(h, number, 0, &v);
    return v;
}

// Returns only the part of the table that the flags announce: bit 7 says it is present, and the
// low three bits n give 2^(n+1) entries of 3 bytes. Flags 0x87 give 3 << 8 = 768 bytes, 0x80 gives
// 6. Bytes after that are not compared.
Bytes table_of(VornHandle h, std::int32_t number, std::uint8_t flags) {
    std::uint32_t size = 0;
    const auto* blob = static_cast<const std::uint8_t*>(vh_tag_blob(h, number, 0, &size));
    if (blob == nullptr || (flags & 0x80) == 0) return {};
    return Bytes(blob, blob + (3u << ((flags & 7) + 1)));
}

// What a page read back must share with its source: pixels, palette, parameters, positions,
// flags, colour tables, attributes and every extension block. A source page without blocks
// before it comes back with the graphic control extension that a version 89 write synthesizes;
// a version 87 write drops the blocks before the image.
void expect_same_page(VornHandle source, const GIF_PARAMS& sp, VornHandle copy,
                      const GIF_PARAMS& cp) {
    const VornDibHeader* a = vh_bitmap_header(source);
    const VornDibHeader* b = vh_bitmap_header(copy);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->width, b->width);
    EXPECT_EQ(a->height, b->height);
    // Fatal, unlike the size checks, because the palette comparison below uses the source's depth
    // to size both palettes.
    ASSERT_EQ(a->bit_count, b->bit_count);
    EXPECT_EQ(sp.version, cp.version);
    EXPECT_EQ(sp.interlaced, cp.interlaced);
    // Compared inside EXPECT_TRUE so that a mismatch prints a short message and not two long pixel
    // vectors.
    EXPECT_TRUE(indices_of(source) == indices_of(copy)) << "pixels differ";
    // Covers all 2^bit_count palette entries, for example 256 for an 8-bit image, including those
    // no pixel uses.
    EXPECT_EQ(0, std::memcmp(vh_bitmap_palette(source), vh_bitmap_palette(copy),
                             sizeof(VornRgbQuad) << a->bit_count));
    // The count of leading extensions is left out of this list because a write may change it; it
    // is checked further down against the expected records.
    for (std::int32_t n :
         {TAG_GIF_ASPECT_RATIO, TAG_GIF_BACKGROUND_INDEX, TAG_GIF_SCREEN_FLAGS,
          TAG_GIF_SCREEN_HEIGHT, TAG_GIF_SCREEN_WIDTH, TAG_GIF_IMAGE_LEFT, TAG_GIF_IMAGE_TOP,
          TAG_GIF_IMAGE_FLAGS, TAG_GIF_TRAILING_EXTENSION_COUNT}) {
        EXPECT_EQ(value_of(source, n), value_of(copy, n)) << "tag " << n;
    }
    EXPECT_EQ(table_of(source, TAG_GIF_GLOBAL_PALETTE,
                       static_cast<std::uint8_t>(value_of(source, TAG_GIF_SCREEN_FLAGS))),
              table_of(copy, TAG_GIF_GLOBAL_PALETTE,
                       static_cast<std::uint8_t>(value_of(copy, TAG_GIF_SCREEN_FLAGS))));
    EXPECT_EQ(table_of(source, TAG_GIF_LOCAL_PALETTE,
                       static_cast<std::uint8_t>(value_of(source, TAG_GIF_IMAGE_FLAGS))),
              table_of(copy, TAG_GIF_LOCAL_PALETTE,
                       static_cast<std::uint8_t>(value_of(copy, TAG_GIF_IMAGE_FLAGS))));
    // Only version 89 writes blocks before the image (87a streams may still carry some).
    std::vector<std::string> leading;
    if (sp.version == 89) leading = records_of(source, TAG_GIF_EXTENSION);
    // The version is tested again because the list is also empty for a version 87 source, whose
    // copy must have no leading block at all. The text is what record_text gives for packed 0,
    // delay 0 and transparent index 255.
    if (leading.empty() && sp.version == 89) leading.push_back("gce 0 0 255");
    EXPECT_EQ(records_of(copy, TAG_GIF_EXTENSION), leading);
    EXPECT_EQ(value_of(copy, TAG_GIF_EXTENSION_COUNT), leading.size());
    EXPECT_EQ(records_of(source, TAG_GIF_TRAILING_EXTENSION),
              records_of(copy, TAG_GIF_TRAILING_EXTENSION));
    std::uint8_t ca[4] = {}, cb[4] = {};
    // Only success or failure of the two calls has to agree. The buffers start zeroed so that they
    // can be compared even when no attribute is set.
    EXPECT_EQ(Hst_IO_attribute_get(source, 1, ca) != 0, Hst_IO_attribute_get(copy, 1, cb) != 0);
    EXPECT_EQ(0, std::memcmp(ca, cb, 3));
}

// giflib's reading of a stream: every image's indices, de-interlaced.
std::vector<Bytes> giflib_pages(const Bytes& gif) {
    // Holds a pointer to `gif` and the read position, so both must outlive the giflib handle.
    vorn_test::GiflibMemoryReader source{&gif, 0};
    int error = 0;
    GifFileType* f = DGifOpen(&source, vorn_test::giflib_memory_input, &error);
    std::vector<Bytes> out;
    if (f == nullptr) return out;
    // If decoding fails the result stays empty, and the caller's check for exactly one image
    // reports it.
    if (DGifSlurp(f) == GIF_OK) {
        for (int i = 0; i < f->ImageCount; ++i) {
            const SavedImage& im = f->SavedImages[i];
            const std::size_t n = static_cast<std::size_t>(im.ImageDesc.Width) *
                                  static_cast<std::size_t>(im.ImageDesc.Height);
            // Copies the pixels out because DGifCloseFile frees the rasters.
            out.emplace_back(im.RasterBits, im.RasterBits + n);
        }
    }
    DGifCloseFile(f, &error);
    return out;
}

// Reads every page of a GIF, writes it alone and as part of a stream rebuilt page after page,
// and checks both against the source; done_out counts the pages that were round-tripped.
void round_trip(const fs::path& path, bool must_read, bool imagemagick, std::int32_t* done_out) {
    // The count goes out through a pointer because gtest's fatal assertions need a function
    // returning void. It is updated as pages finish, so it is right after an early exit too.
    std::int32_t& done = *done_out;
    done = 0;
    const Bytes gif = vorn_test::read_file(path.string());
    const std::int32_t pages = page_count(gif);
    if (must_read) {
        EXPECT_GE(pages, 1);
    }
    vorn_test::MemStream rebuilt;
    for (std::int32_t p = 1; p <= pages; ++p) {
        SCOPED_TRACE(testing::Message() << "page " << p);
        Page source;
        if (!page_read(gif, p, &source)) {
            if (must_read) ADD_FAILURE() << "source page unreadable";
            break;  // the rebuilt stream cannot go on past an unreadable page
        }
        // The page alone, as a new stream.
        vorn_test::MemStream single;
        // Works on a copy, so the source page stays as it was read for the comparisons below.
        ASSERT_EQ(vh_image_copy(*source.stream, single), 0);
        EXPECT_EQ(GIF_write(single, &source.params, 1, 0, 0), 0)
            << testing::PrintToString(vorn_test::error_codes());
        const Bytes written = single.bytes();
        Page back;
        ASSERT_TRUE(page_read(written, 1, &back));
        expect_same_page(*source.stream, source.params, *back.stream, back.params);
        // A second decoder catches a mistake that GIF_write and GIF_read might share and so hide
        // from the comparison above.
        const std::vector<Bytes> giflib = giflib_pages(written);
        ASSERT_EQ(giflib.size(), 1u);
        EXPECT_TRUE(giflib[0] == indices_of(*source.stream)) << "giflib reads other indices";
        if (imagemagick) {
            const fs::path out = kWork / (path.stem().string() + "_p" + std::to_string(p) + ".gif");
            file_write(out, written);
            // ImageMagick numbers frames from 0, so page 1 is frame [0].
            const std::string frame = path.string() + "[" + std::to_string(p - 1) + "]";
            // With the AE metric `compare` prints the number of differing pixels. The whole output
            // must be "0", so a warning or error message fails the check as well.
            EXPECT_EQ(run_output("compare -metric AE '" + frame + "' '" + out.string() + "' null:"),
                      "0");
            // Compares the size and the offset on the canvas as ImageMagick reports them for both
            // files.
            EXPECT_EQ(run_output("identify -format '%w %h %X %Y' '" + frame + "'"),
                      run_output("identify -format '%w %h %X %Y' '" + out.string() + "'"));
        }

        // The same page appended to the rebuilt stream. Its trailing blocks are also the next
        // page's leading blocks, so only the last page writes them.
        vh_image_clear(rebuilt);
        ASSERT_EQ(vh_image_copy(*source.stream, rebuilt), 0);
        // Of three pages, the first two lose their trailing blocks here and the third keeps them.
        // Otherwise a block between two images would be written twice, once after page p and once
        // before page p + 1.
        if (p < pages) {
            const std::uint16_t zero = 0;
            vh_tag_remove(rebuilt, TAG_GIF_TRAILING_EXTENSION_COUNT);
            vh_tag_remove(rebuilt, TAG_GIF_TRAILING_EXTENSION);
            Hst_IO_tag_word_set(rebuilt, TAG_GIF_TRAILING_EXTENSION_COUNT, &zero);
        }
        // GIF_write takes the current position as the start of the GIF, so the stream must go back
        // to 0 for the pages already in it to be found.
        Hst_IO_seek(rebuilt, 0, 0);
        EXPECT_EQ(GIF_write(rebuilt, &source.params, p, 0, 0), 0);
        ++done;
    }
    // With a single page nothing was appended, and the page has already been checked on its own.
    if (done < 2) return;
    const Bytes all = rebuilt.bytes();
    EXPECT_EQ(page_count(all), done);
    for (std::int32_t p = 1; p <= done; ++p) {
        SCOPED_TRACE(testing::Message() << "rebuilt page " << p);
        Page source, back;
        // Read afresh from the file, since tags are removed from both pages below. That changes
        // only the tags of these two streams, not the GIF bytes in `gif` and `all`.
        ASSERT_TRUE(page_read(gif, p, &source));
        ASSERT_TRUE(page_read(all, p, &back));
        if (p < done) {
            // The trailing blocks of the source page stand before the next page in both.
            for (std::int32_t n : {TAG_GIF_TRAILING_EXTENSION_COUNT, TAG_GIF_TRAILING_EXTENSION}) {
                vh_tag_remove(*source.stream, n);
                vh_tag_remove(*back.stream, n);
            }
        }
        expect_same_page(*source.stream, source.params, *back.stream, back.params);
    }
}

// Tries the configured interpreter first, then python3 from the path, and accepts the first that
// can import PIL. An empty result means neither can.
std::string python_with_pil() {
    for (const char* candidate : {GIFWRITE_PYTHON, "python3"}) {
        if (run(std::string(candidate) + " -c 'import PIL'")) return candidate;
    }
    return "";
}

// Each tool is optional, and a name joins `made` only when its command succeeded, so the loop at
// the end sees just the files that were produced.
TEST_F(GifWriteOracle, GeneratedByPeers) {
    fs::create_directories(kWork);
    const std::string w = kWork.string() + "/";
    std::vector<std::string> made;
    if (run("convert -version")) {
        // The seed makes the picture repeatable. A width of 97 leaves a partly filled last byte in
        // packed rows: 12 bytes and 1 bit at 1 bit per pixel, 48 and a half bytes at 4.
        const std::string plasma = "convert -seed 7 -size 97x61 plasma:fractal ";
        if (run(plasma + "-colors 200 '" + w + "im_8bit.gif'")) made.push_back("im_8bit.gif");
        if (run(plasma + "-colors 16 -interlace GIF '" + w + "im_4bit_interlaced.gif'"))
            made.push_back("im_4bit_interlaced.gif");
        if (run(plasma + "-monochrome -comment 'made by convert' '" + w + "im_1bit.gif'"))
            made.push_back("im_1bit.gif");
        // Three frames with a delay and a loop setting bring in graphic control and application
        // blocks, and more than one page sends round_trip through its rebuilt stream.
        if (run("convert -delay 20 -size 40x30 xc:red xc:blue 'xc:#00ff00' -loop 0 '" + w +
                "im_anim.gif'"))
            made.push_back("im_anim.gif");
    }
    if (run("gifsicle --version") && run("convert -version")) {
        // Optimizing at -O2 stores only the changed part of a frame, which can give images smaller
        // than the screen and placed away from its corner.
        if (run("convert -seed 3 -size 50x40 plasma: plasma: plasma: -colors 64 '" + w +
                "im_frames.gif'") &&
            run("gifsicle -O2 --delay 7 --loop --transparent 0 --comment 'gifsicle comment' '" + w +
                "im_frames.gif' -o '" + w + "gs_optimized.gif'")) {
            made.push_back("gs_optimized.gif");
        }
        if (run("gifsicle -i '" + w + "im_8bit.gif' -o '" + w + "gs_interlaced.gif'"))
            made.push_back("gs_interlaced.gif");
    }
    const std::string python = python_with_pil();
    if (!python.empty()) {
        // The frames are 33, 34 and 35 pixels wide, and each has its own palette. Pillow takes
        // durations in milliseconds, so 40, 300 and 1200 become delays of 4, 30 and 120 hundredths
        // of a second. The script joins its argument and the file names directly, so the folder
        // must end in a slash.
        const std::string script =
            "from PIL import Image\n"
            "import sys\n"
            "d = sys.argv[1]\n"
            "frames = []\n"
            "for k in range(3):\n"
            "    im = Image.new('P', (33 + k, 21))\n"
            "    im.putpalette([(i * (k + 3)) % 256 for i in range(768)])\n"
            "    im.putdata([(x * y + k * 17) % 256 for y in range(21) for x in range(33 + k)])\n"
            "    frames.append(im)\n"
            "frames[0].save(d + 'pil_anim.gif', save_all=True, append_images=frames[1:], "
            "duration=[40, 300, 1200],\n"
            "               loop=0, comment=b'pillow', transparency=5, disposal=2, "
            "optimize=False)\n"
            "frames[0].save(d + 'pil_single.gif', optimize=False, interlace=True)\n";
        const fs::path py = kWork / "make_gifs.py";
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before Python starts.
        std::ofstream(py) << script;
        if (run(python + " '" + py.string() + "' '" + w + "'")) {
            made.push_back("pil_anim.gif");
            made.push_back("pil_single.gif");
        }
    }
    if (made.empty()) GTEST_SKIP() << "none of ImageMagick, gifsicle, Pillow is available";
    for (const std::string& name : made) {
        SCOPED_TRACE(name);
        std::int32_t done = 0;
        round_trip(kWork / name, true, true, &done);
        // Makes sure that at least one page went through the whole loop body.
        EXPECT_GE(done, 1);
    }
}

// Corpus files may be unreadable, so round_trip is told not to insist on reading them, and the
// ImageMagick comparison is left out.
TEST_F(GifWriteOracle, SharedCorpus) {
    const std::string dir = vorn_test::corpus_dir();
    if (dir.empty()) GTEST_SKIP() << "the shared corpus (../shared/corpus) is absent";
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(dir) / "gif")) {
        if (e.is_regular_file() && e.path().extension() == ".gif") files.push_back(e.path());
    }
    // Directory iteration has no defined order; sorting makes runs follow the same sequence.
    std::sort(files.begin(), files.end());
    std::int32_t pages = 0;
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.filename().string());
        std::int32_t done = 0;
        round_trip(f, false, false, &done);
        pages += done;
    }
    // An unreadable file adds 0 pages without failing, so this lower bound keeps the test from
    // passing when hardly anything was read.
    EXPECT_GT(pages, 50);
    std::printf("corpus: %zu files, %d pages round-tripped\n", files.size(), pages);
}

}  // namespace

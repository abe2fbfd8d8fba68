/*
 * Writes and reads LZW TIFFs through libtiff with a MemFile in place of a disk file: mem_open
 * hands libtiff callbacks that move bytes in the MemFile's vector at its current position. The
 * writers share open_for_writing for the tags and for_each_strip to cut the bytes into strips,
 * then call TIFFClose, which completes the file with its directory. An open handle keeps a pointer
 * to its MemFile, so that object must stay in place until TIFFClose.
 */
#include "tif_bench_libtiff.h"

#include <algorithm>
#include <cstring>

#include "tiflzw/tif_test_util.h"

namespace tif_bench {

namespace {

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemFile*>(h);
    // A position past the end leaves 0 bytes instead of wrapping around; near the end the read is
    // short and the returned count says so.
    const std::size_t left = m->data.size() - std::min(m->pos, m->data.size());
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), left);
    std::memcpy(buf, m->data.data() + m->pos, k);
    m->pos += k;
    return static_cast<tmsize_t>(k);
}
tmsize_t mem_write(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemFile*>(h);
    // Grows only when the write ends past the data, so going back to patch the header keeps what
    // follows; a gap left by seeking past the end is filled with zeros.
    if (m->pos + static_cast<std::size_t>(n) > m->data.size())
        m->data.resize(m->pos + static_cast<std::size_t>(n));
    std::memcpy(m->data.data() + m->pos, buf, static_cast<std::size_t>(n));
    m->pos += static_cast<std::size_t>(n);
    return n;
}
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemFile*>(h);
    if (whence == SEEK_SET) m->pos = off;
    if (whence == SEEK_CUR) m->pos += off;
    if (whence == SEEK_END) m->pos = m->data.size() + off;
    return m->pos;
}
// Nothing to release: the MemFile belongs to the caller, who uses its bytes after TIFFClose.
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
// 0 means no mapping, so libtiff fetches its bytes through mem_read.
int mem_map(thandle_t, void**, toff_t*) { return 0; }
void mem_unmap(thandle_t, void*, toff_t) {}

TIFF* open_for_writing(const Image& image, std::uint32_t rows_per_strip, std::uint16_t predictor,
                       MemFile& m) {
    TIFF* t = mem_open(&m, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, image.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, image.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, image.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Must precede the predictor: libtiff accepts that tag only once the LZW codec is chosen.
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    if (image_has_alpha(image)) {
        const std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    }
    if (image.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<std::uint16_t> map(256);
        // Spreads 0..255 over the full 16 bits (255 * 257 = 65535); one map serves all three
        // channels, so indices show as greys.
        for (std::size_t i = 0; i < 256; ++i) map[i] = static_cast<std::uint16_t>(i * 257);
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    return t;
}

// Hands each strip's share of bytes to write(strip, data, length).
template <typename Write>
void for_each_strip(TIFF* t, const Bytes& bytes, Write write) {
    const std::size_t strip = static_cast<std::size_t>(TIFFStripSize(t));
    for (tstrile_t s = 0, n = TIFFNumberOfStrips(t); s < n; ++s) {
        const std::size_t at = std::size_t{s} * strip;
        // The last strip may be short: 30000 bytes in strips of 19200 give 19200, then 10800.
        write(s, bytes.data() + at, std::min(strip, bytes.size() - at));
    }
}

void write_strips(TIFF* t, const Bytes& bytes) {
    for_each_strip(t, bytes, [t](tstrile_t s, const std::uint8_t* data, std::size_t len) {
        TIFFWriteEncodedStrip(t, s, const_cast<std::uint8_t*>(data), static_cast<tmsize_t>(len));
    });
}

}  // namespace

TIFF* mem_open(MemFile* m, const char* mode) {
    // Rewinds, so a file just written is read from its header; the data are left alone.
    m->pos = 0;
    return TIFFClientOpen("mem", mode, m, mem_read, mem_write, mem_seek, mem_close, mem_size,
                          mem_map, mem_unmap);
}

MemFile libtiff_file(const Image& image, std::uint32_t rows_per_strip) {
    MemFile m;
    TIFF* t = open_for_writing(image, rows_per_strip, image.predictor, m);
    write_strips(t, image.pixels);
    TIFFClose(t);
    return m;
}

MemFile libtiff_file_lsb(const Image& image, std::uint32_t rows_per_strip) {
    MemFile m;
    TIFF* t = open_for_writing(image, rows_per_strip, image.predictor, m);
    for_each_strip(
        t, encoder_input(image), [t](tstrile_t s, const std::uint8_t* data, std::size_t len) {
            // Raw strips bypass libtiff's codec and predictor, hence encoder_input; the predictor
            // tag is still set, so a reader undoes the differencing.
            Bytes lsb = tif_test::pack_codes(tif_test::lzw_codes(Bytes(data, data + len)), true);
            TIFFWriteRawStrip(t, s, lsb.data(), static_cast<tmsize_t>(lsb.size()));
        });
    TIFFClose(t);
    return m;
}

StripTable libtiff_strips(MemFile& file) {
    StripTable table;
    TIFF* t = mem_open(&file, "r");
    const tstrile_t n = TIFFNumberOfStrips(t);
    for (tstrile_t s = 0; s < n; ++s) {
        table.offsets.push_back(static_cast<std::uint32_t>(TIFFGetStrileOffset(t, s)));
        table.counts.push_back(static_cast<std::uint32_t>(TIFFGetStrileByteCount(t, s)));
    }
    table.strip_bytes = static_cast<std::uint32_t>(TIFFStripSize(t));
    TIFFClose(t);
    return table;
}

void libtiff_decode(TIFF* t, Bytes& out) {
    for (tstrile_t s = 0, n = TIFFNumberOfStrips(t); s < n; ++s) {
        // Each strip lands at the start of out, over the previous one, so out needs room for one
        // full strip, not the image.
        TIFFReadEncodedStrip(t, s, out.data(), static_cast<tmsize_t>(out.size()));
    }
}

std::size_t libtiff_encode(const Image& image, const Bytes& input, std::uint32_t rows_per_strip,
                           MemFile& file) {
    // The memory file keeps its storage from run to run, so no run pays for growing it.
    file.data.clear();
    // Predictor 1, whatever the image says, or input that is already differenced would be
    // differenced twice.
    TIFF* t = open_for_writing(image, rows_per_strip, 1, file);
    write_strips(t, input);
    std::size_t size = 0;
    // Summed before TIFFClose frees the handle; header and directory bytes are not counted.
    for (tstrile_t s = 0, n = TIFFNumberOfStrips(t); s < n; ++s)
        size += TIFFGetStrileByteCount(t, s);
    TIFFClose(t);
    return size;
}

}  // namespace tif_bench

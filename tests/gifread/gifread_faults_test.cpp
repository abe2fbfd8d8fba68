// Host faults: every allocation, read, seek, bitmap creation and row delivery that a call makes is
// failed in turn; each failure must give a report (or a quiet, specified outcome), leave nothing
// allocated under the call's tag, log no contract violation and restore the stream position.
#include <algorithm>
#include <functional>

#include "gifread_fixture.h"

namespace gif_test {
namespace {

// Two images with blocks of every kind before, between and after them; page 2 is read.
Bytes busy_stream() {
    Bytes g = screen(6, 5, 0x81, ramp_table(4));
    application(g, Bytes(11, 'N'), {3, 1, 0});
    // 400 bytes need two sub-blocks, 255 and 145, so the chain buffer has to grow and the
    // reallocation can be failed too.
    comment(g, std::string(400, 'c'));
    graphic_control(g, 1, 3, 1);
    image(g, 3, 2, {0, 1, 2, 3, 2, 1}, 2);
    const Bytes text = {0x21, 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0, 2, 'h', 'i', 0};
    g.insert(g.end(), text.begin(), text.end());
    graphic_control(g, 1, 7, 2);
    comment(g, "before 2");
    Bytes px(6 * 5);
    // Gives 0, 1, 2, 3, 0 over and over: within the 4-entry table, and with a period of 5 against
    // a width of 6, so neighbouring rows differ.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i % 5 % 4);
    image(g, 6, 5, px, 2, 0x81, ramp_table(4, 50));
    // Blocks behind the last image let faults also strike after the rows are delivered.
    comment(g, std::string(300, 't'));
    application(g, Bytes(11, 'X'), Bytes(260, 'd'));
    g.push_back(0x3B);
    return g;
}

using Call = std::function<std::int32_t(VornHandle)>;

// One entry point behind a common signature. The name is also compared in the test below to choose
// exceptions, so renaming an entry changes what is expected of it.
struct Entry {
    const char* name;
    Call call;
};

const Entry kEntries[] = {
    {"GIF_read",
     [](VornHandle h) {
         GIF_PARAMS p{0, 0, 0};
         return GIF_read(h, &p, 2, 0);
     }},
    {"GIF_header_read",
     [](VornHandle h) {
         VornDibHeader d{};
         VornRgbQuad pal[256] = {};
         std::uint32_t v = 0;
         GIF_PARAMS p{0, 0, 0};
         return GIF_header_read(h, &d, pal, &v, &p, 2);
     }},
    {"GIF_page_count",
     [](VornHandle h) {
         std::int32_t n = 0;
         return GIF_page_count(h, 0, &n);
     }},
};

// kind selects the host service that fails and mode the way it fails; reads appear twice, once
// failing and once coming up short.
struct Kind {
    std::int32_t kind;
    std::int32_t mode;
    const char* name;
};

const Kind kKinds[] = {
    {VH_FAULT_ALLOC, VH_FAULT_FAIL, "alloc"},       {VH_FAULT_READ, VH_FAULT_FAIL, "read"},
    {VH_FAULT_READ, VH_FAULT_SHORT, "short read"},  {VH_FAULT_SEEK, VH_FAULT_FAIL, "seek"},
    {VH_FAULT_DIB_CREATE, VH_FAULT_FAIL, "bitmap"}, {VH_FAULT_RASTER_SET, VH_FAULT_FAIL, "row"},
};

bool has(const std::vector<std::int32_t>& codes, std::int32_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// A clean run counts the calls of one kind, then the entry is run once per call with exactly that
// call failing. A kind that an entry does not use gives a count of 0 and no runs.
TEST_F(GifReadTest, EveryHostFaultIsHandled) {
    const Bytes g = busy_stream();
    for (const Entry& e : kEntries) {
        for (const Kind& k : kKinds) {
            // Count the calls of this kind in a clean run.
            vorn_test::reset_host();
            std::int32_t calls = 0;
            {
                vorn_test::MemStream s(g);
                // Call number 0 fails nothing and only starts the counting.
                vh_fault_arm(k.kind, 0, k.mode, 0);
                ASSERT_EQ(e.call(s), 0) << e.name;
                calls = vh_fault_calls(k.kind);
            }
            for (std::int32_t n = 1; n <= calls; ++n) {
                SCOPED_TRACE(std::string(e.name) + ", " + k.name + " fault at call " +
                             std::to_string(n));
                vorn_test::reset_host();
                vorn_test::MemStream s(g);
                // Done before arming, so this seek is not counted as one of the entry's own. It
                // also fixes the start position 0 that is checked after a failure.
                ASSERT_EQ(Hst_IO_seek(s, 0, kSeekStart), 0);
                vh_fault_arm(k.kind, n, k.mode, 0);
                const std::int32_t status = e.call(s);
                const std::vector<std::int32_t> codes = vorn_test::error_codes();
                EXPECT_EQ(vh_mem_outstanding(vh_mem_last_tag()), 0u);
                EXPECT_EQ(vorn_test::contract_log(), "");
                // Status and error records must agree: a failure without a report is wrong, and so
                // is a report with a success status.
                EXPECT_EQ(status != 0, !codes.empty());
                // Page counting that ends on a short structure is exempt from the check that the
                // position is restored.
                if (status != 0 && !(std::string(e.name) == "GIF_page_count" &&
                                     has(codes, kErrGifShortStructure))) {
                    EXPECT_EQ(s.tell(), 0);
                }
                if (k.kind == VH_FAULT_ALLOC) {
                    EXPECT_TRUE(has(codes, kErrNoMemory));
                }
                // Exactly one record is allowed here, so a second report on the way out would fail
                // the comparison; the same holds for rows below.
                if (k.kind == VH_FAULT_DIB_CREATE) {
                    EXPECT_EQ(codes, std::vector<std::int32_t>{kErrNoBitmap});
                }
                if (k.kind == VH_FAULT_RASTER_SET) {
                    EXPECT_EQ(codes, std::vector<std::int32_t>{kErrNoBitmap});
                }
                // Page counting looks for no particular image, so its seek failures are held only
                // to the general checks above.
                if (k.kind == VH_FAULT_SEEK && std::string(e.name) != "GIF_page_count") {
                    EXPECT_TRUE(has(codes, kErrGifImageNotFound));
                }
            }
        }
    }
}

}  // namespace
}  // namespace gif_test

// The reader under hosts that serve streams less generously than the reference host does by
// default, as the service contract allows: reads capped at 1 or 1024 bytes, reads that move
// nothing when asked for more than remains, relative seeks backwards refused. Every call must
// leave at the host what it leaves under the default host: results, rows, tags, stream positions
// and error records.
#include <string>

#include "gifread_fixture.h"
#include "support/host_digest.h"

namespace gif_test {
namespace {

struct Behaviour {
    const char* name;
    VhStreamBehaviour b;
};

const Behaviour kBehaviours[] = {
    {"reads of 1 byte", {1, 0, 0, 0}},
    {"reads of 1024 bytes", {1024, 0, 0, 0}},
    {"all-or-nothing reads", {0, 1, 0, 0}},
    {"backward seeks refused", {0, 0, 1, 0}},
};

// A memory stream of bytes that serves the extension in the given way.
struct BehavedStream : vorn_test::MemStream {
    BehavedStream(const Bytes& bytes, const VhStreamBehaviour& b) : MemStream(bytes) {
        vh_stream_behaviour_set(handle(), &b);
    }
};

// What GIF_page_count, and GIF_header_read and GIF_read of every page (and one past the last),
// leave at the host, one line per call.
std::vector<std::string> outcome(const Bytes& g, const VhStreamBehaviour& b) {
    std::vector<std::string> lines;
    vorn_test::reset_host();
    std::int32_t pages = -1;
    {
        BehavedStream s(g, b);
        const std::int32_t rc = GIF_page_count(s, 0, &pages);
        lines.push_back("count=" + std::to_string(rc) + " pages=" + std::to_string(pages) +
                        " at=" + std::to_string(s.tell()) + ' ' + vorn_test::errors_and_books());
    }
    for (std::int32_t page = 1; page <= pages + 1; ++page) {
        vorn_test::reset_host();
        BehavedStream hs(g, b);
        const HeaderResult r = header_read(hs, page);
        lines.push_back("header " + std::to_string(page) + "=" + std::to_string(r.status) + ' ' +
                        std::to_string(r.dib.width) + 'x' + std::to_string(r.dib.height) +
                        " at=" + std::to_string(r.position) + ' ' + vorn_test::gif_tags_digest(hs) +
                        ' ' + vorn_test::errors_and_books());
        vorn_test::reset_host();
        BehavedStream rs(g, b);
        GIF_PARAMS p{0, 0, 0};
        const std::int32_t rc = GIF_read(rs, &p, page, 0);
        lines.push_back("read " + std::to_string(page) + "=" + std::to_string(rc) + ' ' +
                        vorn_test::bitmap_digest(rs) + ' ' + vorn_test::gif_tags_digest(rs) +
                        " at=" + std::to_string(rs.tell()) + ' ' + vorn_test::errors_and_books());
    }
    return lines;
}

Bytes noise(std::size_t n, std::uint32_t seed) {
    Rng rng(seed);
    Bytes out(n);
    for (std::uint8_t& v : out) v = static_cast<std::uint8_t>(rng.next());
    return out;
}

// Blocks of every kind before, between and after two images, with chains longer than a
// sub-block.
Bytes every_block() {
    Bytes g = screen(8, 8, 0x81, ramp_table(4));
    application(g, Bytes(11, 'N'), Bytes(300, 'a'));
    comment(g, std::string(700, 'c'));
    graphic_control(g, 1, 3, 1);
    image(g, 8, 8, noise(64, 3), 2, 0x80, ramp_table(2));
    const Bytes text = {0x21, 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0, 2, 'h', 'i', 0};
    g.insert(g.end(), text.begin(), text.end());
    comment(g, "between");
    image(g, 5, 3, Bytes(15, 2), 2);
    comment(g, std::string(260, 't'));
    g.push_back(0x3B);
    return g;
}

TEST_F(GifReadTest, SkippingHoldsUnderEveryHost) {
    Bytes noisy = screen(64, 64, 0x87, ramp_table(256));
    image(noisy, 64, 64, noise(64 * 64, 1), 8);
    image(noisy, 2, 2, {0, 1, 1, 0}, 8);
    noisy.push_back(0x3B);
    Bytes three = screen(4, 4, 0x80, ramp_table(2));
    for (int i = 0; i < 3; ++i) image(three, 2, 2, {0, 1, 1, 0}, 2);
    three.push_back(0x3B);
    Bytes cut = every_block();  // no trailer, the second image's data cut inside a sub-block
    cut.resize(cut.size() - 270);
    struct Case {
        const char* name;
        Bytes g;
        std::int32_t pages;
    };
    const Case cases[] = {
        {"64 x 64 noise, then a 2 x 2 image", noisy, 2},
        {"three 2 x 2 images", three, 3},
        {"blocks of every kind", every_block(), 2},
        {"data cut inside a sub-block", cut, 2},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> want = outcome(c.g, VhStreamBehaviour{});
        ASSERT_EQ(want[0].rfind("count=0 pages=" + std::to_string(c.pages) + " ", 0), 0u)
            << c.name << ": " << want[0];
        for (const Behaviour& b : kBehaviours) {
            SCOPED_TRACE(std::string(c.name) + ", " + b.name);
            const std::vector<std::string> got = outcome(c.g, b.b);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]);
        }
    }
}

// Each fixed structure is read whole under every host: the header, both colour tables, the
// identifier and authentication code of an application block, the data of a comment.
TEST_F(GifReadTest, FixedStructuresReadWholeUnderEveryHost) {
    Bytes g = screen(4, 4, 0x87, ramp_table(256));
    application(g, Bytes(11, 'A'), Bytes(40, 'd'));
    comment(g, std::string(600, 'c'));
    image(g, 4, 4, Bytes(16, 1), 8, 0x87, ramp_table(256, 9));
    g.push_back(0x3B);
    const std::vector<std::string> want = outcome(g, VhStreamBehaviour{});
    ASSERT_EQ(want[1].rfind("header 1=0 4x4 ", 0), 0u) << want[1];
    for (const Behaviour& b : kBehaviours) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(outcome(g, b.b), want);
    }
}

// A chain buffer that cannot grow reports the size asked of the host, as every -1000 does.
TEST_F(GifReadTest, AllocationFailuresReportTheSizeAsked) {
    Bytes g = screen(4, 4, 0x80, ramp_table(2));
    comment(g, std::string(400, 'c'));  // 255 + 145: one allocation, then one reallocation
    image(g, 2, 2, {0, 1, 1, 0}, 2);
    g.push_back(0x3B);
    std::int32_t calls = 0;
    {
        vorn_test::MemStream s(g);
        vh_fault_arm(VH_FAULT_ALLOC, 0, VH_FAULT_FAIL, 0);
        ASSERT_EQ(header_read(s).status, 0);
        calls = vh_fault_calls(VH_FAULT_ALLOC);
    }
    ASSERT_GE(calls, 4);  // node, chain, chain grown, record
    for (std::int32_t n = 1; n <= calls; ++n) {
        SCOPED_TRACE(n);
        vorn_test::reset_host();
        vorn_test::MemStream s(g);
        vh_fault_arm(VH_FAULT_ALLOC, n, VH_FAULT_FAIL, 0);
        ASSERT_NE(header_read(s).status, 0);
        const std::vector<VhErrorRecord> errors = vorn_test::errors();
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0].code, kErrNoMemory);
        // The failed request is the last one: nothing is allocated after a failure.
        EXPECT_EQ(static_cast<std::uint32_t>(errors[0].a), vh_mem_last_request());
        EXPECT_EQ(static_cast<std::uint32_t>(errors[0].b), vh_mem_last_tag());
    }
}

}  // namespace
}  // namespace gif_test

// Memory books: tags, fill pattern, guard bytes, wrong-tag frees, realloc on failure, free_all.
#include <cstring>

#include "host_test_util.h"

namespace {

using MemoryTest = HostTest;

TEST_F(MemoryTest, BlocksAreBookedPerTagAndFilled) {
    const VornMemTag a = Hst_AF_mem_unique_tag_get();
    const VornMemTag b = Hst_AF_mem_unique_tag_get();
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(vh_mem_last_tag(), b);
    auto* p = static_cast<std::uint8_t*>(Hst_AF_mem_alloc(a, 5));
    // A request for 0 bytes still gets a block of its own, which is booked and has to be freed; it
    // is the second block outstanding under this tag.
    void* q = Hst_AF_mem_alloc(a, 0);
    void* r = Hst_AF_mem_alloc(b, 64);
    ASSERT_TRUE(p != nullptr && q != nullptr && r != nullptr);
    // Fresh memory holds 0xA5 and not zero, so code that relies on cleared memory fails visibly.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p[i], 0xA5);
    EXPECT_EQ(vh_mem_outstanding(a), 2u);
    EXPECT_EQ(vh_mem_outstanding(b), 1u);
    EXPECT_EQ(Hst_AF_mem_free(a, p), 0);
    // The zero-size block is still booked here. Freeing by tag releases it and leaves the block of
    // the other tag alone, which needs its own call.
    EXPECT_EQ(Hst_AF_mem_free_all(a), 0);
    EXPECT_EQ(vh_mem_outstanding(a), 0u);
    EXPECT_EQ(Hst_AF_mem_free_all(b), 0);
    EXPECT_EQ(vh_mem_outstanding_total(), 0u);
    expect_no_contract_breach();
}

TEST_F(MemoryTest, OverwrittenGuardsAreLoggedAtFree) {
    const VornMemTag tag = Hst_AF_mem_unique_tag_get();
    for (const int where : {-1, 8}) {  // one byte before, one byte after an 8-byte block
        auto* p = static_cast<std::uint8_t*>(Hst_AF_mem_alloc(tag, 8));
        ASSERT_NE(p, nullptr);
        // The write lands in the host's guard area on purpose. It is noticed because the guard
        // pattern differs from 0 at that byte.
        p[where] = 0;
        // Damage to the guards does not stop the release: the free answers 0 and the damage shows
        // up in the log.
        EXPECT_EQ(Hst_AF_mem_free(tag, p), 0);
        expect_contract_breach("guard bytes");
    }
    auto* p = static_cast<std::uint8_t*>(Hst_AF_mem_alloc(tag, 8));
    std::memset(p, 0, 8);  // the whole block is the caller's
    Hst_AF_mem_free_all(tag);
    expect_no_contract_breach();
}

TEST_F(MemoryTest, FreesUnderTheWrongTagOrOfUnknownBlocksAreLoggedAndIgnored) {
    const VornMemTag a = Hst_AF_mem_unique_tag_get();
    const VornMemTag b = Hst_AF_mem_unique_tag_get();
    void* p = Hst_AF_mem_alloc(a, 16);
    EXPECT_NE(Hst_AF_mem_free(b, p), 0);
    expect_contract_breach("belongs to tag");
    // The refused free changed nothing, so the block can still be freed under its real tag below.
    EXPECT_EQ(vh_mem_outstanding(a), 1u);
    EXPECT_EQ(Hst_AF_mem_free(a, p), 0);
    EXPECT_NE(Hst_AF_mem_free(a, p), 0);  // twice
    expect_contract_breach("not outstanding");
    // Freeing null answers 0 and logs nothing, unlike freeing a block that has already gone.
    EXPECT_EQ(Hst_AF_mem_free(a, nullptr), 0);
    expect_no_contract_breach();
}

TEST_F(MemoryTest, ReallocKeepsContentsAndLeavesTheOldBlockOnFailure) {
    const VornMemTag tag = Hst_AF_mem_unique_tag_get();
    auto* p = static_cast<std::uint8_t*>(Hst_AF_mem_alloc(tag, 4));
    std::memcpy(p, "abcd", 4);
    // A realloc counts as an allocation call, so this fault makes the next one fail.
    vh_fault_arm(VH_FAULT_ALLOC, 1, VH_FAULT_FAIL, 0);
    EXPECT_EQ(Hst_AF_mem_realloc(tag, p, 100), nullptr);
    EXPECT_EQ(vh_mem_last_request(), 100u);  // refused requests are remembered too
    EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
    // After a failed realloc the caller still owns the old block and must go on using the old
    // pointer.
    EXPECT_EQ(vh_mem_outstanding(tag), 1u);
    auto* q = static_cast<std::uint8_t*>(Hst_AF_mem_realloc(tag, p, 6));
    ASSERT_NE(q, nullptr);
    // Growing from 4 to 6 bytes keeps the four old ones and gives the two new ones the fill
    // pattern. From here on q is the valid pointer and p must not be used.
    EXPECT_EQ(std::memcmp(q, "abcd\xA5\xA5", 6), 0);
    // One block, not two: a successful realloc replaces the booking and leaks nothing.
    EXPECT_EQ(vh_mem_outstanding(tag), 1u);
    auto* r = static_cast<std::uint8_t*>(Hst_AF_mem_realloc(tag, q, 2));
    EXPECT_EQ(std::memcmp(r, "ab", 2), 0);
    EXPECT_EQ(Hst_AF_mem_free(tag, r), 0);
    expect_no_contract_breach();
}

TEST_F(MemoryTest, AllocFaultAndOversizedBlocksAnswerNull) {
    const VornMemTag tag = Hst_AF_mem_unique_tag_get();
    vh_fault_arm(VH_FAULT_ALLOC, 2, VH_FAULT_FAIL, 1);
    void* first = Hst_AF_mem_alloc(tag, 1);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(Hst_AF_mem_alloc(tag, 1), nullptr);
    EXPECT_EQ(Hst_AF_mem_alloc(tag, 1), nullptr);
    EXPECT_EQ(vh_fault_calls(VH_FAULT_ALLOC), 3);
    // Replaces the persistent fault, which would otherwise answer null to the next request
    // whatever its size.
    vh_fault_arm(VH_FAULT_ALLOC, 0, VH_FAULT_FAIL, 0);
    EXPECT_EQ(Hst_AF_mem_alloc(tag, 0xFFFFFFFFu), nullptr);
    // Neither the faulted requests nor the oversized one were booked, so the first block is the
    // one left.
    EXPECT_EQ(vh_mem_outstanding(tag), 1u);
    Hst_AF_mem_free_all(tag);
    expect_no_contract_breach();
}

}  // namespace

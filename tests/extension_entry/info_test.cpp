// The information protocol: every code of every face, the strings, the parameter record and the
// entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "extension_entry/faces.h"
#include "extension_entry/library_state.h"
#include "support/harness.h"

namespace {

// Preloaded into an output word before a get, so that a refused code can be shown to have left the
// word alone.
constexpr VornWord kUntouched = 0x5A5A5A5A;

// The tests work on the library's global g_state, so the face, the registered parameter record and
// the selected parameter id are put to a known start before each one.
class InfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vorn_test::attach_extension());
        VornExtInfoSet(VORN_INFO_FACE, kFaceGif);
        g_state.registered_params = nullptr;
        g_state.param_id = 0;
    }
    // The tests register records that live on their own stack; the pointer is dropped here so that
    // g_state does not keep the address of a dead local.
    void TearDown() override {
        VornExtInfoSet(VORN_INFO_FACE, kFaceGif);
        g_state.registered_params = nullptr;
    }
};

struct NumberCase {
    std::uint32_t face;
    std::int32_t code;
    // False means that the get must return 0 and write nothing; value is then ignored.
    bool answered;
    VornWord value;  // expected word when answered
};

// A zero answer and a refusal must stay distinct: {0, 5, true, 0} wants a return of 1 and zero
// written over the sentinel, {0, 13, false, 0} a return of 0 and the word still 0x5A5A5A5A.
TEST_F(InfoTest, NumbersOfEachFace) {
    const NumberCase cases[] = {
        {0, 0, true, 14},  {0, 5, true, 0},   {0, 6, true, 0},   {0, 8, true, 12},
        {0, 10, true, 2},  {0, 11, true, 0},  {0, 12, true, 1},  {0, 15, true, 8},
        {0, 16, true, 0},  {0, 17, true, 4},  {0, 18, true, 21}, {0, 21, true, 12},
        {0, 28, true, 1},  {0, 29, true, 5},  {0, 13, false, 0}, {0, 14, false, 0},
        {0, 20, false, 0}, {0, 23, false, 0}, {0, 24, false, 0}, {0, 25, false, 0},
        {0, 26, false, 0}, {0, 27, false, 0}, {0, 31, false, 0}, {0, -1, false, 0},
        {1, 10, true, 2},  {1, 11, true, 1},  {1, 12, true, 2},  {1, 15, true, 8},
        {1, 16, true, 0},  {1, 17, true, 4},  {1, 18, true, 21}, {1, 20, true, 8},
        {1, 21, true, 12}, {1, 0, false, 0},  {1, 1, false, 0},  {1, 5, false, 0},
        {1, 7, false, 0},  {1, 8, false, 0},  {1, 9, false, 0},  {1, 23, false, 0},
        {1, 28, false, 0}, {1, 30, false, 0}, {7, 11, true, 7},  {7, 10, true, 2},
        {7, 15, true, 8},  {7, 17, true, 4},  {7, 18, true, 21}, {7, 21, true, 12},
        {7, 0, false, 0},  {7, 12, false, 0}, {7, 14, false, 0}, {7, 20, false, 0},
        {7, 3, false, 0},  {7, 30, false, 0},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "face " << c.face << " code " << c.code);
        ASSERT_EQ(VornExtInfoSet(VORN_INFO_FACE, c.face), 1);
        VornWord out = kUntouched;
        EXPECT_EQ(VornExtInfoGet(c.code, &out), c.answered ? 1 : 0);
        EXPECT_EQ(out, c.answered ? c.value : kUntouched);
    }
}

TEST_F(InfoTest, StringsAndTheDefaultRecord) {
    struct StringCase {
        std::uint32_t face;
        std::int32_t code;
        std::int32_t size_code;
        std::string text;  // with its terminator
    };
    // The explicit lengths take in the closing zero: "GIF|" has four characters and is built with
    // 5.
    const StringCase cases[] = {
        {0, 30, 29, std::string("GIF|", 5)},
        {0, 19, 18, std::string("Kelvanor Corporation", 21)},
        {1, 19, 18, std::string("Kelvanor Corporation", 21)},
        {0, 22, 21, std::string("May  7 1999", 12)},
        {7, 22, 21, std::string("May  7 1999", 12)},
    };
    for (const StringCase& c : cases) {
        VornExtInfoSet(VORN_INFO_FACE, c.face);
        VornWord size = 0;
        ASSERT_EQ(VornExtInfoGet(c.size_code, &size), 1);
        EXPECT_EQ(size, c.text.size());
        char buffer[64];
        std::memset(buffer, 0x7F, sizeof buffer);
        ASSERT_EQ(VornExtInfoGet(c.code, buffer), 1);
        // Compares the terminator too, since the string is built from a count and not up to the
        // first zero.
        EXPECT_EQ(std::string(buffer, c.text.size()), c.text);
        EXPECT_EQ(buffer[c.text.size()], 0x7F) << "nothing written past the terminator";
    }
    VornExtInfoSet(VORN_INFO_FACE, kFaceGif);
    // Four bytes longer than the twelve that the get may write: record[12] must keep its fill.
    unsigned char record[16];
    std::memset(record, 0x7F, sizeof record);
    ASSERT_EQ(VornExtInfoGet(VORN_INFO_PARAMS_DEFAULT, record), 1);
    GIF_PARAMS params;
    std::memcpy(&params, record, sizeof params);
    EXPECT_EQ(params.version, 89u);
    EXPECT_EQ(params.interlaced, 0u);
    EXPECT_EQ(params.reserved, 0u);
    EXPECT_EQ(record[12], 0x7F);
}

TEST_F(InfoTest, ParameterRecordThroughCode24) {
    // SetUp left no record registered, so both directions of the field code must be refused.
    VornWord out = kUntouched;
    EXPECT_EQ(VornExtInfoGet(VORN_INFO_PARAM_FIELD, &out), 0);
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(VornExtInfoSet(VORN_INFO_PARAM_FIELD, 1), 0);

    GIF_PARAMS record{89, 0, 0};
    // The word passed is the record's address, and later field sets write through it into this
    // local.
    ASSERT_EQ(VornExtInfoSet(VORN_INFO_PARAMS_DEFAULT, reinterpret_cast<VornWord>(&record)), 1);
    ASSERT_EQ(VornExtInfoSet(VORN_INFO_PARAM_ID, kParamIdVersion), 1);
    // Only the low byte of the word reaches the version: the mask leaves 0x34ABCD57, and 0x57 (87)
    // is stored. The next set, 0x0F57, must lose its second byte in the same way.
    ASSERT_EQ(VornExtInfoSet(VORN_INFO_PARAM_FIELD, 0x1234ABCD57 & 0xFFFFFFFF), 1);
    EXPECT_EQ(record.version, 0x57u);
    ASSERT_EQ(VornExtInfoSet(VORN_INFO_PARAM_FIELD, 0x0F00 | 87), 1);
    EXPECT_EQ(record.version, 87u);
    ASSERT_EQ(VornExtInfoGet(VORN_INFO_PARAM_FIELD, &out), 1);
    EXPECT_EQ(out, 87u);

    ASSERT_EQ(VornExtInfoSet(VORN_INFO_PARAM_ID, kParamIdInterlaced), 1);
    ASSERT_EQ(VornExtInfoSet(VORN_INFO_PARAM_FIELD, 1), 1);
    EXPECT_EQ(record.interlaced, 1u);
    ASSERT_EQ(VornExtInfoGet(VORN_INFO_PARAM_FIELD, &out), 1);
    EXPECT_EQ(out, 1u);

    // An unknown id is accepted when it is selected and refused only when the field is read or
    // written.
    ASSERT_EQ(VornExtInfoSet(VORN_INFO_PARAM_ID, 271), 1);
    out = kUntouched;
    EXPECT_EQ(VornExtInfoGet(VORN_INFO_PARAM_FIELD, &out), 0);
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(VornExtInfoSet(VORN_INFO_PARAM_FIELD, 5), 0);
    EXPECT_EQ(record.reserved, 0u);
}

TEST_F(InfoTest, FaceOneRefusesTheGifSetters) {
    GIF_PARAMS first{89, 0, 0};
    GIF_PARAMS second{87, 1, 0};
    ASSERT_EQ(VornExtInfoSet(VORN_INFO_PARAMS_DEFAULT, reinterpret_cast<VornWord>(&first)), 1);
    ASSERT_EQ(VornExtInfoSet(VORN_INFO_PARAM_ID, kParamIdVersion), 1);
    ASSERT_EQ(VornExtInfoSet(VORN_INFO_FACE, kFaceTiffLzw), 1);
    EXPECT_EQ(VornExtInfoSet(VORN_INFO_PARAMS_DEFAULT, reinterpret_cast<VornWord>(&second)), 0);
    EXPECT_EQ(VornExtInfoSet(VORN_INFO_PARAM_ID, kParamIdInterlaced), 0);
    EXPECT_EQ(VornExtInfoSet(VORN_INFO_PARAM_FIELD, 88), 0);
    EXPECT_EQ(VornExtInfoSet(VORN_INFO_HOST_MODE, 0), 1);
    for (std::int32_t code : {0, 8, 25, 26, 31, 100}) EXPECT_EQ(VornExtInfoSet(code, 0), 0);
    ASSERT_EQ(VornExtInfoSet(VORN_INFO_FACE, kFaceGif), 1);
    EXPECT_EQ(g_state.registered_params, &first);
    VornWord out = 0;
    ASSERT_EQ(VornExtInfoGet(VORN_INFO_PARAM_FIELD, &out), 1);
    // A setter that got through under face 1 would show here: the second record would give 87, the
    // interlaced id 0, and the field write 88.
    EXPECT_EQ(out, 89u);
}

TEST_F(InfoTest, EntryPointsFollowTheFace) {
    struct EntryCase {
        std::uint32_t face;
        std::int32_t code;
        VornWord address;
    };
    const EntryCase cases[] = {
        {0, 1, reinterpret_cast<VornWord>(&GIF_header_read)},
        {0, 2, reinterpret_cast<VornWord>(&GIF_read)},
        {0, 3, reinterpret_cast<VornWord>(&GIF_detect)},
        {0, 4, reinterpret_cast<VornWord>(&GIF_page_count)},
        {0, 7, reinterpret_cast<VornWord>(&GIF_write)},
        {1, 13, reinterpret_cast<VornWord>(&tif_lzw_strip_compress)},
        {1, 14, reinterpret_cast<VornWord>(&TIF_Proc_LZW_Comp)},
    };
    // Each code is asked under its own face and two others; face 2 owns none of these entry points
    // and must refuse all seven.
    for (const EntryCase& c : cases) {
        for (std::uint32_t face : {0u, 1u, 2u}) {
            VornExtInfoSet(VORN_INFO_FACE, face);
            VornWord out = kUntouched;
            const bool answered = face == c.face;
            EXPECT_EQ(VornExtInfoGet(c.code, &out), answered ? 1 : 0) << c.code << " " << face;
            EXPECT_EQ(out, answered ? c.address : kUntouched);
        }
    }
    VornExtInfoSet(VORN_INFO_FACE, kFaceGif);
    VornWord out = 0;
    ASSERT_EQ(VornExtInfoGet(VORN_INFO_GIF_DETECT, &out), 1);
    // The word must also work as an address: the detector is called through it with the six
    // signature bytes.
    const auto detect = reinterpret_cast<GifDetectFn>(out);
    const std::uint8_t signature[] = {'G', 'I', 'F', '8', '9', 'a'};
    EXPECT_EQ(detect(0, signature, 6), 1);
}

}  // namespace

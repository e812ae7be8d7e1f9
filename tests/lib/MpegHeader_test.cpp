// Decoding of 4-byte MPEG audio frame headers and the frame length.
#include "tags/LiedTags.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// One row of expectations for GetValidatedHeader. Its name serves both as the test suffix and as
// the printed parameter. Rejected rows still list the fields decoded before the rejection, so they
// also pin down how far decoding gets.
struct HeaderCase {
    const char* name;
    std::array<std::uint8_t, 4> bytes;
    bool valid;
    int version;
    int layer;
    int bitrate;
    int samplerate;
    int channelmode;
    int framelength;  // 0 when rejected before the length is computed
};

const HeaderCase headerCases[] = {
    {"mpeg1_l3_128k_44100", {0xFF, 0xFB, 0x90, 0x64}, true, 1, 3, 128, 44100, 1, 417},
    {"padding_adds_a_byte", {0xFF, 0xFB, 0x92, 0x64}, true, 1, 3, 128, 44100, 1, 418},
    {"mpeg2_l3_64k_22050_mono", {0xFF, 0xF3, 0x80, 0xC4}, true, 2, 3, 64, 22050, 3, 208},
    {"mpeg25_l3_32k_8000", {0xFF, 0xE3, 0x48, 0x00}, true, 3, 3, 32, 8000, 0, 288},
    {"mpeg1_l1_384k_in_slots", {0xFF, 0xFF, 0xC0, 0x00}, true, 1, 1, 384, 44100, 0, 416},
    {"mpeg1_l1_padding_adds_a_slot", {0xFF, 0xFF, 0xC2, 0x00}, true, 1, 1, 384, 44100, 0, 420},
    {"mpeg1_l2_192k_48000", {0xFF, 0xFD, 0xA4, 0x00}, true, 1, 2, 192, 48000, 0, 576},
    {"mpeg2_l2_64k_22050", {0xFF, 0xF5, 0x80, 0x00}, true, 2, 2, 64, 22050, 0, 417},
    {"mpeg2_l2_32k_stereo_allowed", {0xFF, 0xF5, 0x48, 0x00}, true, 2, 2, 32, 16000, 0, 288},
    {"mpeg1_l2_32k_single_allowed", {0xFF, 0xFD, 0x14, 0xC0}, true, 1, 2, 32, 48000, 3, 96},
    {"mpeg1_l2_32k_stereo_rejected", {0xFF, 0xFD, 0x14, 0x00}, false, 1, 2, 32, 48000, 0, 0},
    {"mpeg1_l2_80k_joint_rejected", {0xFF, 0xFD, 0x54, 0x40}, false, 1, 2, 80, 48000, 1, 0},
    {"mpeg1_l2_384k_single_rejected", {0xFF, 0xFD, 0xE4, 0xC0}, false, 1, 2, 384, 48000, 3, 0},
    {"mpeg1_l2_384k_stereo_allowed", {0xFF, 0xFD, 0xE4, 0x00}, true, 1, 2, 384, 48000, 0, 1152},
    {"free_format_with_padding", {0xFF, 0xFB, 0x02, 0x64}, true, 1, 3, 0, 44100, 1, 1},
    {"free_format_without_padding", {0xFF, 0xFB, 0x00, 0x64}, false, 1, 3, 0, 44100, 1, 65535},
    {"reserved_sample_rate", {0xFF, 0xFB, 0x9C, 0x64}, false, 1, 3, 128, 0, 1, 65535},
    {"bitrate_index_15", {0xFF, 0xFB, 0xF0, 0x64}, false, 1, 3, 0, 0, 0, 0},
    {"reserved_version", {0xFF, 0xEB, 0x90, 0x64}, false, 0, 3, 0, 0, 0, 0},
    {"reserved_layer", {0xFF, 0xF9, 0x90, 0x64}, false, 1, 4, 0, 0, 0, 0},
    {"first_byte_not_ff", {0xFE, 0xFB, 0x90, 0x64}, false, 0, 0, 0, 0, 0, 0},
    {"sync_bits_incomplete", {0xFF, 0xDF, 0x90, 0x64}, false, 0, 0, 0, 0, 0, 0},
};

// googletest finds this through argument-dependent lookup, so a failing case prints its name
// instead of its bytes.
void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeaderTable : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTable, DecodesAsExpected)
{
    const HeaderCase& c = GetParam();
    // Position 0 of the 4-byte array, so the header fills the buffer exactly.
    const TMpegHeader h = TMpegInfo::GetValidatedHeader(c.bytes, 0);
    EXPECT_EQ(h.valid, c.valid);
    EXPECT_EQ(h.version, c.version);
    EXPECT_EQ(h.layer, c.layer);
    EXPECT_EQ(h.bitrate, c.bitrate);
    EXPECT_EQ(h.samplerate, c.samplerate);
    EXPECT_EQ(h.channelmode, c.channelmode);
    EXPECT_EQ(h.framelength, c.framelength);
}

// The generator turns each case name into the test's suffix. googletest requires these names to be
// unique and made of letters, digits and underscores, which every name in headerCases keeps.
INSTANTIATE_TEST_SUITE_P(Mpeg, HeaderTable, ::testing::ValuesIn(headerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MpegHeader, DecodesEveryBitField)
{
    // FF FA: MPEG 1 Layer III with CRC. 0x6B: joint stereo, extension 2, copyright, not
    // original, emphasis 3.
    const std::array<std::uint8_t, 4> bytes{0xFF, 0xFA, 0x90, 0x6B};
    const TMpegHeader h = TMpegInfo::GetValidatedHeader(bytes, 0);
    ASSERT_TRUE(h.valid);
    EXPECT_TRUE(h.protection);
    EXPECT_FALSE(h.padding);
    EXPECT_EQ(h.channelmode, 1);
    EXPECT_EQ(h.extension, 2);
    EXPECT_TRUE(h.copyright);
    EXPECT_FALSE(h.original);
    EXPECT_EQ(h.emphasis, 3);

    const std::array<std::uint8_t, 4> plain{0xFF, 0xFB, 0x90, 0x64};
    const TMpegHeader p = TMpegInfo::GetValidatedHeader(plain, 0);
    EXPECT_FALSE(p.protection);
    EXPECT_EQ(p.extension, 2);
    EXPECT_FALSE(p.copyright);
    EXPECT_TRUE(p.original);
    EXPECT_EQ(p.emphasis, 0);
}

TEST(MpegHeader, ReadsAtThePositionAndNeverOutsideTheBuffer)
{
    // A valid header sits at 2, zeros at 0, and a header cut after three bytes at 6; the vector
    // holds 9 bytes.
    const std::vector<std::uint8_t> bytes{0x00, 0x00, 0xFF, 0xFB, 0x90, 0x64, 0xFF, 0xFB, 0x90};
    EXPECT_TRUE(TMpegInfo::GetValidatedHeader(bytes, 2).valid);
    EXPECT_FALSE(TMpegInfo::GetValidatedHeader(bytes, 0).valid);
    // Only 3 bytes left at 6, and positions outside the buffer.
    EXPECT_FALSE(TMpegInfo::GetValidatedHeader(bytes, 6).valid);
    EXPECT_FALSE(TMpegInfo::GetValidatedHeader(bytes, 9).valid);
    EXPECT_FALSE(TMpegInfo::GetValidatedHeader(bytes, -1).valid);
    EXPECT_FALSE(TMpegInfo::GetValidatedHeader({}, 0).valid);
}

TEST(MpegHeader, FrameLength)
{
    struct Case {
        std::uint8_t version, layer;
        std::int32_t bitrate, samplerate;
        bool padding;
        std::int32_t expected;
    };
    const Case cases[] = {
        {1, 3, 128, 44100, false, 417},
        {1, 3, 128, 44100, true, 418},
        {2, 3, 64, 22050, false, 208},
        {3, 3, 32, 8000, false, 288},
        {1, 1, 384, 44100, false, 416},
        {1, 1, 384, 44100, true, 420},
        {2, 1, 32, 22050, false, 68},   // 4 * 17: Layer I ignores the version
        {1, 2, 192, 48000, false, 576},
        {2, 2, 64, 22050, false, 417},  // Layer II keeps 144 in MPEG 2
        {1, 3, 0, 44100, false, 0},     // free format
        {1, 3, 0, 44100, true, 1},
        {1, 3, 128, 0, false, -2},
    };
    for (const Case& c : cases) {
        // The uint8_t fields are cast to int so the message shows numbers, not characters.
        EXPECT_EQ(TMpegInfo::GetFramelength(c.version, c.layer, c.bitrate, c.samplerate, c.padding), c.expected)
            << "version " << int(c.version) << " layer " << int(c.layer) << " " << c.bitrate << " kbit/s "
            << c.samplerate << " Hz padding " << c.padding;
    }
}

TEST(MpegHeader, Tables)
{
    // Every row written out: index 1 = MPEG 1, 2 = MPEG 2, 3 = MPEG 2.5; layers 1 to 3.
    using Row = std::array<std::uint16_t, 16>;
    const Row m1l1 = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0};
    const Row m1l2 = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
    const Row m1l3 = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    const Row m2l1 = {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0};
    const Row m2l23 = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    // Indexed as [version][layer]. The null entries at index 0 are never read because both loops
    // start at 1. MPEG 2 and 2.5 share one row for Layers II and III.
    const Row* const rows[4][4] = {
        {nullptr, nullptr, nullptr, nullptr},
        {nullptr, &m1l1, &m1l2, &m1l3},
        {nullptr, &m2l1, &m2l23, &m2l23},
        {nullptr, &m2l1, &m2l23, &m2l23},  // MPEG 2.5 has MPEG 2's rates
    };
    // All 16 entries are compared, including index 0, whose 0 is the free-format bitrate, and
    // index 15, which the header decoder rejects.
    for (int version = 1; version <= 3; ++version)
        for (int layer = 1; layer <= 3; ++layer)
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(MPEG_BIT_RATES[version][layer][i], (*rows[version][layer])[i])
                    << "version " << version << " layer " << layer << " index " << i;

    // Index 3 is 0 in every version. The reserved_sample_rate case (0x9C, sample-rate bits 11)
    // decodes to this 0.
    const std::array<std::array<std::uint16_t, 4>, 4> rates = {{
        {0, 0, 0, 0},  // not looked at: version index 0 is reserved
        {44100, 48000, 32000, 0},
        {22050, 24000, 16000, 0},
        {11025, 12000, 8000, 0},
    }};
    for (int version = 1; version <= 3; ++version)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(sample_rates[version][i], rates[version][i]) << "version " << version << " index " << i;
}

} // namespace

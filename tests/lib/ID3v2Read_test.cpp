// Reading an ID3v2 tag: header and flags per version, extended header, footer, padding,
// whole-tag unsynchronisation, the failure results and the state each leaves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "support/Id3v2Builder.h"
#include "tags/LiedTags.h"

using namespace id3test;

namespace {

// Identifiers in the order the tag holds its frames, so the checks below cover both which frames
// were read and their order.
std::vector<std::string> frameIds(const TID3v2Tag& tag)
{
    std::vector<std::string> ids;
    for (const auto& f : tag.Frames)
        ids.push_back(f->FrameIDString());
    return ids;
}

// Copies the frame's data bytes into Bytes so that they compare with builder output in EXPECT_EQ
// and its failure message.
Bytes dataOf(const TID3v2Frame& frame)
{
    return Bytes(frame.DataBytes().begin(), frame.DataBytes().end());
}

// A whole tag (id3test::tag, under a name that no local variable hides).
Bytes tagBytes(int version, std::uint8_t flags, const Bytes& body)
{
    return id3test::tag(version, flags, body);
}

// Reads from an in-memory stream over the bytes. A read error thrown by the tag passes through to
// the caller, and the stream is gone once this returns.
TMP3Error readBytes(TID3v2Tag& tag, const Bytes& file)
{
    platform::MemoryStream stream(file);
    return tag.ReadFromStream(stream);
}

// Two small v2.3 text frames, 12 + 13 bytes.
Bytes twoFramesV3()
{
    // Each v2.3 text frame is a 10-byte header, an encoding byte and the text: 10 + 1 + 1 = 12 for
    // "T" and 13 for "AB", 25 bytes in all.
    return cat({textFrame(3, "TIT2", "T"), textFrame(3, "TPE1", "AB")});
}

// A file in the temporary folder, removed again at the end of the test.
class TempFile {
public:
    // The name joins the process id and a counter kept across calls, so two files of one run, or
    // of two runs at once, get different paths.
    explicit TempFile(const Bytes& content)
    {
        static int counter = 0;
        m_path = std::filesystem::temp_directory_path() /
                 ("id3v2read_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".mp3");
        // The stream closes when the constructor ends, so the whole content is on disk before
        // name() is handed to the tag.
        std::ofstream out(m_path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }
    // Runs when the object leaves scope, whether or not the test's checks passed.
    ~TempFile() { std::filesystem::remove(m_path); }
    // ReadFromFile takes a UTF-16 name, so the native path is converted for it. The tests compare
    // Filename() against this same value.
    std::u16string name() const { return platform::fromNativePath(m_path.string()); }

private:
    std::filesystem::path m_path;
};

// The state after Clear: no tag, size and padding 0, version 3.0, no frames, padding on and every
// header flag off. The failure tests use it to show that a failed read drops what an earlier read
// left.
void expectCleared(const TID3v2Tag& tag)
{
    EXPECT_FALSE(tag.Exists());
    EXPECT_EQ(tag.Size(), 0u);
    EXPECT_EQ(tag.PaddingSize(), 0u);
    EXPECT_EQ(tag.Version(), (TID3Version{3, 0}));
    EXPECT_TRUE(tag.Frames.empty());
    EXPECT_TRUE(tag.UsePadding());
    EXPECT_FALSE(tag.FlgUnsynch() || tag.FlgCompression() || tag.FlgExtended() ||
                 tag.FlgExperimental() || tag.FlgFooterPresent() || tag.FlgUnknown());
}

} // namespace

// ---- unit helpers ------------------------------------------------------------------------

TEST(ID3v2Helpers, Int28Conversions)
{
    // Each of the four bytes adds 7 bits, shifted by 21, 14, 7 and 0, so 00 00 02 01 gives 2 × 128
    // + 1 = 257. The top bit of a byte is not masked, so 0x80 in the last byte adds 128 and 0xFF
    // in the first adds 0xFF << 21.
    EXPECT_EQ(Int28ToInt32({0x7F, 0x7F, 0x7F, 0x7F}), (1u << 28) - 1);
    EXPECT_EQ(Int28ToInt32({0x00, 0x00, 0x02, 0x01}), 257u);
    EXPECT_EQ(Int28ToInt32({0x00, 0x00, 0x00, 0x80}), 128u);  // bit 7 is not masked off
    EXPECT_EQ(Int28ToInt32({0xFF, 0x00, 0x00, 0x00}), 0xFFu << 21);
    EXPECT_EQ(Int32ToInt28((1u << 28) - 1), (TInt28{0x7F, 0x7F, 0x7F, 0x7F}));
    // Converting back keeps only the low 28 bits, so 2^28 wraps to all zeros. The round trip holds
    // for the values below 2^28 tried here.
    EXPECT_EQ(Int32ToInt28(1u << 28), (TInt28{0, 0, 0, 0}));
    EXPECT_EQ(Int32ToInt28(257), (TInt28{0, 0, 0x02, 0x01}));
    for (std::uint32_t v : {0u, 1u, 127u, 128u, 16383u, 16384u, 0x0ABCDEFu})
        EXPECT_EQ(Int28ToInt32(Int32ToInt28(v)), v);
}

TEST(ID3v2Helpers, ValidFrameAndValidTextFrame)
{
    // ValidFrame accepts upper-case letters and digits in 3- or 4-character identifiers, and even
    // the empty string. It rejects a lower-case letter, a space or a control byte. ValidTextFrame
    // further needs a leading T and at least three characters.
    EXPECT_TRUE(ValidFrame("TIT2"));
    EXPECT_TRUE(ValidFrame("TT2"));
    EXPECT_TRUE(ValidFrame(""));
    EXPECT_FALSE(ValidFrame("tit2"));
    EXPECT_FALSE(ValidFrame("TI 2"));
    EXPECT_FALSE(ValidFrame(std::string("TI\0", 3)));
    EXPECT_FALSE(ValidFrame("3DI\x04"));  // the footer
    EXPECT_TRUE(ValidTextFrame("TIT2"));
    EXPECT_TRUE(ValidTextFrame("TXX"));
    EXPECT_FALSE(ValidTextFrame("TX"));
    EXPECT_FALSE(ValidTextFrame("WOAF"));
}

// ---- header ------------------------------------------------------------------------------

TEST(ID3v2Read, NewAndClearedState)
{
    // A new tag does not pad until Clear runs. Clear resets clustered padding to on but keeps the
    // AlwaysWriteUnicode setting.
    TID3v2Tag tag;
    EXPECT_FALSE(tag.Exists());
    EXPECT_FALSE(tag.UsePadding());  // only a cleared tag pads
    EXPECT_TRUE(tag.UseClusteredPadding());
    EXPECT_EQ(tag.Version(), (TID3Version{3, 0}));
    EXPECT_EQ(tag.CharCode(), DefaultCharCode);
    EXPECT_FALSE(tag.AlwaysWriteUnicode());
    EXPECT_FALSE(tag.AutoCorrectCodepage());
    tag.SetAlwaysWriteUnicode(true);
    tag.SetUseClusteredPadding(false);
    tag.Clear();
    expectCleared(tag);
    EXPECT_TRUE(tag.UseClusteredPadding());
    EXPECT_TRUE(tag.AlwaysWriteUnicode());  // kept by Clear
}

TEST(ID3v2Read, SizeAndVersionFromTheHeader)
{
    TID3v2Tag tag;
    // 257 zero bytes follow a 10-byte header. Size is 10 + 257 = 267, the revision byte 7 becomes
    // the minor version, and a body that starts with no frame is all padding. The trailing audio
    // lies outside the tag.
    EXPECT_EQ(readBytes(tag, cat({tagHeader(3, 0, 257, 7), zeros(257), ascii("audio")})), MP3ERR_None);
    EXPECT_TRUE(tag.Exists());
    EXPECT_TRUE(tag.TagExists());
    EXPECT_EQ(tag.Size(), 267u);
    EXPECT_EQ(tag.Version(), (TID3Version{3, 7}));
    EXPECT_EQ(tag.PaddingSize(), 257u);
    EXPECT_EQ(tag.Padding(), 257u);
}

// The meaning of each bit depends on the major version. 0x80 is unsynchronisation in all three;
// 0x40 is compression only in v2.2 and makes the read return ID3ERR_Compression. 0x20 is
// experimental only from v2.3, 0x10 is the footer only in v2.4, and any other bit sets the unknown
// flag, so 0xBF gives u, x, f and ?.
TEST(ID3v2Read, HeaderFlagsPerVersion)
{
    // u = unsynchronisation, c = compression, e = extended, x = experimental, f = footer,
    // ? = unknown.
    struct Case {
        int version;
        std::uint8_t flags;
        std::string expected;
        TMP3Error result;
    };
    const Case cases[] = {
        {2, 0x80, "u", MP3ERR_None},          {2, 0x40, "c", ID3ERR_Compression},
        {2, 0x20, "?", MP3ERR_None},          {2, 0x01, "?", MP3ERR_None},
        {3, 0x80, "u", MP3ERR_None},          {3, 0x20, "x", MP3ERR_None},
        {3, 0x10, "?", MP3ERR_None},          {3, 0x01, "?", MP3ERR_None},
        {4, 0x80, "u", MP3ERR_None},          {4, 0x20, "x", MP3ERR_None},
        {4, 0x10, "f", MP3ERR_None},          {4, 0x08, "?", MP3ERR_None},
        {4, 0xBF, "uxf?", MP3ERR_None},
    };
    for (const Case& c : cases) {
        TID3v2Tag tag;
        const Bytes body = zeros(20);
        // The 10 zero bytes after the tag are read as the footer when v2.4's 0x10 is set. Size is
        // therefore 10 + 20, plus 10 for that footer.
        EXPECT_EQ(readBytes(tag, cat({tagBytes(c.version, c.flags, body), zeros(10)})), c.result)
            << c.version << "/" << int(c.flags);
        std::string got;
        got += tag.FlgUnsynch() ? "u" : "";
        got += tag.FlgCompression() ? "c" : "";
        got += tag.FlgExtended() ? "e" : "";
        got += tag.FlgExperimental() ? "x" : "";
        got += tag.FlgFooterPresent() ? "f" : "";
        got += tag.FlgUnknown() ? "?" : "";
        EXPECT_EQ(got, c.expected) << c.version << "/" << int(c.flags);
        EXPECT_TRUE(tag.Exists());
        EXPECT_EQ(tag.Size(), 30u + (tag.FlgFooterPresent() ? 10u : 0u));
        EXPECT_EQ(tag.Version().Major, c.version);
    }
}

TEST(ID3v2Read, ReadsAtOffsetZeroWhateverThePosition)
{
    // The stream starts at 17. The reader seeks to offset 0 itself and ends at the tag's end, 10 +
    // 25 = 35.
    platform::MemoryStream stream(cat({tagBytes(3, 0, twoFramesV3()), ascii("audio")}));
    stream.setPosition(17);
    TID3v2Tag tag;
    EXPECT_EQ(tag.ReadFromStream(stream), MP3ERR_None);
    EXPECT_EQ(frameIds(tag), (std::vector<std::string>{"TIT2", "TPE1"}));
    EXPECT_EQ(stream.position(), tag.Size());  // left at the tag's end
}

// ---- frames and padding ------------------------------------------------------------------

TEST(ID3v2Read, FramesThenPaddingOrNone)
{
    TID3v2Tag tag;
    // Set before the read, since the tag passes its text settings to each frame as it reads it.
    tag.SetAlwaysWriteUnicode(true);
    // The 37 zeros after the two frames become the padding. The text frame's data keeps its
    // encoding byte 00 before the text.
    ASSERT_EQ(readBytes(tag, tagBytes(3, 0, cat({twoFramesV3(), zeros(37)}))), MP3ERR_None);
    ASSERT_EQ(frameIds(tag), (std::vector<std::string>{"TIT2", "TPE1"}));
    EXPECT_EQ(dataOf(*tag.Frames[1]), bytes({0x00, 'A', 'B'}));
    EXPECT_TRUE(tag.UsePadding());
    EXPECT_EQ(tag.PaddingSize(), 37u);
    // The tag hands its text settings to every frame it reads.
    EXPECT_TRUE(tag.Frames[0]->AlwaysWriteUnicode());
    EXPECT_EQ(tag.Frames[0]->CharCode(), tag.CharCode());

    // The last frame ends exactly at the tag's end: no padding.
    ASSERT_EQ(readBytes(tag, tagBytes(3, 0, twoFramesV3())), MP3ERR_None);
    EXPECT_EQ(tag.Frames.size(), 2u);
    EXPECT_FALSE(tag.UsePadding());
    EXPECT_EQ(tag.PaddingSize(), 0u);
}

TEST(ID3v2Read, FirstByteThatStartsNoFrameBeginsThePadding)
{
    struct Case {
        const char* what;
        Bytes after;
    };
    // Frame reading stops at the first position that cannot start a frame, and everything from
    // there to the tag's end is padding, even bytes that are not zero. The lower-case frame (12
    // bytes) and its 3 zeros give 15 bytes of padding; "TI" gives 2.
    const Case cases[] = {
        {"lower-case identifier", cat({textFrame(3, "tit2", "x"), zeros(3)})},
        {"zero in identifier", cat({ascii("TI"), zeros(12)})},
        {"space in identifier", cat({ascii("TI 2"), zeros(10)})},
        {"fewer bytes than an identifier", ascii("TI")},
    };
    for (const Case& c : cases) {
        TID3v2Tag tag;
        ASSERT_EQ(readBytes(tag, tagBytes(3, 0, cat({twoFramesV3(), c.after}))), MP3ERR_None) << c.what;
        EXPECT_EQ(tag.Frames.size(), 2u) << c.what;
        EXPECT_TRUE(tag.UsePadding()) << c.what;
        EXPECT_EQ(tag.PaddingSize(), c.after.size()) << c.what;
    }
}

TEST(ID3v2Read, CoverPicturesOfSixteenKiBToOverTwoMiBAreReadWhole)
{
    // A picture frame with its size field written out, the title behind it, then padding:
    // a size read wrongly loses the title or the picture's bytes.
    struct Case {
        int version;
        Bytes sizeField;
        std::size_t size;
    };
    // Each size field is decoded by its version's rule. In v2.4 (synchsafe), 00 01 00 00 is 1 <<
    // 14 = 16384 and 01 01 01 01 is 2^21 + 2^14 + 2^7 + 1 = 2113665. v2.3's plain 00 20 40 81 and
    // v2.2's 20 40 81 are both 0x204081, the same 2113665. Decoding with another version's rule
    // gives another size and misplaces the title.
    const Case cases[] = {
        {4, bytes({0x00, 0x01, 0x00, 0x00}), 16384},
        {4, bytes({0x00, 0x7F, 0x7F, 0x7F}), 2097151},
        {4, bytes({0x01, 0x00, 0x00, 0x00}), 2097152},
        {4, bytes({0x01, 0x01, 0x01, 0x01}), 2113665},
        {3, bytes({0x00, 0x20, 0x00, 0x00}), 2097152},
        {3, bytes({0x00, 0x20, 0x40, 0x81}), 2113665},
        {2, bytes({0x20, 0x40, 0x81}), 2113665},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.size));
        // A short picture header in the version's layout, then a repeating byte pattern up to the
        // claimed size, so a picture cut short or shifted fails the byte comparison.
        Bytes picture = cat({bytes({0}), ascii(c.version == 2 ? "JPG" : "image/jpeg"),
                             bytes(c.version == 2 ? std::initializer_list<int>{3, 0}
                                                  : std::initializer_list<int>{0, 3, 0})});
        for (std::size_t i = picture.size(); i < c.size; ++i)
            picture.push_back(static_cast<std::uint8_t>(i % 251));
        // A v2.2 frame header is a 3-byte identifier and a 3-byte size. v2.3 and v2.4 use a 4-byte
        // identifier, a 4-byte size and two flag bytes.
        const Bytes header = c.version == 2 ? cat({ascii("PIC"), c.sizeField})
                                            : cat({ascii("APIC"), c.sizeField, zeros(2)});
        const Bytes title = textFrame(c.version, c.version == 2 ? "TT2" : "TIT2", "Titel");
        TID3v2Tag tag;
        ASSERT_EQ(readBytes(tag, tagBytes(c.version, 0, cat({header, picture, title, zeros(20)}))),
                  MP3ERR_None);
        ASSERT_EQ(tag.Frames.size(), 2u);
        EXPECT_EQ(tag.Frames[0]->FrameIDString(), c.version == 2 ? "PIC" : "APIC");
        EXPECT_EQ(tag.Frames[0]->DataSize(), static_cast<std::int64_t>(c.size));
        EXPECT_TRUE(dataOf(*tag.Frames[0]) == picture);
        // The title frame lies after the picture, so finding it proves the reader resumed at the
        // right offset.
        EXPECT_EQ(tag.GetTitle(), u"Titel");
        EXPECT_EQ(tag.PaddingSize(), 20u);
    }
}

TEST(ID3v2Read, VersionTwoPointTwoFrames)
{
    TID3v2Tag tag;
    const Bytes body = cat({textFrame(2, "TT2", "Lied"), id3test::frame(2, "PIC", bytes({1, 2, 3})), zeros(4)});
    ASSERT_EQ(readBytes(tag, tagBytes(2, 0, body)), MP3ERR_None);
    EXPECT_EQ(frameIds(tag), (std::vector<std::string>{"TT2", "PIC"}));
    EXPECT_EQ(tag.Frames[0]->Version(), FV_2);
    EXPECT_EQ(dataOf(*tag.Frames[1]), bytes({1, 2, 3}));
    EXPECT_EQ(tag.PaddingSize(), 4u);
}

TEST(ID3v2Read, UnknownAndRawFramesStayInTheTag)
{
    TID3v2Tag tag;
    // Neither kind is dropped. The unknown "ZZZ9" still parses, while 0x08 in the APIC frame's
    // second flag byte makes it unparsable, and its data is kept as stored.
    const Bytes body = cat({id3test::frame(4, "ZZZ9", bytes({7})),
                            id3test::frame(4, "APIC", bytes({1, 2, 3, 4}), 0x00, 0x08)});
    ASSERT_EQ(readBytes(tag, tagBytes(4, 0, body)), MP3ERR_None);
    ASSERT_EQ(frameIds(tag), (std::vector<std::string>{"ZZZ9", "APIC"}));
    EXPECT_TRUE(tag.Frames[0]->Parsable());
    EXPECT_FALSE(tag.Frames[1]->Parsable());
    EXPECT_EQ(dataOf(*tag.Frames[1]), bytes({1, 2, 3, 4}));
}

// ---- extended header and footer ----------------------------------------------------------

TEST(ID3v2Read, ExtendedHeaderIsSkipped)
{
    // v2.3: a plain size counting the bytes after it; v2.4: synchsafe, counting itself.
    struct Case {
        int version;
        Bytes extended;
    };
    // v2.3 skips 4 + 6 and 4 + 10 bytes. In v2.4, synchsafe(6) skips 6 bytes in all and
    // synchsafe(4) only its own 4-byte field.
    const Case cases[] = {
        {3, cat({bigEndian32(6), bytes({0, 0, 0, 0, 0, 0})})},
        {3, cat({bigEndian32(10), zeros(10)})},
        {4, cat({synchsafe(6), bytes({1, 0})})},
        {4, cat({synchsafe(4)})},
        {4, cat({synchsafe(0)})},  // below its own size: nothing more to skip
    };
    for (const Case& c : cases) {
        const Bytes frames = cat({textFrame(c.version, "TIT2", "T"), textFrame(c.version, "TALB", "A")});
        TID3v2Tag tag;
        ASSERT_EQ(readBytes(tag, tagBytes(c.version, 0x40, cat({c.extended, frames, zeros(5)}))), MP3ERR_None)
            << c.version << "/" << c.extended.size();
        EXPECT_TRUE(tag.FlgExtended());
        EXPECT_EQ(frameIds(tag), (std::vector<std::string>{"TIT2", "TALB"})) << c.extended.size();
        EXPECT_EQ(tag.PaddingSize(), 5u);
    }
}

TEST(ID3v2Read, ExtendedHeaderReachingTheTagsEndLeavesNoBody)
{
    TID3v2Tag tag;
    // The extended header claims 100 bytes but the body holds only 8, so neither a frame nor
    // padding remains. The 200 zeros after the tag are not part of it.
    ASSERT_EQ(readBytes(tag, cat({tagBytes(3, 0x40, cat({bigEndian32(100), zeros(4)})), zeros(200)})),
              MP3ERR_None);
    EXPECT_TRUE(tag.Exists());
    EXPECT_TRUE(tag.Frames.empty());
    EXPECT_TRUE(tag.UsePadding());
    EXPECT_EQ(tag.PaddingSize(), 0u);
}

TEST(ID3v2Read, FooterCountsAsPadding)
{
    const Bytes frames = textFrame(4, "TIT2", "Titel");
    // The footer is "3DI", version bytes 4 and 0, the flags and the body size. Size counts these
    // 10 bytes, PaddingSize reports them as padding, and the stream stops after them, before the
    // audio.
    const Bytes footer = cat({ascii("3DI"), bytes({4, 0, 0x10}), synchsafe(static_cast<std::uint32_t>(frames.size()))});
    TID3v2Tag tag;
    platform::MemoryStream stream(cat({tagBytes(4, 0x10, frames), footer, ascii("audio")}));
    ASSERT_EQ(tag.ReadFromStream(stream), MP3ERR_None);
    EXPECT_TRUE(tag.FlgFooterPresent());
    EXPECT_EQ(tag.Size(), 10u + frames.size() + 10u);
    EXPECT_EQ(frameIds(tag), (std::vector<std::string>{"TIT2"}));
    EXPECT_TRUE(tag.UsePadding());
    EXPECT_EQ(tag.PaddingSize(), 10u);
    EXPECT_EQ(stream.position(), tag.Size());
}

// ---- unsynchronisation -------------------------------------------------------------------

TEST(ID3v2Read, WholeTagUnsynchronisationInVersionsTwoAndThree)
{
    // Frame data 41 FF E0, stored as 41 FF 00 E0; the frame's size counts the plain bytes.
    for (int version : {2, 3}) {
        const char* id = version == 2 ? "PIC" : "APIC";
        Bytes stored = id3test::frame(version, id, bytes({0x41, 0xFF, 0xE0}));
        // The inserted zero lands between FF and E0, as the stuffed byte that the reader must
        // remove.
        stored.insert(stored.end() - 1, 0x00);
        TID3v2Tag tag;
        ASSERT_EQ(readBytes(tag, tagBytes(version, 0x80, cat({stored, zeros(5)}))), MP3ERR_None) << version;
        ASSERT_EQ(tag.Frames.size(), 1u);
        EXPECT_EQ(dataOf(*tag.Frames[0]), bytes({0x41, 0xFF, 0xE0}));
        // Padding is measured in the de-unsynchronised bytes: the dropped zero counts too.
        EXPECT_EQ(tag.PaddingSize(), 6u);
        EXPECT_TRUE(tag.FlgUnsynch());
    }
}

TEST(ID3v2Read, VersionFourTagFlagLeavesUnsynchronisationToTheFrames)
{
    // The tag flag is set, but only the frame with its own flag is de-unsynchronised.
    const Bytes body = cat({id3test::frame(4, "PRIV", bytes({0x41, 0xFF, 0x00, 0xE0}), 0x00, 0x02),
                            id3test::frame(4, "PRIV", bytes({0x41, 0xFF, 0x00, 0xE0}))});
    TID3v2Tag tag;
    ASSERT_EQ(readBytes(tag, tagBytes(4, 0x80, body)), MP3ERR_None);
    ASSERT_EQ(tag.Frames.size(), 2u);
    EXPECT_EQ(dataOf(*tag.Frames[0]), bytes({0x41, 0xFF, 0xE0}));
    EXPECT_EQ(dataOf(*tag.Frames[1]), bytes({0x41, 0xFF, 0x00, 0xE0}));
}

// ---- failures ----------------------------------------------------------------------------

TEST(ID3v2Read, HeaderFailuresLeaveTheTagCleared)
{
    struct Case {
        const char* what;
        Bytes file;
        TMP3Error result;
    };
    // Cut-short input returns MP3ERR_SRead, and a wrong or lower-case signature returns
    // ID3ERR_NoTag. Major versions 1, 5 and 255 return ID3ERR_Invalid_Header.
    const Case cases[] = {
        {"empty stream", Bytes{}, MP3ERR_SRead},
        {"ID3 and 5 more bytes", cat({ascii("ID3"), bytes({3, 0, 0, 0, 0})}), MP3ERR_SRead},
        {"no ID3", cat({ascii("ID4"), bytes({3, 0, 0, 0, 0, 0, 1}), zeros(20)}), ID3ERR_NoTag},
        {"lower case", cat({ascii("id3"), bytes({3, 0, 0, 0, 0, 0, 1}), zeros(20)}), ID3ERR_NoTag},
        {"version 5", cat({tagHeader(5, 0, 11), twoFramesV3()}), ID3ERR_Invalid_Header},
        {"version 1", cat({tagHeader(1, 0, 11), twoFramesV3()}), ID3ERR_Invalid_Header},
        {"version 255", cat({tagHeader(255, 0, 11), twoFramesV3()}), ID3ERR_Invalid_Header},
    };
    for (const Case& c : cases) {
        TID3v2Tag tag;
        ASSERT_EQ(readBytes(tag, tagBytes(3, 0, twoFramesV3())), MP3ERR_None);  // something to lose
        EXPECT_EQ(readBytes(tag, c.file), c.result) << c.what;
        // Whatever the result, each failure resets the tag to the cleared state.
        expectCleared(tag);
    }
}

TEST(ID3v2Read, CompressedVersionTwoPointTwoTagIsSizedButNotRead)
{
    TID3v2Tag tag;
    // With flag 0x40 in v2.2 the header is taken and Size is 10 + 11 (an 8-byte TT2 frame and 3
    // zeros), but no frame is read.
    EXPECT_EQ(readBytes(tag, tagBytes(2, 0x40, cat({textFrame(2, "TT2", "x"), zeros(3)}))), ID3ERR_Compression);
    EXPECT_TRUE(tag.Exists());
    EXPECT_EQ(tag.Size(), 10u + 11u);
    EXPECT_TRUE(tag.Frames.empty());
}

TEST(ID3v2Read, ExtendedHeaderSizeCutShort)
{
    TID3v2Tag tag;
    // The extended header's size needs 4 bytes and only 2 follow. The result is MP3ERR_SRead, but
    // Exists and Size 110 from the main header stay.
    EXPECT_EQ(readBytes(tag, cat({tagHeader(3, 0x40, 100), bytes({0, 0})})), MP3ERR_SRead);
    EXPECT_TRUE(tag.Exists());
    EXPECT_EQ(tag.Size(), 110u);
    EXPECT_TRUE(tag.Frames.empty());
}

TEST(ID3v2Read, TagClaimingMoreThanTheStreamRaisesReadError)
{
    // 10 + 1000 bytes are claimed against 500 in the stream. The read throws ReadError instead of
    // returning a result, after the header has set Exists and Size 1010.
    const Bytes file = cat({tagHeader(3, 0, 1000), twoFramesV3(), zeros(465)});
    ASSERT_EQ(file.size(), 500u);
    TID3v2Tag tag;
    platform::MemoryStream stream(file);
    EXPECT_THROW(tag.ReadFromStream(stream), platform::ReadError);
    EXPECT_TRUE(tag.Exists());
    EXPECT_EQ(tag.Size(), 1010u);
    EXPECT_TRUE(tag.Frames.empty());

    const TempFile onDisk(file);
    // The same bytes read from a file give MP3ERR_FOpenR instead of an exception, and the file
    // name is still recorded.
    EXPECT_EQ(tag.ReadFromFile(onDisk.name()), MP3ERR_FOpenR);
    EXPECT_EQ(tag.Filename(), onDisk.name());
}

TEST(ID3v2Read, UnsynchronisedTagClaimingMoreReadsTheRestAsPadding)
{
    // Whole-tag unsynchronisation reads what there is; the missing bytes count as padding,
    // even when the size field claims the largest tag there can be.
    for (std::uint32_t claimed : {200u, (1u << 28) - 1}) {
        TID3v2Tag tag;
        // For 200 the padding is 200 - 25 = 175; for 2^28 - 1 it is 2^28 - 26, with only 25 body
        // bytes present.
        ASSERT_EQ(readBytes(tag, cat({tagHeader(3, 0x80, claimed), twoFramesV3()})), MP3ERR_None);
        EXPECT_EQ(tag.Size(), claimed + 10);
        EXPECT_EQ(tag.Frames.size(), 2u);
        EXPECT_TRUE(tag.UsePadding());
        EXPECT_EQ(tag.PaddingSize(), claimed - twoFramesV3().size());
    }
}

TEST(ID3v2Read, FrameCutShortKeepsTheFramesBeforeIt)
{
    // The third frame claims 100 bytes; the tag holds 20 more.
    const Bytes body = cat({twoFramesV3(), ascii("TALB"), bigEndian32(100), bytes({0, 0}), zeros(10)});
    TID3v2Tag tag;
    EXPECT_EQ(readBytes(tag, tagBytes(3, 0, body)), MP3ERR_SRead);
    EXPECT_TRUE(tag.Exists());
    // The frames before the short one are kept; the short frame is not added.
    EXPECT_EQ(frameIds(tag), (std::vector<std::string>{"TIT2", "TPE1"}));
}

TEST(ID3v2Read, FrameSizeOutOfRangeIsUnclassifiedWithANotice)
{
    struct Case {
        int version;
        Bytes badFrame;
    };
    // The first case's size has its top bit set, so it is 2^31 or more. In the second, the v2.4
    // frame's second flag byte 0x41 asks for more bytes than its size of 2 holds. Both end the
    // read with ID3ERR_Unclassified after the good frame, with one "Error" notice naming the
    // frame.
    const Case cases[] = {
        // v2.3 size of 2^31 or more
        {3, cat({ascii("TALB"), bytes({0x80, 0x00, 0x00, 0x00, 0x00, 0x00}), zeros(12)})},
        // v2.4 frame announcing group and data-length bytes in a size of 2
        {4, cat({ascii("TALB"), synchsafe(2), bytes({0x00, 0x41}), zeros(12)})},
    };
    for (const Case& c : cases) {
        NoticeCatcher notices;
        TID3v2Tag tag;
        const Bytes good = textFrame(c.version, "TIT2", "T");
        EXPECT_EQ(readBytes(tag, tagBytes(c.version, 0, cat({good, c.badFrame}))), ID3ERR_Unclassified);
        EXPECT_EQ(frameIds(tag), (std::vector<std::string>{"TIT2"}));
        ASSERT_EQ(notices.notices.size(), 1u);
        EXPECT_EQ(notices.notices[0].first, "Error");
        EXPECT_NE(notices.notices[0].second.find("TALB"), std::string::npos);
    }
}

// ---- files and repeated reads ------------------------------------------------------------

TEST(ID3v2Read, ReadFromFile)
{
    TID3v2Tag tag;
    const TempFile file(cat({tagBytes(3, 0, cat({twoFramesV3(), zeros(9)})), ascii("audio")}));
    EXPECT_EQ(tag.ReadFromFile(file.name()), MP3ERR_None);
    EXPECT_EQ(tag.Filename(), file.name());
    EXPECT_EQ(frameIds(tag), (std::vector<std::string>{"TIT2", "TPE1"}));
    EXPECT_EQ(tag.PaddingSize(), 9u);

    // A missing file changes nothing, not even the name.
    const std::u16string missing = file.name() + u".missing";
    // A missing path returns MP3ERR_NoFile before anything is touched: the name, the frames and
    // Exists stay as the earlier read left them.
    EXPECT_EQ(tag.ReadFromFile(missing), MP3ERR_NoFile);
    EXPECT_EQ(tag.Filename(), file.name());
    EXPECT_EQ(tag.Frames.size(), 2u);
    EXPECT_TRUE(tag.Exists());

    // A folder is no file.
    EXPECT_EQ(tag.ReadFromFile(platform::fromNativePath(std::filesystem::temp_directory_path().string())),
              MP3ERR_NoFile);
}

TEST(ID3v2Read, SecondReadLeavesNothingOfTheFirst)
{
    TID3v2Tag tag;
    // First comes a v2.4 tag with flags 0xA0 (unsynchronisation and experimental) and padding.
    ASSERT_EQ(readBytes(tag, tagBytes(4, 0xA0, cat({textFrame(4, "TIT2", "a"), textFrame(4, "TPE1", "b"),
                                                textFrame(4, "TALB", "c"), zeros(10)}))),
              MP3ERR_None);
    ASSERT_EQ(tag.Frames.size(), 3u);

    // The v2.3 read resets the version, flags and padding. Its single frame ends at the tag's end,
    // so there is no padding.
    ASSERT_EQ(readBytes(tag, tagBytes(3, 0, textFrame(3, "TYER", "1999"))), MP3ERR_None);
    EXPECT_EQ(frameIds(tag), (std::vector<std::string>{"TYER"}));
    EXPECT_EQ(tag.Version(), (TID3Version{3, 0}));
    EXPECT_FALSE(tag.FlgExperimental() || tag.FlgUnsynch());
    EXPECT_FALSE(tag.UsePadding());
    EXPECT_EQ(tag.PaddingSize(), 0u);

    // Bytes without a signature return ID3ERR_NoTag and clear the tag entirely.
    EXPECT_EQ(readBytes(tag, ascii("just audio, no tag")), ID3ERR_NoTag);
    expectCleared(tag);
}

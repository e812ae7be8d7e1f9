// TID3v2Frame on the wire: creation, header size forms, flags, group and data-length bytes,
// raw frames, per-frame unsynchronisation, and the stream helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <random>

#include "platform/Errors.h"
#include "platform/Stream.h"
#include "support/Id3v2Builder.h"
#include "tags/ID3v2Frames.h"

using namespace id3test;

namespace {

// v2.2 identifiers have three characters and later versions four; this splits the identifier off
// before reading and locates the size field in a header.
std::size_t idLength(int version)
{
    return version == 2 ? 3 : 4;
}

// Reads a frame from bytes that begin with its identifier, as the tag reader does: the
// identifier is taken off first and the frame reads the rest. Returns where the stream stood
// afterwards through endPos.
std::unique_ptr<TID3v2Frame> readFrame(int version, const Bytes& whole, std::int64_t* endPos = nullptr)
{
    // The first idLength bytes become the identifier, so whole must hold at least that many.
    const std::string id(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(idLength(version)));
    auto frame = std::make_unique<TID3v2Frame>(id, static_cast<TID3v2FrameVersions>(version));
    platform::MemoryStream stream(whole);
    // The frame reads from just after the identifier, as it does inside a tag.
    stream.setPosition(static_cast<std::int64_t>(idLength(version)));
    frame->ReadFromStream(stream);
    // The end position lets a test check that the frame consumed exactly its own bytes.
    if (endPos)
        *endPos = stream.position();
    return frame;
}

// Serialises the frame into a fresh stream, header and data, either plainly or with per-frame
// unsynchronisation.
Bytes written(TID3v2Frame& frame, bool unsynced = false)
{
    platform::MemoryStream out;
    if (unsynced)
        frame.WriteUnsyncedToStream(out);
    else
        frame.WriteToStream(out);
    return out.data();
}

Bytes dataOf(const TID3v2Frame& frame)
{
    return Bytes(frame.DataBytes().begin(), frame.DataBytes().end());
}

// Runs UnSyncStream over all of in; inserted receives its result, whether any zero byte was
// inserted.
Bytes unsync(const Bytes& in, bool* inserted = nullptr)
{
    platform::MemoryStream src(in);
    platform::MemoryStream dst;
    const bool r = UnSyncStream(src, dst);
    if (inserted)
        *inserted = r;
    return dst.data();
}

// SyncStream reads at most size bytes from src and writes the result with each inserted zero
// removed.
Bytes sync(const Bytes& in, std::int64_t size)
{
    platform::MemoryStream src(in);
    platform::MemoryStream dst;
    TID3v2Frame::SyncStream(src, dst, size);
    return dst.data();
}

} // namespace

// ---- creation ----------------------------------------------------------------------------

TEST(ID3v2FrameCreate, IdentifierIsValidatedPerVersion)
{
    struct Case {
        std::string id;
        TID3v2FrameVersions version;
        std::string expected;
    };
    // An identifier that does not fit its version becomes X's of that version's length: wrong
    // length, lower case, a space, a NUL, non-ASCII (Ä also makes the string too long), empty, or
    // too long. Digits are accepted, as "WXX5" shows.
    const Case cases[] = {
        {"TIT2", FV_3, "TIT2"},  {"TIT2", FV_4, "TIT2"}, {"TT2", FV_2, "TT2"},
        {"TIT2", FV_2, "XXX"},   // v2.2 identifiers have three characters
        {"TT2", FV_3, "XXXX"},   {"tit2", FV_4, "XXXX"}, {"TI 2", FV_3, "XXXX"},
        {std::string("TI\0T", 4), FV_3, "XXXX"}, {"TÄT2", FV_3, "XXXX"}, {"", FV_2, "XXX"},
        {"WXX5", FV_4, "WXX5"},  {"TIT2X", FV_3, "XXXX"},
    };
    for (const Case& c : cases) {
        TID3v2Frame frame(c.id, c.version);
        EXPECT_EQ(frame.FrameIDString(), c.expected) << c.id;
        // Invalid identifiers are replaced, so ValidFrameID holds for every row.
        EXPECT_TRUE(frame.ValidFrameID());
        const Bytes header = frame.HeaderBytes();
        // A v2.2 header is 3 identifier and 3 size bytes; later versions have 4 identifier bytes,
        // 4 size bytes and 2 flag bytes.
        ASSERT_EQ(header.size(), c.version == FV_2 ? 6u : 10u);
        EXPECT_EQ(Bytes(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(c.expected.size())),
                  ascii(c.expected));
        // Everything after the identifier is zero: size 0 and no flags on a new frame.
        EXPECT_TRUE(std::all_of(header.begin() + static_cast<std::ptrdiff_t>(c.expected.size()),
                                header.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

TEST(ID3v2FrameCreate, NewFrameIsEmptyAndUnflagged)
{
    TID3v2Frame frame("TIT2", FV_4);
    EXPECT_EQ(frame.GetDataSize(), 0);
    EXPECT_TRUE(frame.Parsable());
    EXPECT_EQ(frame.GroupID(), 0);
    EXPECT_FALSE(frame.AlwaysWriteUnicode());
    EXPECT_FALSE(frame.AutoCorrectCodepage());
    EXPECT_EQ(frame.CharCode(), DefaultCharCode);
    // The preservation getters report true while their bits are clear, which is why a new frame
    // with zero flag bytes reports both.
    EXPECT_TRUE(frame.GetFlagTagAlterPreservation());
    EXPECT_TRUE(frame.GetFlagFileAlterPreservation());
    EXPECT_FALSE(frame.GetFlagReadOnly() || frame.GetFlagCompression() || frame.GetFlagEncryption() ||
                 frame.GetFlagGroupingIdentity() || frame.GetFlagUnsynchronisation() ||
                 frame.GetFlagDataLengthIndicator() || frame.GetUnknownStatusFlags() ||
                 frame.GetUnknownEncodingFlags());
    // Written as it stands: the bare header with size 0.
    EXPECT_EQ(written(frame), cat({ascii("TIT2"), zeros(6)}));
}

TEST(ID3v2FrameCreate, VersionOutsideTwoToFourIsRefused)
{
    // Version numbers outside 2..4 are refused at construction.
    EXPECT_THROW(TID3v2Frame("TIT2", static_cast<TID3v2FrameVersions>(5)), platform::RangeError);
    EXPECT_THROW(TID3v2Frame("TIT2", static_cast<TID3v2FrameVersions>(1)), platform::RangeError);
}

// ---- size forms --------------------------------------------------------------------------

TEST(ID3v2FrameRead, SizeFieldForms)
{
    struct Case {
        int version;
        Bytes sizeField;
        std::size_t size;
    };
    // v2.2 uses 24 bits and v2.3 plain 32 bits, so 00 01 01 is 257. v2.4 uses 7 bits per byte: 02
    // 01 is 2*128+1 = 257, and 01 7F is 128+127 = 255. A byte with its top bit set is not masked,
    // so 80 is 128 and 01 80 is 128+128 = 256.
    const Case cases[] = {
        {2, bytes({0x00, 0x01, 0x01}), 257},        // 24-bit
        {2, bytes({0x00, 0x00, 0x00}), 0},
        {3, bytes({0x00, 0x00, 0x01, 0x01}), 257},  // plain 32-bit
        {3, bytes({0x00, 0x00, 0x00, 0x80}), 128},
        {4, bytes({0x00, 0x00, 0x02, 0x01}), 257},  // synchsafe
        {4, bytes({0x00, 0x00, 0x01, 0x7F}), 255},
        {4, bytes({0x00, 0x00, 0x00, 0x80}), 128},  // not synchsafe, read whole
        {4, bytes({0x00, 0x00, 0x01, 0x80}), 256},  // groups added, not masked
        // Cover pictures: every byte of the field carries.
        {4, bytes({0x00, 0x01, 0x00, 0x00}), 16384},
        {4, bytes({0x00, 0x7F, 0x7F, 0x7F}), 2097151},
        {4, bytes({0x01, 0x00, 0x00, 0x00}), 2097152},
        {4, bytes({0x01, 0x01, 0x01, 0x01}), 2113665},
        {3, bytes({0x00, 0x20, 0x40, 0x81}), 2113665},
        {2, bytes({0x20, 0x40, 0x81}), 2113665},
    };
    // In the larger rows each byte carries: 01 01 01 01 in v2.4 is 2097152+16384+128+1 = 2113665,
    // the same value as plain 0x204081 in v2.3 and v2.2.
    for (const Case& c : cases) {
        Bytes payload(c.size);
        // Each byte is i*7+1, wrapping at 256, so a lost or shifted byte changes the comparison.
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
        const Bytes id = ascii(c.version == 2 ? "TT2" : "TIT2");
        // v2.2 has no flag bytes; v2.3 and v2.4 get two zero flag bytes before the data.
        Bytes whole = cat({id, c.sizeField, c.version == 2 ? Bytes{} : bytes({0, 0}), payload});
        const std::size_t frameEnd = whole.size();
        // The appended bytes check that reading stops at the frame's end and does not run into
        // them.
        whole = cat({whole, ascii("NEXT")});  // the following frame must stay unread
        std::int64_t end = 0;
        auto frame = readFrame(c.version, whole, &end);
        EXPECT_EQ(frame->GetDataSize(), static_cast<std::int32_t>(c.size)) << c.version;
        EXPECT_EQ(dataOf(*frame), payload);
        EXPECT_EQ(end, static_cast<std::int64_t>(frameEnd));
    }
}

TEST(ID3v2FrameRead, UpdateHeaderEncodesSizePerVersion)
{
    struct Case {
        int version;
        std::size_t size;
        Bytes sizeField;
    };
    // The inverse of the reading rows: writing 257 in v2.4 gives synchsafe 02 01, and 2113665
    // gives 01 01 01 01.
    const Case cases[] = {
        {2, 257, bytes({0x00, 0x01, 0x01})},
        {3, 257, bytes({0x00, 0x00, 0x01, 0x01})},
        {4, 257, bytes({0x00, 0x00, 0x02, 0x01})},
        {4, 16384, bytes({0x00, 0x01, 0x00, 0x00})},
        {4, 2097152, bytes({0x01, 0x00, 0x00, 0x00})},
        {4, 2113665, bytes({0x01, 0x01, 0x01, 0x01})},
        {3, 2113665, bytes({0x00, 0x20, 0x40, 0x81})},
        {2, 2113665, bytes({0x20, 0x40, 0x81})},
    };
    for (const Case& c : cases) {
        const auto v = static_cast<TID3v2FrameVersions>(c.version);
        TID3v2Frame frame(c.version == 2 ? "TT2" : "TIT2", v);
        // Writing at offset 0 into empty data grows the data to c.size bytes.
        frame.AnsiStringToData(std::string(c.size, 'a'), 0);
        // Passing -1 makes UpdateHeader take the size from the data length.
        frame.UpdateHeader(-1);
        const Bytes h = frame.HeaderBytes();
        // The size field starts right after the identifier.
        const std::size_t at = idLength(c.version);
        EXPECT_EQ(Bytes(h.begin() + static_cast<std::ptrdiff_t>(at),
                        h.begin() + static_cast<std::ptrdiff_t>(at + c.sizeField.size())),
                  c.sizeField)
            << c.version << " " << c.size;
    }
    // A given size wins over the data length; the flags stay.
    auto f = readFrame(3, id3test::frame(3, "TIT2", bytes({1, 2, 3}), 0xE0, 0x00));
    // The given size is written big-endian as 01 02 03 04 although the data has three bytes, and
    // the status byte 0xE0 read earlier is kept.
    f->UpdateHeader(0x01020304);
    EXPECT_EQ(f->HeaderBytes(), cat({ascii("TIT2"), bytes({1, 2, 3, 4, 0xE0, 0x00})}));
}

// ---- flags -------------------------------------------------------------------------------

namespace {

// The ten flag getters in one string, a letter per flag that is reported:
// t/f = tag/file alter preservation, r = read-only, c = compression, e = encryption,
// g = grouping, u = unsynchronisation, d = data length, s = unknown status, x = unknown format.
std::string flagLetters(const TID3v2Frame& f)
{
    // Letters are added in a fixed order, so one string compares all ten getters at once.
    std::string s;
    s += f.GetFlagTagAlterPreservation() ? "t" : "";
    s += f.GetFlagFileAlterPreservation() ? "f" : "";
    s += f.GetFlagReadOnly() ? "r" : "";
    s += f.GetFlagCompression() ? "c" : "";
    s += f.GetFlagEncryption() ? "e" : "";
    s += f.GetFlagGroupingIdentity() ? "g" : "";
    s += f.GetFlagUnsynchronisation() ? "u" : "";
    s += f.GetFlagDataLengthIndicator() ? "d" : "";
    s += f.GetUnknownStatusFlags() ? "s" : "";
    s += f.GetUnknownEncodingFlags() ? "x" : "";
    return s;
}

} // namespace

TEST(ID3v2FrameFlags, GettersReadTheVersionsBits)
{
    struct Case {
        int version;
        std::uint8_t status, format;
        std::string expected;
    };
    // v2.3 status: 0x80 clears tag-alter and 0x40 file-alter preservation, 0x20 is read-only,
    // other bits are unknown. v2.3 format: 0x80 compression, 0x40 encryption, 0x20 grouping, lower
    // bits unknown. v2.4 status: 0x40, 0x20, 0x10 for the same three. v2.4 format: 0x40 grouping,
    // 0x08 compression, 0x04 encryption, 0x02 unsync, 0x01 data length, and 0x80, 0x20, 0x10
    // unknown.
    const Case cases[] = {
        {3, 0x00, 0x00, "tf"},
        {3, 0x80, 0x00, "f"},   {3, 0x40, 0x00, "t"},   {3, 0x20, 0x00, "tfr"},
        {3, 0x01, 0x00, "tfs"}, {3, 0x10, 0x00, "tfs"},
        {3, 0x00, 0x80, "tfc"}, {3, 0x00, 0x40, "tfe"}, {3, 0x00, 0x20, "tfg"},
        {3, 0x00, 0x02, "tfx"}, {3, 0x00, 0x01, "tfx"},  // no unsync or data length in v2.3
        {4, 0x40, 0x00, "f"},   {4, 0x20, 0x00, "t"},   {4, 0x10, 0x00, "tfr"},
        {4, 0x80, 0x00, "tfs"}, {4, 0x08, 0x00, "tfs"},
        {4, 0x00, 0x08, "tfc"}, {4, 0x00, 0x04, "tfe"}, {4, 0x00, 0x40, "tfg"},
        {4, 0x00, 0x02, "tfu"}, {4, 0x00, 0x01, "tfd"},
        {4, 0x00, 0x80, "tfx"}, {4, 0x00, 0x20, "tfx"}, {4, 0x00, 0x10, "tfx"},
        {4, 0xFF, 0xFF, "rcegudsx"},
    };
    for (const Case& c : cases) {
        // Eight data bytes leave room for a group byte and four data-length bytes when the flags
        // announce them.
        auto f = readFrame(c.version, id3test::frame(c.version, "TIT2", zeros(8), c.status, c.format));
        EXPECT_EQ(flagLetters(*f), c.expected)
            << "v2." << c.version << " status " << int(c.status) << " format " << int(c.format);
    }
    // v2.2 frames have no flag bytes: always preserved, never anything else.
    EXPECT_EQ(flagLetters(*readFrame(2, id3test::frame(2, "TT2", zeros(3)))), "tf");
}

TEST(ID3v2FrameFlags, SetAndUnSetTouchOnlyTheirBits)
{
    TID3v2Frame v4("TIT2", FV_4);
    // In v2.4 grouping is bit 0x40 of the format byte (index 9) and read-only bit 0x10 of the
    // status byte (index 8).
    v4.SetFlag(FF_GroupID);
    v4.SetFlag(FF_ReadOnly);
    EXPECT_EQ(v4.HeaderBytes()[8], 0x10);
    EXPECT_EQ(v4.HeaderBytes()[9], 0x40);
    // The unknown format bits are 0x80, 0x20 and 0x10, so together with grouping the byte becomes
    // 0xF0.
    v4.SetFlag(FF_UnknownFormat);  // all undefined bits at once
    EXPECT_EQ(v4.HeaderBytes()[9], 0xF0);
    v4.UnSetFlag(FF_GroupID);
    // Clearing grouping removes only 0x40, leaving 0xB0, and the status byte is untouched.
    EXPECT_EQ(v4.HeaderBytes()[9], 0xB0);
    EXPECT_EQ(v4.HeaderBytes()[8], 0x10);

    TID3v2Frame v3("TIT2", FV_3);
    // Setting either changes no header byte, because v2.3 has no bit for them.
    v3.SetFlag(FF_Unsync);      // v2.3 has neither of these
    v3.SetFlag(FF_DataLength);
    EXPECT_EQ(v3.HeaderBytes(), cat({ascii("TIT2"), zeros(6)}));
    v3.SetFlagGroupingIdentity(true);
    EXPECT_TRUE(v3.GetFlagGroupingIdentity());
    // In v2.3 grouping is bit 0x20 of the format byte.
    EXPECT_EQ(v3.HeaderBytes()[9], 0x20);
    v3.SetFlagGroupingIdentity(false);
    EXPECT_EQ(v3.HeaderBytes()[9], 0x00);

    TID3v2Frame v2("TT2", FV_2);
    // Sets each flag value from FF_TagAlter to FF_UnknownFormat; a v2.2 header has no flag bytes,
    // so nothing is stored.
    for (int flag = FF_TagAlter; flag <= FF_UnknownFormat; ++flag)
        v2.SetFlag(static_cast<TFrameFlags>(flag));
    EXPECT_EQ(v2.HeaderBytes(), cat({ascii("TT2"), zeros(3)}));
    // With no flag bytes, v2.2 still reports both preservation flags.
    EXPECT_EQ(flagLetters(v2), "tf");
}

TEST(ID3v2FrameFlags, SomeFlagsAfterDataSetKeepPreservationAndGrouping)
{
    struct Case {
        TID3v2FrameVersions version;
        std::uint8_t status, format;
    };
    // After clearing, only the two alter-preservation bits and the grouping bit remain: 0xC0/0x20
    // in v2.3 and 0x60/0x40 in v2.4. Read-only, compression, encryption, unsync, data length and
    // unknown bits are all dropped.
    for (const Case& c : {Case{FV_3, 0xC0, 0x20}, Case{FV_4, 0x60, 0x40}}) {
        TID3v2Frame frame("TIT2", c.version);
        for (int flag = FF_TagAlter; flag <= FF_UnknownFormat; ++flag)
            frame.SetFlag(static_cast<TFrameFlags>(flag));
        // Both bytes must be full before clearing, otherwise the check below would prove nothing.
        ASSERT_EQ(frame.HeaderBytes()[8], 0xFF);
        ASSERT_EQ(frame.HeaderBytes()[9], 0xFF);
        frame.UnSetFlagSomeFlagsAfterDataSet();
        EXPECT_EQ(frame.HeaderBytes()[8], c.status) << int(c.version);
        EXPECT_EQ(frame.HeaderBytes()[9], c.format) << int(c.version);
    }
    TID3v2Frame v2("TT2", FV_2);
    v2.UnSetFlagSomeFlagsAfterDataSet();
    EXPECT_EQ(v2.HeaderBytes(), cat({ascii("TT2"), zeros(3)}));
}

// ---- group byte, data length, raw frames ---------------------------------------------------

TEST(ID3v2FrameRead, GroupByteComesBeforeTheData)
{
    // Format 0x20 in v2.3 announces a group byte, so the first data byte 0x07 becomes the group ID
    // and the other three are the data.
    const Bytes whole = id3test::frame(3, "TIT2", bytes({0x07, 0x00, 'a', 'b'}), 0x00, 0x20);
    auto f = readFrame(3, whole);
    EXPECT_TRUE(f->Parsable());
    EXPECT_EQ(f->GroupID(), 0x07);
    EXPECT_EQ(dataOf(*f), bytes({0x00, 'a', 'b'}));
    // Writing puts the group byte back in front, size 3+1 = 4, reproducing the input.
    EXPECT_EQ(written(*f), whole);  // size = data + group byte
}

TEST(ID3v2FrameRead, DataLengthIndicatorIsReadAndNeverWritten)
{
    // v2.4 format 0x41: group byte, four data-length bytes, then the data.
    const Bytes whole = id3test::frame(4, "TIT2", bytes({0x09, 0x00, 0x00, 0x00, 0x03, 0x00, 'a', 'b'}),
                                       0x00, 0x41);
    // Format 0x41 is grouping plus data length, so the first five bytes form the prefix.
    auto f = readFrame(4, whole);
    EXPECT_TRUE(f->Parsable());
    EXPECT_EQ(f->GroupID(), 0x09);
    // The four bytes 00 00 00 03 read as 3.
    EXPECT_EQ(f->DataLengthIndicator(), 3);
    EXPECT_EQ(dataOf(*f), bytes({0x00, 'a', 'b'}));
    // On writing, the data-length bytes and bit 0x01 are dropped, leaving format 0x40 and size 1+3
    // = 4.
    EXPECT_EQ(written(*f), id3test::frame(4, "TIT2", bytes({0x09, 0x00, 'a', 'b'}), 0x00, 0x40));
}

TEST(ID3v2FrameRead, UnparsableFramesKeepTheirBytesAndWriteThemBack)
{
    struct Case {
        int version;
        std::uint8_t status, format;
    };
    // Compression, encryption or an unknown format bit makes a frame raw. Its whole payload, any
    // group or data-length bytes included, is kept as data with GroupID 0, and it is written back
    // byte for byte with its original flags.
    const Case cases[] = {
        {3, 0x00, 0x80},  // compressed
        {3, 0x00, 0x40},  // encrypted
        {3, 0x00, 0xA0},  // compressed with group byte: the group byte stays in the data
        {3, 0x20, 0x01},  // an undefined format bit
        {4, 0x00, 0x08},  // compressed
        {4, 0x00, 0x04},  // encrypted
        {4, 0x00, 0x49},  // compressed, grouped, with data length: all inside the data
        {4, 0x10, 0x80},  // an undefined format bit
    };
    // Ten bytes are enough for any group and data-length prefix the rows announce.
    const Bytes payload = bytes({0x05, 0x00, 0x00, 0x00, 0x10, 0x78, 0x9C, 0xFF, 0x00, 0x01});
    for (const Case& c : cases) {
        const Bytes whole = id3test::frame(c.version, "APIC", payload, c.status, c.format);
        auto f = readFrame(c.version, whole);
        EXPECT_FALSE(f->Parsable()) << int(c.format);
        EXPECT_EQ(dataOf(*f), payload);
        EXPECT_EQ(f->GroupID(), 0);
        EXPECT_EQ(written(*f), whole) << int(c.format);
    }
}

// ---- per-frame unsynchronisation ---------------------------------------------------------

TEST(ID3v2FrameUnsync, ReadRemovesItAndWritersChooseTheForm)
{
    // The stored form has a zero inserted between FF and E0; the plain form does not. Format 0x02
    // in v2.4 marks per-frame unsynchronisation.
    const Bytes stored = bytes({0x41, 0xFF, 0x00, 0xE0, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47});
    const Bytes plain = bytes({0x41, 0xFF, 0xE0, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47});
    const Bytes whole = id3test::frame(4, "TIT2", stored, 0x00, 0x02);
    std::int64_t end = 0;
    auto f = readFrame(4, whole, &end);
    // Reading consumes the ten stored bytes, not the nine bytes left after removing the zero.
    EXPECT_EQ(end, static_cast<std::int64_t>(whole.size()));
    EXPECT_TRUE(f->Parsable());
    EXPECT_EQ(dataOf(*f), plain);

    // A plain write stores the data as it is, with the unsync bit clear and size 9.
    EXPECT_EQ(written(*f), id3test::frame(4, "TIT2", plain, 0x00, 0x00));
    // An unsynchronised write inserts the zero again and sets 0x02 again.
    EXPECT_EQ(written(*f, true), whole);  // unsynchronised again, flag set again
}

TEST(ID3v2FrameUnsync, GroupAndDataLengthSitInsideTheUnsynchronisedBytes)
{
    // Group 0xFF, data length, data FF F0: all of it unsynchronised together.
    const Bytes stored = bytes({0xFF, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFF, 0x00, 0xF0});
    // Format 0x43 is grouping, unsync and data length. Removing the zero after each FF gives FF,
    // 00 00 00 02, FF F0: group 0xFF, length 2, data FF F0.
    const Bytes whole = id3test::frame(4, "TIT2", stored, 0x00, 0x43);
    auto f = readFrame(4, whole);
    EXPECT_EQ(f->GroupID(), 0xFF);
    EXPECT_EQ(f->DataLengthIndicator(), 2);
    EXPECT_EQ(dataOf(*f), bytes({0xFF, 0xF0}));
    // The data-length bytes are dropped on writing; group and data are unsynchronised.
    EXPECT_EQ(written(*f, true),
              id3test::frame(4, "TIT2", bytes({0xFF, 0x00, 0xFF, 0x00, 0xF0}), 0x00, 0x42));
}

TEST(ID3v2FrameUnsync, WritingWithoutAnythingToInsertLeavesTheFlagClear)
{
    // FF is followed by 'b', which is below 0xE0, and the data does not end in FF.
    const Bytes whole = id3test::frame(4, "TIT2", bytes({0x00, 'a', 0xFF, 'b'}), 0x00, 0x02);
    auto f = readFrame(4, whole);
    // Nothing was inserted, so the unsynchronised write leaves the unsync bit clear.
    EXPECT_EQ(written(*f, true), id3test::frame(4, "TIT2", bytes({0x00, 'a', 0xFF, 'b'}), 0x00, 0x00));
}

TEST(ID3v2FrameUnsync, UnsynchronisedRawFrameStaysRaw)
{
    // Encrypted and unsynchronised: the unsynchronisation is removed, nothing else.
    const Bytes whole = id3test::frame(4, "PRIV", bytes({0x01, 0xFF, 0x00, 0xFF, 0x00}), 0x00, 0x06);
    // Format 0x06 is encryption plus unsync: the frame is raw, but unsynchronisation is still
    // removed.
    auto f = readFrame(4, whole);
    EXPECT_FALSE(f->Parsable());
    // The zero after each FF is removed, giving 01 FF FF.
    EXPECT_EQ(dataOf(*f), bytes({0x01, 0xFF, 0xFF}));
    // The zero goes back after both FFs, the second because it ends the data, and the unsync bit
    // is set again.
    EXPECT_EQ(written(*f, true), whole);
}

// ---- frames that do not fit --------------------------------------------------------------

TEST(ID3v2FrameRead, DataCutShortRaisesReadError)
{
    struct Case {
        int version;
        Bytes whole;
    };
    // Each row claims more data than follows: 100 against 10 bytes in v2.3, 0x010000 = 65536
    // against 3 in v2.2, and a huge v2.4 size against 20 bytes.
    const Case cases[] = {
        {3, cat({ascii("TIT2"), bigEndian32(100), bytes({0, 0}), zeros(10)})},
        {2, cat({ascii("TT2"), bytes({0x01, 0x00, 0x00}), zeros(3)})},
        // A size of 2^28 - 1 claimed by a few bytes, plain and unsynchronised.
        {4, cat({ascii("TIT2"), bytes({0x7F, 0x7F, 0x7F, 0x7F, 0, 0}), zeros(20)})},
        {4, cat({ascii("TIT2"), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0x02}), zeros(20)})},
        // The header itself cut short: its missing bytes read as 0 (size 256), and then the
        // data is missing.
        {3, cat({ascii("TIT2"), bytes({0x00, 0x00, 0x01})})},
    };
    for (const Case& c : cases)
        EXPECT_THROW(readFrame(c.version, c.whole), platform::ReadError) << c.whole.size();
}

TEST(ID3v2FrameRead, SizeBelowZeroOrBelowThePrefixRaisesRangeError)
{
    // 0x80000000 and FF FF FF FF are negative as signed 32-bit sizes; being raw, as format 0x80
    // makes the second row, does not avoid the check. A size of 0 cannot hold the announced group
    // byte.
    const Bytes cases[] = {
        // v2.3 size of 2^31: negative as a 32-bit signed number.
        cat({ascii("TIT2"), bytes({0x80, 0x00, 0x00, 0x00, 0, 0}), zeros(16)}),
        cat({ascii("TIT2"), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0x80}), zeros(16)}),  // also raw
        // v2.3 group byte announced, size 0.
        cat({ascii("TIT2"), bigEndian32(0), bytes({0, 0x20}), zeros(16)}),
    };
    for (const Bytes& whole : cases)
        EXPECT_THROW(readFrame(3, whole), platform::RangeError);
    // v2.4 group and data length announced (5 bytes), size 3.
    EXPECT_THROW(readFrame(4, cat({ascii("TIT2"), synchsafe(3), bytes({0, 0x41}), zeros(16)})),
                 platform::RangeError);
}

TEST(ID3v2FrameWrite, DataTooLargeForTheSizeFieldIsRefused)
{
    TID3v2Frame v2("TT2", FV_2);
    // 2^24 bytes are one more than the 24-bit v2.2 size field can hold (0xFFFFFF).
    v2.AnsiStringToData(std::string(1u << 24, 'a'), 0);
    platform::MemoryStream out;
    EXPECT_THROW(v2.WriteToStream(out), platform::RangeError);
    EXPECT_THROW(v2.WriteUnsyncedToStream(out), platform::RangeError);
    // Both writers refuse before writing anything to the stream.
    EXPECT_EQ(out.size(), 0);  // nothing half-written

    TID3v2Frame fits("TT2", FV_2);
    fits.AnsiStringToData(std::string((1u << 24) - 1, 'a'), 0);
    fits.WriteToStream(out);
    // The 6-byte v2.2 header plus 2^24-1 data bytes.
    EXPECT_EQ(out.size(), 6 + (1 << 24) - 1);
    EXPECT_EQ(Bytes(out.data().begin() + 3, out.data().begin() + 6), bytes({0xFF, 0xFF, 0xFF}));
}

TEST(ID3v2FrameRead, ReadingAgainReplacesFlagsAndData)
{
    // Two v2.3 frames back to back: the first compressed (0x80) with four data bytes, the second
    // plain with one.
    platform::MemoryStream s(cat({id3test::frame(3, "TIT2", bytes({1, 2, 3, 4}), 0x00, 0x80),
                                  id3test::frame(3, "TIT2", bytes({9}), 0x00, 0x00)}));
    TID3v2Frame f("TIT2", FV_3);
    // Skips the first identifier.
    s.setPosition(4);
    f.ReadFromStream(s);
    EXPECT_FALSE(f.Parsable());
    // The first read leaves the stream at the second identifier, which is skipped here.
    s.seek(4, platform::SeekOrigin::Current);
    f.ReadFromStream(s);
    EXPECT_TRUE(f.Parsable());
    EXPECT_EQ(dataOf(f), bytes({9}));
    // The format byte is back to 0: nothing from the first read's flags survives.
    EXPECT_EQ(f.HeaderBytes()[9], 0x00);
}

// ---- stream helpers ----------------------------------------------------------------------

TEST(ID3v2UnSyncStream, InsertsAfterFalseSyncs)
{
    struct Case {
        Bytes in, out;
        bool inserted;
    };
    // A zero is inserted after FF when the next byte is 0xE0 or above or 0x00, and after a final
    // FF. FF DF is left alone, since DF is below E0.
    const Case cases[] = {
        {bytes({0xFF, 0xE0, 0x41, 0xFF}), bytes({0xFF, 0x00, 0xE0, 0x41, 0xFF, 0x00}), true},
        {bytes({0x41, 0xFF, 0x41}), bytes({0x41, 0xFF, 0x41}), false},
        {bytes({0xFF, 0xFF, 0x41}), bytes({0xFF, 0x00, 0xFF, 0x41}), true},
        {bytes({0xFF, 0xFF}), bytes({0xFF, 0x00, 0xFF, 0x00}), true},
        {bytes({0xFF, 0x00}), bytes({0xFF, 0x00, 0x00}), true},
        {bytes({0xFF, 0xDF}), bytes({0xFF, 0xDF}), false},
        {bytes({0xFE}), bytes({0xFE}), false},
        {Bytes{}, Bytes{}, false},
    };
    for (const Case& c : cases) {
        // Starting with the opposite of the expected value makes the check fail if unsync never
        // sets it.
        bool inserted = !c.inserted;
        EXPECT_EQ(unsync(c.in, &inserted), c.out) << c.in.size();
        EXPECT_EQ(inserted, c.inserted);
    }
}

TEST(ID3v2UnSyncStream, ReadsFromTheSourcePositionAndWritesAtTheTargets)
{
    platform::MemoryStream src(bytes({0x11, 0x22, 0xFF, 0xF0}));
    // Reading starts at FF F0, skipping the first two bytes.
    src.setPosition(2);
    platform::MemoryStream dst(bytes({0xAA}));
    // Writing starts after 0xAA, which stays in front.
    dst.setPosition(1);
    EXPECT_TRUE(UnSyncStream(src, dst));
    EXPECT_EQ(dst.data(), bytes({0xAA, 0xFF, 0x00, 0xF0}));
}

TEST(ID3v2SyncStream, DropsTheZeroAfterEveryFF)
{
    struct Case {
        Bytes in;
        std::int64_t size;
        Bytes out;
    };
    // Only a zero right after FF is dropped, once: FF 00 00 41 gives FF 00 41. With size 2 only FF
    // 00 is read, giving FF. A size beyond the source yields what is there.
    const Case cases[] = {
        {bytes({0xFF, 0x00, 0x00, 0x41}), 4, bytes({0xFF, 0x00, 0x41})},
        {bytes({0xFF, 0x00, 0xFF, 0x00}), 4, bytes({0xFF, 0xFF})},
        {bytes({0x41, 0xFF, 0x00}), 3, bytes({0x41, 0xFF})},
        {bytes({0x41, 0xFF}), 2, bytes({0x41, 0xFF})},
        {bytes({0xFF, 0xFF, 0x00, 0xE0}), 4, bytes({0xFF, 0xFF, 0xE0})},
        {bytes({0xFF, 0x00, 0x41, 0x42}), 2, bytes({0xFF})},  // only aSize bytes are read
        {bytes({0x41, 0x42}), 0, Bytes{}},
        // More claimed than the source holds: what is there, nothing invented.
        {bytes({0x41, 0xFF, 0x00}), 1000, bytes({0x41, 0xFF})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sync(c.in, c.size), c.out) << c.in.size() << "/" << c.size;
}

TEST(ID3v2SyncStream, CutsTheTargetWhereTheResultEnds)
{
    platform::MemoryStream src(bytes({0xFF, 0x00, 0x41}));
    platform::MemoryStream dst(bytes({1, 2, 3, 4, 5, 6}));
    // Syncing gives two bytes, and the target's remaining four old bytes are removed, not left
    // behind.
    TID3v2Frame::SyncStream(src, dst, 3);
    EXPECT_EQ(dst.data(), bytes({0xFF, 0x41}));
}

TEST(ID3v2SyncStream, UndoesUnSyncStreamForAnyBytes)
{
    // A fixed seed makes any failing round reproducible.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 300; ++round) {
        // Lengths from 0 to 63, so empty input is covered too.
        Bytes in(rng() % 64);
        for (auto& b : in)  // plenty of FF, 00 and E0+ bytes
            b = std::array<std::uint8_t, 5>{0xFF, 0x00, 0xE0, 0x41, static_cast<std::uint8_t>(rng())}[rng() % 5];
        const Bytes u = unsync(in);
        // Unsynchronised data has no FF followed by 00 or 111xxxxx, and does not end in FF.
        for (std::size_t i = 0; i + 1 < u.size(); ++i)
            ASSERT_FALSE(u[i] == 0xFF && u[i + 1] >= 0xE0) << round;
        ASSERT_TRUE(u.empty() || u.back() != 0xFF);
        // Syncing the whole unsynchronised buffer gives back exactly the input.
        ASSERT_EQ(sync(u, static_cast<std::int64_t>(u.size())), in) << round;
    }
}

namespace {

// A stream that cannot be cut, to see that SetStreamEnd leaves it alone.
class FixedStream final : public platform::Stream {
public:
    std::size_t read(void*, std::size_t) override { return 0; }
    std::size_t write(const void*, std::size_t) override { return 0; }
    // The origin is ignored; the offset is stored as the position, enough for setPosition.
    std::int64_t seek(std::int64_t offset, platform::SeekOrigin) override { return m_pos = offset; }
    std::int64_t size() override { return 100; }
    // Counts calls so the test can see whether SetStreamEnd tried to cut.
    void setSize(std::int64_t) override { ++setSizeCalls; }
    // Reporting that the size cannot be set is what should keep SetStreamEnd from calling setSize.
    bool canSetSize() const override { return false; }
    std::string name() const override { return "fixed"; }
    int setSizeCalls = 0;

private:
    std::int64_t m_pos = 0;
};

} // namespace

TEST(ID3v2SetStreamEnd, CutsFileAndMemoryStreamsAtThePosition)
{
    platform::MemoryStream memory(bytes({1, 2, 3, 4, 5}));
    memory.setPosition(2);
    // The memory stream is cut at position 2, keeping the first two bytes.
    SetStreamEnd(memory);
    EXPECT_EQ(memory.data(), bytes({1, 2}));

    // The process id in the name keeps concurrent runs from sharing a file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("id3v2frame_setstreamend_" + std::to_string(::getpid()) + ".bin");
    {
        // The inner scope closes the file before its size on disk is checked.
        platform::FileStream file(path.string(), platform::FileStream::Mode::Create);
        const Bytes content = zeros(100);
        file.writeBuffer(content.data(), content.size());
        file.setPosition(37);
        SetStreamEnd(file);
        EXPECT_EQ(file.size(), 37);
    }
    EXPECT_EQ(std::filesystem::file_size(path), 37u);
    std::filesystem::remove(path);

    FixedStream fixed;
    fixed.setPosition(10);
    SetStreamEnd(fixed);
    // SetStreamEnd did not call setSize on a stream that reports it cannot change its size.
    EXPECT_EQ(fixed.setSizeCalls, 0);
}

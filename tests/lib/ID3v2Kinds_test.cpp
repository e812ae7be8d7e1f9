// The frame identifier table and the content kind of a frame.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "tags/ID3v2Frames.h"

namespace {

// A cell of three or four dashes marks a row that the version's column lacks. Every loop below
// skips such cells before building a frame or grouping identifiers, and FindKnownFrame treats the
// four-dash cell as no identifier.
bool isPlaceholder(std::string_view id)
{
    return id == "---" || id == "----";
}

// Rows that a version lacks, by the version's column.
std::set<int> rowsMissingIn(int version)
{
    // Collects the index of each table row whose cell in the given column is a placeholder, row 0
    // included. The version value serves directly as the column index into IDs.
    std::set<int> rows;
    for (int i = 0; i < ID3v2KnownFrameCount; ++i)
        if (isPlaceholder(ID3v2KnownFrames[static_cast<std::size_t>(i)].IDs[version]))
            rows.insert(i);
    return rows;
}

// Inclusive at both ends, so range(86, 86) is {86} and range(33, 46) holds 14 rows. A first value
// above the last gives an empty set.
std::set<int> range(int first, int last)
{
    std::set<int> r;
    for (int i = first; i <= last; ++i)
        r.insert(i);
    return r;
}

// Set union of the parts. A row named in two parts counts once, so the result compares equal to
// rowsMissingIn however the ranges are split.
std::set<int> unite(std::initializer_list<std::set<int>> parts)
{
    std::set<int> all;
    for (const auto& p : parts)
        all.insert(p.begin(), p.end());
    return all;
}

} // namespace

// Checks every row in columns FV_2 through FV_4 for three things: a description, an identifier of
// 3 characters for v2.2 and 4 for later versions (placeholders included), and a frame built from
// it that keeps that identifier. A frame given an identifier it rejects reports another one, as
// the parameterised "COMM" under FV_2 case shows, so equality here means the identifier is
// accepted.
TEST(ID3v2KnownFrames, EveryIdentifierHasTheLengthOfItsVersionAndIsWellFormed)
{
    for (int i = 0; i < ID3v2KnownFrameCount; ++i) {
        const auto& row = ID3v2KnownFrames[static_cast<std::size_t>(i)];
        EXPECT_FALSE(row.Description.empty()) << "row " << i;
        for (int v = FV_2; v <= FV_4; ++v) {
            const std::string_view id = row.IDs[v];
            // ASSERT rather than EXPECT: a cell of the wrong length ends the test before a frame
            // is built from it.
            ASSERT_EQ(id.size(), v == FV_2 ? 3u : 4u) << "row " << i << " v2." << v;
            if (isPlaceholder(id))
                continue;
            // The column index doubles as the TID3v2FrameVersions value, so columns and versions
            // must keep the same numbering.
            TID3v2Frame frame(std::string(id), static_cast<TID3v2FrameVersions>(v));
            EXPECT_EQ(frame.FrameIDString(), id) << "row " << i << " rejected as identifier";
        }
    }
    EXPECT_EQ(ID3v2KnownFrames[0].IDs[5], "");  // no column beyond v2.4
}

TEST(ID3v2KnownFrames, VersionsLackExactlyTheRowsTheFormatLacks)
{
    // Exact sets, not subsets. v2.2 lacks rows 33 to 46, 54, 55, 75 to 78 and 80 to 84; v2.3 lacks
    // 36 to 46, 82 to 84 and 86; v2.4 lacks only 86 to 90. A placeholder added to or removed from
    // any column fails here.
    EXPECT_EQ(rowsMissingIn(FV_2), unite({range(33, 46), {54, 55}, range(75, 78), range(80, 84)}));
    EXPECT_EQ(rowsMissingIn(FV_3), unite({range(36, 46), range(82, 84), range(86, 86)}));
    EXPECT_EQ(rowsMissingIn(FV_4), unite({range(86, 90)}));
}

TEST(ID3v2KnownFrames, OnlyYearAndRecordingTimeShareAnIdentifier)
{
    for (int v = FV_2; v <= FV_4; ++v) {
        std::map<std::string_view, std::vector<int>> rowsById;
        for (int i = 0; i < ID3v2KnownFrameCount; ++i) {
            const std::string_view id = ID3v2KnownFrames[static_cast<std::size_t>(i)].IDs[v];
            if (!isPlaceholder(id))
                rowsById[id].push_back(i);
        }
        for (const auto& [id, rows] : rowsById) {
            if (v == FV_4 && id == "TDRC")
                EXPECT_EQ(rows, (std::vector<int>{IDv2_YEAR, IDv2_RECORDINGTIME}));
            else
                EXPECT_EQ(rows.size(), 1u) << id << " in v2." << v;
        }
    }
}

// The lookup searches only the given version's column and returns the first matching row. "TDRC"
// under FV_4 yields IDv2_YEAR although IDv2_RECORDINGTIME shares it. An identifier from another
// version's column ("TYER" under FV_4, "EQU2" under FV_3) yields IDv2_UNKNOWN.
TEST(ID3v2KnownFrames, FindKnownFrameTakesTheFirstRow)
{
    EXPECT_EQ(FindKnownFrame("TDRC", FV_4), IDv2_YEAR);
    EXPECT_EQ(FindKnownFrame("TYER", FV_3), IDv2_YEAR);
    EXPECT_EQ(FindKnownFrame("TYER", FV_4), IDv2_UNKNOWN);
    EXPECT_EQ(FindKnownFrame("TYE", FV_2), IDv2_YEAR);
    EXPECT_EQ(FindKnownFrame("EQU2", FV_4), IDv2_EQUALIZATION);
    EXPECT_EQ(FindKnownFrame("EQU2", FV_3), IDv2_UNKNOWN);
    EXPECT_EQ(FindKnownFrame("----", FV_3), IDv2_UNKNOWN);  // the placeholder is no identifier
    EXPECT_EQ(FindKnownFrame("TSI", FV_2), IDv2_SIZE);
}

// One parameterised case: the version and identifier the frame is built from, then the frame type,
// table row and UTF-16 description it must report.
struct KindCase {
    TID3v2FrameVersions version;
    const char* id;
    TID3v2FrameTypes type;
    TFrameIDs row;
    const char16_t* description;
};

class FrameKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(FrameKind, TypeRowAndDescription)
{
    const KindCase& c = GetParam();
    // Built from a C string rather than a table cell, so identifiers absent from the table can be
    // tested too.
    TID3v2Frame frame(c.id, c.version);
    EXPECT_EQ(frame.FrameType(), c.type);
    EXPECT_EQ(frame.FrameTypeDescription(), c.description);
    EXPECT_EQ(frame.FrameID(), c.row);
    // Asked again after the row is cached, the description is the same.
    EXPECT_EQ(frame.GetFrameTypeDescription(), c.description);
}

// Type and row are decided apart. "TXYZ", and "TYER" under FV_4, are text frames without a row,
// while "PCNT" and "PRIV" have a row but type FT_UNKNOWN, and "WXYZ" is no URL frame. An accepted
// unknown identifier is named in its description, as in "Unknown Frame (ABCD)". A rejected one
// (lower case, or too long for v2.2) reads "Unknown/experimental Frame", like "XXXX" itself.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameKind,
    ::testing::Values(
        KindCase{FV_3, "TIT2", FT_TextFrame, IDv2_TITEL, u"Title/Songname/Content description"},
        KindCase{FV_4, "TDRC", FT_TextFrame, IDv2_YEAR, u"Year"},
        KindCase{FV_3, "ABCD", FT_UNKNOWN, IDv2_UNKNOWN, u"Unknown Frame (ABCD)"},
        KindCase{FV_3, "XXXX", FT_UNKNOWN, IDv2_UNKNOWN, u"Unknown/experimental Frame"},
        KindCase{FV_2, "XXX", FT_UNKNOWN, IDv2_UNKNOWN, u"Unknown/experimental Frame"},
        KindCase{FV_2, "TXX", FT_UserTextFrame, IDv2_USERDEFINEDTEXT, u"User defined text information frame"},
        KindCase{FV_2, "TT2", FT_TextFrame, IDv2_TITEL, u"Title/Songname/Content description"},
        KindCase{FV_3, "TXXX", FT_UserTextFrame, IDv2_USERDEFINEDTEXT, u"User defined text information frame"},
        KindCase{FV_3, "WOAF", FT_URLFrame, IDv2_AUDIOFILEURL, u"Official audio file webpage"},
        KindCase{FV_4, "WPAY", FT_URLFrame, IDv2_PAYMENTURL, u"Payment"},
        KindCase{FV_2, "WAF", FT_URLFrame, IDv2_AUDIOFILEURL, u"Official audio file webpage"},
        KindCase{FV_3, "WXXX", FT_UserDefinedURLFrame, IDv2_USERDEFINEDURL, u"User defined URL link frame"},
        KindCase{FV_3, "WXYZ", FT_UNKNOWN, IDv2_UNKNOWN, u"Unknown Frame (WXYZ)"},
        KindCase{FV_3, "PCNT", FT_UNKNOWN, IDv2_PLAYCOUNTER, u"Play counter"},
        KindCase{FV_3, "PRIV", FT_UNKNOWN, IDv2_PRIVATE, u"Private frame"},
        KindCase{FV_4, "TYER", FT_TextFrame, IDv2_UNKNOWN, u"Unknown Frame (TYER)"},
        KindCase{FV_3, "TXYZ", FT_TextFrame, IDv2_UNKNOWN, u"Unknown Frame (TXYZ)"},
        KindCase{FV_3, "COMM", FT_CommentFrame, IDv2_COMMENT, u"Comments"},
        KindCase{FV_2, "COM", FT_CommentFrame, IDv2_COMMENT, u"Comments"},
        KindCase{FV_4, "USLT", FT_LyricFrame, IDv2_LYRICS, u"Unsychronized lyric/text transcription"},
        KindCase{FV_2, "PIC", FT_PictureFrame, IDv2_PICTURE, u"Attached picture"},
        KindCase{FV_3, "APIC", FT_PictureFrame, IDv2_PICTURE, u"Attached picture"},
        KindCase{FV_3, "POPM", FT_PopularimeterFrame, IDv2_RATING, u"Popularimeter"},
        KindCase{FV_2, "POP", FT_PopularimeterFrame, IDv2_RATING, u"Popularimeter"},
        // A v2.3 identifier in a v2.2 frame is no identifier: the frame becomes "XXX".
        KindCase{FV_2, "COMM", FT_UNKNOWN, IDv2_UNKNOWN, u"Unknown/experimental Frame"},
        KindCase{FV_4, "tit2", FT_UNKNOWN, IDv2_UNKNOWN, u"Unknown/experimental Frame"}));

// Starts at row 1, so row 0 is never looked up. In v2.4 the recording-time row's identifier is
// found first in the year row, so both the row and the description are expected from IDv2_YEAR
// there.
TEST(FrameKind, EveryTableRowIsFoundFromItsOwnIdentifier)
{
    for (int i = 1; i < ID3v2KnownFrameCount; ++i) {
        for (int v = FV_2; v <= FV_4; ++v) {
            const std::string_view id = ID3v2KnownFrames[static_cast<std::size_t>(i)].IDs[v];
            if (isPlaceholder(id))
                continue;
            TID3v2Frame frame(std::string(id), static_cast<TID3v2FrameVersions>(v));
            const TFrameIDs expected = (v == FV_4 && i == IDv2_RECORDINGTIME) ? IDv2_YEAR
                                                                              : static_cast<TFrameIDs>(i);
            EXPECT_EQ(frame.GetFrameTypeID(), expected) << id << " v2." << v;
            // The frame's description must be the table description of the row it found, not of
            // the row it was built from.
            EXPECT_EQ(frame.GetFrameTypeDescription(),
                      ID3v2KnownFrames[static_cast<std::size_t>(expected)].Description);
        }
    }
}

TEST(FrameKind, TypeNames)
{
    // FrameTypeName returns each type's enumerator name. A value cast from 10 yields "FT_INVALID",
    // like FT_INVALID itself.
    EXPECT_STREQ(FrameTypeName(FT_INVALID), "FT_INVALID");
    EXPECT_STREQ(FrameTypeName(FT_TextFrame), "FT_TextFrame");
    EXPECT_STREQ(FrameTypeName(FT_UserDefinedURLFrame), "FT_UserDefinedURLFrame");
    EXPECT_STREQ(FrameTypeName(FT_UserTextFrame), "FT_UserTextFrame");
    EXPECT_STREQ(FrameTypeName(static_cast<TID3v2FrameTypes>(10)), "FT_INVALID");
}

/*
 * Checks the string helpers used on paths: finding the last occurrence of a marker, appending a
 * delimiter once, taking or cutting text behind a marker, splitting a path into folder and name,
 * and writing numbers in decimal. Positions from Pos_ are 1-based, with 0 meaning no match, and
 * the cutting helpers are checked against that.
 */
#include "util/UStrHelp.h"

#include "platform/FileSystem.h"

#include <gtest/gtest.h>

namespace {

// Expected is the 1-based start of the last occurrence of part in all, or 0 if there is none; e.g.
// "/" in "/music/rock" sits at 1 and 7, so 7.
struct PosCase {
    std::u16string part;
    std::u16string all;
    std::size_t expected;
};

TEST(UStrHelp, PosFindsTheLastOccurrence)
{
    // "aa" in "aaa" gives 2 because the match starting at the second character overlaps the first
    // and is still found.
    const PosCase cases[] = {
        {u"\\", u"C:\\Musik\\Rock", 9},
        {u"/", u"/music/rock", 7},
        {u"aa", u"aaa", 2},             // overlapping occurrences count
        {u"ab", u"abxab", 4},
        {u"abc", u"abc", 1},
        {u"", u"abc", 0},               // empty part
        {u"abc", u"ab", 0},             // longer than all
        {u"x", u"", 0},                 // empty all
        {u"A", u"abc", 0},              // case-sensitive
        {u"\u00e4", u"B\u00e4r\u00e4", 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Pos_(c.part, c.all), c.expected)
            << std::string(c.all.begin(), c.all.end());
}

struct DelimiterCase {
    std::u16string dir;
    char16_t delimiter;
    std::u16string expected;
};

// An empty folder stays empty, and the delimiter is added only when the last character is not
// already that exact delimiter.
TEST(UStrHelp, BackSlashAppendsTheDelimiterOnce)
{
    const DelimiterCase cases[] = {
        {u"", u'\\', u""},
        {u"C:", u'\\', u"C:\\"},
        {u"C:\\Musik\\", u'\\', u"C:\\Musik\\"},
        {u"C:/Musik", u'\\', u"C:/Musik\\"},    // a forward slash is no delimiter on Windows
        {u"", u'/', u""},
        {u"/music", u'/', u"/music/"},
        {u"/music/", u'/', u"/music/"},
        {u"/", u'/', u"/"},
        {u"music\\", u'/', u"music\\/"},        // nor a backslash on Linux
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackSlash(c.dir, c.delimiter), c.expected);
    // Without a second argument the platform's native delimiter is appended.
    EXPECT_EQ(BackSlash(u"/music"), std::u16string(u"/music") + platform::NativePathDelimiter);  // by default
}

// The result is empty when the marker is missing, ends the text, or is itself empty.
TEST(UStrHelp, CopyFromLastTakesTheTextBehindTheMarker)
{
    EXPECT_EQ(CopyFromLast(u"\\", u"l:\\Musik\\Rock"), u"Rock");
    EXPECT_EQ(CopyFromLast(u"\\", u"D:\\Musik\\"), u"");
    EXPECT_EQ(CopyFromLast(u"\\", u"Musik"), u"");
    EXPECT_EQ(CopyFromLast(u"/", u"/home/anna/Musik"), u"Musik");
    EXPECT_EQ(CopyFromLast(u"/", u"/home/anna/Musik/"), u"");
    EXPECT_EQ(CopyFromLast(u"ab", u"xxaby"), u"y");
    EXPECT_EQ(CopyFromLast(u"", u"abc"), u"");
}

// The text is kept from the 0-based index equal to Pos_'s 1-based result: "ab" starts at 3 in
// "xxaby", giving "by"; with no marker, Pos_ is 0 and the whole text comes back.
TEST(UStrHelp, CutUpFromLastStepsOneCharacterBehindTheMarkerStart)
{
    EXPECT_EQ(CutUpFromLast(u":", u"C:\\Musik\\a.mp3"), u"\\Musik\\a.mp3");
    EXPECT_EQ(CutUpFromLast(u":", u"\\Musik\\a.mp3"), u"\\Musik\\a.mp3");
    EXPECT_EQ(CutUpFromLast(u":", u"/music/a.mp3"), u"/music/a.mp3");
    EXPECT_EQ(CutUpFromLast(u"ab", u"xxaby"), u"by");
    EXPECT_EQ(CutUpFromLast(u":", u"a:b:c"), u"c");
    EXPECT_EQ(CutUpFromLast(u":", u"abc:"), u"");
}

// The folder keeps its trailing delimiter, and a path without that delimiter has an empty folder.
TEST(UStrHelp, SplitPathCutsBehindTheLastDelimiter)
{
    struct Case {
        std::u16string path;
        char16_t delimiter;
        std::u16string folder, name;
    };
    const Case cases[] = {
        {u"/m/Rock/a.mp3", u'/', u"/m/Rock/", u"a.mp3"},
        {u"a.mp3", u'/', u"", u"a.mp3"},
        {u"/m/Rock/", u'/', u"/m/Rock/", u""},
        {u"/a.mp3", u'/', u"/", u"a.mp3"},
        {u"", u'/', u"", u""},
        {u"C:\\Musik\\a.mp3", u'\\', u"C:\\Musik\\", u"a.mp3"},
        {u"C:\\Musik\\a.mp3", u'/', u"", u"C:\\Musik\\a.mp3"},   // a backslash is no delimiter here
    };
    for (const Case& c : cases) {
        const PathParts parts = SplitPath(c.path, c.delimiter);
        EXPECT_EQ(parts.folder, c.folder);
        EXPECT_EQ(parts.name, c.name);
    }
}

TEST(UStrHelp, DecimalTextWritesTheDigits)
{
    EXPECT_EQ(DecimalText(0), u"0");
    EXPECT_EQ(DecimalText(245), u"245");
    EXPECT_EQ(DecimalText(-1), u"-1");
    // 2147483648 is one past the largest 32-bit int, so DecimalText must take a wider integer.
    EXPECT_EQ(DecimalText(2147483648LL), u"2147483648");
}

} // namespace

#include "platform/CodePage.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(CodePage, NumberedCodePagesToUtf16)
{
    struct Case {
        int codePage;
        std::string bytes;
        std::u16string expected;
    };
    const Case cases[] = {
        {0, "\x80 caf\xE9", u"\u20AC caf\u00E9"},           // default: Windows-1252
        {1252, "\x9F", u"\u0178"},
        {0, "\x81\x9D", u"\u0081\u009D"},                 // undefined bytes stand for themselves
        {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", u"Привет"},
        {1250, "\x8A", u"\u0160"},
        {28591, "\xE9", u"\u00E9"},
        {932, "\x82\xA0", u"\u3042"},                       // Shift-JIS hiragana a
        {12345, "abc", u""},                                // unknown: empty, caller falls back
    };
    for (const auto& c : cases)
        EXPECT_EQ(codePageToUtf16(c.codePage, c.bytes), c.expected) << "code page " << c.codePage;
    EXPECT_TRUE(codePageKnown(1251));
    EXPECT_FALSE(codePageKnown(12345));
}

TEST(CodePage, CutCharactersAndUndefinedBytes)
{
    using namespace std::string_literals;
    struct Case {
        int codePage;
        std::string bytes;
        std::u16string expected;
    };
    const Case cases[] = {
        // A multi-byte character cut off at the end is dropped; what is complete stays.
        {932, "\x82\xA0\x82", u"\u3042"},                   // Shift-JIS
        {936, "\xC4\xE3\xBA", u"\u4F60"},                   // GBK
        {949, "\xB0\xA1\xB0", u"\uAC00"},                   // Korean
        {950, "\xA4\x40\xA4", u"\u4E00"},                   // Big5
        {65001, "a\xE3\x81", u"a"},                         // UTF-8, 2 of 3 bytes
        // ... also when the field's zero bytes follow it.
        {932, "\x82\xA0\x82\0\0"s, u"\u3042\0\0"s},
        {65001, "a\xE3\x81\0"s, u"a\0"s},
        // Bytes that are no text of a multi-byte code page fail the whole conversion, so that
        // the caller falls back.
        {932, "\x82\xA0\x82\x7F", u""},
        {932, "\x82\0\x41"s, u""},
        // A byte that a single-byte code page leaves undefined is one replacement character.
        {1251, "\xE0\x98\xE0", u"\u0430\uFFFD\u0430"},
        {1253, "\xAA", u"\uFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codePageToUtf16(c.codePage, c.bytes), c.expected) << "code page " << c.codePage;
}

TEST(CodePage, Utf16ToDefaultCodePageReplacesWhatItCannotHold)
{
    EXPECT_EQ(utf16ToDefaultCodePage(u"\u20AC \u00FC \u03A9 \U0001F600!"), "\x80 \xFC ? ?!");
    EXPECT_EQ(utf16ToDefaultCodePage(u"\u0081\u009D"), "\x81\x9D");
    EXPECT_EQ(utf16ToCodePage(1251, u"Да"), "\xC4\xE0");
    EXPECT_EQ(utf16ToCodePage(12345, u"x"), "");
}

TEST(CodePage, Utf8DecodingNeverFails)
{
    EXPECT_EQ(utf8ToUtf16("K\xC3\xA4se"), u"Käse");
    EXPECT_EQ(utf8ToUtf16("a\xFF" "b\xC3"), u"a\uFFFDb\uFFFD");
    EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
    EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(utf16ToUtf8(u"\U0001F600\xD800x"), "\xF0\x9F\x98\x80\xEF\xBF\xBDx");
}

// A file name that is not valid UTF-8 must still name the same file after a round trip.
TEST(NativePath, RoundTripIsLosslessForAnyBytes)
{
    for (std::string name : {std::string("Lied\xE9.mp3"), std::string("Gr\xC3\xBC\xC3\x9F" "e"),
                             std::string("\xFF\xFE\x80"), std::string("\xED\xA0\x80"),
                             std::string("/Musik/\xC3\xA4" "b/c\xFF" "d/01 Lied.mp3\xE9"), std::string("")}) {
        EXPECT_EQ(toNativePath(fromNativePath(name)), name);
    }
    EXPECT_EQ(fromNativePath("Gr\xC3\xBC\xC3\x9F" "e"), u"Grüße");
    // ASCII runs between other characters and undecodable bytes, at either end.
    EXPECT_EQ(fromNativePath("\xFF" "ab\xC3\xA4" "cd\x80"), u"\xDCFF" u"ab\u00E4cd\xDC80");
    EXPECT_EQ(toNativePath(u"/x\u00E4y\U0001F600z/"), "/x\xC3\xA4y\xF0\x9F\x98\x80z/");
}

#include "platform/CodePage.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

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

// Each code page a tag may name, both ways, with the characters its published table gives; a
// character it cannot hold becomes "?". The same on every system, whatever converts.
TEST(CodePage, EachCodePageConvertsBothWaysByItsTable)
{
    struct Case {
        int codePage;
        std::string bytes;
        std::u16string text;
    };
    const Case cases[] = {
        {1250, "\x8A\xB9\xE8", u"\u0160\u0105\u010D"},   // Š ą č
        {1251, "\xA8\xCF\xF0", u"\u0401\u041F\u0440"},   // Ё П р
        {1252, "\x80\xE4\x9C", u"\u20AC\u00E4\u0153"},   // € ä œ
        {1253, "\xC1\xE1\xD9", u"\u0391\u03B1\u03A9"},   // Α α Ω
        {1254, "\xD0\xFD\xDE", u"\u011E\u0131\u015E"},   // Ğ ı Ş
        {1255, "\xE0\xF9\xA4", u"\u05D0\u05E9\u20AA"},   // א ש ₪
        {1256, "\xC7\xE1\x81", u"\u0627\u0644\u067E"},   // ا ل پ
        {1257, "\xC0\xE0\xF0", u"\u0104\u0105\u0161"},   // Ą ą š
        {1258, "\xC3\xD0\xFE", u"\u0102\u0110\u20AB"},   // Ă Đ ₫
        {932, "\x82\xA0\x83\x41\x93\xFA", u"\u3042\u30A2\u65E5"},  // あ ア 日
        {936, "\xC4\xE3\xBA\xC3", u"\u4F60\u597D"},      // 你好
        {949, "\xB0\xA1\xC7\xD1", u"\uAC00\uD55C"},      // 가 한
        {950, "\xA4\x40\xA4\xA4", u"\u4E00\u4E2D"},      // 一 中
        {65001, "\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u20AC\U0001F600"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codePageToUtf16(c.codePage, c.bytes), c.text) << "code page " << c.codePage;
        EXPECT_EQ(utf16ToCodePage(c.codePage, c.text), c.bytes) << "code page " << c.codePage;
        EXPECT_TRUE(codePageKnown(c.codePage)) << "code page " << c.codePage;
    }
    // Nothing of the kind in the code page: one "?" each, never a look-alike ("a" for "ā").
    EXPECT_EQ(utf16ToCodePage(1250, u"\u4E00x\u0101"), "?x?");
    EXPECT_EQ(utf16ToCodePage(1251, u"\u00E4\u0098"), "??");
    EXPECT_EQ(utf16ToCodePage(932, u"\u0101"), "?");
}

// Code page 0 is the system's own: the ANSI code page on Windows, Windows-1252 elsewhere.
TEST(CodePage, CodePageZeroIsTheSystemsDefault)
{
#ifdef _WIN32
    EXPECT_EQ(defaultCodePage(), static_cast<int>(::GetACP()));
#else
    EXPECT_EQ(defaultCodePage(), 1252);
#endif
    const std::string bytes = "\x80\xC4\xE9\xFF";
    EXPECT_EQ(codePageToUtf16(0, bytes), codePageToUtf16(defaultCodePage(), bytes));
    EXPECT_EQ(utf16ToDefaultCodePage(u"\u20AC\u00C4"), utf16ToCodePage(defaultCodePage(), u"\u20AC\u00C4"));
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

// The code-page record, the encoding byte, and 8-bit text in the default and numbered code
// pages.
#include <gtest/gtest.h>

#include "tags/U_CharCode.h"

// DefaultCharCode is code page 0 at index 0. The copy below shows that assigning it copies the
// record, and that a differing CodePage alone is enough to make two records compare unequal.
TEST(CharCode, DefaultCharCodeIsTheSystemDefault)
{
    EXPECT_EQ(DefaultCharCode.Description, u"System default");
    EXPECT_EQ(DefaultCharCode.CodePage, 0u);
    EXPECT_EQ(DefaultCharCode.Index, 0);
    // A plain value: a copy changes independently.
    TCodePage copy = DefaultCharCode;
    copy.CodePage = 1251;
    EXPECT_EQ(DefaultCharCode.CodePage, 0u);
    EXPECT_NE(copy, DefaultCharCode);

    // A default-constructed TConvertOptions has both switches off, and its Cyrillic record names
    // code page 0.
    const TConvertOptions options;
    EXPECT_FALSE(options.AlwaysWriteUnicode);
    EXPECT_FALSE(options.AutoDetectCodePage);
    EXPECT_EQ(options.Cyrillic.CodePage, 0u);
}

TEST(CharCode, ByteToTextEncodingReadsUndefinedBytesAsEightBit)
{
    // Only bytes 1 to 3 select a Unicode encoding. Byte 0 and the sampled bytes from 4 upward (4,
    // 7, 0x80, 255) all fall back to TE_Ansi.
    const std::pair<std::uint8_t, TTextEncoding> cases[] = {
        {0, TE_Ansi}, {1, TE_UTF16}, {2, TE_UTF16BE}, {3, UTF8},
        {4, TE_Ansi}, {7, TE_Ansi},  {0x80, TE_Ansi}, {255, TE_Ansi},
    };
    for (const auto& [value, encoding] : cases)
        EXPECT_EQ(ByteToTextEncoding(value), encoding) << int(value);
}

TEST(CharCode, AnsiToUnicodeByCodePage)
{
    struct Case {
        const char* bytes;
        std::uint32_t codePage;
        bool autoCorrect;
        std::u16string expected;
    };
    // With autoCorrect false the code page is ignored, so 0xE0 under 1251 gives U+00E0, exactly as
    // code page 0 does. The unknown page 9999 also falls back to the default. Bytes that
    // Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) come out as the control
    // characters of the same value.
    const Case cases[] = {
        {"\xE0", 1251, true, u"\u0430"},         // Cyrillic
        {"\xE0", 1251, false, u"\u00E0"},        // switched off: default code page
        {"\xE0", 0, true, u"\u00E0"},
        {"\xE4\xF6\xFC", 1252, true, u"\u00E4\u00F6\u00FC"},
        {"\xE0", 1253, true, u"\u03B0"},         // Greek
        {"\xC0", 28595, true, u"\u0420"},        // ISO-8859-5
        {"\x82\xA0", 932, true, u"\u3042"},      // Shift-JIS, two bytes to one character
        {"\x80", 9999, true, u"\u20AC"},         // unknown: default code page
        {"\x80\x81\x8D\x8F\x90\x9D", 0, false, u"\u20AC\u0081\u008D\u008F\u0090\u009D"},
        {"", 1251, true, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnsiToUnicode(c.bytes, c.codePage, c.autoCorrect), c.expected)
            << c.codePage << " " << c.autoCorrect;
}

TEST(CharCode, DefaultCodePageRoundTripsEveryByte)
{
    // ASSERT stops the pass at the first byte that does not decode to exactly one unit, so
    // UnicodeToAnsi is only checked on one-character text.
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::u16string text = AnsiToUnicode(byte, 0, false);
        ASSERT_EQ(text.size(), 1u) << b;
        EXPECT_EQ(UnicodeToAnsi(text), byte) << b;
    }
    // Characters the default page lacks become one "?" each. The emoji is a surrogate pair but
    // still yields a single "?". The euro sign and U+00FF map back to 0x80 and 0xFF.
    EXPECT_EQ(UnicodeToAnsi(u"\u0416\u20AC\U0001F4B5\u00FF"), "?\x80?\xFF");
    EXPECT_EQ(UnicodeToAnsi(u"\xD800x"), "?x");  // an unpaired surrogate is one "?"
}

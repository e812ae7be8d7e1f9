// Text in ID3v2 frames: decoding a range of the data in each encoding, and writing text.
#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "platform/Stream.h"
#include "support/Id3v2Builder.h"
#include "tags/ID3v2Frames.h"

using namespace id3test;

namespace {

// A v2.3 frame whose data is exactly the given bytes.
TID3v2Frame frameWithData(const Bytes& data)
{
    // The identifier passed here matches the one id3test::frame writes below, and ReadFromStream
    // then fills in size, flags and data from the stream.
    TID3v2Frame frame("TXXX", FV_3);
    // The builder emits a whole v2.3 frame: identifier, size, two flag bytes, then the data.
    platform::MemoryStream stream(id3test::frame(3, "TXXX", data));
    // Skips the four identifier bytes, because ReadFromStream expects the stream to stand just
    // after the identifier.
    stream.setPosition(4);
    frame.ReadFromStream(stream);
    return frame;
}

// Decodes every byte of the data as one range. The end index is inclusive, so 8 bytes are passed
// as 0..7 and empty data as 0..-1, which the clamping test shows gives an empty string.
std::u16string decode(const Bytes& data, TTextEncoding encoding)
{
    // The size is cast to a signed type before subtracting one, so empty data gives -1 instead of
    // wrapping around as an unsigned size.
    return frameWithData(data).GetConvertedUnicodeText(0, static_cast<std::int32_t>(data.size()) - 1,
                                                       encoding);
}

} // namespace

TEST(ID3v2FrameText, DecodesEachEncoding)
{
    // One row per decoding case; what names the failing row in the test output.
    struct Case {
        const char* what;
        TTextEncoding encoding;
        Bytes data;
        std::u16string expected;
    };
    // Without a byte-order mark the first UTF-16 unit is taken as the mark, so "AB" gives "B". An
    // odd last byte is dropped. An unpaired surrogate passes through. 8-bit text is read as
    // Windows-1252 (0x80 gives U+20AC). Leading and trailing spaces, tabs and zeros are trimmed,
    // while inner control characters stay. Invalid UTF-8 gives U+FFFD.
    const Case cases[] = {
        {"UTF-16 LE mark, terminator", TE_UTF16, bytes({0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00}), u"AB"},
        {"UTF-16 BE mark", TE_UTF16, bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}), u"AB"},
        {"UTF-16 no mark: first unit taken for it", TE_UTF16, bytes({0x41, 0x00, 0x42, 0x00}), u"B"},
        {"UTF-16 odd last byte", TE_UTF16, bytes({0xFF, 0xFE, 0x16, 0x04, 0x41}), u"\u0416"},
        {"UTF-16 mark only", TE_UTF16, bytes({0xFF, 0xFE}), u""},
        {"UTF-16 one byte", TE_UTF16, bytes({0xFF}), u""},
        {"UTF-16 surrogate pair", TE_UTF16, bytes({0xFF, 0xFE, 0x3D, 0xD8, 0xB5, 0xDC}), u"\U0001F4B5"},
        {"UTF-16 unpaired surrogate", TE_UTF16, bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x41, 0x00}), u"\xD83D" u"A"},
        {"UTF-16BE", TE_UTF16BE, bytes({0x00, 0x41, 0x00, 0x42}), u"AB"},
        {"UTF-16BE odd last byte", TE_UTF16BE, bytes({0x04, 0x16, 0x00}), u"\u0416"},
        {"8-bit, trimmed", TE_Ansi, bytes({0x20, 0x41, 0x42, 0x20, 0x00}), u"AB"},
        {"8-bit, inner controls stay", TE_Ansi, bytes({0x41, 0x01, 0x20, 0x42}), u"A\x01 B"},
        {"8-bit Windows-1252", TE_Ansi, bytes({0x80, 0xE4, 0x9F}), u"\u20AC\u00E4\u0178"},
        {"UTF-8", UTF8, bytes({0xC3, 0xA4}), u"\u00E4"},
        {"UTF-8 invalid", UTF8, bytes({0x41, 0xFF, 0x42}), u"A\uFFFDB"},
        {"empty", TE_Ansi, Bytes{}, u""},
        {"only spaces and zeros", TE_UTF16BE, bytes({0x00, 0x20, 0x00, 0x00, 0x00, 0x09}), u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.data, c.encoding), c.expected) << c.what;
}

TEST(ID3v2FrameText, RangeIsClampedToTheData)
{
    // The data "xHello" has indices 0..5, so each range below is checked against those six bytes.
    const TID3v2Frame frame = frameWithData(ascii("xHello"));
    // Both ends are inclusive: 1..5 covers exactly "Hello".
    EXPECT_EQ(frame.GetConvertedUnicodeText(1, 5, TE_Ansi), u"Hello");
    // The start is raised to 0 and the end lowered to 5, giving all six characters.
    EXPECT_EQ(frame.GetConvertedUnicodeText(-7, 1000, TE_Ansi), u"xHello");
    // Equal start and end give the single character at index 2.
    EXPECT_EQ(frame.GetConvertedUnicodeText(2, 2, TE_Ansi), u"e");
    // A start after the end gives nothing rather than an error.
    EXPECT_EQ(frame.GetConvertedUnicodeText(4, 3, TE_Ansi), u"");
    // Index 6 is already past the last byte, so nothing is left after clamping.
    EXPECT_EQ(frame.GetConvertedUnicodeText(6, 9, TE_Ansi), u"");
    EXPECT_EQ(frame.GetConvertedUnicodeText(0, -1, TE_Ansi), u"");
    // On a frame with no data any range is empty, whatever the encoding.
    EXPECT_EQ(frameWithData({}).GetConvertedUnicodeText(0, 10, UTF8), u"");
}

TEST(ID3v2FrameText, EightBitTextUsesTheCodePageOnlyWhenAutoCorrecting)
{
    TID3v2Frame frame = frameWithData(bytes({0xE0, 0xE1}));
    // Setting the code page alone does not change decoding; the next line shows the default is
    // still used.
    frame.SetCharCode(TCodePage{u"Cyrillic", 1251, 3});
    // With auto-correct off, E0 and E1 decode through the default code page to U+00E0 and U+00E1.
    EXPECT_EQ(frame.GetConvertedUnicodeText(0, 1, TE_Ansi), u"\u00E0\u00E1");
    frame.SetAutoCorrectCodepage(true);
    // With auto-correct on, code page 1251 applies, so the same bytes decode to U+0430 and U+0431.
    EXPECT_EQ(frame.GetConvertedUnicodeText(0, 1, TE_Ansi), u"\u0430\u0431");
    // Other encodings never look at the code page.
    EXPECT_EQ(frame.GetConvertedUnicodeText(0, 1, TE_UTF16BE), u"\uE0E1");
    // An unknown code page falls back to the default one.
    frame.SetCharCode(TCodePage{u"None", 4242, 0});
    // Auto-correct is still on here, so the fallback happens even while the frame is told to use
    // its code page.
    EXPECT_EQ(frame.GetConvertedUnicodeText(0, 1, TE_Ansi), u"\u00E0\u00E1");
}

TEST(ID3v2FrameText, WideStringToDataWritesUtf16OrDefaultCodePage)
{
    struct Case {
        std::u16string value;
        bool unicode;
        Bytes expected;
    };
    // In Unicode mode the output always starts with the FF FE mark followed by UTF-16LE units, so
    // even an empty string writes two bytes. Otherwise the default code page is used (Ä to C4, €
    // to 80), an empty string writes nothing, and a character it lacks becomes "?", with a
    // surrogate pair counting as one character.
    const Case cases[] = {
        {u"", true, bytes({0xFF, 0xFE})},
        {u"AB", true, bytes({0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00})},
        {u"\u0416", true, bytes({0xFF, 0xFE, 0x16, 0x04})},
        {u"", false, Bytes{}},
        {u"A\u00C4\u20AC", false, bytes({0x41, 0xC4, 0x80})},
        {u"\u0416x", false, bytes({'?', 'x'})},           // not in the default code page
        {u"\U0001F4B5", false, bytes({'?'})},             // one character, one "?"
    };
    for (const Case& c : cases) {
        // A fresh frame has empty data, so the data afterwards is exactly what was written.
        TID3v2Frame frame("TIT2", FV_3);
        // The return value is the number of bytes written.
        EXPECT_EQ(frame.WideStringToData(c.value, 0, c.unicode), static_cast<std::int32_t>(c.expected.size()));
        EXPECT_EQ(Bytes(frame.DataBytes().begin(), frame.DataBytes().end()), c.expected);
    }
}

TEST(ID3v2FrameText, WritersFillFromTheirStartAndLeaveTheRest)
{
    // Nine bytes: 0x01 at index 0, 0xAA at 1..6, and zeros at 7 and 8.
    TID3v2Frame frame = frameWithData(bytes({0x01, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x00, 0x00}));
    // Unicode "Ab" at offset 1 takes the 2-byte mark plus two 2-byte units, 6 bytes, covering
    // exactly indices 1..6.
    EXPECT_EQ(frame.WideStringToData(u"Ab", 1, true), 6);
    // The two bytes land at 7 and 8 as given, with no code page conversion.
    EXPECT_EQ(frame.AnsiStringToData("\xFF\x01", 7), 2);
    // Byte 0 before the first write is left untouched.
    EXPECT_EQ(Bytes(frame.DataBytes().begin(), frame.DataBytes().end()),
              bytes({0x01, 0xFF, 0xFE, 0x41, 0x00, 0x62, 0x00, 0xFF, 0x01}));
    // An empty string writes nothing, so the bytes from offset 3 stay.
    EXPECT_EQ(frame.AnsiStringToData("", 3), 0);
    // Both writes stayed inside the existing nine bytes, so the data did not grow.
    EXPECT_EQ(frame.GetDataSize(), 9);
    // What was written decodes back.
    EXPECT_EQ(frame.GetConvertedUnicodeText(1, 6, TE_UTF16), u"Ab");
    // A negative offset is refused with RangeError.
    EXPECT_THROW(frame.AnsiStringToData("x", -1), platform::RangeError);
}

TEST(ID3v2FrameText, IsUnicodeNeededAboveLatin1Only)
{
    TID3v2Frame frame("TIT2", FV_4);
    EXPECT_FALSE(frame.IsUnicodeNeeded(u""));
    // Every character is at or below U+00FF, so 8-bit text suffices.
    EXPECT_FALSE(frame.IsUnicodeNeeded(u"Gr\u00FC\u00DFe \u00FF"));
    // U+0100 is the first character above Latin-1, which is enough to need Unicode.
    EXPECT_TRUE(frame.IsUnicodeNeeded(u"Gr\u00FC\u00DFe \u0100"));
    EXPECT_TRUE(frame.IsUnicodeNeeded(u"\u20AC"));  // in Windows-1252, but above 0xFF
}

// ID3v1 fields as text: code pages, trimming, genre names, track and year.
#include "platform/Stream.h"
#include "tags/LiedTags_ID3v1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using platform::MemoryStream;
using Bytes = std::vector<unsigned char>;

namespace {

// The same record offsets as the record tests: title at 3, year at 93, track at 126, genre at 127.
constexpr std::size_t TitleAt = 3, YearAt = 93, TrackAt = 126, GenreAt = 127;

// A record whose title slot holds exactly the given bytes (padded with zero bytes).
Bytes recordWithTitle(std::string_view title)
{
    Bytes r(128, 0);
    std::memcpy(r.data(), "TAG", 3);
    // Slots longer than 30 bytes are cut to 30 so they never spill into the artist at offset 33.
    std::memcpy(r.data() + TitleAt, title.data(), std::min<std::size_t>(title.size(), 30));
    return r;
}

TID3v1Tag readTitle(std::string_view titleSlot, std::uint32_t codePage = 0, bool autoCorrect = false)
{
    TID3v1Tag tag;
    // The code page is set before the read. With autoCorrect false, the tests expect the default
    // conversion whatever code page is set.
    tag.SetCharCode(TCodePage{u"test", codePage, 0});
    tag.SetAutoCorrectCodepage(autoCorrect);
    MemoryStream stream(recordWithTitle(titleSlot));
    // An EXPECT rather than an ASSERT, since ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_EQ(tag.ReadFromStream(stream), MP3ERR_None);
    return tag;
}

Bytes written(TID3v1Tag& tag)
{
    // An empty stream makes the write append at offset 0, so the result is exactly the 128-byte
    // record and titleSlot can index from its start.
    MemoryStream stream;
    EXPECT_EQ(tag.WriteToStream(stream), MP3ERR_None);
    return stream.data();
}

std::string titleSlot(const Bytes& record)
{
    return std::string(record.begin() + TitleAt, record.begin() + TitleAt + 30);
}

std::string padded(std::string_view bytes)
{
    std::string s(bytes);
    // Zero bytes fill the rest up to 30, the form a short field takes on disk.
    s.resize(30, '\0');
    return s;
}

} // namespace

TEST(ID3v1Text, FreshTagUsesTheDefaultCodePage)
{
    TID3v1Tag tag;
    // A fresh tag shows track byte 0 as "0" and genre byte 0 as "Blues".
    EXPECT_EQ(tag.CharCode(), DefaultCharCode);
    EXPECT_FALSE(tag.AutoCorrectCodepage());
    EXPECT_EQ(tag.GetTitle(), u"");
    EXPECT_EQ(tag.GetGenre(), u"Blues");
    EXPECT_EQ(tag.GetTrack(), u"0");
}

TEST(ID3v1Text, BytesToTextInTheDefaultCodePage)
{
    struct Case {
        const char* name;
        std::string slot;
        std::u16string text;
    };
    // Blanks and control characters are trimmed only at the ends, and the text stops at the first
    // zero byte even when older bytes follow it.
    const Case cases[] = {
        {"zero padding", "Abc", u"Abc"},
        {"blanks around", "  Abc  ", u"Abc"},
        {"control characters around", "\t\x01" "Abc\r\n\x1F", u"Abc"},
        {"text ends at the first zero byte", std::string("Short\0garbage of old", 21), u"Short"},
        {"zero byte first", std::string("\0old value", 10), u""},
        {"inner blanks stay", "A  b", u"A  b"},
        {"all zero", std::string(30, '\0'), u""},
        {"all blanks", std::string(30, ' '), u""},
        {"Windows-1252", "K\xE4se \x80 \x93quoted\x94", u"K\u00E4se \u20AC \u201Cquoted\u201D"},
        {"bytes Windows-1252 leaves undefined", "a\x81" "b\x9D", u"a\u0081b\u009D"},
        {"no byte is dropped", std::string(30, 'x'), std::u16string(30, u'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readTitle(c.slot).GetTitle(), c.text);
    }
}

TEST(ID3v1Text, TagCodePageOnlyWithAutoCorrect)
{
    // 0xE0 is Cyrillic small a in 1251 and a-grave in the default code page.
    EXPECT_EQ(readTitle("\xE0", 1251, true).GetTitle(), u"\u0430");
    // With autoCorrect off, the 1251 code page is ignored and the byte is read in the default one.
    EXPECT_EQ(readTitle("\xE0", 1251, false).GetTitle(), u"\u00E0");
    // A code page that cannot be converted falls back to the default, without an error.
    EXPECT_EQ(readTitle("\xE0", 12345, true).GetTitle(), u"\u00E0");
    EXPECT_EQ(readTitle("\xE0", 0xFFFFFFFFu, true).GetTitle(), u"\u00E0");
    // A byte that the tag's code page does not define becomes one replacement character.
    EXPECT_EQ(readTitle("\xE0\x98\xE0", 1251, true).GetTitle(), u"\u0430\uFFFD\u0430");
    // A multi-byte code page.
    EXPECT_EQ(readTitle("\x82\xA0", 932, true).GetTitle(), u"\u3042");
    // Shift-JIS cut inside its last character by the field's 30 bytes: "A", 14 hiragana and
    // the first byte of the 15th, which is dropped; the field is not read as Windows-1252.
    std::string cut = "A";
    // "A" plus 15 two-byte pairs is 31 bytes. resize(30) drops the last 0xA0, leaving a lone lead
    // byte 0x82 at the end.
    for (int i = 0; i < 15; ++i)
        cut += "\x82\xA0";
    cut.resize(30);
    EXPECT_EQ(readTitle(cut, 932, true).GetTitle(), u"A" + std::u16string(14, u'\u3042'));
}

TEST(ID3v1Text, TextToBytes)
{
    struct Case {
        const char* name;
        std::uint32_t codePage;
        bool autoCorrect;
        std::u16string text;
        std::string slot;         // the 30 bytes written
        std::size_t storedBytes;  // length of the field in the object
    };
    // Forty digits, ten more than a field holds.
    const std::u16string forty(u"0123456789012345678901234567890123456789");
    // Only the 1251 case with two letters stores fewer than 30 bytes: 2 letter bytes + 1
    // terminator = 3. Every other case stores 30. Characters a code page lacks are written as '?'.
    const Case cases[] = {
        {"default code page", 0, false, u"K\u00E4se \u20AC", padded("K\xE4se \x80"), 30},
        {"unrepresentable characters", 0, false, u"\u03A9 \U0001F600!", padded("? ?!"), 30},
        {"40 characters cut to 30 bytes", 0, false, forty, padded("012345678901234567890123456789"), 30},
        {"empty", 0, false, u"", std::string(30, '\0'), 30},
        {"tag code page, terminator counted", 1251, true, u"\u0414\u0430", padded("\xC4\xE0"), 3},
        {"tag code page, 40 characters", 1251, true, forty, padded("012345678901234567890123456789"), 30},
        {"tag code page, empty", 1251, true, u"", std::string(30, '\0'), 30},
        {"unknown code page falls back", 12345, true, u"\u00E4\u0414", padded("\xE4?"), 30},
        {"code page off ignores the tag's", 1251, false, u"\u0414\u00E4", padded("?\xE4"), 30},
        // Shift-JIS: a letter and 16 characters of two bytes, cut inside the 15th.
        {"multi-byte cut counts bytes", 932, true, u"a" + std::u16string(16, u'\u3042'),
         [] {
             // 1 byte for "a" + 14 × 2 = 29, plus the lead byte 0x82 of the 15th character, gives
             // 30. On writing, the cut lead byte is kept, while reading drops it.
             std::string s = "a";
             for (int i = 0; i < 14; ++i)
                 s += "\x82\xA0";
             return s + "\x82";
         }(),
         30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TID3v1Tag tag;
        tag.SetCharCode(TCodePage{u"test", c.codePage, 0});
        tag.SetAutoCorrectCodepage(c.autoCorrect);
        // SetString30 returns the field as the object would store it, so its length is checked
        // apart from the 30 bytes written.
        const String30 field = tag.SetString30(c.text);
        EXPECT_EQ(field.size(), c.storedBytes);
        tag.SetTitle(c.text);
        EXPECT_EQ(titleSlot(written(tag)), c.slot);
    }
}

TEST(ID3v1Text, TitleRoundTrip)
{
    TID3v1Tag tag;
    tag.SetTitle(u"0123456789012345678901234567890123456789");
    // Forty characters are cut to the field's 30.
    EXPECT_EQ(tag.GetTitle(), u"012345678901234567890123456789");

    TID3v1Tag cyrillic;
    cyrillic.SetCharCode(TCodePage{u"Cyrillic", 1251, 3});
    cyrillic.SetAutoCorrectCodepage(true);
    cyrillic.SetArtist(u"\u041A\u0438\u043D\u043E");
    // Before any write, GetArtist converts the stored bytes back with the same code page, giving
    // the original letters.
    EXPECT_EQ(cyrillic.GetArtist(), u"\u041A\u0438\u043D\u043E");
    MemoryStream stream(written(cyrillic));
    TID3v1Tag reader;
    ASSERT_EQ(reader.ReadFromStream(stream), MP3ERR_None);
    EXPECT_EQ(reader.GetArtist(), u"\u00CA\u00E8\u00ED\u00EE");  // the same bytes, default code page
    // The stored bytes stay as read. Changing the code page afterwards changes what GetArtist
    // decodes, with no new read.
    reader.SetCharCode(cyrillic.CharCode());
    reader.SetAutoCorrectCodepage(true);
    EXPECT_EQ(reader.GetArtist(), u"\u041A\u0438\u043D\u043E");
}

TEST(ID3v1Text, GenreByName)
{
    struct Case {
        std::u16string name;
        std::uint8_t byte;
        std::u16string readBack;
    };
    // Names match regardless of letter case but are otherwise exact, so " Rock" fails. Any failure
    // stores 255 and reads back as an empty name.
    const Case cases[] = {
        {u"rock", 17, u"Rock"},
        {u"ROCK & ROLL", 78, u"Rock & Roll"},
        {u"Blues", 0, u"Blues"},
        {u"dance hall", 125, u"Dance Hall"},
        {u"Goa", 126, u"Goa"},                // the extensions count like the rest
        {u"Synthpop", 147, u"Synthpop"},
        {u"abstract", 148, u"Abstract"},
        {u"Psybient", 191, u"Psybient"},
        {u"Schlager", 255, u""},
        {u"", 255, u""},
        {u" Rock", 255, u""},
    };
    for (const auto& c : cases) {
        TID3v1Tag tag;
        tag.SetGenre(c.name);
        EXPECT_EQ(tag.genreByte(), c.byte);
        EXPECT_EQ(tag.GetGenre(), c.readBack);
        EXPECT_EQ(written(tag)[GenreAt], c.byte);
    }
}

TEST(ID3v1Text, GenreByNumber)
{
    struct Case {
        std::uint8_t byte;
        std::u16string name;
    };
    // Names run up to byte 191; every byte from 192 reads as an empty name.
    const Case cases[] = {{0, u"Blues"},      {17, u"Rock"},       {125, u"Dance Hall"}, {126, u"Goa"},
                          {147, u"Synthpop"}, {148, u"Abstract"},  {191, u"Psybient"},   {192, u""},
                          {254, u""},         {255, u""}};
    for (const auto& c : cases) {
        Bytes record = recordWithTitle("");
        record[GenreAt] = c.byte;
        MemoryStream stream(record);
        TID3v1Tag tag;
        ASSERT_EQ(tag.ReadFromStream(stream), MP3ERR_None);
        EXPECT_EQ(tag.genreByte(), c.byte);
        // int() prints the byte as a number, since a uint8_t would stream as a character.
        EXPECT_EQ(tag.GetGenre(), c.name) << int(c.byte);
    }
}

TEST(ID3v1Text, TrackParsing)
{
    struct Case {
        std::u16string text;
        std::uint8_t track;
        const char16_t* shown;  // what GetTrack gives back
    };
    // Leading blanks and '+' are accepted, "$", "x", "X" or "0x" mean hex, and the result keeps
    // its low byte: 300 gives 44 and -1 gives 255. Trailing characters or values beyond signed 32
    // bits give 0, as -2147483649 and $FFFFFFFFFF show, whose low byte would be 255.
    const Case cases[] = {
        {u"7", 7, u"7"},            {u"abc", 0, u"0"},        {u"7b", 0, u"0"},
        {u"", 0, u"0"},             {u" 12", 12, u"12"},      {u"\t12", 12, u"12"},
        {u"12 ", 0, u"0"},          {u"1 2", 0, u"0"},        {u"+12", 12, u"12"},
        {u"$10", 16, u"16"},        {u"x1F", 31, u"31"},      {u"X1f", 31, u"31"},
        {u"0x10", 16, u"16"},       {u"0X10", 16, u"16"},     {u"-$1", 255, u"255"},
        {u"$", 0, u"0"},            {u"0x", 0, u"0"},         {u"$1G", 0, u"0"},
        {u"0", 0, u"0"},            {u"1", 1, u"1"},          {u"007", 7, u"7"},
        {u"300", 44, u"44"},        {u"-1", 255, u"255"},     {u"256", 0, u"0"},
        {u"255", 255, u"255"},
        {u"2147483647", 255, u"255"},   // 0x7FFFFFFF
        {u"-2147483648", 0, u"0"},      // the smallest 32-bit number
        {u"2147483648", 0, u"0"},       // just beyond 32 bits signed
        {u"-2147483649", 0, u"0"},
        {u"99999999999999999999", 0, u"0"},
        {u"$7FFFFFFF", 255, u"255"},
        {u"$80000000", 0, u"0"},
        {u"$FFFFFFFFFF", 0, u"0"},
        {u"-", 0, u"0"},            {u"+", 0, u"0"},          {u"--1", 0, u"0"},
        {u"\uFF17", 0, u"0"},      // a full-width seven is no digit
    };
    for (const auto& c : cases) {
        TID3v1Tag tag;
        // Setting 99 first shows that text that fails to parse resets the byte to 0 instead of
        // keeping the old value.
        tag.SetTrack(u"99");
        tag.SetTrack(c.text);
        // The string is built by narrowing each UTF-16 unit, which is readable only for the ASCII
        // cases.
        EXPECT_EQ(tag.trackByte(), c.track) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(tag.GetTrack(), c.shown);
        EXPECT_EQ(written(tag)[TrackAt], c.track);
    }
}

TEST(ID3v1Text, Year)
{
    struct Case {
        std::string value;
        std::string stored;
        std::string onDisk;
        std::u16string text;
    };
    // The year keeps at most its first 4 bytes, so "20245" becomes "2024". Shorter years get zero
    // bytes on disk, and blanks are kept as stored. yearText trims them and stops at an inner zero
    // byte, giving "1".
    const Case cases[] = {
        {"2024", "2024", "2024", u"2024"},
        {"20245", "2024", "2024", u"2024"},
        {"84", "84", std::string("84\0\0", 4), u"84"},
        {"", "", std::string(4, '\0'), u""},
        {" 84 ", " 84 ", " 84 ", u"84"},             // stored untrimmed, shown trimmed
        {std::string("1\0" "99", 4), std::string("1\0" "99", 4), std::string("1\0" "99", 4), u"1"},
    };
    for (const auto& c : cases) {
        TID3v1Tag tag;
        tag.SetYear(String4(c.value));
        EXPECT_EQ(tag.GetYear().str(), c.stored);
        const Bytes record = written(tag);
        EXPECT_EQ(std::string(record.begin() + YearAt, record.begin() + YearAt + 4), c.onDisk);
        EXPECT_EQ(tag.yearText(), c.text);
    }
}

TEST(ID3v1Text, SettersLeaveExistsAndVersion)
{
    Bytes record = recordWithTitle("x");
    // Byte 125 is still zero from recordWithTitle, so track 4 at 126 makes the record read as
    // ID3v1.1.
    record[TrackAt] = 4;  // ID3v1.1
    MemoryStream stream(record);
    TID3v1Tag tag;
    ASSERT_EQ(tag.ReadFromStream(stream), MP3ERR_None);
    tag.SetTitle(u"new");
    // Setting track 0 does not turn Version back to 0, because Version reports only what the last
    // read found.
    tag.SetTrack(u"0");
    tag.SetGenre(u"Pop");
    tag.SetYear(String4("1990"));
    tag.SetComment(u"c");
    EXPECT_TRUE(tag.Exists());
    EXPECT_EQ(tag.Version(), 1);

    // Clear empties the fields but keeps the code-page settings.
    tag.SetCharCode(TCodePage{u"Cyrillic", 1251, 2});
    tag.SetAutoCorrectCodepage(true);
    // Clear resets Exists, Version and the fields, while the 1251 code page and autoCorrect stay
    // as set.
    tag.Clear();
    EXPECT_FALSE(tag.Exists());
    EXPECT_EQ(tag.Version(), 0);
    EXPECT_EQ(tag.GetTitle(), u"");
    EXPECT_EQ(tag.CharCode().CodePage, 1251u);
    EXPECT_TRUE(tag.AutoCorrectCodepage());
}

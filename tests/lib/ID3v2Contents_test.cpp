// Typed frame contents: each layout set, read back, and compared byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Stream.h"
#include "support/Id3v2Builder.h"
#include "tags/ID3v2Frames.h"

using id3test::ascii;
using id3test::bytes;
using id3test::Bytes;
using id3test::cat;

namespace {

Bytes data(const TID3v2Frame& f)
{
    return Bytes(f.DataBytes().begin(), f.DataBytes().end());
}

// The size field of the frame header as a number.
std::uint32_t headerSize(const TID3v2Frame& f)
{
    const auto h = f.HeaderBytes();
    if (f.Version() == FV_2)
        return (std::uint32_t{h[3]} << 16) | (std::uint32_t{h[4]} << 8) | h[5];
    if (f.Version() == FV_3)
        return (std::uint32_t{h[4]} << 24) | (std::uint32_t{h[5]} << 16) | (std::uint32_t{h[6]} << 8) | h[7];
    return (std::uint32_t{h[4]} << 21) | (std::uint32_t{h[5]} << 14) | (std::uint32_t{h[6]} << 7) | h[7];
}

platform::MemoryStream stream(const Bytes& b)
{
    return platform::MemoryStream(std::vector<unsigned char>(b.begin(), b.end()));
}

// A frame read from its bytes, as the tag reader makes it.
std::unique_ptr<TID3v2Frame> readFrame(int version, const Bytes& frameBytes)
{
    const std::size_t idLen = version == 2 ? 3 : 4;
    auto s = stream(frameBytes);
    auto f = std::make_unique<TID3v2Frame>(std::string(frameBytes.begin(), frameBytes.begin() + idLen),
                                           static_cast<TID3v2FrameVersions>(version));
    s.setPosition(static_cast<std::int64_t>(idLen));
    f->ReadFromStream(s);
    return f;
}

// A frame whose data is the given bytes, set raw.
std::unique_ptr<TID3v2Frame> frameWithData(const char* id, TID3v2FrameVersions v, const Bytes& d)
{
    auto f = std::make_unique<TID3v2Frame>(id, v);
    auto s = stream(d);
    f->SetData(s);
    return f;
}

} // namespace

// ---- text --------------------------------------------------------------------------------

TEST(FrameText, EncodingIsChosenByContentAndSetting)
{
    struct Case {
        std::u16string text;
        bool alwaysUnicode;
        Bytes expected;
    } cases[] = {
        {u"Hello", false, bytes({0x00, 'H', 'e', 'l', 'l', 'o'})},
        {u"Hello", true, bytes({0x01, 0xFF, 0xFE, 'H', 0, 'e', 0, 'l', 0, 'l', 0, 'o', 0})},
        // An umlaut fits the 8-bit default code page; a Cyrillic letter does not.
        {u"\u00E4", false, bytes({0x00, 0xE4})},
        {u"\u0416", false, bytes({0x01, 0xFF, 0xFE, 0x16, 0x04})},
    };
    for (const Case& c : cases) {
        for (auto version : {FV_2, FV_3, FV_4}) {
            TID3v2Frame f(version == FV_2 ? "TT2" : "TIT2", version);
            f.SetAlwaysWriteUnicode(c.alwaysUnicode);
            f.SetText(c.text);
            EXPECT_EQ(data(f), c.expected);
            EXPECT_EQ(headerSize(f), c.expected.size());
            EXPECT_EQ(f.GetText(), c.text);
        }
    }
}

TEST(FrameText, EmptyDataReadsEmpty)
{
    TID3v2Frame f("TIT2", FV_3);
    EXPECT_EQ(f.GetText(), u"");
    EXPECT_EQ(frameWithData("TIT2", FV_3, bytes({0x00}))->GetText(), u"");
    // An undefined encoding byte reads as 8-bit text.
    EXPECT_EQ(frameWithData("TIT2", FV_3, bytes({0x07, 'a', 'b'}))->GetText(), u"ab");
}

TEST(FrameText, SeveralValuesEachEndedByATerminator)
{
    // ID3v2.4 text frames hold several values, each ended by the encoding's terminator; the
    // first is the text where one is asked for.
    const struct {
        const char* name;
        Bytes data;
        std::vector<std::u16string> values;
    } cases[] = {
        {"one value", cat({bytes({0x00}), ascii("Anna")}), {u"Anna"}},
        {"one value, terminated", cat({bytes({0x00}), ascii("Anna"), bytes({0})}), {u"Anna"}},
        {"8-bit", cat({bytes({0x00}), ascii("Anna"), bytes({0}), ascii("Bernd")}), {u"Anna", u"Bernd"}},
        {"UTF-8, terminated", cat({bytes({0x03}), ascii("Anna"), bytes({0}), ascii("B\xC3\xA4r"), bytes({0})}),
         {u"Anna", u"B\u00E4r"}},
        {"empty value left out", cat({bytes({0x00}), ascii("A"), bytes({0, 0}), ascii("B")}), {u"A", u"B"}},
        {"values trimmed", cat({bytes({0x00}), ascii(" A "), bytes({0}), ascii(" B")}), {u"A", u"B"}},
        // UTF-16: each value with its own byte-order mark, as the standard asks.
        {"UTF-16, a mark each", bytes({0x01, 0xFF, 0xFE, 'A', 0, 0, 0, 0xFE, 0xFF, 0, 'B', 0, 0}), {u"A", u"B"}},
        // A value without a mark is read in the order of the one before.
        {"UTF-16, big-endian mark first", bytes({0x01, 0xFE, 0xFF, 0, 'A', 0, 0, 0, 'B', 0, 'C'}), {u"A", u"BC"}},
        {"UTF-16, little-endian mark first", bytes({0x01, 0xFF, 0xFE, 'A', 0, 0, 0, 'B', 0}), {u"A", u"B"}},
        // A zero pair that straddles two code units ends nothing: "a" + U+0100.
        {"UTF-16, zero bytes inside a value", bytes({0x01, 0xFF, 0xFE, 'a', 0, 0, 1, 0, 0, 'b', 0}), {u"a\u0100", u"b"}},
        {"UTF-16BE", bytes({0x02, 0, 'A', 0, 0, 0, 'B'}), {u"A", u"B"}},
        {"nothing but terminators", bytes({0x00, 0, 0}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = frameWithData("TPE1", FV_4, c.data);
        EXPECT_EQ(f->textValues(), c.values);
        EXPECT_EQ(f->GetText(), c.values.empty() ? u"" : c.values.front());
    }
    // User-defined text: a description, then values.
    std::u16string description;
    const auto f = frameWithData("TXXX", FV_4, cat({bytes({0x00}), ascii("d"), bytes({0}), ascii("x"), bytes({0}), ascii("y")}));
    EXPECT_EQ(f->userTextValues(description), (std::vector<std::u16string>{u"x", u"y"}));
    EXPECT_EQ(description, u"d");
    EXPECT_EQ(f->GetUserText(description), u"x");
}

// ---- user-defined text -------------------------------------------------------------------

TEST(FrameUserText, LayoutsInBothEncodingsReadBack)
{
    TID3v2Frame f("TXXX", FV_3);
    f.SetUserText(u"a", u"b");
    EXPECT_EQ(data(f), bytes({0x00, 'a', 0x00, 'b'}));
    std::u16string description;
    EXPECT_EQ(f.GetUserText(description), u"b");
    EXPECT_EQ(description, u"a");

    f.SetAlwaysWriteUnicode(true);
    f.SetUserText(u"a", u"b");
    EXPECT_EQ(data(f), bytes({0x01, 0xFF, 0xFE, 'a', 0, 0, 0, 0xFF, 0xFE, 'b', 0}));
    EXPECT_EQ(f.GetUserText(description), u"b");
    EXPECT_EQ(description, u"a");
}

TEST(FrameUserText, Utf16TerminatorIsOnlyFoundOnACodeUnitBoundary)
{
    // "a" + U+0100 holds the bytes 61 00 00 01: a zero pair that straddles two code units.
    TID3v2Frame f("TXXX", FV_4);
    f.SetUserText(u"a\u0100", u"value");
    std::u16string description;
    EXPECT_EQ(f.GetUserText(description), u"value");
    EXPECT_EQ(description, u"a\u0100");
}

TEST(FrameUserText, ShortOrUnterminatedData)
{
    std::u16string description = u"stale";
    EXPECT_EQ(frameWithData("TXXX", FV_3, bytes({0x00, 'a'}))->GetUserText(description), u"");
    EXPECT_EQ(description, u"");
    // Without a terminator the description runs to the end and the value is empty.
    EXPECT_EQ(frameWithData("TXXX", FV_3, bytes({0x00, 'a', 'b', 'c'}))->GetUserText(description), u"");
    EXPECT_EQ(description, u"abc");
}

// ---- comments and lyrics -----------------------------------------------------------------

TEST(FrameCommentsLyrics, LanguageOfAnyOtherLengthBecomesEng)
{
    for (const char* language : {"de", "", "deut"}) {
        TID3v2Frame f("COMM", FV_3);
        f.SetCommentsLyrics(language, u"d", u"text");
        EXPECT_EQ(data(f), cat({bytes({0x00}), ascii("eng"), ascii("d"), bytes({0}), ascii("text")}));
    }
    TID3v2Frame f("USLT", FV_4);
    f.SetCommentsLyrics("deu", u"\u0416", u"x");
    std::string language;
    std::u16string description;
    EXPECT_EQ(f.GetCommentsLyrics(language, description), u"x");
    EXPECT_EQ(language, "deu");
    EXPECT_EQ(description, u"\u0416");
    EXPECT_EQ(data(f)[0], 0x01);
}

TEST(FrameCommentsLyrics, FourDataBytesGiveEmptyResults)
{
    std::string language = "old";
    std::u16string description = u"old";
    EXPECT_EQ(frameWithData("COMM", FV_3, bytes({0x00, 'e', 'n', 'g'}))->GetCommentsLyrics(language, description), u"");
    EXPECT_EQ(language, "");
    EXPECT_EQ(description, u"");
}

// ---- URLs --------------------------------------------------------------------------------

TEST(FrameURL, EmptyBecomesASpaceAndBytesReadUntrimmedUpToATerminator)
{
    TID3v2Frame f("WOAF", FV_3);
    f.SetURL("");
    EXPECT_EQ(data(f), bytes({0x20}));
    f.SetURL("http://x");
    EXPECT_EQ(f.GetURL(), "http://x");
    // Some writers end a URL with a zero byte; it and anything behind it are no part of it.
    const struct {
        Bytes data;
        std::string url;
    } cases[] = {
        {ascii("http://x/a"), "http://x/a"},
        {cat({ascii("http://x/a"), bytes({0})}), "http://x/a"},
        {cat({ascii("http://x/a"), bytes({0, 0})}), "http://x/a"},
        {cat({ascii("http://x/a"), bytes({0}), ascii("junk")}), "http://x/a"},
        {cat({ascii(" http://x/a "), bytes({0})}), " http://x/a "},  // nothing else is trimmed
        {bytes({0}), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frameWithData("WOAR", FV_4, c.data)->GetURL(), c.url) << c.url;
}

TEST(FrameUserDefinedURL, OnlyTheDescriptionChoosesTheEncodingAndTheURLIsTrimmedOnRead)
{
    TID3v2Frame f("WXXX", FV_3);
    f.SetAlwaysWriteUnicode(true);
    f.SetUserdefinedURL(u"home", "http://x");
    EXPECT_EQ(data(f), cat({bytes({0x00}), ascii("home"), bytes({0}), ascii("http://x")}));
    f.SetUserdefinedURL(u"\u0416", "http://x");
    EXPECT_EQ(data(f), cat({bytes({0x01, 0xFF, 0xFE, 0x16, 0x04, 0, 0}), ascii("http://x")}));

    std::u16string description;
    auto g = frameWithData("WXXX", FV_3, cat({bytes({0x00}), ascii("d"), bytes({0}), ascii(" http://y\t"), bytes({0})}));
    EXPECT_EQ(g->GetUserdefinedURL(description), "http://y");
    EXPECT_EQ(description, u"d");
    EXPECT_EQ(frameWithData("WXXX", FV_3, bytes({0x00}))->GetUserdefinedURL(description), "");
}

// ---- pictures ----------------------------------------------------------------------------

TEST(FramePicture, V22ImageFormatFromTheMimeType)
{
    struct Case {
        const char* mime;
        const char* format;
    } cases[] = {{"image/png", "PNG"}, {"image/jpeg", "JPG"}, {"gif", "gif"}, {"image/PNG", "JPG"}};
    for (const Case& c : cases) {
        TID3v2Frame f("PIC", FV_2);
        auto picture = stream(bytes({0x89, 0x50}));
        f.SetPicture(c.mime, 21, u"", picture);
        EXPECT_EQ(data(f), cat({bytes({0x00}), ascii(c.format), bytes({0x00, 0x00, 0x89, 0x50})}))
            << c.mime;  // picture type 21 is stored as 0
    }
}

TEST(FramePicture, V23LayoutReadsBack)
{
    TID3v2Frame f("APIC", FV_3);
    f.SetAlwaysWriteUnicode(true);  // pictures ignore the setting
    auto picture = stream(bytes({1, 2, 3}));
    picture.setPosition(2);         // the whole stream is taken, from its start
    f.SetPicture("image/png", 3, u"Cover", picture);
    EXPECT_EQ(data(f), cat({bytes({0x00}), ascii("image/png"), bytes({0, 3}), ascii("Cover"), bytes({0, 1, 2, 3})}));

    std::string mime;
    std::uint8_t type = 0;
    std::u16string description;
    platform::MemoryStream out(std::vector<unsigned char>{9});
    out.setPosition(1);             // appended at the stream's position
    EXPECT_TRUE(f.GetPicture(mime, type, description, out));
    EXPECT_EQ(mime, "image/png");
    EXPECT_EQ(type, 3);
    EXPECT_EQ(description, u"Cover");
    EXPECT_EQ(out.data(), (std::vector<unsigned char>{9, 1, 2, 3}));
}

TEST(FramePicture, MissingPartsGiveFalse)
{
    std::string mime;
    std::uint8_t type = 0;
    std::u16string description;
    platform::MemoryStream out;

    // v2.2 with no picture bytes: the fields are read, the result is false.
    auto noBytes = frameWithData("PIC", FV_2, cat({bytes({0x00}), ascii("PNG"), bytes({4}), ascii("ab"), bytes({0})}));
    EXPECT_FALSE(noBytes->GetPicture(mime, type, description, out));
    EXPECT_EQ(mime, "PNG");
    EXPECT_EQ(type, 4);
    EXPECT_EQ(description, u"ab");

    // v2.3 data that ends right after the MIME type: no picture type, which stays as it was.
    type = 7;
    auto noType = frameWithData("APIC", FV_3, cat({bytes({0x00}), ascii("image/png"), bytes({0})}));
    EXPECT_FALSE(noType->GetPicture(mime, type, description, out));
    EXPECT_EQ(mime, "image/png");
    EXPECT_EQ(type, 7);

    // Too short altogether.
    EXPECT_FALSE(frameWithData("APIC", FV_3, bytes({0, 'a', 0, 3}))->GetPicture(mime, type, description, out));
    EXPECT_EQ(mime, "");
    EXPECT_EQ(type, 0);
    EXPECT_TRUE(out.data().empty());
}

// ---- popularimeter -----------------------------------------------------------------------

TEST(FramePopularimeter, RatingAndCounterKeepEachOther)
{
    TID3v2Frame f("POPM", FV_3);
    f.SetRating("a@b", 255);
    EXPECT_EQ(data(f), cat({ascii("a@b"), bytes({0, 0xFF})}));
    f.SetPersonalPlayCounter("a@b", 1);
    EXPECT_EQ(data(f), cat({ascii("a@b"), bytes({0, 0xFF, 0, 0, 0, 1})}));
    std::string email;
    EXPECT_EQ(f.GetRating(email), 255);
    EXPECT_EQ(email, "a@b");
    EXPECT_EQ(f.GetPersonalPlayCounter(email), 1u);
    // Either setter replaces the e-mail; a counter of 0 is stored as no bytes.
    f.SetPersonalPlayCounter("c@d", 0);
    EXPECT_EQ(data(f), cat({ascii("c@d"), bytes({0, 0xFF})}));
}

TEST(FramePopularimeter, CounterOfAnotherLengthReadsZeroAndIsDropped)
{
    auto f = frameWithData("POPM", FV_3, cat({ascii("e"), bytes({0, 10, 0, 0, 0, 0, 5})}));
    std::string email;
    EXPECT_EQ(f->GetPersonalPlayCounter(email), 0u);
    EXPECT_EQ(f->GetRating(email), 10);
    f->SetRating("e", 20);
    EXPECT_EQ(data(*f), cat({ascii("e"), bytes({0, 20})}));
    // Data that ends before the rating byte.
    EXPECT_EQ(frameWithData("POPM", FV_3, ascii("e"))->GetRating(email), 0);
    EXPECT_EQ(email, "e");
}

// ---- private data and raw data -----------------------------------------------------------

TEST(FramePrivate, OwnerAndBytes)
{
    TID3v2Frame f("PRIV", FV_4);
    auto source = stream(bytes({0, 0xFF}));
    f.SetPrivateFrame("owner", source);
    EXPECT_EQ(data(f), cat({ascii("owner"), bytes({0, 0, 0xFF})}));
    std::string owner;
    platform::MemoryStream out;
    EXPECT_TRUE(f.GetPrivateFrame(owner, out));
    EXPECT_EQ(owner, "owner");
    EXPECT_EQ(out.data(), (std::vector<unsigned char>{0, 0xFF}));

    platform::MemoryStream none;
    EXPECT_FALSE(frameWithData("PRIV", FV_4, cat({ascii("owner"), bytes({0})}))->GetPrivateFrame(owner, none));
    EXPECT_EQ(owner, "owner");
    EXPECT_TRUE(none.data().empty());
}

TEST(FrameFlags, ContentSettersClearWhatNewDataMustNotClaimButSetDataKeepsIt)
{
    // A compressed v2.3 frame with the read-only and grouping flags: read as raw data.
    const Bytes compressed = id3test::frame(3, "TIT2", bytes({0x78, 0x9C, 0x01}), 0x20, 0xA0);
    auto raw = readFrame(3, compressed);
    ASSERT_FALSE(raw->Parsable());
    EXPECT_EQ(raw->GetText(), u"");  // typed getters give nothing on raw data
    platform::MemoryStream rawOut;
    raw->GetData(rawOut);            // the raw bytes are still there
    EXPECT_EQ(rawOut.data(), (std::vector<unsigned char>{0x78, 0x9C, 0x01}));

    auto same = stream(bytes({1, 2}));
    raw->SetData(same);
    EXPECT_TRUE(raw->GetFlagCompression());
    EXPECT_FALSE(raw->Parsable());
    EXPECT_EQ(headerSize(*raw), 2u);

    raw->SetText(u"plain");
    EXPECT_FALSE(raw->GetFlagCompression());
    EXPECT_FALSE(raw->GetFlagReadOnly());
    EXPECT_TRUE(raw->GetFlagGroupingIdentity());  // kept
    EXPECT_TRUE(raw->Parsable());
    EXPECT_EQ(raw->GetText(), u"plain");

    // Written out and read again, the frame holds the new text: the group byte that the
    // kept grouping flag announces is written with it.
    platform::MemoryStream written;
    raw->WriteToStream(written);
    Bytes out(written.data().begin(), written.data().end());
    EXPECT_EQ(readFrame(3, out)->GetText(), u"plain");
}

// Tag-level access to ID3v2 frames: lookup, the named fields, comments and lyrics, pictures,
// ratings, private frames, genre, year, track and frame management.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Stream.h"
#include "support/Id3v2Builder.h"
#include "tags/LiedTags_ID3v2.h"
#include "tags/LiedTags_Tables.h"

using id3test::ascii;
using id3test::bytes;
using id3test::Bytes;
using id3test::cat;

namespace {

// A tag of the given version, read from bytes: frames, then some padding.
std::unique_ptr<TID3v2Tag> readTag(int version, const Bytes& frames = {})
{
    // Sixteen zero bytes follow the frames, so the reader ends on padding after the last frame and
    // not at the end of the tag body.
    const Bytes file = id3test::tag(version, 0, cat({frames, id3test::zeros(16)}));
    // The memory stream takes a vector of unsigned char, so the builder's bytes are copied into
    // one element by element.
    platform::MemoryStream s(std::vector<unsigned char>(file.begin(), file.end()));
    auto tag = std::make_unique<TID3v2Tag>();
    // EXPECT_EQ is used rather than ASSERT_EQ because gtest's fatal assertions only compile in
    // functions returning void. A failed read is reported, but the tag is still handed back and
    // the test carries on with it.
    EXPECT_EQ(tag->ReadFromStream(s), MP3ERR_None);
    // The callers rely on the reader taking the major version from the header, since identifiers,
    // allowed kinds and layouts are all chosen by that version.
    EXPECT_EQ(tag->Version().Major, version);
    return tag;
}

// The data is encoding byte 0 (8-bit), a language that should be three characters, the
// description, a zero terminator and then the text. For example, ("eng", "", "a") gives 00 'e' 'n'
// 'g' 00 'a'.
Bytes commentFrame(int version, const char* language, const char* description, const char* text)
{
    return id3test::frame(version, version == 2 ? "COM" : "COMM",
                          cat({bytes({0}), ascii(language), ascii(description), bytes({0}), ascii(text)}));
}

// Frame identifiers in the order of Frames, so a test can check both which frames exist and where
// they stand.
std::vector<std::string> ids(const TID3v2Tag& tag)
{
    std::vector<std::string> list;
    for (const auto& f : tag.Frames)
        list.push_back(f->FrameIDString());
    return list;
}

platform::MemoryStream streamOf(const Bytes& b)
{
    return platform::MemoryStream(std::vector<unsigned char>(b.begin(), b.end()));
}

// GetPicture writes the bytes of the picture matching the description into a fresh stream. If
// nothing matches and nothing is written, the vector is empty.
std::vector<unsigned char> pictureData(const TID3v2Tag& tag, const std::u16string& description)
{
    platform::MemoryStream out;
    tag.GetPicture(out, description);
    return out.data();
}

} // namespace

// ---- identifiers and the upsert ----------------------------------------------------------

TEST(TagLookup, IdentifierOfAKindFollowsTheTagVersion)
{
    // One kind maps to a different identifier for each major version, so the year is TYE, TYER or
    // TDRC.
    EXPECT_EQ(readTag(2)->GetFrameIDString(IDv2_YEAR), "TYE");
    EXPECT_EQ(readTag(3)->GetFrameIDString(IDv2_YEAR), "TYER");
    EXPECT_EQ(readTag(4)->GetFrameIDString(IDv2_YEAR), "TDRC");
    // A kind the version has no frame for gives the identifier "----".
    EXPECT_EQ(readTag(3)->GetFrameIDString(IDv2_MOOD), "----");
    TID3v2Tag fresh;  // a new tag is v2.3
    EXPECT_EQ(fresh.GetFrameIDString(IDv2_TITEL), "TIT2");
}

TEST(TagText, UpsertCreatesChangesInPlaceAndDeletes)
{
    auto tag = readTag(3, cat({id3test::textFrame(3, "TPE1", "Artist"), id3test::textFrame(3, "TIT2", "Old")}));
    // TIT2 stands second, and replacing its text must not move it behind or ahead of TPE1.
    tag->SetTitle(u"New");
    EXPECT_EQ(ids(*tag), (std::vector<std::string>{"TPE1", "TIT2"}));  // keeps its place
    EXPECT_EQ(tag->Title(), u"New");

    // A kind not yet in the tag is appended after every existing frame.
    tag->SetAlbum(u"Album");
    EXPECT_EQ(ids(*tag), (std::vector<std::string>{"TPE1", "TIT2", "TALB"}));

    // Empty text removes the frame rather than storing an empty value.
    tag->SetTitle(u"");
    EXPECT_EQ(ids(*tag), (std::vector<std::string>{"TPE1", "TALB"}));
    tag->SetTitle(u"");  // nothing to delete, nothing added
    EXPECT_EQ(ids(*tag), (std::vector<std::string>{"TPE1", "TALB"}));
    // After the deletion the getter falls back to an empty string.
    EXPECT_EQ(tag->GetTitle(), u"");
}

TEST(TagText, KindMissingInTheVersionChangesNothing)
{
    auto v23 = readTag(3);
    v23->SetText(IDv2_MOOD, u"calm");
    v23->SetURL(IDv2_RADIOSTATIONURL, "http://radio");  // exists in v2.3
    // WORS is the only frame because v2.3 has no mood frame, so SetText(IDv2_MOOD) added nothing.
    EXPECT_EQ(ids(*v23), (std::vector<std::string>{"WORS"}));

    auto v22 = readTag(2);
    // v2.2 lacks both the radio-station URL kind and the file-owner kind, so both calls leave
    // Frames empty.
    v22->SetURL(IDv2_RADIOSTATIONURL, "http://radio");
    v22->SetText(IDv2_FILEOWNER, u"me");
    EXPECT_TRUE(v22->Frames.empty());

    auto v24 = readTag(4);
    // v2.4 has a mood frame (TMOO), so the same call now stores and reads back.
    v24->SetText(IDv2_MOOD, u"calm");
    EXPECT_EQ(v24->GetText(IDv2_MOOD), u"calm");
    // SetText only takes text kinds; a URL kind is no text kind.
    v24->SetText(IDv2_AUDIOFILEURL, u"http://x");
    // TMOO is still the only frame, so the URL-kind call to SetText created nothing.
    EXPECT_EQ(ids(*v24), (std::vector<std::string>{"TMOO"}));
}

TEST(TagText, NewFramesTakeTheTagSettingsAtCreation)
{
    TID3v2Tag tag;
    // The setting is changed before the frame exists, because a new frame copies it only when it
    // is created.
    tag.SetAlwaysWriteUnicode(true);
    tag.SetComposer(u"Bach");
    ASSERT_EQ(tag.Frames.size(), 1u);
    EXPECT_TRUE(tag.Frames[0]->AlwaysWriteUnicode());
    // The first data byte is the encoding. It is UTF-16 even for the plain ASCII "Bach", because
    // the copied setting forces Unicode.
    EXPECT_EQ(tag.Frames[0]->DataBytes()[0], TE_UTF16);
    tag.SetAlwaysWriteUnicode(false);  // later changes do not reach the frame
    EXPECT_TRUE(tag.Frames[0]->AlwaysWriteUnicode());
}

TEST(TagText, NamedPropertiesUseTheirKinds)
{
    // Each row pairs a setter and a getter, as member-function pointers, with the identifier the
    // setter's frame must carry.
    struct Case {
        void (TID3v2Tag::*set)(const std::u16string&);
        std::u16string (TID3v2Tag::*get)() const;
        const char* id;
    } cases[] = {
        {&TID3v2Tag::SetTitle, &TID3v2Tag::GetTitle, "TIT2"},
        {&TID3v2Tag::SetArtist, &TID3v2Tag::GetArtist, "TPE1"},
        {&TID3v2Tag::SetAlbum, &TID3v2Tag::GetAlbum, "TALB"},
        {&TID3v2Tag::SetTrack, &TID3v2Tag::GetTrack, "TRCK"},
        {&TID3v2Tag::SetComposer, &TID3v2Tag::GetComposer, "TCOM"},
        {&TID3v2Tag::SetOriginalArtist, &TID3v2Tag::GetOriginalArtist, "TOPE"},
        {&TID3v2Tag::SetCopyright, &TID3v2Tag::GetCopyright, "TCOP"},
        {&TID3v2Tag::SetEncodedBy, &TID3v2Tag::GetEncodedBy, "TENC"},
        {&TID3v2Tag::SetLanguages, &TID3v2Tag::GetLanguages, "TLAN"},
        {&TID3v2Tag::SetSoftwareSettings, &TID3v2Tag::GetSoftwareSettings, "TSSE"},
        {&TID3v2Tag::SetMediatype, &TID3v2Tag::GetMediatype, "TMED"},
        {&TID3v2Tag::Setid3Length, &TID3v2Tag::Getid3Length, "TLEN"},
        {&TID3v2Tag::SetPublisher, &TID3v2Tag::GetPublisher, "TPUB"},
        {&TID3v2Tag::SetOriginalFilename, &TID3v2Tag::GetOriginalFilename, "TOFN"},
        {&TID3v2Tag::SetOriginalLyricist, &TID3v2Tag::GetOriginalLyricist, "TOLY"},
        {&TID3v2Tag::SetOriginalReleaseYear, &TID3v2Tag::GetOriginalReleaseYear, "TDOR"},
        {&TID3v2Tag::SetOriginalAlbumTitel, &TID3v2Tag::GetOriginalAlbumTitel, "TOAL"},
    };
    // A v2.4 tag, so the original release year maps to TDOR.
    auto tag = readTag(4);
    // Every row is a different kind, so each setter finds no frame of its kind and appends one.
    // That makes Frames.back() the frame just created.
    for (const Case& c : cases) {
        (tag.get()->*c.set)(u"value");
        ASSERT_FALSE(tag->Frames.empty());
        EXPECT_EQ(tag->Frames.back()->FrameIDString(), c.id);
        // The value is read back through the matching getter, and the identifier is printed on
        // failure.
        EXPECT_EQ((tag.get()->*c.get)(), u"value") << c.id;
    }
}

TEST(TagUserText, FoundByDescription)
{
    TID3v2Tag tag;
    // User text frames are matched by description, so the third call replaces the value of "a"
    // rather than adding a frame.
    tag.SetUserText(u"a", u"1");
    tag.SetUserText(u"b", u"2");
    tag.SetUserText(u"a", u"3");
    // Only two TXXX frames exist after three calls.
    EXPECT_EQ(ids(tag), (std::vector<std::string>{"TXXX", "TXXX"}));
    EXPECT_EQ(tag.GetUserText(u"a"), u"3");
    EXPECT_EQ(tag.GetUserText(u"b"), u"2");
    EXPECT_EQ(tag.GetUserText(u"A"), u"");  // exact comparison
    // Deleting "a", the first frame, moves "b" to position 0. The index is the frame's position in
    // Frames.
    tag.SetUserText(u"a", u"");
    EXPECT_EQ(tag.GetUserTextFrameIndex(u"b"), 0);
}

// ---- comments and lyrics -----------------------------------------------------------------

TEST(TagComment, StandardCommentIsTheFirstWithoutDescriptionInAnyLanguage)
{
    // Two comments without a description, in "deu" and "eng", with the "deu" one first.
    auto tag = readTag(3, cat({commentFrame(3, "deu", "", "a"), commentFrame(3, "eng", "", "b")}));
    // The standard comment is the first frame with an empty description, whatever its language, so
    // "a" is returned and not "b".
    EXPECT_EQ(tag->Comment(), u"a");
    // SetComment rewrites that same first frame and sets its language to "eng", as the next lines
    // show.
    tag->SetComment(u"c");
    std::string language;
    std::u16string description;
    EXPECT_EQ(tag->Frames[0]->GetCommentsLyrics(language, description), u"c");
    EXPECT_EQ(language, "eng");
    EXPECT_EQ(tag->GetExtendedComment("eng", u""), u"c");  // the first frame now
    // No frame was added or removed; both frames now carry language "eng".
    EXPECT_EQ(tag->Frames.size(), 2u);
}

TEST(TagComment, LanguageRulesOfSettingAndFinding)
{
    auto tag = readTag(3);
    // An empty language is stored as "eng", and the description stays as given.
    tag->SetExtendedComment("", u"note", u"text");
    std::string language;
    std::u16string description;
    ASSERT_EQ(tag->Frames.size(), 1u);
    tag->Frames[0]->GetCommentsLyrics(language, description);
    EXPECT_EQ(language, "eng");
    EXPECT_EQ(description, u"note");
    EXPECT_EQ(tag->GetExtendedComment("", u"note"), u"text");
    // Lookup by "deu" does not match the "eng" frame, even though the description is the same.
    EXPECT_EQ(tag->GetExtendedComment("deu", u"note"), u"");

    // Setting with an empty language finds only "eng"; a "deu" frame stays apart.
    tag->SetExtendedComment("deu", u"note", u"deutsch");
    tag->SetExtendedComment("", u"note", u"english");
    // The "deu" frame and the "eng" frame stand apart: the empty-language set changed only the
    // "eng" one.
    EXPECT_EQ(tag->Frames.size(), 2u);
    EXPECT_EQ(tag->GetExtendedComment("deu", u"note"), u"deutsch");
    EXPECT_EQ(tag->GetExtendedComment("eng", u"note"), u"english");
    EXPECT_EQ(tag->GetExtendedComment("*", u"*"), u"english");  // the first comment frame
    // "*" for both language and description matches any comment frame, so a new one is not valid
    // while any exists.
    EXPECT_FALSE(tag->ValidNewCommentFrame("*", u"*"));
    EXPECT_FALSE(tag->ValidNewCommentFrame("deu", u"note"));
    // "fra" with "note" matches neither frame, so a new frame with that pair is valid.
    EXPECT_TRUE(tag->ValidNewCommentFrame("fra", u"note"));
    // On an empty tag even the wildcard pair matches nothing.
    EXPECT_TRUE(readTag(3)->ValidNewCommentFrame("*", u"*"));
}

TEST(TagLyrics, WorkLikeCommentsOnTheirOwnKind)
{
    // A v2.2 tag, so the lyrics frame is created as ULT next to the existing COM.
    auto tag = readTag(2, commentFrame(2, "eng", "", "comment"));
    tag->SetLyrics(u"la la");
    EXPECT_EQ(ids(*tag), (std::vector<std::string>{"COM", "ULT"}));
    EXPECT_EQ(tag->Lyrics(), u"la la");
    EXPECT_EQ(tag->Comment(), u"comment");
    // The standard lyrics ("eng", empty description) now exist, so a new frame for that pair is
    // not valid, while another description is.
    EXPECT_FALSE(tag->ValidNewLyricFrame("eng", u""));
    EXPECT_TRUE(tag->ValidNewLyricFrame("eng", u"other"));
    EXPECT_EQ(tag->GetAllLyricFrames().size(), 1u);
    // Empty standard lyrics delete the ULT frame and leave the comment frame alone.
    tag->SetStandardLyrics(u"");
    EXPECT_EQ(ids(*tag), (std::vector<std::string>{"COM"}));
}

// ---- pictures ----------------------------------------------------------------------------

TEST(TagPicture, WildcardsOnANewPicture)
{
    TID3v2Tag tag;
    auto empty = streamOf({});
    tag.SetPicture("*", 3, u"*", &empty);  // an empty stream creates nothing
    EXPECT_TRUE(tag.Frames.empty());

    auto jpeg = streamOf(bytes({0xFF, 0xD8, 0xFF}));
    // With "*" as the MIME type, the type is taken from the picture bytes; here the JPEG start
    // bytes give "image/jpeg". A "*" description is stored as empty.
    tag.SetPicture("*", 3, u"*", &jpeg);
    ASSERT_EQ(tag.Frames.size(), 1u);
    std::string mime;
    std::uint8_t type = 0;
    // The description is preset to "x" so the test shows that GetPicture overwrites it.
    std::u16string description = u"x";
    platform::MemoryStream data;
    EXPECT_TRUE(tag.Frames[0]->GetPicture(mime, type, description, data));
    EXPECT_EQ(mime, "image/jpeg");
    EXPECT_EQ(type, 3);
    EXPECT_EQ(description, u"");
    // The tag-level GetPicture returns the MIME type of the frame found by the wildcard
    // description.
    EXPECT_EQ(tag.GetPicture(data, u"*"), "image/jpeg");
}

TEST(TagPicture, EmptyStreamKeepsThePictureAndNullDeletesIt)
{
    TID3v2Tag tag;
    auto png = streamOf(bytes({0x89, 'P', 'N', 'G'}));
    // Two pictures, told apart by their descriptions "Cover" and "Back".
    tag.SetPicture("image/png", 0, u"Cover", &png);
    auto other = streamOf(bytes({1}));
    tag.SetPicture("image/gif", 0, u"Back", &other);

    auto empty = streamOf({});
    // An empty stream on an existing description changes only the picture type. The "*" MIME type
    // keeps the stored one, and the data stays as it was.
    tag.SetPicture("*", 3, u"Cover", &empty);
    std::string mime;
    std::uint8_t type = 0;
    std::u16string description;
    platform::MemoryStream data;
    tag.Frames[0]->GetPicture(mime, type, description, data);
    EXPECT_EQ(mime, "image/png");
    EXPECT_EQ(type, 3);
    EXPECT_EQ(data.data(), (std::vector<unsigned char>{0x89, 'P', 'N', 'G'}));
    // The other picture is untouched by the change to "Cover".
    EXPECT_EQ(pictureData(tag, u"Back"), (std::vector<unsigned char>{1}));

    EXPECT_FALSE(tag.ValidNewPictureFrame(u"Back"));
    // A null stream deletes the picture whose description matches and leaves "Cover" in place.
    tag.SetPicture("image/gif", 0, u"Back", nullptr);
    EXPECT_TRUE(tag.ValidNewPictureFrame(u"Back"));
    EXPECT_EQ(tag.GetAllPictureFrames().size(), 1u);
    // When no picture matches, the returned MIME type is empty.
    EXPECT_EQ(tag.GetPicture(data, u"Back"), "");
}

// ---- user-defined URLs -------------------------------------------------------------------

TEST(TagUserDefinedURL, StandardIsTheEmptyDescription)
{
    TID3v2Tag tag;
    // The one-argument SetURL writes the user-defined URL with the empty description, which is
    // what URL() reads back.
    tag.SetURL("http://a");
    tag.SetUserDefinedURL(u"shop", "http://b");
    EXPECT_EQ(tag.URL(), "http://a");
    EXPECT_EQ(tag.GetUserDefinedURL(u"shop"), "http://b");
    EXPECT_FALSE(tag.ValidNewUserDefUrlFrame(u"shop"));
    EXPECT_TRUE(tag.ValidNewUserDefUrlFrame(u"*"));  // no wildcard here
    // An empty URL deletes that standard frame, and the "shop" frame remains.
    tag.SetURL("");
    EXPECT_EQ(tag.GetAllUserDefinedURLFrames().size(), 1u);
}

// ---- rating and play counter -------------------------------------------------------------

TEST(TagRating, ArbitraryRatingCreatesWithTheDefaultDescription)
{
    TID3v2Tag tag;
    // No popularimeter exists yet, so the frame is created with DefaultRatingDescription as its
    // e-mail.
    tag.SetRating(200);
    ASSERT_EQ(tag.Frames.size(), 1u);
    std::string email;
    EXPECT_EQ(tag.Frames[0]->GetRating(email), 200);
    EXPECT_EQ(email, DefaultRatingDescription);
    EXPECT_EQ(tag.Rating(), 200);
    EXPECT_EQ(tag.GetRating(std::string(DefaultRatingDescription)), 200);
    // No frame carries the e-mail "other", so its rating reads 0.
    EXPECT_EQ(tag.GetRating("other"), 0);
    // "*" matches any popularimeter, so a new one is not valid while one exists.
    EXPECT_FALSE(tag.ValidNewPopularimeterFrame("*"));
    EXPECT_TRUE(tag.ValidNewPopularimeterFrame("other"));
}

TEST(TagRating, ZeroRatingDeletesOnlyWithoutACounter)
{
    // The data is e-mail "x@y", a zero terminator and rating 50. A four-byte big-endian counter
    // follows only when the counter is non-zero.
    auto popm = [](int counter) {
        Bytes d = cat({ascii("x@y"), bytes({0, 50})});
        if (counter)
            d = cat({d, id3test::bigEndian32(static_cast<std::uint32_t>(counter))});
        return id3test::frame(3, "POPM", d);
    };
    auto noCounter = readTag(3, popm(0));
    // Rating 0 on a frame with no counter leaves nothing worth keeping, so the frame is deleted.
    noCounter->SetRating(0);
    EXPECT_TRUE(noCounter->Frames.empty());

    auto withCounter = readTag(3, popm(5));
    // With a counter of 5 the frame stays, holding rating 0 and the same counter.
    withCounter->SetRating(0);
    ASSERT_EQ(withCounter->Frames.size(), 1u);
    EXPECT_EQ(withCounter->Rating(), 0);
    EXPECT_EQ(withCounter->PlayCounter(), 5u);
    std::string email;
    withCounter->Frames[0]->GetRating(email);
    EXPECT_EQ(email, "x@y");  // the wildcard keeps the frame's e-mail

    // Rating kept (-1), counter 0 and a current rating of 0: deleted.
    withCounter->SetRatingAndCounter("x@y", -1, 0);
    EXPECT_TRUE(withCounter->Frames.empty());
}

TEST(TagRating, ValuesAreNormalised)
{
    TID3v2Tag tag;
    tag.SetRatingAndCounter("a", 300, -7);  // 300 mod 256, negative counts as 0
    EXPECT_EQ(tag.GetRating("a"), 44);
    EXPECT_EQ(tag.GetPersonalPlayCounter("a"), 0u);
    // A rating of -1 keeps the stored 44 and changes only the counter.
    tag.SetRatingAndCounter("a", -1, 9);
    EXPECT_EQ(tag.GetRating("a"), 44);
    EXPECT_EQ(tag.GetPersonalPlayCounter("a"), 9u);
    // A new frame asked to keep both values still holds a valid popularimeter.
    tag.SetRatingAndCounter("b", -1, -1);
    ASSERT_EQ(tag.Frames.size(), 2u);
    EXPECT_EQ(tag.Frames[1]->DataBytes().size(), 3u);  // "b", 00, rating 0
}

TEST(TagRating, PlayCounterTakesTheWholeUnsignedRange)
{
    TID3v2Tag tag;
    // 3000000000 is above the largest signed 32-bit value, so the counter must stay unsigned from
    // the setter through storage to the getter.
    tag.SetPlayCounter(3000000000u);
    EXPECT_EQ(tag.PlayCounter(), 3000000000u);
    // The largest 32-bit value also round-trips.
    tag.SetPlayCounter(0xFFFFFFFFu);
    EXPECT_EQ(tag.PlayCounter(), 0xFFFFFFFFu);
}

// ---- private frames ----------------------------------------------------------------------

TEST(TagPrivate, OwnerMatchesExactlyAndEmptyDataDeletes)
{
    TID3v2Tag tag;
    auto a = streamOf(bytes({1, 2}));
    auto b = streamOf(bytes({3}));
    // Owners are compared exactly, so "Owner" and "owner" give two frames.
    tag.SetPrivateFrame("Owner", &a);
    tag.SetPrivateFrame("owner", &b);
    EXPECT_EQ(tag.GetAllPrivateFrames().size(), 2u);
    platform::MemoryStream out;
    EXPECT_TRUE(tag.GetPrivateFrame("owner", out));
    EXPECT_EQ(out.data(), (std::vector<unsigned char>{3}));

    auto empty = streamOf({});
    // An empty stream deletes the frame whose owner matches exactly; a missing owner gives index
    // -1.
    tag.SetPrivateFrame("owner", &empty);
    EXPECT_EQ(tag.GetPrivateFrameIndex("owner"), -1);
    // "Owner" is still there, at position 0.
    EXPECT_EQ(tag.GetPrivateFrameIndex("Owner"), 0);
    // A null stream deletes that frame; a null stream for an owner no frame has changes nothing.
    tag.SetPrivateFrame("Owner", nullptr);
    tag.SetPrivateFrame("nobody", nullptr);
    EXPECT_TRUE(tag.Frames.empty());
}

// ---- genre, year, track ------------------------------------------------------------------

TEST(Genre, ParseTable)
{
    struct Case {
        std::u16string text;
        std::u16string genre;
    } cases[] = {
        {u"(17)", u"Rock"},
        {u"(17)Rock", u"Rock"},
        {u"Rock", u"Rock"},
        {u"(148)", u"Abstract"},   // the second extension of the list
        {u"(191)", u"Psybient"},
        {u"(192)", u"(192)"},
        {u"(255)", u"(255)"},
        // A bare number, as ID3v2.4 allows and taggers write in ID3v2.3 too.
        {u"17", u"Rock"},
        {u"0", u"Blues"},
        {u"017", u"Rock"},
        {u"191", u"Psybient"},
        {u"192", u"192"},
        {u"0017", u"0017"},        // no genre number has four digits
        {u"17a", u"17a"},
        {u"1 7", u"1 7"},
        {u"(abc)", u"(abc)"},
        {u"(300)", u"Space"},      // 300 mod 256 = 44
        {u"(-1)", u"(-1)"},        // 255
        {u"Pop)", u"Pop)"},
        {u"17)", u"Rock"},         // a ")" with no "(" takes what stands before it
        {u")(17)", u")(17)"},      // "(" after ")"
        {u"(0)(17)", u"Blues"},
        {u"", u""},
    };
    // The failure message narrows each UTF-16 unit to char, which reads correctly for the ASCII
    // cases in this table.
    for (const Case& c : cases)
        EXPECT_EQ(ParseID3v2Genre(c.text), c.genre) << std::string(c.text.begin(), c.text.end());
}

TEST(Genre, BuildAndTagRoundTrip)
{
    // A known genre name gains its number in parentheses. The match ignores case ("rock" still
    // finds 17), but the text is kept as given, and an unknown name is stored unchanged.
    EXPECT_EQ(BuildID3v2Genre(u"Rock"), u"(17)Rock");
    EXPECT_EQ(BuildID3v2Genre(u"rock"), u"(17)rock");
    EXPECT_EQ(BuildID3v2Genre(u"Synthpop"), u"(147)Synthpop");
    EXPECT_EQ(BuildID3v2Genre(u"Krautrock"), u"(169)Krautrock");
    EXPECT_EQ(BuildID3v2Genre(u"Liedermacher"), u"Liedermacher");
    EXPECT_EQ(BuildID3v2Genre(u""), u"");

    TID3v2Tag tag;
    tag.SetGenre(u"Rock");
    // The frame holds the built form, and Genre() parses it back to the name.
    EXPECT_EQ(tag.GetText(IDv2_GENRE), u"(17)Rock");
    EXPECT_EQ(tag.Genre(), u"Rock");
    // An empty genre deletes the frame.
    tag.SetGenre(u"");
    EXPECT_TRUE(tag.Frames.empty());
}

TEST(Genre, OfEveryVersionAndTheFirstOfSeveralValues)
{
    // Genre frames as taggers write them: a reference in parentheses (ID3v2.3), a bare number
    // (ID3v2.4), several values each ended by a zero byte (ID3v2.4).
    struct Case {
        std::uint8_t major;
        Bytes text;  // encoding byte and text
        std::u16string genre;
    } cases[] = {
        {3, cat({bytes({0x00}), ascii("(17)")}), u"Rock"},
        {3, cat({bytes({0x00}), ascii("(17)Rock")}), u"Rock"},
        {3, cat({bytes({0x00}), ascii("17")}), u"Rock"},
        {4, cat({bytes({0x00}), ascii("17")}), u"Rock"},
        {4, cat({bytes({0x03}), ascii("17"), bytes({0x00}), ascii("Jazz")}), u"Rock"},
        {4, cat({bytes({0x03}), ascii("Jazz"), bytes({0x00}), ascii("17"), bytes({0x00})}), u"Jazz"},
        {4, cat({bytes({0x01, 0xFF, 0xFE, '1', 0, '4', 0, '8', 0, 0, 0})}), u"Abstract"},
    };
    for (const Case& c : cases) {
        const auto tag = readTag(c.major, id3test::frame(c.major, "TCON", c.text));
        // The message skips the encoding byte and prints the remaining bytes as they stand.
        EXPECT_EQ(tag->GetGenre(), c.genre) << std::string(c.text.begin() + 1, c.text.end());
    }
}

TEST(Year, StoredTextAndDeletion)
{
    struct Case {
        std::u16string value;
        std::u16string stored;  // "" deletes
    } cases[] = {
        {u" 2013 ", u"2013"}, {u"99", u"0099"}, {u"2013", u"2013"}, {u"9999", u"9999"},
        {u"0", u""},          {u"10000", u""},  {u"abc", u""},      {u"-5", u""},
        {u"20 13", u""},
    };
    for (const Case& c : cases) {
        TID3v2Tag tag;
        // The tag first gets a valid year, so an invalid value is seen to delete an existing frame
        // rather than merely add none.
        tag.SetYear(u"1999");
        tag.SetYear(c.value);
        EXPECT_EQ(tag.Year(), c.stored);
        // A value is stored only if it trims to one to four digits and is not 0, and then it is
        // zero-padded to four digits ("99" gives "0099"). Anything else deletes the frame, as with
        // "10000" or "20 13".
        EXPECT_EQ(tag.Frames.size(), c.stored.empty() ? 0u : 1u);
    }
}

TEST(Year, FrameByVersion)
{
    // Each version writes the year under its own identifier, and GetYear reads it from there.
    for (auto [version, id] : {std::pair{2, "TYE"}, std::pair{3, "TYER"}, std::pair{4, "TDRC"}}) {
        auto tag = readTag(version);
        tag->SetYear(u"2001");
        EXPECT_EQ(ids(*tag), (std::vector<std::string>{id}));
        EXPECT_EQ(tag->GetYear(), u"2001");
    }
}

// ---- frame lists and allowed kinds -------------------------------------------------------

TEST(FrameLists, ByTypeAndByKind)
{
    // Six frames, one of them TXYZ, a text identifier that no kind names.
    auto tag = readTag(3, cat({id3test::textFrame(3, "TIT2", "t"),
                               id3test::frame(3, "TXXX", cat({bytes({0}), ascii("d"), bytes({0}), ascii("v")})),
                               id3test::frame(3, "WOAF", ascii("http://x")),
                               commentFrame(3, "eng", "", "c"),
                               id3test::frame(3, "PRIV", cat({ascii("o"), bytes({0, 1})})),
                               id3test::textFrame(3, "TXYZ", "unlisted")}));
    EXPECT_EQ(tag->GetAllFrames().size(), 6u);
    EXPECT_EQ(tag->GetAllTextFrames().size(), 2u);  // TIT2 and TXYZ, not TXXX
    EXPECT_EQ(tag->GetAllUserTextFrames().size(), 1u);
    EXPECT_EQ(tag->GetAllURLFrames().size(), 1u);
    EXPECT_EQ(tag->GetAllCommentFrames().size(), 1u);
    EXPECT_EQ(tag->GetAllPrivateFrames().size(), 1u);
    EXPECT_TRUE(tag->GetAllPopularimeterFrames().empty());
    // GetAllFrames hands out raw pointers to the frames that Frames owns, in the same order.
    EXPECT_EQ(tag->GetAllFrames()[2], tag->Frames[2].get());
}

TEST(FrameLists, AllowedKindsPerVersion)
{
    struct Case {
        int version;
        std::size_t text;
        std::size_t url;
    } cases[] = {{2, 31, 6}, {3, 34, 8}, {4, 45, 8}};
    for (const Case& c : cases) {
        auto tag = readTag(c.version);
        const auto text = tag->GetAllowedTextFrames();
        EXPECT_EQ(text.size(), c.text) << "v2." << c.version;
        // In every version the first allowed text kind is IDv2_ARTIST and the first allowed URL
        // kind is IDv2_AUDIOFILEURL.
        EXPECT_EQ(text.front(), IDv2_ARTIST);
        EXPECT_EQ(tag->GetAllowedURLFrames().size(), c.url) << "v2." << c.version;
        EXPECT_EQ(tag->GetAllowedURLFrames().front(), IDv2_AUDIOFILEURL);
    }
    auto tag = readTag(3);
    // Kinds already present are left out of the allowed lists: v2.3 allows 34 text kinds, and with
    // the title present 33 remain.
    tag->SetTitle(u"t");
    tag->SetURL(IDv2_PAYMENTURL, "http://pay");
    const auto text = tag->GetAllowedTextFrames();
    EXPECT_EQ(text.size(), 33u);
    EXPECT_EQ(std::count(text.begin(), text.end(), IDv2_TITEL), 0);
    // With the payment URL taken, the radio-station URL kind stands last in the list.
    EXPECT_EQ(tag->GetAllowedURLFrames().back(), IDv2_RADIOSTATIONURL);
}

// ---- adding and deleting frames, settings for all frames ---------------------------------

TEST(FrameManagement, AddFrameKeepsFrameDefaultsAndSetCharCodeReachesIt)
{
    TCodePage cyrillic{u"Cyrillic", 1251, 3};
    TID3v2Tag tag;
    tag.SetCharCode(cyrillic);
    tag.SetAlwaysWriteUnicode(true);
    // AddFrame creates an empty frame that keeps the frame defaults. It does not take the code
    // page and Unicode setting just set on the tag, unlike the frames the setters create.
    TID3v2Frame* comment = tag.AddFrame(IDv2_COMMENT);
    ASSERT_EQ(tag.Frames.size(), 1u);
    EXPECT_EQ(comment, tag.Frames[0].get());
    EXPECT_EQ(comment->FrameIDString(), "COMM");
    EXPECT_EQ(comment->DataSize(), 0);
    EXPECT_EQ(comment->CharCode(), DefaultCharCode);
    EXPECT_FALSE(comment->AlwaysWriteUnicode());

    // Setting the code page again, now that the frame exists, passes it to every frame in the tag,
    // this one included. The auto-correct setting is passed on the same way.
    tag.SetCharCode(cyrillic);
    tag.SetAutoCorrectCodepage(true);
    EXPECT_EQ(comment->CharCode(), cyrillic);
    EXPECT_TRUE(comment->AutoCorrectCodepage());
    EXPECT_EQ(tag.CharCode(), cyrillic);

    // 8-bit text in the frame now reads in code page 1251.
    auto ansi = streamOf(bytes({0, 'e', 'n', 'g', 0, 0xE0}));
    // The data is encoding byte 0, "eng", an empty description with its terminator, and one 8-bit
    // text byte. It reads as the expected letter only if the frame now uses code page 1251.
    comment->SetData(ansi);
    EXPECT_EQ(tag.Comment(), u"\u0430");

    // A kind the version lacks gets the placeholder identifier.
    EXPECT_EQ(tag.AddFrame(IDv2_MOOD)->FrameIDString(), "XXXX");
}

TEST(FrameManagement, DeleteFrameIgnoresForeignFrames)
{
    TID3v2Tag tag;
    tag.SetTitle(u"a");
    tag.SetArtist(u"b");
    // A frame of the same identifier that the tag does not own.
    TID3v2Frame foreign("TIT2", FV_3);
    // Pointers that are not in Frames, and null, are ignored.
    tag.DeleteFrame(&foreign);
    tag.DeleteFrame(nullptr);
    EXPECT_EQ(tag.Frames.size(), 2u);
    // Deleting an owned frame removes only that one, and the rest keep their order.
    tag.DeleteFrame(tag.Frames[0].get());
    EXPECT_EQ(ids(tag), (std::vector<std::string>{"TPE1"}));
}

// The track fields of both tag kinds: the field table against bytes written by hand,
// the checks and the fitting, and saving and removing tags in files.
#include "util/TrackFields.h"

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "support/AlbumFiles.h"
#include "support/HeldFile.h"
#include "support/Id3v2Builder.h"
#include "support/Mp3Builder.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace id3test;

namespace {

using F = TrackField;
using P = FieldProblemKind;

using albumfiles::audio;
using albumfiles::id3v1Record;

// A comment frame with language "eng" and an empty description, for the given tag major version.
Bytes commentFrame(int version, std::string_view text)
{
    return albumfiles::describedFrame(version, "COMM", "eng", "", text);
}

// ID3v2.3 with all seven fields, 100 bytes of padding, audio, ID3v1.1 with all seven. Two of
// them are shown otherwise than stored (the genre reference "(17)", an album with trailing
// blanks), so that a save which rewrites what it did not edit changes bytes.
Bytes fullFile()
{
    const Bytes v2 = tag(3, 0,
                         cat({textFrame(3, "TIT2", "Titel2"), textFrame(3, "TPE1", "Band2"),
                              textFrame(3, "TALB", "Album2"), textFrame(3, "TYER", "1999"),
                              textFrame(3, "TRCK", "3/12"), commentFrame(3, "Kommentar2"),
                              textFrame(3, "TCON", "(17)"), zeros(100)}));
    // The ID3v1.1 record is the file's last 128 bytes, after the audio. Its track is 7 and its
    // genre byte 13, which the load test expects as "7" and "Pop".
    return cat({v2, audio(), id3v1Record("Titel1", "Band1", "Album1  ", "1987", "Kommentar1", 7, 13)});
}

// A problem of the given kind with every other member default-constructed. Whole FieldProblem
// objects are compared below, so a kind alone matches only a problem whose other members are left
// at their defaults.
FieldProblem problem(FieldProblemKind kind)
{
    FieldProblem p;
    p.kind = kind;
    return p;
}

// TooLong carries the byte count given and the field's limit, e.g. 31 against 30 for an ID3v1
// title of 31 characters.
FieldProblem tooLong(std::size_t bytes, std::size_t limit)
{
    FieldProblem p = problem(P::TooLong);
    p.bytes = bytes;
    p.limit = limit;
    return p;
}

// NotInCodePage names code page 1252 and the characters it cannot encode, each listed once: in the
// Artist case the repeated е appears only once in the expected string.
FieldProblem notInCodePage(std::u16string characters)
{
    FieldProblem p = problem(P::NotInCodePage);
    p.codePage = 1252;
    p.characters = std::move(characters);
    return p;
}

// Fills fields in the order of AllTrackFields, one text each, and leaves fields past the list
// unset. values({}) is therefore an empty set, which the load test expects for a tag the file
// lacks.
FieldValues values(std::initializer_list<std::u16string> texts)
{
    FieldValues v;
    std::size_t i = 0;
    for (const std::u16string& t : texts)
        v[AllTrackFields.at(i++)] = t;
    return v;
}

// True when needle occurs as one contiguous run anywhere in haystack; std::search counts an empty
// needle as found.
bool contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// A FieldEdits with one field set to text, for the single-field saves below.
FieldEdits edit(TrackField field, std::u16string text)
{
    FieldEdits e;
    e.set(field, std::move(text));
    return e;
}

// Each test gets its own temporary folder, and the folder is deleted with everything in it after
// the test.
class TrackFieldsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = makeTempFolder("trackfields");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Writes content under name in the test's folder and returns the path in the UTF-16 form that
    // the load and save functions take. The case loops call it again with the same name for each
    // case.
    std::u16string make(const std::string& name, const Bytes& content) const
    {
        writeAll(m_dir / name, content);
        return platform::fromNativePath((m_dir / name).string());
    }
    // Reads the whole file back for byte-for-byte comparisons.
    static Bytes bytesOf(const std::u16string& path) { return readAll(platform::toNativePath(path)); }

    fs::path m_dir;
};

// ---- the table against hand-written bytes ----------------------------------------------------

TEST_F(TrackFieldsFiles, LoadReadsEachFieldOfEachTagFromItsBytes)
{
    // An ID3v2.4-only tag: TDRC holds a full date, TCON a bare genre number, and TRCK a track
    // without a total.
    const Bytes v24 = tag(4, 0,
                          cat({textFrame(4, "TIT2", "Vier"), textFrame(4, "TDRC", "2013-05-01"),
                               textFrame(4, "TCON", "17"), textFrame(4, "TRCK", "5")}));
    // Each case gives the file, the fields expected from each tag, and the tag names in the order
    // that tagNames reports them.
    const struct {
        const char* name;
        Bytes file;
        FieldValues v1;
        FieldValues v2;
        std::vector<std::string> tags;
    } cases[] = {
        {"both tags", fullFile(),
         values({u"Titel1", u"Band1", u"Album1", u"1987", u"7", u"Kommentar1", u"Pop"}),
         values({u"Titel2", u"Band2", u"Album2", u"1999", u"3/12", u"Kommentar2", u"Rock"}),
         {"ID3v1.1", "ID3v2.3"}},
        // A recording time shows its year, a bare genre number its name; without a record the
        // cleared object's track 0 and genre 0 are no values of the file.
        {"ID3v2.4 only", cat({v24, audio()}), values({}),
         values({u"Vier", u"", u"", u"2013", u"5", u"", u"Rock"}), {"ID3v2.4"}},
        // ID3v1.0: all 30 comment bytes are comment, no track.
        {"ID3v1.0", cat({audio(), id3v1Record("T", "", "", "", std::string(30, 'c'), 0, 255)}),
         values({u"T", u"", u"", u"", u"0", std::u16string(30, u'c'), u""}), values({}), {"ID3v1.0"}},
    };
    for (const auto& c : cases) {
        const LoadedTrack t = loadTrack(make("a.mp3", c.file));
        ASSERT_TRUE(t.ok()) << c.name;
        EXPECT_EQ(t.id3v1Fields, c.v1) << c.name;
        EXPECT_EQ(t.id3v2Fields, c.v2) << c.name;
        EXPECT_EQ(t.tagNames(), c.tags) << c.name;
        // Both kinds count as editable in each case, also where the file holds only one of the two
        // tags.
        EXPECT_TRUE(t.editable(TagKind::ID3v1) && t.editable(TagKind::ID3v2)) << c.name;
        EXPECT_TRUE(t.stream.valid) << c.name;
        // audio() reads as a valid stream of two seconds in all three cases, whichever tags stand
        // before or after it.
        EXPECT_EQ(t.stream.seconds, 2) << c.name;
    }
}

// Each field saved alone: the ID3v1 record changes in that field's bytes only, and the ID3v2
// tag holds the field's frame as written by hand while every other frame stays.
TEST_F(TrackFieldsFiles, SaveWritesEachFieldIntoItsBytesAndNothingElse)
{
    // For each field: the new text, where its bytes start inside the 128-byte record, the bytes
    // expected there, and the ID3v2 frame expected after the save.
    const struct {
        TrackField field;
        std::u16string text;
        std::size_t v1Offset;
        Bytes v1Bytes;
        Bytes v2Frame;
    } cases[] = {
        {F::Title, u"Neu", 3, cat({ascii("Neu"), zeros(27)}), textFrame(3, "TIT2", "Neu")},
        {F::Artist, u"Wer", 33, cat({ascii("Wer"), zeros(27)}), textFrame(3, "TPE1", "Wer")},
        {F::Album, u"Was", 63, cat({ascii("Was"), zeros(27)}), textFrame(3, "TALB", "Was")},
        {F::Year, u"2001", 93, ascii("2001"), textFrame(3, "TYER", "2001")},
        {F::Track, u"9", 125, bytes({0, 9}), textFrame(3, "TRCK", "9")},
        // Beside the record's track 7 the comment has 28 bytes.
        {F::Comment, u"Hallo", 97, cat({ascii("Hallo"), zeros(23)}), commentFrame(3, "Hallo")},
        {F::Genre, u"pop", 127, bytes({13}), textFrame(3, "TCON", "(13)pop")},
    };
    const Bytes original = fullFile();
    // The offsets follow the ID3v1 layout after "TAG": title at 3, artist at 33 and album at 63
    // (30 bytes each), year at 93 (4 bytes), comment at 97, a zero byte and the track at 125–126,
    // and the genre byte at 127.
    const std::size_t recordAt = original.size() - 128;
    // Each field is saved twice: into a fresh a.mp3 with only ID3v1 chosen, and into b.mp3 with
    // only ID3v2 chosen.
    for (const auto& c : cases) {
        const std::string name = std::string(trackFieldRule(c.field).key);
        const std::u16string path = make("a.mp3", original);
        ASSERT_TRUE(saveTrackFields(path, TagChoice::only(TagKind::ID3v1), edit(c.field, c.text)).saved()) << name;
        Bytes expected = original;
        // The original file with only this field's bytes replaced, so the untouched "Album1  "
        // blanks and the other stored bytes must come through the save as they were.
        std::copy(c.v1Bytes.begin(), c.v1Bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(recordAt + c.v1Offset));
        EXPECT_EQ(bytesOf(path), expected) << name;

        const std::u16string path2 = make("b.mp3", original);
        ASSERT_TRUE(saveTrackFields(path2, TagChoice::only(TagKind::ID3v2), edit(c.field, c.text)).saved()) << name;
        const Bytes after = bytesOf(path2);
        EXPECT_TRUE(contains(after, c.v2Frame)) << name;
        // Frames that must survive an ID3v2 save unchanged, among them TCON "(17)", which loads as
        // "Rock" and so would change if rewritten from what is shown.
        for (const Bytes& kept : {textFrame(3, "TIT2", "Titel2"), textFrame(3, "TCON", "(17)"),
                                  commentFrame(3, "Kommentar2"), textFrame(3, "TYER", "1999")})
            if (!std::equal(kept.begin(), kept.begin() + 4, c.v2Frame.begin())) {  // another frame
                EXPECT_TRUE(contains(after, kept)) << name;
            }
        // The audio and the record at the end of the file must match the original, so an ID3v2
        // save touches neither.
        EXPECT_TRUE(std::equal(original.end() - static_cast<std::ptrdiff_t>(audio().size() + 128), original.end(),
                               after.end() - static_cast<std::ptrdiff_t>(audio().size() + 128)))
            << name << ": audio and ID3v1 record";
    }
}

// ---- checks and fitting -----------------------------------------------------------------------

TEST(TrackFieldCheck, WhatEachTagKindCanHold)
{
    const std::u16string thirty(30, u'x');
    // Each case checks one field of one tag kind. track is the Track value beside it, which
    // decides whether an ID3v1 comment may have 30 bytes or only 28: a comment of 30 passes with
    // track "" or "0", while 29 fails with "7".
    const struct {
        TagKind tag;
        TrackField field;
        std::u16string text;
        std::u16string track;  // the track beside it (the ID3v1 comment depends on it)
        FieldProblem expected;
    } cases[] = {
        {TagKind::ID3v1, F::Title, thirty, u"", {}},
        {TagKind::ID3v1, F::Title, thirty + u"x", u"", tooLong(31, 30)},
        {TagKind::ID3v1, F::Artist, u"\u00c4rzte \u20ac", u"", {}},  // both in code page 1252
        {TagKind::ID3v1, F::Artist, u"\u041d\u0435\u043d\u0430 \u0435", u"", notInCodePage(u"\u041d\u0435\u043d\u0430")},
        {TagKind::ID3v1, F::Album, u"a\U0001F600b\U0001F600", u"", notInCodePage(u"\U0001F600")},
        {TagKind::ID3v1, F::Comment, thirty, u"", {}},
        {TagKind::ID3v1, F::Comment, thirty, u"0", {}},
        {TagKind::ID3v1, F::Comment, std::u16string(29, u'c'), u"7", tooLong(29, 28)},
        {TagKind::ID3v1, F::Comment, std::u16string(28, u'c'), u"7", {}},
        {TagKind::ID3v1, F::Year, u"2013", u"", {}},
        {TagKind::ID3v1, F::Year, u"", u"", {}},
        {TagKind::ID3v1, F::Year, u"0000", u"", {}},
        {TagKind::ID3v1, F::Year, u"19x3", u"", problem(P::YearNotFourDigits)},
        {TagKind::ID3v1, F::Year, u"99", u"", problem(P::YearNotFourDigits)},
        {TagKind::ID3v1, F::Year, u"20130", u"", problem(P::YearNotFourDigits)},
        {TagKind::ID3v1, F::Track, u"255", u"255", {}},
        {TagKind::ID3v1, F::Track, u"007", u"007", {}},
        {TagKind::ID3v1, F::Track, u"", u"", {}},
        {TagKind::ID3v1, F::Track, u"256", u"256", problem(P::TrackOutOfRange)},
        {TagKind::ID3v1, F::Track, u"300", u"300", problem(P::TrackOutOfRange)},
        {TagKind::ID3v1, F::Track, u"-1", u"-1", problem(P::TrackOutOfRange)},
        {TagKind::ID3v1, F::Track, u"3/12", u"3/12", problem(P::TrackOutOfRange)},
        {TagKind::ID3v1, F::Track, u"$10", u"$10", problem(P::TrackOutOfRange)},
        {TagKind::ID3v1, F::Genre, u"rock", u"", {}},
        {TagKind::ID3v1, F::Genre, u"Goa", u"", {}},                  // 126, the first of the later names
        {TagKind::ID3v1, F::Genre, u"Psybient", u"", {}},             // 191, the last one the record holds
        {TagKind::ID3v1, F::Genre, u"Schlager", u"", problem(P::GenreNotNumbered)},
        {TagKind::ID3v1, F::Genre, u"", u"", {}},
        {TagKind::ID3v2, F::Title, std::u16string(300, u'x') + u"\u041d", u"", {}},
        {TagKind::ID3v2, F::Comment, std::u16string(40, u'c'), u"7", {}},
        {TagKind::ID3v2, F::Genre, u"Neue Deutsche Welle", u"", {}},
        {TagKind::ID3v2, F::Year, u"0099", u"", {}},
        {TagKind::ID3v2, F::Year, u"0000", u"", problem(P::YearNotFourDigits)},  // would delete the frame
        {TagKind::ID3v2, F::Year, u"99", u"", problem(P::YearNotFourDigits)},
        {TagKind::ID3v2, F::Year, u"2013-05", u"", problem(P::YearNotFourDigits)},
        {TagKind::ID3v2, F::Track, u"3/12", u"3/12", {}},
        {TagKind::ID3v2, F::Track, u"300", u"300", {}},
        {TagKind::ID3v2, F::Track, u"", u"", {}},
        {TagKind::ID3v2, F::Track, u"x1", u"x1", problem(P::TrackNotNumber)},
        {TagKind::ID3v2, F::Track, u"3/", u"3/", problem(P::TrackNotNumber)},
        {TagKind::ID3v2, F::Track, u"/12", u"/12", problem(P::TrackNotNumber)},
        {TagKind::ID3v2, F::Track, u"3 of 12", u"3 of 12", problem(P::TrackNotNumber)},
        // The three fields only ID3v2 holds: never written into ID3v1, so never refused there.
        {TagKind::ID3v1, F::AlbumArtist, std::u16string(40, u'x') + u"Н", u"", {}},
        {TagKind::ID3v1, F::Disc, u"x", u"", {}},
        {TagKind::ID3v2, F::AlbumArtist, std::u16string(40, u'x') + u"Н", u"", {}},
        {TagKind::ID3v2, F::Composer, u"", u"", {}},
        {TagKind::ID3v2, F::Disc, u"1/2", u"", {}},
        {TagKind::ID3v2, F::Disc, u"2", u"", {}},
        {TagKind::ID3v2, F::Disc, u"CD 1", u"", problem(P::TrackNotNumber)},
        {TagKind::ID3v2, F::Disc, u"1/", u"", problem(P::TrackNotNumber)},
    };
    for (const auto& c : cases) {
        FieldValues v;
        // Track is set before the field, so a Track case ends with its own text; those cases give
        // the same text in both columns anyway.
        v[F::Track] = c.track;
        v[c.field] = c.text;
        const std::string what = std::string(c.tag == TagKind::ID3v1 ? "ID3v1 " : "ID3v2 ") +
                                 std::string(trackFieldRule(c.field).key) + " " + platform::utf16ToUtf8(c.text);
        EXPECT_EQ(checkField(c.tag, c.field, v), c.expected) << what;
        // checkFields returns one problem per field, indexed by the field's enum value, and the
        // tested field must get the same answer there as from checkField alone.
        EXPECT_EQ(checkFields(c.tag, v)[static_cast<std::size_t>(c.field)], c.expected) << what;
    }
}

TEST(TrackFieldFit, StoresWhatTheRecordHolds)
{
    // Per case: the text stored after fitting, the bytes given and kept, and the characters
    // replaced by "?".
    const struct {
        TagKind tag;
        TrackField field;
        std::u16string text;
        std::u16string track;
        std::u16string stored;
        std::size_t given, kept;
        std::u16string replaced;
    } cases[] = {
        {TagKind::ID3v1, F::Title, std::u16string(34, u'x'), u"", std::u16string(30, u'x'), 34, 30, u""},
        {TagKind::ID3v1, F::Artist, u"\u041a\u0438\u043d\u043e \u00c4", u"", u"???? \u00c4", 6, 6, u"\u041a\u0438\u043d\u043e"},
        {TagKind::ID3v1, F::Comment, std::u16string(30, u'c'), u"7", std::u16string(28, u'c'), 30, 28, u""},
        {TagKind::ID3v1, F::Album, std::u16string(29, u'a') + u"\U0001F600\U0001F600", u"",
         std::u16string(29, u'a') + u"?", 31, 30, u"\U0001F600"},
        {TagKind::ID3v1, F::Title, u"kurz", u"", u"kurz", 4, 4, u""},
    };
    for (const auto& c : cases) {
        FieldValues v;
        v[F::Track] = c.track;
        v[c.field] = c.text;
        const FieldFit fit = fitField(c.tag, c.field, v);
        EXPECT_EQ(fit.text, c.stored) << platform::utf16ToUtf8(c.text);
        EXPECT_EQ(fit.givenBytes, c.given);
        EXPECT_EQ(fit.keptBytes, c.kept);
        EXPECT_EQ(fit.replaced, c.replaced);
        // changed() tells whether the stored text differs from the given one; the "kurz" case
        // comes back unchanged.
        EXPECT_EQ(fit.changed(), c.stored != c.text);
        v[c.field] = fit.text;
        // Checking the fitted text against the same values shows that fitting yields a text the
        // check accepts.
        EXPECT_FALSE(checkField(c.tag, c.field, v)) << "a fitted text passes its check";
    }
    // Nothing else is fitted: an ID3v2 text holds anything, and a year is no text.
    FieldValues v;
    v[F::Title] = std::u16string(40, u'x');
    v[F::Year] = u"19x3";
    EXPECT_FALSE(fitField(TagKind::ID3v2, F::Title, v).changed());
    // The year comes back as given, so its check still fails; the fit save test below relies on
    // that.
    EXPECT_EQ(fitField(TagKind::ID3v1, F::Year, v).text, u"19x3");
}

// ---- saving --------------------------------------------------------------------------------

TEST_F(TrackFieldsFiles, ARefusedSaveWritesNothingAndNamesEachField)
{
    FieldEdits cliExample;  // the issue's own: every one of them used to be written
    cliExample.set(F::Track, u"300");
    cliExample.set(F::Artist, u"\u041a\u0438\u043d\u043e");
    cliExample.set(F::Year, u"19x3");
    cliExample.set(F::Genre, u"Schlager");
    // The title fits both tags, while the n/m track fits only ID3v2.
    FieldEdits numberOfTotal;
    numberOfTotal.set(F::Title, u"Neu");
    numberOfTotal.set(F::Track, u"3/12");
    // Each case gives the tags chosen, the edits, and every (tag, field) pair expected to be
    // refused, in the order the loop below collects them.
    const struct {
        const char* name;
        TagChoice tags;
        FieldEdits edits;
        std::vector<std::pair<TagKind, TrackField>> refused;
    } cases[] = {
        {"four bad fields", TagChoice::only(TagKind::ID3v1), cliExample,
         {{TagKind::ID3v1, F::Artist}, {TagKind::ID3v1, F::Year}, {TagKind::ID3v1, F::Track}, {TagKind::ID3v1, F::Genre}}},
        // ID3v2 would take it, but neither tag is written.
        {"track n/m in both tags", {true, true}, numberOfTotal, {{TagKind::ID3v1, F::Track}}},
        // A new track number would cut the record's 30-byte comment to 28.
        {"track beside a long comment", TagChoice::only(TagKind::ID3v1), edit(F::Track, u"5"),
         {{TagKind::ID3v1, F::Comment}}},
        {"ID3v2 year", TagChoice::only(TagKind::ID3v2), edit(F::Year, u"99"), {{TagKind::ID3v2, F::Year}}},
    };
    // Audio with a record only: a full 30-byte comment, track 0 and genre 17, and no ID3v2 tag.
    const Bytes original = cat({audio(), id3v1Record("T", "", "", "", std::string(30, 'c'), 0, 17)});
    for (const auto& c : cases) {
        const std::u16string path = make("a.mp3", original);
        const SaveResult r = saveTrackFields(path, c.tags, c.edits);
        EXPECT_EQ(r.outcome, SaveOutcome::Refused) << c.name;
        EXPECT_EQ(bytesOf(path), original) << c.name;
        std::vector<std::pair<TagKind, TrackField>> refused;
        // Collects each field with a problem, ID3v1 fields before ID3v2 and each in AllTrackFields
        // order, so the lists compare in order.
        for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2})
            for (TrackField field : AllTrackFields)
                if (r.problemsOf(tag)[static_cast<std::size_t>(field)])
                    refused.emplace_back(tag, field);
        EXPECT_EQ(refused, c.refused) << c.name;
    }
}

TEST_F(TrackFieldsFiles, FitStoresTheCutTextAndSaysWhatChanged)
{
    // The same record-only file as in the refused cases, so these edits would otherwise be
    // refused.
    const Bytes original = cat({audio(), id3v1Record("T", "", "", "", std::string(30, 'c'), 0, 17)});
    const std::u16string path = make("a.mp3", original);
    FieldEdits edits;
    edits.set(F::Title, std::u16string(34, u'x'));
    edits.set(F::Artist, u"\u041a\u0438\u043d\u043e");
    edits.set(F::Track, u"5");  // cuts the untouched 30-byte comment to 28
    // With SaveOptions{true} the save fits the fields rather than refusing them, and r.fitted
    // names each field whose stored text differs.
    const SaveResult r = saveTrackFields(path, TagChoice::only(TagKind::ID3v1), edits, SaveOptions{true});
    ASSERT_TRUE(r.saved());
    std::vector<TrackField> fitted;
    for (const FittedField& f : r.fitted)
        fitted.push_back(f.fit.field);
    // Comment appears though it was not edited: the new track 5 cut it from 30 bytes to 28.
    EXPECT_EQ(fitted, (std::vector<TrackField>{F::Title, F::Artist, F::Comment}));

    // The title cut to 30 x, each Cyrillic letter replaced by "?", the comment cut to 28, the
    // track 5, and genre 17 kept.
    Bytes expected = cat({audio(), id3v1Record(std::string(30, 'x'), "????", "", "", std::string(28, 'c'), 5, 17)});
    EXPECT_EQ(bytesOf(path), expected);

    // A year is no text: --fit refuses it as before.
    const SaveResult year = saveTrackFields(path, TagChoice::only(TagKind::ID3v1), edit(F::Year, u"19x3"), SaveOptions{true});
    EXPECT_EQ(year.outcome, SaveOutcome::Refused);
    EXPECT_EQ(bytesOf(path), expected);
}

TEST_F(TrackFieldsFiles, ANewRecordHoldsTheEditsAndNoGenre)
{
    // A file of audio alone, with no tag.
    const std::u16string path = make("a.mp3", audio());
    ASSERT_TRUE(saveTrackFields(path, TagChoice::only(TagKind::ID3v1), edit(F::Title, u"Neu")).saved());
    // The new record holds only the title, leaves the other fields empty with track 0, and sets
    // genre byte 255 where no genre is given.
    EXPECT_EQ(bytesOf(path), cat({audio(), id3v1Record("Neu", "", "", "", "", 0, 255)}));
}

TEST_F(TrackFieldsFiles, NeitherTagIsWrittenWhenOneCannotBeRead)
{
    // The header claims more bytes than the file holds, so reading the tag runs out of data.
    Bytes cut = tag(3, 0, cat({textFrame(3, "TIT2", "x"), zeros(5000)}));
    cut.resize(300);  // the tag claims 5021 bytes
    Bytes version5 = tag(3, 0, textFrame(3, "TIT2", "x"));
    // Byte 3 of an ID3v2 header is the major version; 5 is rejected with ID3ERR_Invalid_Header.
    version5[3] = 5;
    const struct {
        const char* name;
        Bytes file;
        TMP3Error code;
    } cases[] = {
        {"cut short", cat({cut, id3v1Record("Alt", "", "", "", "", 0, 17)}), MP3ERR_SRead},
        {"version 5", cat({version5, audio(), id3v1Record("Alt", "", "", "", "", 0, 17)}), ID3ERR_Invalid_Header},
    };
    for (const auto& c : cases) {
        const std::u16string path = make("a.mp3", c.file);
        // Both tags are chosen: the unreadable ID3v2 tag stops the save before the readable record
        // is written.
        const SaveResult r = saveTrackFields(path, {true, true}, edit(F::Title, u"Neu"));
        EXPECT_EQ(r.outcome, SaveOutcome::Failed) << c.name;
        EXPECT_EQ(r.error.step, TrackStep::ReadID3v2) << c.name;
        EXPECT_EQ(r.error.code, c.code) << c.name;
        EXPECT_EQ(r.error.fault, platform::FileFault::None) << c.name << ": the file's bytes, not the system";
        EXPECT_EQ(bytesOf(path), c.file) << c.name;

        // Loading it shows the record and says why the ID3v2 tag cannot be edited.
        const LoadedTrack t = loadTrack(path);
        ASSERT_TRUE(t.ok()) << c.name;
        EXPECT_EQ(t.id3v1Fields[F::Title], u"Alt") << c.name;
        EXPECT_EQ(t.id3v2.result, c.code) << c.name;
        EXPECT_FALSE(t.editable(TagKind::ID3v2)) << c.name;
        EXPECT_TRUE(t.editable(TagKind::ID3v1)) << c.name;

        // removeTags stops at the same step with the same code and leaves the file as it was.
        const RemoveResult removed = removeTags(path, {true, true});
        EXPECT_EQ(removed.error.step, TrackStep::ReadID3v2) << c.name;
        EXPECT_EQ(removed.error.code, c.code) << c.name;
        EXPECT_EQ(bytesOf(path), c.file) << c.name;
    }
}

TEST_F(TrackFieldsFiles, AFailureCarriesItsStepFaultAndPath)
{
    const Bytes original = fullFile();
    const std::u16string missing = platform::fromNativePath((m_dir / "missing.mp3").string());
    // A directory named like an mp3 fails at Open as well, but with another fault than a missing
    // file.
    fs::create_directory(m_dir / "folder.mp3");
    const std::u16string folder = platform::fromNativePath((m_dir / "folder.mp3").string());
    // Both paths fail at Open with the same code, so only the fault tells them apart; loadTrack
    // reports the same fault.
    for (const std::u16string& path : {missing, folder}) {
        const SaveResult r = saveTrackFields(path, TagChoice::only(TagKind::ID3v1), edit(F::Title, u"x"));
        EXPECT_EQ(r.outcome, SaveOutcome::Failed);
        EXPECT_EQ(r.error.step, TrackStep::Open);
        EXPECT_EQ(r.error.code, MP3ERR_NoFile);
        EXPECT_EQ(r.error.fault, path == missing ? platform::FileFault::NotFound : platform::FileFault::NotRegularFile);
        EXPECT_EQ(r.error.path, path);
        EXPECT_EQ(loadTrack(path).error.fault, r.error.fault);
    }
    // A failed save does not create the missing file.
    EXPECT_FALSE(fs::exists(m_dir / "missing.mp3"));

    // Another program writes the file.
    const std::u16string busy = make("busy.mp3", original);
    // Holds busy.mp3 open so that the save cannot lock it.
    HeldFile holder(platform::toNativePath(busy));
    ASSERT_TRUE(holder.held());
    // setLockWaitMilliseconds returns the previous wait, which is restored right after the save so
    // that later tests keep it; 50 ms keeps this test short.
    const int wait = platform::FileStream::setLockWaitMilliseconds(50);
    const SaveResult inUse = saveTrackFields(busy, TagChoice::only(TagKind::ID3v2), edit(F::Title, u"x"));
    platform::FileStream::setLockWaitMilliseconds(wait);
    holder.release();
    EXPECT_EQ(inUse.outcome, SaveOutcome::Failed);
    EXPECT_EQ(inUse.error.fault, platform::FileFault::InUse);
    EXPECT_EQ(inUse.error.path, busy);
    EXPECT_EQ(bytesOf(busy), original);

    // A file the user may read but not write: each tag fails at its write.
    const std::u16string readOnly = make("read-only.mp3", original);
    // Only read permission for the owner and for others.
    fs::permissions(m_dir / "read-only.mp3", fs::perms::owner_read | fs::perms::others_read);
    // Lets the ordinary user reach the folder, so the save fails at the file's write and not at
    // the path.
    unprivileged::openToOthers(m_dir);
    for (TagKind tag : {TagKind::ID3v1, TagKind::ID3v2}) {
        // The save runs as an ordinary user within this scope, and end() switches back before the
        // checks.
        unprivileged::AsOrdinaryUser user;
        ASSERT_TRUE(user.active());
        const SaveResult r = saveTrackFields(readOnly, TagChoice::only(tag), edit(F::Title, u"x"));
        user.end();
        EXPECT_EQ(r.outcome, SaveOutcome::Failed);
        // Each tag fails at its own write step, so reading the file still succeeds.
        EXPECT_EQ(r.error.step, tag == TagKind::ID3v1 ? TrackStep::WriteID3v1 : TrackStep::WriteID3v2);
        EXPECT_EQ(r.error.fault, platform::FileFault::PermissionDenied);
        EXPECT_EQ(r.error.path, readOnly);
    }
    EXPECT_EQ(bytesOf(readOnly), original);
    fs::permissions(m_dir / "read-only.mp3", fs::perms::owner_read | fs::perms::owner_write);  // Windows removes no read-only file
}

// ---- the ID3v2-only fields, stream facts and copying -----------------------------------------

TEST_F(TrackFieldsFiles, LoadReadsTheID3v2OnlyFieldsAndWhatTheStreamIs)
{
    using namespace mp3builder;
    // An ID3v2.4 tag with only the three ID3v2-only fields.
    const Bytes v24 = tag(4, 0,
                          cat({textFrame(4, "TPE2", "Chor"), textFrame(4, "TPOS", "1/2"), textFrame(4, "TCOM", "Bach")}));
    // A Xing frame followed by a CBR stream, so the duration is expected to come from the Xing
    // header.
    Bytes xing = xingFrame(Mpeg1Layer3_128k_44100, 200);
    append(xing, cbrStream(Mpeg1Layer3_128k_44100, 20));
    const struct {
        const char* name;
        Bytes file;
        ChannelMode mode;
        DurationSource source;
    } cases[] = {
        // The builder's stereo header (0x64) is joint stereo.
        {"joint stereo CBR", cat({v24, audio()}), ChannelMode::JointStereo, DurationSource::Cbr},
        {"mono CBR", cat({v24, cbrStream(Mpeg1Layer3_128k_44100_Mono, 50)}), ChannelMode::Mono, DurationSource::Cbr},
        {"Xing", cat({v24, xing}), ChannelMode::JointStereo, DurationSource::Xing},
    };
    for (const auto& c : cases) {
        const LoadedTrack t = loadTrack(make("a.mp3", c.file));
        ASSERT_TRUE(t.ok()) << c.name;
        EXPECT_EQ(t.id3v2Fields[F::AlbumArtist], u"Chor") << c.name;
        EXPECT_EQ(t.id3v2Fields[F::Disc], u"1/2") << c.name;
        EXPECT_EQ(t.id3v2Fields[F::Composer], u"Bach") << c.name;
        EXPECT_EQ(t.stream.channelMode, c.mode) << c.name;
        EXPECT_EQ(t.stream.durationSource, c.source) << c.name;
        // fileSize is the size of the whole file, tags included.
        EXPECT_EQ(t.stream.fileSize, static_cast<std::int64_t>(c.file.size())) << c.name;
        // One row per frame of v24: the same three in each case.
        EXPECT_EQ(t.frames.size(), 3u) << c.name;
        // No picture frame, so no cover.
        EXPECT_FALSE(t.cover) << c.name;
    }
}

// Saved into both tags, the three go into ID3v2 alone: the record is not even rewritten.
TEST_F(TrackFieldsFiles, TheID3v2OnlyFieldsAreSavedIntoID3v2Alone)
{
    // A record that must come out byte for byte, since none of the three fields belongs in it.
    const Bytes record = id3v1Record("Titel1", "", "", "", "", 0, 17);
    const std::u16string path = make("a.mp3", cat({tag(3, 0, cat({textFrame(3, "TIT2", "T"), zeros(100)})), audio(), record}));
    FieldEdits edits;
    edits.set(F::AlbumArtist, u"Chor");
    edits.set(F::Disc, u"1/2");
    edits.set(F::Composer, u"Bach");
    ASSERT_TRUE(saveTrackFields(path, {true, true}, edits).saved());
    // The three frames follow TIT2 and take 15, 14 and 15 bytes of the 100-byte padding (10-byte
    // header, encoding byte, text), leaving 56.
    EXPECT_EQ(bytesOf(path), cat({tag(3, 0, cat({textFrame(3, "TIT2", "T"), textFrame(3, "TPE2", "Chor"),
                                                 textFrame(3, "TPOS", "1/2"), textFrame(3, "TCOM", "Bach"), zeros(56)})),
                                  audio(), record}));

    // Into ID3v1 alone there is nothing to write, and a file without a record gets none.
    const std::u16string bare = make("b.mp3", audio());
    // The save reports success though it writes nothing.
    EXPECT_TRUE(saveTrackFields(bare, TagChoice::only(TagKind::ID3v1), edits).saved());
    EXPECT_EQ(bytesOf(bare), audio());
}

TEST(TrackFieldCopy, CopiesWhatBothTagsHoldAndFitsItIntoID3v1)
{
    // ID3v2 values with a 34-character title, a Cyrillic artist and an n/m track, none of which
    // ID3v1 holds as given.
    const FieldValues v2 = values({std::u16string(34, u'x'), u"Кино", u"Album", u"1999", u"3/12",
                                   u"Kommentar", u"Rock"});
    FieldValues v2Full = v2;
    v2Full[F::AlbumArtist] = u"Chor";
    const FieldValues v1 = values({u"Alt", u"Alt", u"Alt", u"1987", u"7", u"Alt", u"Pop"});

    const CopiedFields toV1 = copyFields(TagKind::ID3v2, v2Full, v1);
    EXPECT_EQ(toV1.values, values({std::u16string(30, u'x'), u"????", u"Album", u"1999", u"3", u"Kommentar", u"Rock"}));
    std::vector<TrackField> fitted;
    for (const FieldFit& f : toV1.fitted)
        fitted.push_back(f.field);
    // fitted names only the fields whose stored text was changed, with Track first.
    EXPECT_EQ(fitted, (std::vector<TrackField>{F::Track, F::Title, F::Artist}));
    // Every copied field passes its ID3v1 check.
    for (TrackField field : AllTrackFields)
        EXPECT_FALSE(checkField(TagKind::ID3v1, field, toV1.values)) << trackFieldRule(field).key;

    // Into ID3v2 everything goes as it is; what ID3v1 does not hold keeps ID3v2's text.
    const CopiedFields toV2 = copyFields(TagKind::ID3v1, v1, v2Full);
    FieldValues expected = v1;
    expected[F::AlbumArtist] = u"Chor";
    EXPECT_EQ(toV2.values, expected);
    EXPECT_TRUE(toV2.fitted.empty());
}

// ---- removing ------------------------------------------------------------------------------

TEST_F(TrackFieldsFiles, RemoveTakesTheChosenTagsAndCallsAMissingOneAbsent)
{
    const std::u16string path = make("a.mp3", fullFile());
    // Both tags are chosen: both are removed, and only the audio remains.
    RemoveResult r = removeTags(path, {true, true});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.of(TagKind::ID3v1), TagRemoval::Removed);
    EXPECT_EQ(r.of(TagKind::ID3v2), TagRemoval::Removed);
    EXPECT_EQ(bytesOf(path), audio());

    // Asking again on a file without tags still succeeds: ID3v2 is reported Absent, and ID3v1, not
    // chosen, NotAsked.
    r = removeTags(path, TagChoice::only(TagKind::ID3v2));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.of(TagKind::ID3v2), TagRemoval::Absent);
    EXPECT_EQ(r.of(TagKind::ID3v1), TagRemoval::NotAsked);
    EXPECT_EQ(bytesOf(path), audio());
}

} // namespace

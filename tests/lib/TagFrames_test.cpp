// The frame list of an ID3v2 tag as rows, and edits to it saved into files: every kind of frame
// built by hand, the saved frames compared with frames written out by hand.
#include "util/AlbumSave.h"
#include "util/TagFrames.h"

#include "support/AlbumFiles.h"

#include <gtest/gtest.h>

using namespace id3test;
using namespace albumfiles;

namespace {

using K = FrameKind;

// One frame of each kind, an unknown one among them, and room to spare.
Bytes everyKind()
{
    // Builds an ID3v2.3 tag of ten frames followed by 300 zero bytes. The trailing numbers are the
    // positions the tests below use as frame indexes, so reordering this list shifts every index
    // they name.
    return tag(3, 0,
               cat({textFrame(3, "TIT2", "Titel"),                                        // 0
                    frame(3, "TXXX", cat({bytes({0}), ascii("Stimmung"), bytes({0}), ascii("ruhig")})),  // 1
                    describedFrame(3, "COMM", "deu", "Notiz", "Hallo"),                   // 2
                    frame(3, "WOAR", ascii("http://a.example/")),                         // 3
                    frame(3, "WXXX", cat({bytes({0}), ascii("Shop"), bytes({0}), ascii("http://s.example/")})),  // 4
                    describedFrame(3, "USLT", "eng", "", "La la"),                        // 5
                    apicFrame(3, "image/png", 3, "vorne", png(30)),                       // 6
                    frame(3, "POPM", cat({ascii("a@b.c"), bytes({0, 196, 0, 0, 0, 3})})), // 7
                    frame(3, "PRIV", cat({ascii("owner"), bytes({0, 1, 2, 3})})),         // 8
                    frame(3, "ZZZZ", bytes({9, 8, 7, 6, 5})),                             // 9
                    zeros(300)}));
}

TEST(TagFrames, RowsShowEachFrameWithItsKindAndContent)
{
    Folder dir("tagframes");
    // The tag is followed by audio so that the file loads as a track; only the frame rows are
    // checked here.
    const LoadedTrack t = loadTrack(dir.make("a.mp3", cat({everyKind(), audio()})));
    ASSERT_TRUE(t.ok());
    // One expected row per frame of everyKind, in the same order. Only the text-like kinds are
    // editable and carry their text; the others leave it empty.
    const struct {
        const char* id;
        FrameKind kind;
        std::u16string summary;
        bool editable;
        std::u16string text;
    } expected[] = {
        {"TIT2", K::Text, u"Titel", true, u"Titel"},
        {"TXXX", K::UserText, u"Stimmung: ruhig", true, u"ruhig"},
        {"COMM", K::Comment, u"[deu] Notiz: Hallo", true, u"Hallo"},
        {"WOAR", K::URL, u"http://a.example/", true, u"http://a.example/"},
        {"WXXX", K::UserURL, u"Shop: http://s.example/", true, u"http://s.example/"},
        {"USLT", K::Lyrics, u"[eng] La la", true, u"La la"},
        {"APIC", K::Picture, u"image/png, type 3, 30 bytes, vorne", false, u""},
        {"POPM", K::Popularimeter, u"a@b.c: rating 196, counter 3", false, u""},
        {"PRIV", K::Private, u"owner, 3 bytes", false, u""},
        {"ZZZZ", K::Unknown, u"5 bytes", false, u""},
    };
    // Ten rows for ten frames, so the 300 zero bytes after the last frame yield no row.
    ASSERT_EQ(t.frames.size(), std::size(expected));
    for (std::size_t i = 0; i < t.frames.size(); ++i) {
        const FrameRow& row = t.frames[i];
        EXPECT_EQ(row.id, expected[i].id) << i;
        EXPECT_EQ(row.kind, expected[i].kind) << row.id;
        EXPECT_EQ(row.summary, expected[i].summary) << row.id;
        EXPECT_EQ(row.editable, expected[i].editable) << row.id;
        EXPECT_EQ(row.text, expected[i].text) << row.id;
        // A row's index is its position in the tag, which is what FrameEdit::remove and the edit
        // checks below refer to.
        EXPECT_EQ(row.index, i) << row.id;
    }
    EXPECT_EQ(t.frames[2].language, "deu");
    EXPECT_EQ(t.frames[2].description, u"Notiz");
    // Of the ten frames, only the APIC one counts as a picture.
    EXPECT_EQ(t.pictureCount, 1u);
    // The facts a front end words for itself.
    EXPECT_EQ(t.frames[6].mime, "image/png");
    EXPECT_EQ(t.frames[6].pictureType, 3);
    EXPECT_EQ(t.frames[6].byteCount, 30u);
    EXPECT_EQ(t.frames[7].owner, "a@b.c");
    // The POPM body after the owner's zero terminator is one rating byte, 196, and the four
    // counter bytes 0, 0, 0, 3, read as 3.
    EXPECT_EQ(t.frames[7].rating, 196);
    EXPECT_EQ(t.frames[7].counter, 3u);
    EXPECT_EQ(t.frames[8].owner, "owner");
    // PRIV was built as "owner" then 0, 1, 2, 3: the 0 ends the owner and leaves 3 data bytes.
    EXPECT_EQ(t.frames[8].byteCount, 3u);
    EXPECT_EQ(t.frames[9].byteCount, 5u);
}

TEST(TagFrames, EditsChangeTheirFramesAndKeepEveryOtherByteForByte)
{
    Folder dir("tagframes");
    const std::u16string path = dir.make("a.mp3", cat({everyKind(), audio()}));
    const LoadedTrack t = loadTrack(path);
    // The frames as stored, split off before the save, so that untouched frames can be compared
    // with their exact original bytes.
    const SplitFile before = splitFile(Folder::bytesOf(path));
    ASSERT_EQ(before.frames.size(), 10u);

    TrackEdits edits;
    // Text edits are built from loaded rows, and a removal names both index and id. The two adds
    // are given last and are expected after all existing frames, in the order given.
    edits.frames = {FrameEdit::setText(t.frames[1], u"laut"),           // TXXX
                    FrameEdit::setText(t.frames[2], u"Tsch\u00fcss"),   // COMM, a Latin-1 letter
                    FrameEdit::remove(7, "POPM"),
                    FrameEdit::setText(t.frames[3], u"http://b.example/"),
                    FrameEdit::add("TPE2", u"Chor"),
                    FrameEdit::add("TXXX", u"neu", u"Anlass")};
    const SaveResult r = saveTrackEdits(path, edits, {});
    ASSERT_TRUE(r.saved()) << int(r.error.step);

    const SplitFile after = splitFile(Folder::bytesOf(path));
    // POPM at index 7 is gone, the edited frames keep their places, and the added frames come
    // last. The COMM text is stored with encoding byte 0 and ü as the single byte 0xFC.
    const std::vector<Bytes> expected = {
        before.frames[0],
        frame(3, "TXXX", cat({bytes({0}), ascii("Stimmung"), bytes({0}), ascii("laut")})),
        frame(3, "COMM", cat({bytes({0}), ascii("deu"), ascii("Notiz"), bytes({0}), ascii("Tsch"), bytes({0xFC}), ascii("ss")})),
        frame(3, "WOAR", ascii("http://b.example/")),
        before.frames[4], before.frames[5], before.frames[6],
        before.frames[8], before.frames[9],
        textFrame(3, "TPE2", "Chor"),
        frame(3, "TXXX", cat({bytes({0}), ascii("Anlass"), bytes({0}), ascii("neu")})),
    };
    EXPECT_EQ(after.frames, expected);
    // The audio behind the tag is unchanged.
    EXPECT_EQ(after.rest, audio());
}

TEST(TagFrames, AnEditThatDoesNotFitTheTagIsRefusedAndNothingIsWritten)
{
    Folder dir("tagframes");
    const Bytes file = cat({everyKind(), audio()});
    // Each case gives the edit list, the fault expected and the position within that list of the
    // edit that is refused.
    const struct {
        const char* name;
        std::vector<FrameEdit> edits;
        FrameEditFault fault;
        std::size_t edit;
    } cases[] = {
        // The file changed since it was loaded: another frame stands at the index.
        {"stale index", {FrameEdit::add("TPE2", u"x"), FrameEdit::remove(2, "TIT2")}, FrameEditFault::StaleIndex, 1},
        {"index beyond the list", {FrameEdit::remove(10, "ZZZZ")}, FrameEditFault::StaleIndex, 0},
        {"a picture is no text", {FrameEdit{FrameEdit::Op::SetText, 6, "APIC", u"x", {}, "eng"}}, FrameEditFault::NotEditable, 0},
        {"the same frame twice", {FrameEdit::remove(0, "TIT2"), FrameEdit::remove(0, "TIT2")}, FrameEditFault::Duplicate, 1},
        {"not a text-like id", {FrameEdit::add("APIC", u"x")}, FrameEditFault::InvalidId, 0},
        {"no id at all", {FrameEdit::add("T", u"x")}, FrameEditFault::InvalidId, 0},
        {"URL outside Latin-1", {FrameEdit::add("WOAR", u"http://\u4e2d.example/")}, FrameEditFault::InvalidUrl, 0},
    };
    // Each case starts again from a fresh copy of the same file.
    for (const auto& c : cases) {
        const std::u16string path = dir.make("a.mp3", file);
        TrackEdits edits;
        // A valid field edit is saved together with the frame edits; the save still fails at
        // EditFrames and the file keeps every byte, so none of the edits is written.
        edits.id3v2.set(TrackField::Title, u"Neu");
        edits.frames = c.edits;
        const SaveResult r = saveTrackEdits(path, edits, {});
        EXPECT_EQ(r.outcome, SaveOutcome::Failed) << c.name;
        EXPECT_EQ(r.error.step, TrackStep::EditFrames) << c.name;
        EXPECT_EQ(r.frameError.fault, c.fault) << c.name;
        EXPECT_EQ(r.frameError.edit, c.edit) << c.name;
        EXPECT_EQ(Folder::bytesOf(path), file) << c.name;
    }
}

TEST(TagFrames, AnAddedFrameTakesTheIdentifierOfAnID3v2_2Tag)
{
    Folder dir("tagframes");
    // An ID3v2.2 tag with one three-letter frame and 100 bytes of padding.
    const std::u16string path = dir.make("a.mp3", cat({tag(2, 0, cat({textFrame(2, "TT2", "Alt"), zeros(100)})), audio()}));
    TrackEdits edits;
    edits.frames = {FrameEdit::add("TPE2", u"Chor")};
    ASSERT_TRUE(saveTrackEdits(path, edits, {}).saved());
    const Bytes file = Folder::bytesOf(path);
    // The added frame is written under the three-letter id TP2. Its 6-byte header, encoding byte
    // and "Chor" take 11 bytes of padding, leaving 100 − 11 = 89.
    EXPECT_EQ(file, cat({tag(2, 0, cat({textFrame(2, "TT2", "Alt"), textFrame(2, "TP2", "Chor"), zeros(89)})), audio()}));
}

} // namespace

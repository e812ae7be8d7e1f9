// Saving edits into several files at once, each on its own, and taking the last save back from
// the tag bytes it kept: files built byte by byte, their expected bytes written out by hand.
#include "util/AlbumSave.h"

#include "support/AlbumFiles.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

using namespace id3test;
using namespace albumfiles;

namespace {

using F = TrackField;

// An ID3v2.3 tag with room to spare (so that a same-length edit stays in place), audio and an
// ID3v1.1 record, of one track of an album.
Bytes albumTrack(std::string_view title, std::string_view artist, std::string_view album)
{
    // The 200 padding bytes give the tag room, and "Alt" and "Neu" are both three bytes long, so
    // the saved file should equal a file built with the new artist.
    const Bytes v2 = tag(3, 0, cat({textFrame(3, "TIT2", title), textFrame(3, "TPE1", artist),
                                    textFrame(3, "TALB", album), zeros(200)}));
    // The album also goes into the record's 30-byte comment-and-track area, with year "1999",
    // track 1 and genre 17, so it appears in both tags.
    return cat({v2, audio(), id3v1Record(title, artist, album, "1999", "", 1, 17)});
}

// Sets the artist in both tags and leaves every other field alone.
TrackEdits artistInBothTags(const std::u16string& artist)
{
    TrackEdits edits;
    edits.id3v1.set(F::Artist, artist);
    edits.id3v2.set(F::Artist, artist);
    return edits;
}

TEST(AlbumSave, WritesOnlyTheEditedFieldIntoEveryFile)
{
    Folder dir("albumsave");
    const std::vector<std::u16string> paths = {dir.make("1.mp3", albumTrack("Eins", "Alt", "Platte")),
                                               dir.make("2.mp3", albumTrack("Zwei", "Alt", "Platte")),
                                               dir.make("3.mp3", albumTrack("Drei", "Alt", "Bonus"))};
    const AlbumSaveResult r = saveAlbum(paths, artistInBothTags(u"Neu"), {});
    // written counts the files saved and total the files given; undo holds one entry for each file
    // written.
    EXPECT_EQ(r.written, 3u);
    EXPECT_EQ(r.total, 3u);
    EXPECT_TRUE(r.failed.empty());
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.undo.size(), 3u);
    // Each file as if made with the new artist: the titles and the differing album untouched.
    EXPECT_EQ(Folder::bytesOf(paths[0]), albumTrack("Eins", "Neu", "Platte"));
    EXPECT_EQ(Folder::bytesOf(paths[1]), albumTrack("Zwei", "Neu", "Platte"));
    EXPECT_EQ(Folder::bytesOf(paths[2]), albumTrack("Drei", "Neu", "Bonus"));

    // The files are loaded again from disk. A field equal in all of them gives that value, a field
    // that differs gives nullopt, and the composer, absent from all three, gives an empty string
    // rather than nullopt.
    const std::vector<LoadedTrack> tracks = {loadTrack(paths[0]), loadTrack(paths[1]), loadTrack(paths[2])};
    const CommonFields common = commonFields(tracks, TagKind::ID3v2);
    EXPECT_EQ(common[F::Artist], std::optional<std::u16string>(u"Neu"));
    EXPECT_EQ(common[F::Album], std::nullopt);
    EXPECT_EQ(common[F::Title], std::nullopt);
    EXPECT_EQ(common[F::Composer], std::optional<std::u16string>(u""));
}

TEST(AlbumSave, AFileThatCannotBeWrittenIsReportedAndTheOthersAreSaved)
{
    Folder dir("albumsave");
    // The folder and the files are opened to other users, so an ordinary user can write them.
    unprivileged::openToOthers(dir.path(), true);
    std::vector<std::u16string> paths;
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3"}) {
        paths.push_back(dir.make(name, albumTrack(name, "Alt", "Platte")));
        ::chmod(platform::toNativePath(paths.back()).c_str(), 0666);
    }
    ::chmod(platform::toNativePath(paths[1]).c_str(), 0444);

    AlbumSaveResult r;
    {
        // The save runs as an ordinary user, for whom the read-only mode applies; the scope ends
        // before the checks run.
        unprivileged::AsOrdinaryUser user;
        ASSERT_TRUE(user.active());
        r = saveAlbum(paths, artistInBothTags(u"Neu"), {});
    }
    EXPECT_EQ(r.written, 2u);
    ASSERT_EQ(r.failed.size(), 1u);
    // Each failure pairs the path with its result; the step shows the write stopped at the ID3v2
    // tag, and that file's ID3v1 record was left unchanged as well.
    EXPECT_EQ(r.failed[0].first, paths[1]);
    EXPECT_EQ(r.failed[0].second.outcome, SaveOutcome::Failed);
    EXPECT_EQ(r.failed[0].second.error.fault, platform::FileFault::PermissionDenied);
    EXPECT_EQ(r.failed[0].second.error.step, TrackStep::WriteID3v2);
    EXPECT_EQ(Folder::bytesOf(paths[0]), albumTrack("1.mp3", "Neu", "Platte"));
    EXPECT_EQ(Folder::bytesOf(paths[1]), albumTrack("2.mp3", "Alt", "Platte"));
    EXPECT_EQ(Folder::bytesOf(paths[2]), albumTrack("3.mp3", "Neu", "Platte"));
    // Only the two written files have undo entries.
    EXPECT_EQ(r.undo.size(), 2u);
}

TEST(AlbumSave, ARefusedFileIsListedWithItsProblem)
{
    Folder dir("albumsave");
    // The second file's record has a track number: its 30-byte comment no longer fits.
    const std::vector<std::u16string> paths = {
        dir.make("1.mp3", cat({audio(), id3v1Record("A", "", "", "", "", 0, 17)})),
        dir.make("2.mp3", cat({audio(), id3v1Record("B", "", "", "", "", 4, 17)}))};
    TrackEdits edits;
    edits.id3v1.set(F::Comment, std::u16string(30, u'c'));
    const AlbumSaveResult r = saveAlbum(paths, edits, {});
    EXPECT_EQ(r.written, 1u);
    ASSERT_EQ(r.failed.size(), 1u);
    EXPECT_EQ(r.failed[0].first, paths[1]);
    // Refused means the values did not fit this file's tags, unlike the file write that failed in
    // the previous test. The problems are indexed by field.
    EXPECT_EQ(r.failed[0].second.outcome, SaveOutcome::Refused);
    EXPECT_EQ(r.failed[0].second.problemsOf(TagKind::ID3v1)[static_cast<std::size_t>(F::Comment)].kind,
              FieldProblemKind::TooLong);
}

TEST(AlbumSave, CancelStopsBeforeTheNextFileAndCountsWhatWasWritten)
{
    Folder dir("albumsave");
    std::vector<std::u16string> paths;
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3"})
        paths.push_back(dir.make(name, albumTrack(name, "Alt", "Platte")));
    std::vector<std::size_t> steps;
    AlbumProgress progress;
    // step is called before each file with its index. Indexes 0 and 1 return true and those files
    // are written; index 2 returns false, so the save stops before the third file, giving steps
    // {0, 1, 2}, written 2 and cancelled.
    progress.step = [&](std::size_t done, std::size_t total, const std::u16string& path) {
        EXPECT_EQ(total, 4u);
        EXPECT_EQ(path, paths[done]);
        steps.push_back(done);
        return done < 2;
    };
    const AlbumSaveResult r = saveAlbum(paths, artistInBothTags(u"Neu"), {}, progress);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.written, 2u);
    EXPECT_EQ(steps, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(Folder::bytesOf(paths[1]), albumTrack("2.mp3", "Neu", "Platte"));
    EXPECT_EQ(Folder::bytesOf(paths[2]), albumTrack("3.mp3", "Alt", "Platte"));
    EXPECT_EQ(Folder::bytesOf(paths[3]), albumTrack("4.mp3", "Alt", "Platte"));
}

// Undo puts every file back byte for byte, whether the save changed the tag in place, moved the
// audio behind a grown tag, created both tags, or set a cover.
TEST(AlbumSave, UndoRestoresEveryFileByteForByte)
{
    Folder dir("albumsave");
    TrackEdits longTitle;
    // 3000 UTF-16 characters do not fit the 200 padding bytes, so the tag grows and the audio has
    // to move.
    longTitle.id3v2.set(F::Title, std::u16string(3000, u't'));
    TrackEdits cover;
    cover.cover = TrackEdits::CoverOp::Set;
    // A cover of 5000 JPEG bytes is set on a track that had none.
    cover.newCover = CoverPicture{"image/jpeg", 3, {}, jpeg(5000)};
    TrackEdits removeFrame;
    removeFrame.frames.push_back(FrameEdit::remove(1, "TPE1"));
    const struct {
        const char* name;
        Bytes file;
        TrackEdits edits;
    } cases[] = {
        {"in place", albumTrack("Eins", "Alt", "Platte"), artistInBothTags(u"Neu")},
        {"tag grows", albumTrack("Eins", "Alt", "Platte"), longTitle},
        {"both tags new", audio(), artistInBothTags(u"Neu")},
        {"cover set", albumTrack("Eins", "Alt", "Platte"), cover},
        {"frame removed", albumTrack("Eins", "Alt", "Platte"), removeFrame},
    };
    std::vector<std::u16string> paths;
    for (const auto& c : cases) {
        const std::u16string path = dir.make(std::string(c.name) + ".mp3", c.file);
        paths.push_back(path);
        // Each file is saved on its own and undone at once; ASSERT_NE first shows the save changed
        // the file, so the final comparison proves the undo put it back.
        const AlbumSaveResult saved = saveAlbum({path}, c.edits, {});
        ASSERT_EQ(saved.written, 1u) << c.name;
        ASSERT_EQ(saved.undo.size(), 1u) << c.name;
        ASSERT_NE(Folder::bytesOf(path), c.file) << c.name;
        const std::vector<RestoreResult> restored = restoreAlbum(saved.undo);
        ASSERT_EQ(restored.size(), 1u) << c.name;
        EXPECT_EQ(restored[0].outcome, RestoreOutcome::Restored) << c.name;
        EXPECT_EQ(restored[0].path, path) << c.name;
        EXPECT_EQ(Folder::bytesOf(path), c.file) << c.name;
    }
}

// A file with a second name cannot be replaced by a new file: undo rewrites it in place, after
// its journal holds it, and both names see the old bytes.
TEST(AlbumSave, UndoRewritesAFileWithASecondNameInPlace)
{
    Folder dir("albumsave");
    const Bytes original = albumTrack("Eins", "Alt", "Platte");
    const std::u16string path = dir.make("a.mp3", original);
    // A second name for the same file in the same folder.
    std::filesystem::create_hard_link(platform::toNativePath(path), dir.path() / "zweiter Name.mp3");
    TrackEdits longTitle;
    longTitle.id3v2.set(F::Title, std::u16string(3000, u't'));
    const AlbumSaveResult saved = saveAlbum({path}, longTitle, {});
    ASSERT_EQ(saved.undo.size(), 1u);
    // The file grew, so the save had to move the audio.
    ASSERT_GT(Folder::bytesOf(path).size(), original.size());

    // restoreSnapshot undoes a single entry, where restoreAlbum takes the whole list.
    EXPECT_EQ(restoreSnapshot(saved.undo[0]).outcome, RestoreOutcome::Restored);
    EXPECT_EQ(Folder::bytesOf(path), original);
    EXPECT_EQ(readAll(dir.path() / "zweiter Name.mp3"), original);
    // After the undo the folder holds only the two names, with nothing left over from the rewrite.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.mp3", "zweiter Name.mp3"}));
}

TEST(AlbumSave, UndoLeavesAFileThatChangedSinceTheSave)
{
    Folder dir("albumsave");
    const std::vector<std::u16string> paths = {dir.make("1.mp3", albumTrack("Eins", "Alt", "Platte")),
                                               dir.make("2.mp3", albumTrack("Zwei", "Alt", "Platte")),
                                               dir.make("3.mp3", albumTrack("Drei", "Alt", "Platte"))};
    const AlbumSaveResult saved = saveAlbum(paths, artistInBothTags(u"Neu"), {});
    ASSERT_EQ(saved.undo.size(), 3u);
    // Another editor changes the second file's ID3v1 record and, in place and to the same
    // length, the third file's ID3v2 title after the save.
    FieldEdits other;
    other.set(F::Title, u"Vier");
    ASSERT_TRUE(saveTrackFields(paths[1], TagChoice::only(TagKind::ID3v1), other).saved());
    // "Vier" and "Drei" are both four bytes, so the third file keeps its size and differs from the
    // saved file only in its content.
    ASSERT_TRUE(saveTrackFields(paths[2], TagChoice::only(TagKind::ID3v2), other).saved());
    const Bytes changed1 = Folder::bytesOf(paths[1]);
    const Bytes changed2 = Folder::bytesOf(paths[2]);
    ASSERT_EQ(changed2.size(), albumTrack("Drei", "Neu", "Platte").size());

    const std::vector<RestoreResult> restored = restoreAlbum(saved.undo);
    ASSERT_EQ(restored.size(), 3u);
    EXPECT_EQ(restored[0].outcome, RestoreOutcome::Restored);
    // Both changed files are reported and left as the other editor wrote them; only the first file
    // is put back.
    EXPECT_EQ(restored[1].outcome, RestoreOutcome::ChangedMeanwhile);
    EXPECT_EQ(restored[2].outcome, RestoreOutcome::ChangedMeanwhile);
    EXPECT_EQ(Folder::bytesOf(paths[0]), albumTrack("Eins", "Alt", "Platte"));
    EXPECT_EQ(Folder::bytesOf(paths[1]), changed1);
    EXPECT_EQ(Folder::bytesOf(paths[2]), changed2);

    // A file gone since is a failure of its own, with its cause.
    std::filesystem::remove(platform::toNativePath(paths[0]));
    const RestoreResult gone = restoreSnapshot(saved.undo[0]);
    EXPECT_EQ(gone.outcome, RestoreOutcome::Failed);
    EXPECT_EQ(gone.error.fault, platform::FileFault::NotFound);
}

TEST(AlbumSave, ANewID3v2TagHasTheChosenVersion)
{
    Folder dir("albumsave");
    TrackEdits edits;
    edits.id3v2.set(F::Title, u"Neu");
    // A file with no tag gets a new ID3v2 tag of the chosen major version: "ID3" and the major
    // byte open it, its first frame follows the 10-byte header, and the unchanged audio is the
    // last bytes of the file.
    for (const std::uint8_t major : {3, 4}) {
        const std::u16string path = dir.make("a.mp3", audio());
        SaveOptions options;
        options.newID3v2Major = major;
        ASSERT_TRUE(saveTrackEdits(path, edits, options).saved()) << int(major);
        const Bytes file = Folder::bytesOf(path);
        // Everything in front of the audio is taken as the tag, since an ID3v2-only edit adds no
        // record at the end.
        const Bytes tagBytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() - audio().size()));
        const Bytes title = textFrame(major, "TIT2", "Neu");
        EXPECT_EQ(Bytes(tagBytes.begin(), tagBytes.begin() + 4), cat({ascii("ID3"), bytes({major})})) << int(major);
        EXPECT_TRUE(std::equal(title.begin(), title.end(), tagBytes.begin() + 10)) << int(major);
        EXPECT_EQ(Bytes(file.end() - static_cast<std::ptrdiff_t>(audio().size()), file.end()), audio()) << int(major);
    }
    // An existing tag keeps its version.
    const Bytes v24 = cat({tag(4, 0, cat({textFrame(4, "TIT2", "Alt"), zeros(100)})), audio()});
    const std::u16string path = dir.make("b.mp3", v24);
    ASSERT_TRUE(saveTrackEdits(path, edits, SaveOptions{}).saved());
    // An existing ID3v2.4 tag stays 2.4 under the default options; "Neu" replaces "Alt" at the
    // same length, so the 100 padding bytes remain.
    EXPECT_EQ(Folder::bytesOf(path), cat({tag(4, 0, cat({textFrame(4, "TIT2", "Neu"), zeros(100)})), audio()}));
}

TEST(AlbumSave, CommonCoverTellsNoneSameAndDifferent)
{
    const CoverPicture a{"image/png", 3, {}, png(20)};
    const CoverPicture b{"image/png", 3, {}, png(21)};
    // Builds a track that holds only the given cover, or none.
    auto track = [](std::optional<CoverPicture> cover) {
        LoadedTrack t;
        t.cover = std::move(cover);
        return t;
    };
    const struct {
        const char* name;
        std::vector<LoadedTrack> tracks;
        CommonCover expected;
    } cases[] = {
        {"no tracks", {}, CommonCover::None},
        {"none has one", {track({}), track({})}, CommonCover::None},
        {"all the same", {track(a), track(a)}, CommonCover::Same},
        {"one lacks it", {track(a), track({})}, CommonCover::Different},
        {"other bytes", {track(a), track(b)}, CommonCover::Different},
    };
    // No tracks, or no cover at all, gives None; the same cover on every track gives Same; a cover
    // on only some tracks, or covers with other bytes (png(20) against png(21)), gives Different.
    for (const auto& c : cases)
        EXPECT_EQ(commonCover(c.tracks), c.expected) << c.name;
}

} // namespace

// The front cover: found, set, replaced and removed in files built by hand, every other frame
// and the audio kept byte for byte, and the picture read back by mutagen; picture files read
// and written.
#include "util/AlbumSave.h"
#include "util/CoverPicture.h"

#include "support/AlbumFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace id3test;
using namespace albumfiles;

namespace {

// Every case expects this ID3v1 record to stay unchanged behind the audio.
const Bytes Record = id3v1Record("Titel", "", "", "", "", 1, 17);

// Builds an ID3v2.3 tag from the frames in the given order plus 64 zero bytes of padding, followed
// by the audio and the ID3v1 record.
Bytes file(std::initializer_list<Bytes> frames)
{
    return cat({tag(3, 0, cat({cat(frames), zeros(64)})), audio(), Record});
}

TEST(CoverPicture, SetReplaceAndRemoveTouchOnlyTheFrontCover)
{
    Folder dir("cover");
    const Bytes title = textFrame(3, "TIT2", "Titel");
    const Bytes priv = frame(3, "PRIV", cat({ascii("owner"), bytes({0, 1, 2})}));
    const Bytes back = apicFrame(3, "image/jpeg", 4, "hinten", jpeg(50));
    const Bytes front = apicFrame(3, "image/jpeg", 3, "", jpeg(60));
    const Bytes other = apicFrame(3, "image/png", 0, "", png(40));
    // newFront is the APIC frame the save is expected to write for newCover: PNG, picture type 3,
    // empty description, 3000 bytes.
    const CoverPicture newCover{"image/png", 3, {}, png(3000)};
    const Bytes newFront = apicFrame(3, "image/png", 3, "", png(3000));

    // Each case lists the file before the save, the cover operation, and the frames in their order
    // after it. The mutagen line per picture reads as MIME type, picture type, byte count and
    // description.
    const struct {
        const char* name;
        Bytes before;
        TrackEdits::CoverOp op;
        std::vector<Bytes> frames;    // after the save
        std::string mutagen;          // what mutagen reads then
    } cases[] = {
        {"added where there is none", file({title, priv}), TrackEdits::CoverOp::Set, {title, priv, newFront},
         "image/png 3 3000 \n"},
        {"the type 3 picture replaced", file({back, title, front, priv}), TrackEdits::CoverOp::Set,
         {back, title, newFront, priv}, "image/jpeg 4 50 hinten\nimage/png 3 3000 \n"},
        // Without a type 3 the first picture is the one shown, and the one replaced; it keeps
        // its description.
        {"the first picture replaced", file({title, back, other}), TrackEdits::CoverOp::Set,
         {title, apicFrame(3, "image/png", 3, "hinten", png(3000)), other},
         "image/png 3 3000 hinten\nimage/png 0 40 \n"},
        {"the type 3 picture removed", file({back, front, priv}), TrackEdits::CoverOp::Remove, {back, priv},
         "image/jpeg 4 50 hinten\n"},
    };
    // Frames are compared in order, so a replaced picture must keep its old place; in the second
    // case newFront stands where front stood. The bytes after the frames must still be exactly the
    // audio and the record.
    for (const auto& c : cases) {
        const std::u16string path = dir.make("a.mp3", c.before);
        TrackEdits edits;
        edits.cover = c.op;
        edits.newCover = newCover;
        ASSERT_TRUE(saveTrackEdits(path, edits, {}).saved()) << c.name;
        const SplitFile after = splitFile(Folder::bytesOf(path));
        EXPECT_EQ(after.frames, c.frames) << c.name;
        EXPECT_EQ(after.rest, cat({audio(), Record})) << c.name;
        EXPECT_EQ(mutagenPictures(platform::toNativePath(path)), c.mutagen) << c.name;
    }
}

TEST(CoverPicture, AnID3v2_2TagStoresTheImageFormatAndShowsTheMimeType)
{
    Folder dir("cover");
    const Bytes title = textFrame(2, "TT2", "Alt");
    // The 3000 zero bytes leave room for the new PIC frame. The expected file keeps the same tag
    // size with the padding shortened by pic.size(), and the audio does not move.
    const std::u16string path = dir.make("a.mp3", cat({tag(2, 0, cat({title, zeros(3000)})), audio()}));
    TrackEdits edits;
    edits.cover = TrackEdits::CoverOp::Set;
    edits.newCover = CoverPicture{"image/png", 3, {}, png(100)};
    ASSERT_TRUE(saveTrackEdits(path, edits, {}).saved());
    // PIC: encoding, the three-letter image format, picture type, empty description, bytes.
    const Bytes pic = frame(2, "PIC", cat({bytes({0}), ascii("PNG"), bytes({3, 0}), png(100)}));
    EXPECT_EQ(Folder::bytesOf(path),
              cat({tag(2, 0, cat({title, pic, zeros(3000 - pic.size())})), audio()}));
    // Reading back gives a cover equal to the one set, so the stored format "PNG" turns back into
    // "image/png".
    EXPECT_EQ(loadTrack(path).cover, edits.newCover);
    EXPECT_EQ(mutagenPictures(platform::toNativePath(path)), "image/png 3 100 \n");
}

TEST(CoverPicture, RemovingACoverAFileLacksCreatesNoTag)
{
    Folder dir("cover");
    // Neither case adds an empty tag: a file with no ID3v2 tag must come out of a removal byte for
    // byte the same.
    const Bytes plain = cat({audio(), Record});
    const std::u16string path = dir.make("a.mp3", plain);
    TrackEdits edits;
    edits.cover = TrackEdits::CoverOp::Remove;
    EXPECT_TRUE(saveTrackEdits(path, edits, {}).saved());
    EXPECT_EQ(Folder::bytesOf(path), plain);
}

// The type is judged by the content, not the file name: a PNG named .jpg reads as image/png, and
// text named .png is notAnImage. Every cover read gets picture type 3 and an empty description.
TEST(CoverPicture, ImageFilesAreReadByTheirFirstBytes)
{
    Folder dir("cover");
    const std::u16string big = dir.make("big.jpg", jpeg(16));
    // One byte above MaxCoverFileBytes is enough for the TooLarge fault, which is reported with no
    // cover and with notAnImage false.
    std::filesystem::resize_file(platform::toNativePath(big), MaxCoverFileBytes + 1);
    const struct {
        const char* name;
        std::u16string path;
        std::optional<CoverPicture> cover;
        platform::FileFault fault;
        bool notAnImage;
    } cases[] = {
        {"JPEG", dir.make("a.bin", jpeg(100)), CoverPicture{"image/jpeg", 3, {}, jpeg(100)}, platform::FileFault::None, false},
        {"PNG named .jpg", dir.make("b.jpg", png(100)), CoverPicture{"image/png", 3, {}, png(100)}, platform::FileFault::None, false},
        {"text", dir.make("c.png", ascii("no picture")), std::nullopt, platform::FileFault::None, true},
        {"empty", dir.make("d.png", {}), std::nullopt, platform::FileFault::None, true},
        {"above 16 MiB", big, std::nullopt, platform::FileFault::TooLarge, false},
        {"missing", platform::fromNativePath((dir.path() / "none.png").string()), std::nullopt,
         platform::FileFault::NotFound, false},
    };
    for (const auto& c : cases) {
        const CoverFileResult r = readCoverFile(c.path);
        EXPECT_EQ(r.cover, c.cover) << c.name;
        EXPECT_EQ(r.fault, c.fault) << c.name;
        EXPECT_EQ(r.notAnImage, c.notAnImage) << c.name;
    }

    // Only the picture bytes are written, without MIME type or picture type. A folder that does
    // not exist is reported as NotFound.
    const CoverPicture cover{"image/png", 3, {}, png(500)};
    const std::u16string saved = platform::fromNativePath((dir.path() / "saved.png").string());
    EXPECT_EQ(writeCoverFile(saved, cover).fault, platform::FileFault::None);
    EXPECT_EQ(Folder::bytesOf(saved), png(500));
    const std::u16string nowhere = platform::fromNativePath((dir.path() / "none" / "x.png").string());
    EXPECT_EQ(writeCoverFile(nowhere, cover).fault, platform::FileFault::NotFound);
}

} // namespace

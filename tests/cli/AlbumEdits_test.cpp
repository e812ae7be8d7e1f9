// liedtags on what the album editor added: the ID3v2-only fields, frames, the front cover,
// copying between the tags, pictures in info and the names of playlist entries, against files
// and expected bytes written by hand.
#include "support/AlbumFiles.h"
#include "support/JsonCheck.h"

#include <gtest/gtest.h>

#include <string>

using namespace id3test;
using namespace albumfiles;

namespace {

// The ID3v1 record every song ends in. Each test checks it is still there byte for byte, which
// shows that edits to ID3v2 leave it alone; the copy test shows that 3 and 17 end up as the
// record's track and genre.
const Bytes Record = id3v1Record("Alt", "Band", "", "1999", "", 3, 17);

// ID3v2.3 with room to spare, audio, an ID3v1.1 record.
Bytes song(std::initializer_list<Bytes> frames)
{
    // The 400 zero bytes after the frames are padding inside the tag, so added frames can fit
    // without the audio moving; after the tag come the audio and the shared record.
    return cat({tag(3, 0, cat({cat(frames), zeros(400)})), audio(), Record});
}

// Runs the liedtags binary with the given arguments and returns its exit code together with its
// stdout and stderr.
ProcessResult liedtags(const std::vector<std::string>& args)
{
    return runProcess(LIEDTAGS_BIN, args);
}

// Turns the UTF-16 path into the platform's native narrow form, which is the form liedtags
// receives as an argument and prints in its messages.
std::string native(const std::u16string& path)
{
    return platform::toNativePath(path);
}

TEST(AlbumEdits, SetWritesTheID3v2FieldsAndFramesAndKeepsTheRest)
{
    Folder dir("liedtags-album");
    const Bytes title = textFrame(3, "TIT2", "Alt");
    const Bytes encoder = textFrame(3, "TSSE", "LAME");
    const Bytes unknown = frame(3, "ZZZZ", bytes({1, 2, 3}));
    const std::u16string a = dir.make("a.mp3", song({title, encoder, unknown}));
    // b has no TSSE frame, so removing it is reported for b as a warning, while the run still
    // exits with 0.
    const std::u16string b = dir.make("b.mp3", song({title, unknown}));

    // Options are given both as "--disc=1/2" and with the value as a separate argument, so both
    // spellings are covered.
    const ProcessResult r = liedtags({"set", "--album-artist", "Chor", "--disc=1/2", "--composer", "Bach",
                                      "--frame", "TXXX:Stimmung=ruhig", "--frame", "WOAR=http://a.example/",
                                      "--remove-frame", "TSSE", native(a), native(b)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "liedtags: " + native(b) + ": has no TSSE frame; left as it is\n");
    // The frame edits first, then the fields; the unknown frame and the record as they were.
    const std::vector<Bytes> added = {
        frame(3, "TXXX", cat({bytes({0}), ascii("Stimmung"), bytes({0}), ascii("ruhig")})),
        frame(3, "WOAR", ascii("http://a.example/")),
        textFrame(3, "TPE2", "Chor"), textFrame(3, "TPOS", "1/2"), textFrame(3, "TCOM", "Bach")};
    // a loses its TSSE frame and b never had one, so both files end up with the same frames: the
    // title and the unknown frame in their old places, followed by the added frames in order.
    for (const std::u16string& path : {a, b}) {
        const SplitFile after = splitFile(Folder::bytesOf(path));
        std::vector<Bytes> expected = {title, unknown};
        expected.insert(expected.end(), added.begin(), added.end());
        EXPECT_EQ(after.frames, expected) << native(path);
        // The audio and the record are unchanged, which means the new frames took up padding
        // rather than shifting the audio.
        EXPECT_EQ(after.rest, cat({audio(), Record})) << native(path);
    }
}

TEST(AlbumEdits, APictureIsSetShownByInfoAndRemoved)
{
    Folder dir("liedtags-album");
    const Bytes title = textFrame(3, "TIT2", "Alt");
    const std::u16string song1 = dir.make("a.mp3", song({title}));
    const std::u16string cover = dir.make("cover.jpg", jpeg(2000));

    ProcessResult r = liedtags({"set", "--picture", native(cover), native(song1)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    SplitFile after = splitFile(Folder::bytesOf(song1));
    // A single APIC frame is added after the title, with the MIME type worked out from the
    // picture's bytes and an empty description.
    EXPECT_EQ(after.frames, (std::vector<Bytes>{title, apicFrame(3, "image/jpeg", 3, "", jpeg(2000))}));
    EXPECT_EQ(after.rest, cat({audio(), Record}));
    // mutagen is a reader separate from liedtags, so this confirms the frame can be read outside
    // the program that wrote it.
    EXPECT_EQ(mutagenPictures(native(song1)), "image/jpeg 3 2000 \n");

    r = liedtags({"info", native(song1)});
    EXPECT_NE(r.out.find("    APIC (Attached picture): image/jpeg, type 3, 2000 bytes\n"), std::string::npos) << r.out;
    r = liedtags({"info", "--json", native(song1)});
    ASSERT_EQ(r.exitCode, 0);
    // npos means the checker found no syntax error in the JSON output.
    EXPECT_EQ(jsoncheck::firstError(r.out), std::string::npos) << r.out;
    // The exact indentation is matched, so any change to how the JSON is laid out fails this
    // check.
    EXPECT_NE(r.out.find("\"picture\": {\n            \"mime\": \"image/jpeg\",\n            \"type\": 3,\n"
                         "            \"size\": 2000,\n            \"description\": \"\"\n          }"),
              std::string::npos)
        << r.out;

    r = liedtags({"set", "--remove-picture", native(song1)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    after = splitFile(Folder::bytesOf(song1));
    EXPECT_EQ(after.frames, std::vector<Bytes>{title});
    EXPECT_EQ(after.rest, cat({audio(), Record}));
}

TEST(AlbumEdits, WhatCannotBeSetChangesNoFile)
{
    Folder dir("liedtags-album");
    const Bytes original = song({textFrame(3, "TIT2", "Alt")});
    const std::u16string path = dir.make("a.mp3", original);
    // The file is named .jpg but holds text, so it is refused for its contents and not its name.
    const std::u16string text = dir.make("cover.jpg", ascii("no picture"));
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"set", "--picture", native(text)}, 1, native(text) + ": is neither a JPEG nor a PNG picture; no file was changed"},
        {{"set", "--frame", "APIC=x"}, 1,
         native(path) + ": 'APIC' is no text, URL, comment or lyrics frame its ID3v2 tag can hold; the file was left as it was"},
        {{"set", "--frame", "TXXX"}, 2, "set: option '--frame' needs ID=TEXT or ID:DESCRIPTION=TEXT, got 'TXXX'"},
        {{"set", "--disc", "CD 1"}, 1, native(path) + ": not written: ID3v2 disc \"CD 1\" is neither a number nor number/total (such as 3/12)"},
        {{"copy"}, 2, "copy: give --v1-to-v2 or --v2-to-v1"},
        {{"copy", "--v1-to-v2", "--v2-to-v1"}, 2, "copy: give one of --v1-to-v2 and --v2-to-v1"},
    };
    // Each case has the song's path appended. A refused edit exits with 1 and a bad command line
    // with 2; in both cases the file keeps its original bytes.
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(native(path));
        const ProcessResult r = liedtags(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1];
        // Only the first line of stderr is compared; if there is no newline, find gives npos and
        // the whole stream is compared.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "liedtags: " + c.message);
        EXPECT_EQ(Folder::bytesOf(path), original) << c.args[1];
    }
}

// The 34-byte title does not fit the record's 30 bytes, and "3/12" is 4 bytes where the record
// stores one track number, so each of these fields gets its own warning.
TEST(AlbumEdits, CopyFitsID3v2IntoTheRecordAndWarnsPerCutField)
{
    Folder dir("liedtags-album");
    const Bytes v2 = tag(3, 0, cat({textFrame(3, "TIT2", std::string(34, 't')), textFrame(3, "TPE1", "Band"),
                                    textFrame(3, "TRCK", "3/12"), textFrame(3, "TCON", "(17)"),
                                    textFrame(3, "TPE2", "Chor"), zeros(50)}));
    const std::u16string path = dir.make("a.mp3", cat({v2, audio()}));
    ProcessResult r = liedtags({"copy", "--v2-to-v1", native(path)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string file = "liedtags: " + native(path) + ": warning: ";
    EXPECT_EQ(r.err, file + "ID3v1 track stored as \"3\" (cut to 1 of 4 bytes)\n" + file + "ID3v1 title stored as \"" +
                         std::string(30, 't') + "\" (cut to 30 of 34 bytes)\n");
    // The ID3v2 tag and the audio are kept as they were; the new record is appended after the
    // audio.
    EXPECT_EQ(Folder::bytesOf(path), cat({v2, audio(), id3v1Record(std::string(30, 't'), "Band", "", "", "", 3, 17)}));

    // Back the other way the fields that differ go into ID3v2 as the record has them (the genre
    // "(17)" shows as Rock and stays); the album artist, which the record lacks, stays.
    r = liedtags({"copy", "--v1-to-v2", native(path)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const SplitFile after = splitFile(Folder::bytesOf(path));
    // The order of the frames is kept. Only the title and track take the record's values; TCON
    // "(17)" and TPE2 stay as they were.
    EXPECT_EQ(after.frames, (std::vector<Bytes>{textFrame(3, "TIT2", std::string(30, 't')), textFrame(3, "TPE1", "Band"),
                                                textFrame(3, "TRCK", "3"), textFrame(3, "TCON", "(17)"),
                                                textFrame(3, "TPE2", "Chor")}));

    // A file without the tag to copy from is left as it is.
    const std::u16string bare = dir.make("b.mp3", audio());
    r = liedtags({"copy", "--v1-to-v2", native(bare)});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "liedtags: " + native(bare) + ": has no ID3v1 tag to copy; left as it is\n");
    EXPECT_EQ(Folder::bytesOf(bare), audio());
}

TEST(AlbumEdits, PlaylistEntriesAreNamedFromTheChosenTag)
{
    Folder dir("liedtags-album");
    // The two tags name the song differently, so the entry shows which tag was used.
    dir.make("a.mp3", cat({tag(3, 0, cat({textFrame(3, "TPE1", "Band2"), textFrame(3, "TIT2", "Lied2")})), audio(),
                           id3v1Record("Lied1", "Band1", "", "", "", 0, 17)}));
    const std::string folder = dir.path().string();
    const struct {
        std::vector<std::string> args;
        std::string entry;
    } cases[] = {
        {{"playlists", folder}, "#EXTINF:2,Band1 - Lied1\r\n"},
        {{"playlists", "--names", "v2", folder}, "#EXTINF:2,Band2 - Lied2\r\n"},
        {{"playlists", "--names=v1", folder}, "#EXTINF:2,Band1 - Lied1\r\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = liedtags(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Every run writes playlist.m3u in the folder again, so each case reads what its own run
        // produced.
        const Bytes playlist = readAll(dir.path() / "playlist.m3u");
        const std::string text(playlist.begin(), playlist.end());
        EXPECT_NE(text.find(c.entry + "a.mp3\r\n"), std::string::npos) << text;
    }
    // An unknown tag name is a usage error and gives exit status 2.
    const ProcessResult wrong = liedtags({"playlists", "--names", "v3", folder});
    EXPECT_EQ(wrong.exitCode, 2);
}

} // namespace

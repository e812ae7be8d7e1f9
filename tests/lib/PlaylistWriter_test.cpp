// Hierarchical playlists: the serialised file format, the path modes, and whole runs over
// folder trees made in the test.
#include "util/PlaylistWriter.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "support/AlbumFiles.h"
#include "support/Mp3Builder.h"
#include "support/PlaylistFixture.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"
#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_ID3v2.h"
#include "tags/LiedTags_Mpeg.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using mp3builder::Bytes;

namespace {

using playlistfixture::crlf;
using playlistfixture::Header;
using playlistfixture::readFile;
using playlistfixture::writeTrack;

std::u16string u16(const fs::path& p)
{
    return platform::fromNativePath(p.string());
}

// The lines of a playlist, each of which must end in CR LF. A rest without its line end fails
// the test and is not returned, so that a missing separator ends the split instead of
// starting it over.
std::vector<std::string> crlfLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "no CR LF after byte " << start << " of:\n" << text;
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

class TempTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string tmpl = makeTempFolder("playlists");
        ASSERT_FALSE(tmpl.empty());
        root = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }

    // One run with fresh tag objects, as the command-line tool does it.
    bool run(const fs::path& folder, PlaylistPathMode mode, int* written = nullptr)
    {
        PlaylistWriter writer(mode, id3v2, mpeg, id3v1);
        const bool ok = writer.writeHierarchy(u16(folder));
        if (written)
            *written = writer.playlistsWritten();
        return ok;
    }

    fs::path root;
    TID3v2Tag id3v2;
    TMpegInfo mpeg;
    TID3v1Tag id3v1;
};

// ---- the file format without a folder tree ----------------------------------------------

TEST(PlaylistFormat, SerialisesHeaderTracksAndSubPlaylistsWithCrLf)
{
    Playlist p;
    p.add({PlaylistEntry::Kind::Track, 245, u"Band", u"Lied", u"a.mp3"});
    p.add({PlaylistEntry::Kind::SubPlaylist, 0, u"", u"", u"Live/playlist.m3u"});
    p.add({PlaylistEntry::Kind::Track, 245, u"", u"", u"b.mp3"});
    p.add({PlaylistEntry::Kind::Track, UnknownPlayingTime, u"Band", u"Rauschen", u"c.mp3"});
    EXPECT_EQ(p.serialise(), Header + crlf({"#EXTINF:245,Band - Lied", "a.mp3",
                                            "Live/playlist.m3u",
                                            "#EXTINF:245, - ", "b.mp3",
                                            "#EXTINF:-1,Band - Rauschen", "c.mp3"}));
}

TEST(PlaylistFormat, EmptyPlaylistIsTheThreeHeaderLines)
{
    EXPECT_EQ(Playlist().serialise(), "#EXTM3U\r\n# erstellt von Tanviks Liedwerk\r\n\r\n");
}

TEST(PlaylistFormat, TextIsUtf8WithoutBomAndPathLinesKeepTheirFileNameBytes)
{
    Playlist p;
    // U+DCE9 stands for the byte 0xE9 of a file name that is not valid UTF-8.
    p.add({PlaylistEntry::Kind::Track, 61, u"Mot\u00F6rhead", u"\u00C4rger \u20AC",
           u"Gr\u00FC\u00DFe \xDCE9.mp3"});
    const std::string bytes = p.serialise();
    EXPECT_EQ(bytes.substr(0, 3), "#EX");  // no byte-order mark
    EXPECT_EQ(bytes, Header + crlf({"#EXTINF:61,Mot\xC3\xB6rhead - \xC3\x84rger \xE2\x82\xAC",
                                    "Gr\xC3\xBC\xC3\x9F" "e \xE9.mp3"}));
}

TEST(PlaylistFormat, LineBreaksInsideTagTextBecomeSpaces)
{
    PlaylistEntry t{PlaylistEntry::Kind::Track, 5, u"A\r\nB", u"C\nD\rE", u"x.mp3"};
    EXPECT_EQ(extinfLine(t), u"#EXTINF:5,A  B - C D E");
    EXPECT_EQ(trackEntryText(t), u"#EXTINF:5,A  B - C D E\r\nx.mp3");
}

TEST(PlaylistFormat, PathLinesByMode)
{
    const struct {
        PlaylistPathMode mode;
        const char16_t* folder;
        const char16_t* name;
        const char16_t* line;
    } cases[] = {
        {PlaylistPathMode::Relative, u"D:/Musik/", u"a.mp3", u"a.mp3"},
        {PlaylistPathMode::Relative, u"D:/Musik/", u"Live/playlist.m3u", u"Live/playlist.m3u"},
        {PlaylistPathMode::Full, u"D:/Musik/", u"a.mp3", u"D:/Musik/a.mp3"},
        {PlaylistPathMode::Full, u"D:/Musik/", u"Live/playlist.m3u", u"D:/Musik/Live/playlist.m3u"},
        {PlaylistPathMode::NoDrive, u"D:/Musik/", u"a.mp3", u"/Musik/a.mp3"},
        {PlaylistPathMode::NoDrive, u"D:/Musik/", u"Live/playlist.m3u", u"/Musik/Live/playlist.m3u"},
        // Without a colon the full path stays whole; with several, the last one counts.
        {PlaylistPathMode::NoDrive, u"/home/u/Musik/", u"a.mp3", u"/home/u/Musik/a.mp3"},
        {PlaylistPathMode::NoDrive, u"/m/x:y/", u"z:a.mp3", u"a.mp3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(playlistPathLine(c.mode, c.folder, c.name), c.line)
            << int(c.mode) << " " << platform::toNativePath(c.name);
}

// ---- the MP3 test on the open file agrees with the scan's ----------------------------------

TEST_F(TempTree, StartsAsMp3AgreesWithTheScansTest)
{
    // nullopt: too short to test, a read error.
    const struct {
        const char* name;
        Bytes bytes;
        std::optional<bool> mp3;
    } cases[] = {
        {"tag.mp3", {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0}, true},
        {"only-id3.mp3", {'I', 'D', '3'}, true},
        {"frame.mp3", {0xFF, 0xFB, 0x90, 0x64, 0, 0}, true},
        {"48k.mp3", {0xFF, 0xFB, 0x30, 0x00}, true},
        {"three.mp3", {0xFF, 0xFB, 0x90}, false},  // a frame header needs four bytes
        {"reserved-version.mp3", {0xFF, 0xEB, 0x90, 0x64}, false},
        {"text.mp3", {'a', 'b', 'c', 'd', 'e'}, false},
        {"id-lower.mp3", {'i', 'd', '3', 3}, false},
        {"two.mp3", {'I', 'D'}, std::nullopt},
        {"empty.mp3", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const fs::path path = root / c.name;
        mp3builder::writeFile(path.string(), c.bytes);
        std::optional<bool> scan;
        std::optional<bool> open;
        try {
            scan = IsMp3File(u16(path));
        } catch (const platform::ReadError&) {
        }
        try {
            platform::FileStream file(u16(path), platform::FileStream::Mode::Read);
            open = StartsAsMp3(file);
        } catch (const platform::ReadError&) {
        }
        EXPECT_EQ(scan, c.mp3) << c.name;
        EXPECT_EQ(open, c.mp3) << c.name;
    }
    // Files too short to test raise the read error, which skips them: two.mp3, empty.mp3.
    std::vector<std::u16string> skipped;
    PlaylistWriter writer(PlaylistPathMode::Relative, id3v2, mpeg, id3v1);
    writer.setSkipHandler([&](const std::u16string& path) { skipped.push_back(path); });
    EXPECT_TRUE(writer.writeHierarchy(u16(root)));
    EXPECT_EQ(skipped, (std::vector<std::u16string>{u16(root / "empty.mp3"), u16(root / "two.mp3")}));
}

// ---- runs over folder trees -------------------------------------------------------------

TEST_F(TempTree, MusikAndLiveInAllThreeModes)
{
    // Below a folder "D:", so that every mode writes its own lines.
    const playlistfixture::MusikTree tree(root);
    const struct {
        PlaylistPathMode mode;
        int form;
    } cases[] = {
        {PlaylistPathMode::Relative, 0},
        {PlaylistPathMode::Full, 1},
        {PlaylistPathMode::NoDrive, 2},
    };
    for (const auto& c : cases) {
        int written = 0;
        ASSERT_TRUE(run(tree.musik, c.mode, &written));
        EXPECT_EQ(written, 2);
        EXPECT_EQ(readFile(tree.musik / "playlist.m3u"), tree.expectedTop(c.form)) << c.form;
        EXPECT_EQ(readFile(tree.musik / "Live" / "playlist.m3u"), tree.expectedLive());
    }
}

TEST_F(TempTree, ThirdModeWritesAPathWithoutColonWhole)
{
    const fs::path musik = root / "Musik";
    fs::create_directories(musik / "Live");
    writeTrack(musik / "a.mp3", {"Band", "Lied"});
    ASSERT_TRUE(run(musik, PlaylistPathMode::NoDrive));
    const std::string m = musik.string() + "/";
    EXPECT_EQ(readFile(musik / "playlist.m3u"),
              Header + crlf({"#EXTINF:245,Band - Lied", m + "a.mp3", m + "Live/playlist.m3u"}));
}

TEST_F(TempTree, FileWithoutId3v1AndFileWithoutFramesAfterAnotherOne)
{
    writeTrack(root / "1.mp3", {"Band", "Lied", 245});
    writeTrack(root / "2.mp3", {"", "", 245, /*id3v1=*/false});
    writeTrack(root / "3.mp3", {"Band", "Rauschen", 10, true, /*audio=*/false});
    ASSERT_TRUE(run(root, PlaylistPathMode::Relative));
    // The third file has no MPEG frame: its time is unknown, not the 245 s read before it.
    EXPECT_EQ(readFile(root / "playlist.m3u"),
              Header + crlf({"#EXTINF:245,Band - Lied", "1.mp3", "#EXTINF:245, - ", "2.mp3",
                             "#EXTINF:-1,Band - Rauschen", "3.mp3"}));
}

// Artist and title come from the chosen tag first and from the other one where the file lacks
// it; the default is ID3v1 first.
TEST_F(TempTree, EntryNamesComeFromTheChosenTagFirst)
{
    using namespace albumfiles;
    using id3test::tag;
    using id3test::textFrame;
    const Bytes v2 = tag(3, 0, cat({textFrame(3, "TPE1", "Band2"), textFrame(3, "TIT2", "Lied2")}));
    const Bytes v1 = id3v1Record("Lied1", "Band1", "", "", "", 0, 17);
    id3test::writeAll(root / "both.mp3", cat({v2, audio(), v1}));
    id3test::writeAll(root / "v1.mp3", cat({audio(), v1}));
    id3test::writeAll(root / "v2.mp3", cat({v2, audio()}));
    const struct {
        std::optional<EntryNames> names;
        std::vector<std::string> lines;
    } cases[] = {
        {std::nullopt, {"#EXTINF:2,Band1 - Lied1", "both.mp3", "#EXTINF:2,Band1 - Lied1", "v1.mp3", "#EXTINF:2,Band2 - Lied2", "v2.mp3"}},
        {EntryNames::ID3v2First, {"#EXTINF:2,Band2 - Lied2", "both.mp3", "#EXTINF:2,Band1 - Lied1", "v1.mp3", "#EXTINF:2,Band2 - Lied2", "v2.mp3"}},
    };
    for (const auto& c : cases) {
        PlaylistWriter writer(PlaylistPathMode::Relative, id3v2, mpeg, id3v1);
        if (c.names)
            writer.setEntryNames(*c.names);
        ASSERT_TRUE(writer.writeHierarchy(u16(root)));
        std::string expected = Header;
        for (const std::string& line : c.lines)
            expected += line + "\r\n";
        EXPECT_EQ(readFile(root / "playlist.m3u"), expected);
    }
}

TEST_F(TempTree, ListingOrderDotFoldersOtherFilesAndOldPlaylists)
{
    // Names a hash order scrambles; letter case does not sort upper case first.
    for (const char* name : {"b.mp3", "A.mp3", "c.MP3", "10.mp3", "02.mp3"})
        writeTrack(root / name, {"X", name, 1});
    fs::create_directories(root / "Cello");
    fs::create_directories(root / ".git" / "deep");
    writeTrack(root / ".git" / "x.mp3", {"X", "hidden", 1});
    writeTrack(root / ".hidden.mp3", {"X", "hidden", 1});
    std::ofstream(root / "notes.txt") << "ID3 not an mp3";
    std::ofstream(root / "song.wma") << "ID3";
    std::ofstream(root / "song.ogg") << "ID3";
    std::ofstream(root / "rauschen.mp3") << "abcdefgh";          // no ID3 tag, no frame header
    std::ofstream(root / "playlist.m3u") << "#EXTM3U\r\nold.mp3\r\n";
    std::ofstream(root / "Cello" / "playlist.m3u") << "old";

    int written = 0;
    ASSERT_TRUE(run(root, PlaylistPathMode::Relative, &written));
    EXPECT_EQ(written, 2);
    EXPECT_EQ(readFile(root / "playlist.m3u"),
              Header + crlf({"#EXTINF:1,X - 02.mp3", "02.mp3", "#EXTINF:1,X - 10.mp3", "10.mp3",
                             "#EXTINF:1,X - A.mp3", "A.mp3", "#EXTINF:1,X - b.mp3", "b.mp3",
                             "#EXTINF:1,X - c.MP3", "c.MP3", "Cello/playlist.m3u"}));
    EXPECT_EQ(readFile(root / "Cello" / "playlist.m3u"), Header);
    EXPECT_FALSE(fs::exists(root / ".git" / "playlist.m3u"));
    EXPECT_FALSE(fs::exists(root / ".git" / "deep" / "playlist.m3u"));
}

TEST_F(TempTree, TrailingDelimiterGivesTheSamePlaylists)
{
    fs::create_directories(root / "M" / "Sub");
    writeTrack(root / "M" / "a.mp3", {"Band", "Lied", 3});
    writeTrack(root / "M" / "Sub" / "b.mp3", {"Band", "Zwei", 4});
    for (PlaylistPathMode mode : {PlaylistPathMode::Relative, PlaylistPathMode::Full}) {
        ASSERT_TRUE(run(root / "M", mode));
        const std::string top = readFile(root / "M" / "playlist.m3u");
        const std::string sub = readFile(root / "M" / "Sub" / "playlist.m3u");
        PlaylistWriter writer(mode, id3v2, mpeg, id3v1);
        ASSERT_TRUE(writer.writeHierarchy(u16(root / "M") + u"/"));
        EXPECT_EQ(readFile(root / "M" / "playlist.m3u"), top);
        EXPECT_EQ(readFile(root / "M" / "Sub" / "playlist.m3u"), sub);
        EXPECT_EQ(sub.find("//"), std::string::npos) << sub;
    }
}

TEST_F(TempTree, NonAsciiNamesRoundTripToExistingFiles)
{
    const std::vector<std::string> names = {"Gr\xC3\xBC\xC3\x9F" "e.mp3", "caf\xE9.mp3"};  // UTF-8; one byte that is not
    fs::create_directories(root / "\xC3\x84lteres");
    for (const auto& n : names)
        writeTrack(root / "\xC3\x84lteres" / n, {"K\xFCnstler", "T", 1});  // Windows-1252 tag

    ASSERT_TRUE(run(root, PlaylistPathMode::Full));
    const std::string sub = readFile(root / "\xC3\x84lteres" / "playlist.m3u");
    EXPECT_NE(sub.find("#EXTINF:1,K\xC3\xBCnstler - T\r\n"), std::string::npos) << sub;
    // Every line that does not start with "#" must name an existing file, byte for byte.
    std::vector<std::string> paths;
    for (const std::string& text : {sub, readFile(root / "playlist.m3u")}) {
        for (const std::string& line : crlfLines(text))
            if (!line.empty() && line[0] != '#')
                paths.push_back(line);
    }
    ASSERT_EQ(paths.size(), 3u);
    for (const auto& p : paths)
        EXPECT_TRUE(fs::is_regular_file(p)) << p;
}

TEST_F(TempTree, FolderThatCannotBeListedGetsNothing)
{
    int written = -1;
    EXPECT_FALSE(run(root / "missing", PlaylistPathMode::Relative, &written));
    EXPECT_EQ(written, 0);
    EXPECT_FALSE(fs::exists(root / "missing"));

    PlaylistWriter writer(PlaylistPathMode::Relative, id3v2, mpeg, id3v1);
    EXPECT_FALSE(writer.writeHierarchy(u""));  // never the current folder by accident
}

TEST_F(TempTree, SubFolderThatCannotBeListedGetsNoEntryEvenWithAnOldPlaylist)
{
    fs::create_directories(root / "Closed");
    std::ofstream(root / "Closed" / "playlist.m3u") << "old";
    // Files inside can still be found by name, but the folder cannot be listed; the run is
    // a user's, to whom the top folder is open.
    unprivileged::openToOthers(root, /*writable=*/true);
    fs::permissions(root / "Closed", fs::perms::owner_write | fs::perms::owner_exec |
                                         fs::perms::others_write | fs::perms::others_exec);
    {
        unprivileged::AsOrdinaryUser user;
        ASSERT_TRUE(user.active());
        ASSERT_TRUE(run(root, PlaylistPathMode::Relative));
    }
    fs::permissions(root / "Closed", fs::perms::owner_all);
    EXPECT_EQ(readFile(root / "playlist.m3u"), Header);
    EXPECT_EQ(readFile(root / "Closed" / "playlist.m3u"), "old");
}

TEST_F(TempTree, UnreadableMp3IsSkippedAndTheRunGoesOn)
{
    fs::create_directories(root / "A");
    fs::create_directories(root / "B");
    writeTrack(root / "A" / "ok.mp3", {"Band", "Lied", 1});
    // A v2.3 tag without unsynchronisation that claims more bytes than the file holds.
    Bytes cut = mp3builder::emptyId3v2Tag(5000);
    cut.resize(300);
    mp3builder::writeFile((root / "B" / "cut.mp3").string(), cut);
    writeTrack(root / "B" / "later.mp3", {"Band", "Danach", 1});
    writeTrack(root / "c.mp3", {"Band", "Danach", 1});

    // Reading ahead reads the files behind cut.mp3 before the writer reaches it; the skip and
    // the playlists stay as in a run one file after another.
    for (const int reads : {1, 4}) {
        SCOPED_TRACE(reads);
        std::vector<PlaylistSkip> skipped;
        PlaylistWriter writer(PlaylistPathMode::Relative, id3v2, mpeg, id3v1);
        writer.setReadsInFlight(reads);
        writer.setSkipHandler([&](const PlaylistSkip& skip) { skipped.push_back(skip); });
        EXPECT_TRUE(writer.writeHierarchy(u16(root)));
        EXPECT_EQ(writer.playlistsWritten(), 3);
        EXPECT_EQ(readFile(root / "B" / "playlist.m3u"),
                  Header + crlf({"#EXTINF:1,Band - Danach", "later.mp3"}));
        EXPECT_EQ(readFile(root / "playlist.m3u"),
                  Header + crlf({"A/playlist.m3u", "B/playlist.m3u", "#EXTINF:1,Band - Danach", "c.mp3"}));
        ASSERT_EQ(skipped.size(), 1u);
        EXPECT_EQ(skipped[0].reason, PlaylistSkip::Reason::UnreadableFile);
        EXPECT_EQ(skipped[0].path, u16(root / "B" / "cut.mp3"));
    }
}

// Every playlist below root, by path, and removes them for the next run.
std::map<std::string, std::string> takePlaylists(const fs::path& root)
{
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.path().filename() == "playlist.m3u") {
            out[e.path().string()] = readFile(e.path());
        }
    }
    for (const auto& [path, bytes] : out)
        fs::remove(path);
    return out;
}

TEST_F(TempTree, ReadingAheadWritesTheSameBytesSkipsAndLastFile)
{
    // Folders of tracks whose entries all differ, files of many sizes, files that are no MP3
    // file after all, one without frames, one without ID3v1, a name with a line break, and
    // folders nested three deep.
    int n = 0;
    for (const char* folder : {"A", "A/A1", "A/A1/A2", "B", "C", "C/Leer"}) {
        fs::create_directories(root / folder);
        if (std::string(folder) == "C/Leer")
            continue;
        for (int i = 0; i < 9; ++i, ++n) {
            const std::string name = std::to_string(i) + " Lied.mp3";
            writeTrack(root / folder / name, {"Band " + std::to_string(n), "Lied " + std::to_string(n),
                                              1 + n * 37 % 400, n % 5 != 0, n % 11 != 3});
        }
        mp3builder::writeFile((root / folder / "riff.mp3").string(), {'R', 'I', 'F', 'F', 0, 0});
        mp3builder::writeFile((root / folder / "z.txt").string(), {'I', 'D', '3'});
    }
    writeTrack(root / "B" / "mit\nbruch.mp3", {"Band", "Bruch"});

    auto runWith = [&](int reads, std::vector<std::u16string>& skipped) {
        TID3v2Tag v2;
        TMpegInfo info;
        TID3v1Tag v1;
        PlaylistWriter writer(PlaylistPathMode::Full, v2, info, v1);
        writer.setReadsInFlight(reads);
        writer.setSkipHandler([&](const std::u16string& path) { skipped.push_back(path); });
        EXPECT_TRUE(writer.writeHierarchy(u16(root)));
        EXPECT_EQ(writer.playlistsWritten(), 7);
        // The caller's objects hold the last file read: C/8 Lied.mp3 (n = 44).
        EXPECT_EQ(v1.GetTitle(), u"Lied 44") << reads;
        EXPECT_EQ(info.Dauer(), 1 + 44 * 37 % 400) << reads;
        return takePlaylists(root);
    };
    std::vector<std::u16string> skippedOne;
    const auto oneByOne = runWith(1, skippedOne);
    ASSERT_EQ(oneByOne.size(), 7u);
    ASSERT_EQ(skippedOne.size(), 1u);
    for (const int reads : {2, 8}) {
        std::vector<std::u16string> skipped;
        EXPECT_EQ(runWith(reads, skipped), oneByOne) << reads;
        EXPECT_EQ(skipped, skippedOne) << reads;
    }
}

TEST_F(TempTree, FileThatCannotBeOpenedIsSkipped)
{
    writeTrack(root / "a.mp3", {"Band", "Lied", 1});
    writeTrack(root / "b.mp3", {"Band", "Zwei", 1});
    // The file goes away between listing and reading, as when another program removes it.
    PlaylistWriter writer(PlaylistPathMode::Relative, id3v2, mpeg, id3v1,
                          [](const std::u16string& path) {
                              const bool mp3 = IsMp3File(path);
                              if (path.ends_with(u"a.mp3"))
                                  fs::remove(platform::toNativePath(path));
                              return mp3;
                          });
    std::vector<PlaylistSkip> skipped;
    writer.setSkipHandler([&](const PlaylistSkip& skip) { skipped.push_back(skip); });
    EXPECT_TRUE(writer.writeHierarchy(u16(root)));
    EXPECT_EQ(readFile(root / "playlist.m3u"), Header + crlf({"#EXTINF:1,Band - Zwei", "b.mp3"}));
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].reason, PlaylistSkip::Reason::UnreadableFile);
    EXPECT_EQ(skipped[0].systemError, ENOENT);
}

TEST_F(TempTree, PlaylistThatCannotBeCreatedIsSkippedAndNotNamed)
{
    fs::create_directories(root / "A");
    fs::create_directories(root / "B");
    // A folder that takes no new file, even from root: immutable where the file system has
    // the flag, read-only by its mode otherwise.
    const fs::path closed = root / "B";
    const auto setImmutable = [&](bool on) {
        const int fd = ::open(closed.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    };
    const bool immutable = ::geteuid() == 0 && setImmutable(true);
    if (!immutable)
        fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
    std::vector<PlaylistSkip> skipped;
    PlaylistWriter writer(PlaylistPathMode::Relative, id3v2, mpeg, id3v1);
    writer.setSkipHandler([&](const PlaylistSkip& skip) { skipped.push_back(skip); });
    EXPECT_TRUE(writer.writeHierarchy(u16(root)));
    if (immutable)
        setImmutable(false);
    else
        fs::permissions(closed, fs::perms::owner_all);
    EXPECT_EQ(writer.playlistsWritten(), 2);
    EXPECT_TRUE(fs::exists(root / "A" / "playlist.m3u"));
    EXPECT_EQ(readFile(root / "playlist.m3u"), Header + crlf({"A/playlist.m3u"}));
    EXPECT_TRUE(fs::is_empty(closed));
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].reason, PlaylistSkip::Reason::UnwritablePlaylist);
    EXPECT_EQ(skipped[0].path, u16(closed / "playlist.m3u"));
    EXPECT_EQ(skipped[0].systemError, immutable ? EPERM : EACCES);
}

TEST_F(TempTree, PlaylistThatHoldsItsBytesAlreadyIsNotWrittenAgain)
{
    fs::create_directories(root / "A");
    writeTrack(root / "A" / "a.mp3", {"Band", "Lied", 1});
    writeTrack(root / "b.mp3", {"Band", "Zwei", 1});
    const auto inode = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    PlaylistWriter writer(PlaylistPathMode::Relative, id3v2, mpeg, id3v1);
    ASSERT_TRUE(writer.writeHierarchy(u16(root)));
    const std::string rootBytes = Header + crlf({"A/playlist.m3u", "#EXTINF:1,Band - Zwei", "b.mp3"});
    ASSERT_EQ(readFile(root / "playlist.m3u"), rootBytes);
    const auto unchanged = inode(root / "A" / "playlist.m3u");

    // The same length with one byte changed is no longer the playlist: it is written anew.
    std::string changed = rootBytes;
    changed[changed.size() - 4] = 'x';
    std::ofstream(root / "playlist.m3u", std::ios::binary | std::ios::trunc) << changed;
    const auto changedInode = inode(root / "playlist.m3u");

    ASSERT_TRUE(writer.writeHierarchy(u16(root)));
    EXPECT_EQ(writer.playlistsWritten(), 4);  // a playlist left alone is there all the same
    EXPECT_EQ(inode(root / "A" / "playlist.m3u"), unchanged);
    EXPECT_EQ(readFile(root / "playlist.m3u"), rootBytes);
    EXPECT_NE(inode(root / "playlist.m3u"), changedInode);
}

TEST_F(TempTree, NamesWithLineBreaksAreLeftOutAndReported)
{
    writeTrack(root / "a.mp3", {"Band", "Lied", 1});
    writeTrack(root / "b\nc.mp3", {"Band", "Bruch", 1});
    fs::create_directories(root / "x\ny");
    std::vector<std::u16string> skipped;
    PlaylistWriter writer(PlaylistPathMode::Relative, id3v2, mpeg, id3v1);
    writer.setSkipHandler([&](const std::u16string& path) { skipped.push_back(path); });
    ASSERT_TRUE(writer.writeHierarchy(u16(root)));
    EXPECT_EQ(readFile(root / "playlist.m3u"), Header + crlf({"#EXTINF:1,Band - Lied", "a.mp3"}));
    // The sub-folder still gets its own playlist; only the parent cannot name it.
    EXPECT_TRUE(fs::exists(root / "x\ny" / "playlist.m3u"));
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(skipped[0], u16(root / "b\nc.mp3"));
    EXPECT_EQ(skipped[1], u16(root / "x\ny"));
}

TEST_F(TempTree, TrackEntryOfOneFileInEveryMode)
{
    writeTrack(root / "a.mp3", {"Band", "Lied"});
    const std::u16string full = u16(root / "a.mp3");
    PlaylistWriter rel(PlaylistPathMode::Relative, id3v2, mpeg, id3v1);
    EXPECT_EQ(trackEntryText(rel.trackEntry(full)), u"#EXTINF:245,Band - Lied\r\na.mp3");
    PlaylistWriter abs(PlaylistPathMode::Full, id3v2, mpeg, id3v1);
    EXPECT_EQ(trackEntryText(abs.trackEntry(full)), u"#EXTINF:245,Band - Lied\r\n" + full);
    // The shared objects hold the file's data afterwards.
    EXPECT_EQ(mpeg.Dauer(), 245);
    EXPECT_EQ(id3v1.GetTitle(), u"Lied");
}

} // namespace

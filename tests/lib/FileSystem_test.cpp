// The platform's folder listing, existence tests and paths, as the scan and the playlist
// writer rely on them.
#include "platform/FileSystem.h"
#include "util/PlaylistWriter.h"

#include <gtest/gtest.h>

#include "support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    // m_path is built from m_native, so m_native has to be declared before m_path, because members
    // are initialised in declaration order whatever the initialiser list says. The destructor
    // removes the folder and everything in it.
    TempDir() : m_native(makeTempFolder("listing")), m_path(fs::u8path(m_native)) {}
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }
    // Hands the folder to the platform functions as UTF-16 through fromNativePath, so names that
    // are raw bytes on Linux keep their bytes.
    std::u16string u16() const { return platform::fromNativePath(m_native); }
    // Writes the single byte "x" so the file is not empty. The stream creates no parent folders,
    // which is why a nested file needs its folder made first, as ".git/objects" is below.
    void file(const std::string& name) const { std::ofstream(m_path / fs::u8path(name)) << "x"; }
    // Creates any missing intermediate folders too, so ".git/objects" works in one call.
    void folder(const std::string& name) const { fs::create_directories(m_path / fs::u8path(name)); }

private:
    std::string m_native;

private:
    fs::path m_path;
};

// Turns a listing back into native names and marks each folder with a trailing "/". The folder
// "Bach" becomes "Bach/", so one expected list checks both the order and which entries are
// folders.
std::vector<std::string> names(const std::vector<platform::FolderEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(platform::toNativePath(e.name) + (e.isFolder ? "/" : ""));
    return out;
}

TEST(FileSystemListing, TracksComeInNameOrderWhateverTheCreationOrder)
{
    TempDir dir;
    std::vector<std::string> created;
    // Makes the names "001 Track.mp3" through "120 Track.mp3". The three-digit padding makes name
    // order match number order, so the unshuffled list is the expected result.
    for (int i = 1; i <= 120; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%03d Track.mp3", i);
        created.push_back(name);
    }
    std::vector<std::string> expected = created;
    // The fixed seed 42 gives the same shuffled creation order on every run, and that order is
    // unlike the name order.
    std::shuffle(created.begin(), created.end(), std::mt19937(42));
    for (const auto& n : created)
        dir.file(n);

    std::vector<platform::FolderEntry> entries;
    ASSERT_TRUE(platform::listFolder(dir.u16(), entries));
    EXPECT_EQ(names(entries), expected);
}

TEST(FileSystemListing, OrderIgnoresLetterCaseAndMixesFoldersWithFiles)
{
    TempDir dir;
    for (const char* f : {"08", "b.mp3", "05", "Cello.mp3", "02", "apfel", "Zebra", "\xC3\x84pfel"})
        dir.file(f);
    for (const char* d : {"Bach", "07", "alben"})
        dir.folder(d);
    // "A" is created after the folders and the other files, so its place in the listing comes from
    // sorting, not from when it was created.
    dir.file("A");
#ifndef _WIN32
    dir.file("a");  // Windows' file systems take it for "A"
#endif

    std::vector<platform::FolderEntry> entries;
    ASSERT_TRUE(platform::listFolder(dir.u16(), entries));
    // Ordinal order of the upper-cased names; equal upper-case names by the names themselves.
    // Non-ASCII letters come after the ASCII ones (this is no language collation).
    std::vector<std::string> expected = {
        "02", "05", "07/", "08", "A", "a", "alben/", "apfel", "b.mp3", "Bach/", "Cello.mp3",
        "Zebra", "\xC3\x84pfel"};
#ifdef _WIN32
    // Index 5 of the expected list is "a" (0 "02", 1 "05", 2 "07/", 3 "08", 4 "A", 5 "a"). It goes
    // because that file is not created on Windows.
    expected.erase(expected.begin() + 5);
#endif
    EXPECT_EQ(names(entries), expected);
}

#ifndef _WIN32
// Among the entries, only "link.mp3", "Real" and "song.mp3" are expected. The dotted file and
// folder, the link to a folder, the dangling link and the named pipe must all be missing.
TEST(FileSystemListing, LeavesOutDotEntriesLinksToFoldersAndSpecialFiles)
{
    TempDir dir;
    dir.file(".hidden.mp3");
    dir.folder(".git/objects");
    dir.file(".git/objects/x.mp3");
    dir.folder("Real");
    dir.file("song.mp3");
    fs::create_symlink(dir.path() / "song.mp3", dir.path() / "link.mp3");
    fs::create_directory_symlink(dir.path() / "Real", dir.path() / "loop");
    // Points at "gone.mp3", which never exists, so the link leads nowhere.
    fs::create_symlink(dir.path() / "gone.mp3", dir.path() / "dangling.mp3");
    // Makes a named pipe with an audio-looking name, so only its file type can keep it out of the
    // listing.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.mp3").c_str(), 0600), 0);

    std::vector<platform::FolderEntry> entries;
    ASSERT_TRUE(platform::listFolder(dir.u16(), entries));
    // A link to a file is that file; a link to a folder could loop and is left out.
    EXPECT_EQ(names(entries), (std::vector<std::string>{"link.mp3", "Real/", "song.mp3"}));
}

#else
// Hidden is what starts with "." and, on Windows, what carries the hidden attribute.
TEST(FileSystemListing, LeavesOutDotEntriesAndHiddenFiles)
{
    TempDir dir;
    dir.file(".hidden.mp3");
    dir.folder(".git");
    dir.file("desktop.ini");
    dir.folder("Real");
    dir.file("song.mp3");
    // "desktop.ini" does not start with ".", so only the hidden attribute set here can leave it
    // out. The call returns nonzero on success.
    ASSERT_TRUE(::SetFileAttributesW((dir.path() / "desktop.ini").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    std::vector<platform::FolderEntry> entries;
    ASSERT_TRUE(platform::listFolder(dir.u16(), entries));
    EXPECT_EQ(names(entries), (std::vector<std::string>{"Real/", "song.mp3"}));
}
#endif

TEST(FileSystemListing, AFolderThatCannotBeListedGivesNothing)
{
    TempDir dir;
    dir.file("plain.txt");
    // Starts with a stale entry so the test shows that a failing listFolder empties the list
    // instead of leaving its old contents.
    std::vector<platform::FolderEntry> entries{{u"stale", false}};
    EXPECT_FALSE(platform::listFolder(dir.u16() + u"/missing", entries));
    EXPECT_TRUE(entries.empty());
    // A path that names a file fails like a missing folder does.
    EXPECT_FALSE(platform::listFolder(dir.u16() + u"/plain.txt", entries));
    EXPECT_TRUE(entries.empty());

    // A trailing delimiter names the same folder.
    dir.file("x.mp3");
    // The same vector is filled again. It now holds both files, including "x.mp3", which was
    // created after the failed calls.
    ASSERT_TRUE(platform::listFolder(dir.u16() + u"/", entries));
    EXPECT_EQ(names(entries), (std::vector<std::string>{"plain.txt", "x.mp3"}));
}

#ifndef _WIN32
// Windows names are UTF-16 already; on Linux they are bytes, and any bytes are a name.
TEST(FileSystemListing, NamesThatAreNotUtf8SurviveTheRoundTrip)
{
    TempDir dir;
    const std::string latin1 = "Caf\xE9.mp3";   // a Latin-1 name, not valid UTF-8
    dir.file(latin1);
    std::vector<platform::FolderEntry> entries;
    ASSERT_TRUE(platform::listFolder(dir.u16(), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(platform::toNativePath(entries[0].name), latin1);
    // Joining the listed name back onto the folder finds the file, so converting the name from
    // bytes and back loses nothing.
    EXPECT_TRUE(platform::fileExists(dir.u16() + u"/" + entries[0].name));
}

#endif

TEST(FileSystemPaths, ExistenceTellsFilesFromFolders)
{
    TempDir dir;
    dir.file("f.mp3");
    dir.folder("d");
    EXPECT_TRUE(platform::fileExists(dir.u16() + u"/f.mp3"));
    EXPECT_FALSE(platform::folderExists(dir.u16() + u"/f.mp3"));
    EXPECT_TRUE(platform::folderExists(dir.u16() + u"/d"));
    EXPECT_TRUE(platform::folderExists(dir.u16() + u"/d/"));
    EXPECT_FALSE(platform::fileExists(dir.u16() + u"/d"));
    EXPECT_FALSE(platform::fileExists(dir.u16() + u"/none"));
    // An empty path is neither a folder nor a file.
    EXPECT_FALSE(platform::folderExists(u""));
    EXPECT_FALSE(platform::fileExists(u""));
}

TEST(FileSystemPaths, AbsolutePathLeavesFullPathsAndPrefixesTheCurrentFolder)
{
    // The current folder comes from std::filesystem, so a relative name is expected as that
    // folder, the native delimiter and the name.
    const std::u16string cwd = fs::current_path().u16string();
#ifdef _WIN32
    EXPECT_EQ(platform::absolutePath(u"D:\\Musik\\a.mp3"), u"D:\\Musik\\a.mp3");
    // A network share path starting with two backslashes counts as full and is left unchanged.
    EXPECT_EQ(platform::absolutePath(u"\\\\server\\share\\a.mp3"), u"\\\\server\\share\\a.mp3");
    EXPECT_EQ(platform::absolutePath(u"a.mp3"), cwd + u"\\a.mp3");
    EXPECT_EQ(platform::NativePathDelimiter, u'\\');
#else
    EXPECT_EQ(platform::absolutePath(u"/music/a.mp3"), u"/music/a.mp3");
    EXPECT_EQ(platform::absolutePath(u"a.mp3"), cwd + u"/a.mp3");
    EXPECT_EQ(platform::NativePathDelimiter, u'/');
#endif
}

// The folder of a native path, and a folder without its trailing delimiters: a root keeps
// its own, a drive's root ("C:\\") too.
TEST(FileSystemPaths, FolderOfAndTrailingDelimitersKeepRoots)
{
    // Each case gives a path, the folder that folderOf should return and what
    // withoutTrailingDelimiters should return.
    struct Case {
        const char* path;
        const char* folder;
        const char* trimmed;
    };
#ifdef _WIN32
    // For "C:\\Musik\\\\", folderOf drops only the last delimiter, giving "C:\\Musik\\", while
    // trimming drops both, giving "C:\\Musik". A bare name has the folder ".".
    const Case cases[] = {
        {"C:\\Musik\\Rock\\a.mp3", "C:\\Musik\\Rock", "C:\\Musik\\Rock\\a.mp3"},
        {"C:\\a.mp3", "C:\\", "C:\\a.mp3"},
        {"C:\\Musik\\\\", "C:\\Musik\\", "C:\\Musik"},
        {"C:\\", "C:\\", "C:\\"},
        {"D:/Musik/b.mp3", "D:/Musik", "D:/Musik/b.mp3"},
        {"\\\\server\\share\\c.mp3", "\\\\server\\share", "\\\\server\\share\\c.mp3"},
        {"a.mp3", ".", "a.mp3"},
    };
#else
    // The POSIX cases mirror the Windows ones: "/musik//" gives the folder "/musik/" and the
    // trimmed "/musik", and "/" keeps its root.
    const Case cases[] = {
        {"/musik/rock/a.mp3", "/musik/rock", "/musik/rock/a.mp3"},
        {"/a.mp3", "/", "/a.mp3"},
        {"/musik//", "/musik/", "/musik"},
        {"/", "/", "/"},
        {"a.mp3", ".", "a.mp3"},
    };
#endif
    // Each check streams the case's path into its failure message, so a failure shows which path
    // it came from.
    for (const Case& c : cases) {
        EXPECT_EQ(platform::folderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(platform::withoutTrailingDelimiters(c.path), c.trimmed) << c.path;
    }
}

// The three path forms of a playlist line, with the system's own full paths: on Windows the
// third drops the drive ("C:\\Musik\\..." becomes "\\Musik\\...").
TEST(FileSystemPaths, PlaylistLinesInTheThreePathForms)
{
#ifdef _WIN32
    const std::u16string folder = u"C:\\Musik\\Rock\\";
    const std::u16string noDrive = u"\\Musik\\Rock\\";
#else
    const std::u16string folder = u"/musik/rock/";
    // POSIX paths have no drive, so the no-drive form is the same as the full form.
    const std::u16string noDrive = folder;
#endif
    // A playlist one folder down, joined with the native delimiter, checks that a name that
    // already contains a delimiter is prefixed the same way as a plain name.
    const std::u16string sub = std::u16string(u"Live") + platform::NativePathDelimiter + PlaylistFileName;
    struct Case {
        PlaylistPathMode mode;
        std::u16string name;
        std::u16string line;
    };
    const Case cases[] = {
        {PlaylistPathMode::Relative, u"01 Lied.mp3", u"01 Lied.mp3"},
        {PlaylistPathMode::Full, u"01 Lied.mp3", folder + u"01 Lied.mp3"},
        {PlaylistPathMode::NoDrive, u"01 Lied.mp3", noDrive + u"01 Lied.mp3"},
        {PlaylistPathMode::Relative, sub, sub},
        {PlaylistPathMode::Full, sub, folder + sub},
        {PlaylistPathMode::NoDrive, sub, noDrive + sub},
    };
    // The mode is cast to int for the failure message so each failing case names its mode.
    for (const Case& c : cases)
        EXPECT_EQ(playlistPathLine(c.mode, folder, c.name), c.line) << static_cast<int>(c.mode);
}

} // namespace

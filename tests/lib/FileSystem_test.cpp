// The platform's folder listing, existence tests and paths, as the scan and the playlist
// writer rely on them.
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "listing-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }
    std::u16string u16() const { return platform::fromNativePath(m_path.string()); }
    void file(const std::string& name) const { std::ofstream(m_path / name) << "x"; }
    void folder(const std::string& name) const { fs::create_directories(m_path / name); }

private:
    fs::path m_path;
};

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
    for (int i = 1; i <= 120; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%03d Track.mp3", i);
        created.push_back(name);
    }
    std::vector<std::string> expected = created;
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
    dir.file("A");
    dir.file("a");

    std::vector<platform::FolderEntry> entries;
    ASSERT_TRUE(platform::listFolder(dir.u16(), entries));
    // Ordinal order of the upper-cased names; equal upper-case names by the names themselves.
    // Non-ASCII letters come after the ASCII ones (this is no language collation).
    const std::vector<std::string> expected = {
        "02", "05", "07/", "08", "A", "a", "alben/", "apfel", "b.mp3", "Bach/", "Cello.mp3",
        "Zebra", "\xC3\x84pfel"};
    EXPECT_EQ(names(entries), expected);
}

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
    fs::create_symlink(dir.path() / "gone.mp3", dir.path() / "dangling.mp3");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.mp3").c_str(), 0600), 0);

    std::vector<platform::FolderEntry> entries;
    ASSERT_TRUE(platform::listFolder(dir.u16(), entries));
    // A link to a file is that file; a link to a folder could loop and is left out.
    EXPECT_EQ(names(entries), (std::vector<std::string>{"link.mp3", "Real/", "song.mp3"}));
}

TEST(FileSystemListing, AFolderThatCannotBeListedGivesNothing)
{
    TempDir dir;
    dir.file("plain.txt");
    std::vector<platform::FolderEntry> entries{{u"stale", false}};
    EXPECT_FALSE(platform::listFolder(dir.u16() + u"/missing", entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(platform::listFolder(dir.u16() + u"/plain.txt", entries));
    EXPECT_TRUE(entries.empty());

    // A trailing delimiter names the same folder.
    dir.file("x.mp3");
    ASSERT_TRUE(platform::listFolder(dir.u16() + u"/", entries));
    EXPECT_EQ(names(entries), (std::vector<std::string>{"plain.txt", "x.mp3"}));
}

TEST(FileSystemListing, NamesThatAreNotUtf8SurviveTheRoundTrip)
{
    TempDir dir;
    const std::string latin1 = "Caf\xE9.mp3";   // a Latin-1 name, not valid UTF-8
    dir.file(latin1);
    std::vector<platform::FolderEntry> entries;
    ASSERT_TRUE(platform::listFolder(dir.u16(), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(platform::toNativePath(entries[0].name), latin1);
    EXPECT_TRUE(platform::fileExists(dir.u16() + u"/" + entries[0].name));
}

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
    EXPECT_FALSE(platform::folderExists(u""));
    EXPECT_FALSE(platform::fileExists(u""));
}

TEST(FileSystemPaths, AbsolutePathLeavesFullPathsAndPrefixesTheCurrentFolder)
{
    EXPECT_EQ(platform::absolutePath(u"/music/a.mp3"), u"/music/a.mp3");
    const std::u16string cwd = platform::fromNativePath(fs::current_path().string());
    EXPECT_EQ(platform::absolutePath(u"a.mp3"), cwd + u"/a.mp3");
    EXPECT_EQ(platform::NativePathDelimiter, u'/');
}

} // namespace

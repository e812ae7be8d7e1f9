// liedtags playlists end to end: the files it writes, what it prints, and its exit codes.
#include "support/Mp3Builder.h"
#include "support/RunProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using mp3builder::Bytes;

namespace {

// An MP3 file of the given playing time (128 kbit/s: 16000 bytes a second) behind an empty
// ID3v2 tag, with an ID3v1 record; sparse, so the time costs no disk.
void writeTrack(const fs::path& path, const std::string& artist, const std::string& title,
                int seconds)
{
    Bytes head = mp3builder::emptyId3v2Tag(100);
    const std::size_t total = head.size() + static_cast<std::size_t>(seconds) * 16000 + 500;
    mp3builder::append(head, mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 3));
    Bytes rec(128, 0);
    std::copy_n("TAG", 3, rec.begin());
    std::copy(title.begin(), title.end(), rec.begin() + 3);
    std::copy(artist.begin(), artist.end(), rec.begin() + 33);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    out.seekp(static_cast<std::streamoff>(total - rec.size()));
    out.write(reinterpret_cast<const char*>(rec.data()), static_cast<std::streamsize>(rec.size()));
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string Header = "#EXTM3U\r\n# erstellt von Tanviks Liedwerk\r\n\r\n";

ProcessResult liedtags(const std::vector<std::string>& args)
{
    return runProcess(LIEDTAGS_BIN, args);
}

class PlaylistsCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "liedtags-playlists-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = fs::canonical(tmpl);
        musik = root / "Musik";
        fs::create_directories(musik / "Live");
        writeTrack(musik / "a.mp3", "Band", "Lied", 245);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    fs::path musik;
};

TEST_F(PlaylistsCommand, WritesTheHierarchyAndPrintsTheCount)
{
    const ProcessResult r = liedtags({"playlists", musik.string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "2\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(musik / "playlist.m3u"),
              Header + "#EXTINF:245,Band - Lied\r\na.mp3\r\nLive/playlist.m3u\r\n");
    EXPECT_EQ(readFile(musik / "Live" / "playlist.m3u"), Header);
}

TEST_F(PlaylistsCommand, PathFormsAndARelativeFolderGivingFullPaths)
{
    const std::string m = musik.string() + "/";
    const std::string full = Header + "#EXTINF:245,Band - Lied\r\n" + m + "a.mp3\r\n" + m +
                             "Live/playlist.m3u\r\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"playlists", "--paths", "full", musik.string()},
          {"playlists", "--paths=nodrive", musik.string() + "/"},  // no colon: written whole
          {"playlists", musik.string(), "--paths", "full"}}) {
        const ProcessResult r = liedtags(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readFile(musik / "playlist.m3u"), full) << args[1];
    }

    // Run from the tree's parent with "./Musik": the lines still name the files in full.
    const fs::path before = fs::current_path();
    fs::current_path(root);
    const ProcessResult r = liedtags({"playlists", "--paths", "full", "./Musik"});
    fs::current_path(before);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(musik / "playlist.m3u"), full);
}

TEST_F(PlaylistsCommand, UsageErrorsExitWithTwoAndWriteNothing)
{
    const std::vector<std::vector<std::string>> cases = {
        {"playlists"},
        {"playlists", musik.string(), root.string()},
        {"playlists", "--paths", "absolute", musik.string()},
        {"playlists", musik.string(), "--paths"},
        {"playlists", "--recursive", musik.string()},
    };
    for (const auto& args : cases) {
        const ProcessResult r = liedtags(args);
        EXPECT_EQ(r.exitCode, 2) << args.back();
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
    EXPECT_FALSE(fs::exists(musik / "playlist.m3u"));
}

TEST_F(PlaylistsCommand, FolderNamedLikeAnOptionAfterDoubleDash)
{
    fs::create_directories(root / "-x");
    const fs::path before = fs::current_path();
    fs::current_path(root);
    const ProcessResult r = liedtags({"playlists", "--", "-x"});
    fs::current_path(before);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(readFile(root / "-x" / "playlist.m3u"), Header);
}

TEST_F(PlaylistsCommand, MissingFolderFailsWithOneMessage)
{
    const std::string missing = (root / "nirgends").string();
    const ProcessResult r = liedtags({"playlists", missing});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
}

TEST_F(PlaylistsCommand, UnreadableFileEndsTheRunKeepingWhatWasWritten)
{
    // Listed after "Live": a tag that claims far more bytes than the file holds.
    Bytes cut = mp3builder::emptyId3v2Tag(5000);
    cut.resize(200);
    mp3builder::writeFile((musik / "z.mp3").string(), cut);

    const ProcessResult r = liedtags({"playlists", musik.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find((musik / "z.mp3").string()), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(musik / "Live" / "playlist.m3u"));
    EXPECT_FALSE(fs::exists(musik / "playlist.m3u"));
}

} // namespace

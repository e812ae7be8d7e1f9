// liedtags playlists past entries it cannot read: one line on standard error for each, the
// run completed, the count of playlists written, and exit status 1.
#include "support/Mp3Builder.h"
#include "support/PlaylistFixture.h"
#include "support/RunProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(PlaylistsSkips, EachSkippedItemGetsOneLineAndTheRunCompletes)
{
    const std::string tmpl = makeTempFolder("liedtags-skips");
    ASSERT_FALSE(tmpl.empty());
    const fs::path root = tmpl;
    playlistfixture::writeTrack(root / "a.mp3", {"Band", "Lied"});
    mp3builder::writeFile((root / "leer.mp3").string(), {});
    // A folder standing where Ordner's playlist would go, so that write fails with "not a regular
    // file" while the rest of the run goes on.
    fs::create_directories(root / "Ordner" / "playlist.m3u");
    playlistfixture::writeTrack(root / "Ordner" / "o.mp3", {"Band", "O"});
    // An empty folder still gets a playlist, and the root playlist lists it as Z/playlist.m3u.
    fs::create_directories(root / "Z");

    const ProcessResult r = runProcess(LIEDTAGS_BIN, {"playlists", root.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "3\n");   // root, Ordner/playlist.m3u and Z
    // Two lines of error, one for the empty file and one for Ordner; a.mp3 and Z add none.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    const std::string leer = "liedtags: " + (root / "leer.mp3").string() + ": cannot read the file";
    const std::string ordner = "liedtags: " + (root / "Ordner" / "playlist.m3u").string() + ": not a regular file";
    EXPECT_NE(r.err.find(leer), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(ordner), std::string::npos) << r.err;
    // The root playlist holds a.mp3 and Z's playlist, but neither the unreadable leer.mp3 nor
    // Ordner, whose playlist could not be written.
    EXPECT_EQ(playlistfixture::readFile(root / "playlist.m3u"),
              playlistfixture::Header + playlistfixture::crlf({"#EXTINF:245,Band - Lied", "a.mp3", "Z" + playlistfixture::Delimiter + "playlist.m3u"}));
    fs::remove_all(root);
}

} // namespace

// Playlist runs over trees with entries that cannot be read: each bad entry is skipped with
// its reason and the rest is written; a run can be cancelled in the middle and keeps what it
// wrote; progress counts folders and files.
#include "util/PlaylistWriter.h"

#include "platform/FileSystem.h"
#include "support/DeepFolders.h"
#include "support/PlaylistFixture.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"
#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_ID3v2.h"
#include "tags/LiedTags_Mpeg.h"
#include "util/WorkProgress.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using playlistfixture::crlf;
using playlistfixture::Header;
using playlistfixture::readFile;
using playlistfixture::writeTrack;
using Reason = PlaylistSkip::Reason;

std::u16string u16(const fs::path& p)
{
    return platform::fromNativePath(p.string());
}

class PlaylistSkips : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string tmpl = makeTempFolder("liedwerk-skips");
        ASSERT_FALSE(tmpl.empty());
        root = tmpl;
    }
    void TearDown() override
    {
        // A chain past the path limit is removed by a remover that walks relative paths.
        const std::string command = "chmod -R u+rwx '" + root.string() + "' 2>/dev/null; rm -rf '" + root.string() + "'";
        [[maybe_unused]] const int ignored = std::system(command.c_str());
    }

    struct Run {
        bool result = false;
        int written = 0;
        bool cancelled = false;
        std::vector<PlaylistSkip> skipped;
    };
    // reads: files read at once; 4 reads ahead on threads and must not change a thing.
    Run run(WorkProgress* progress = nullptr, int reads = 1)
    {
        TID3v2Tag id3v2;
        TMpegInfo mpeg;
        TID3v1Tag id3v1;
        PlaylistWriter writer(PlaylistPathMode::Relative, id3v2, mpeg, id3v1);
        Run r;
        writer.setSkipHandler([&](const PlaylistSkip& skip) { r.skipped.push_back(skip); });
        writer.setProgress(progress);
        writer.setReadsInFlight(reads);
        r.result = writer.writeHierarchy(u16(root));
        r.written = writer.playlistsWritten();
        r.cancelled = writer.wasCancelled();
        EXPECT_EQ(writer.skippedCount(), static_cast<int>(r.skipped.size()));
        return r;
    }

    fs::path root;
};

TEST_F(PlaylistSkips, EachBadEntryIsSkippedWithItsReasonAndTheRestIsWritten)
{
    writeTrack(root / "a.mp3", {"Band", "Lied"});
    mp3builder::writeFile((root / "leer.mp3").string(), {});          // zero bytes
    writeTrack(root / "zu.mp3", {"Band", "Zu"});
    fs::permissions(root / "zu.mp3", fs::perms::none);                  // mode 000
    fs::create_directories(root / "Gesperrt");
    writeTrack(root / "Gesperrt" / "drin.mp3", {"Band", "Drin"});
    fs::permissions(root / "Gesperrt", fs::perms::none);                // a folder of mode 000
    fs::create_directories(root / "Ordner" / "playlist.m3u");           // where its playlist goes
    writeTrack(root / "Ordner" / "o.mp3", {"Band", "O"});
    for (const fs::path& folder : {root, root / "Ordner", root / "Ordner" / "playlist.m3u"})
        unprivileged::openToOthers(folder, true);

    Run runs[2];
    {
        unprivileged::AsOrdinaryUser user;   // root would read the mode-000 entries
        ASSERT_TRUE(user.active());
        runs[0] = run();
        runs[1] = run(nullptr, 4);
    }
    fs::permissions(root / "Gesperrt", fs::perms::owner_all);

    for (const Run& r : runs) {
        SCOPED_TRACE(&r == &runs[0] ? "one file at a time" : "four at once");
        EXPECT_TRUE(r.result);
        // root and Ordner/playlist.m3u (a folder of its own, with an empty playlist)
        EXPECT_EQ(r.written, 2);
        const struct {
            Reason reason;
            fs::path path;
            int error;
        } expected[] = {
            {Reason::UnlistableFolder, root / "Gesperrt", EACCES},
            {Reason::UnreadableFile, root / "leer.mp3", 0},
            {Reason::NotAFile, root / "Ordner" / "playlist.m3u", 0},
            {Reason::UnreadableFile, root / "zu.mp3", EACCES},
        };
        ASSERT_EQ(r.skipped.size(), std::size(expected));
        for (std::size_t i = 0; i < r.skipped.size(); ++i) {
            EXPECT_EQ(r.skipped[i].reason, expected[i].reason) << i;
            EXPECT_EQ(r.skipped[i].path, u16(expected[i].path)) << i;
            EXPECT_EQ(r.skipped[i].systemError, expected[i].error) << i;
        }
        // Neither skipped folder is named; the good file is.
        EXPECT_EQ(readFile(root / "playlist.m3u"), Header + crlf({"#EXTINF:245,Band - Lied", "a.mp3"}));
        EXPECT_EQ(readFile(root / "Ordner" / "playlist.m3u" / "playlist.m3u"), Header);
        EXPECT_FALSE(fs::exists(root / "Gesperrt" / "playlist.m3u"));
    }
}

TEST_F(PlaylistSkips, AFolderPastThePathLimitEndsTheChainThereOnly)
{
    fs::create_directories(root / "Tief");
    const int levels = deepfolders::makeDeepChain((root / "Tief").string(), PATH_MAX / 100 + 2);
    ASSERT_GT(levels, PATH_MAX / 100);
    writeTrack(root / "z.mp3", {"Band", "Danach"});

    const Run r = run();
    EXPECT_TRUE(r.result);
    ASSERT_FALSE(r.skipped.empty());
    // The first folder whose path is too long cannot be listed; a folder just above it may
    // still be listed but have no room for its playlist's name.
    const std::size_t base = root.string().size() + std::string("/Tief").size();
    const auto depthOf = [&](const PlaylistSkip& s) {
        return static_cast<int>((platform::toNativePath(s.path).size() - base) / 100);
    };
    const PlaylistSkip& deepest = r.skipped.front();
    EXPECT_EQ(deepest.reason, Reason::UnlistableFolder);
    EXPECT_EQ(deepest.systemError, ENAMETOOLONG);
    EXPECT_GE(base + 100 * depthOf(deepest) + 1, std::size_t(PATH_MAX));
    for (const PlaylistSkip& s : r.skipped)
        EXPECT_EQ(s.systemError, ENAMETOOLONG);
    // Every level above got its playlist, and so did the root, with the chain and z.mp3.
    EXPECT_EQ(r.written, 2 + depthOf(deepest) - static_cast<int>(r.skipped.size()));
    EXPECT_EQ(readFile(root / "playlist.m3u"),
              Header + crlf({"Tief/playlist.m3u", "#EXTINF:245,Band - Danach", "z.mp3"}));
}

TEST_F(PlaylistSkips, ACancelledRunStopsAtTheNextFileAndKeepsWhatItWrote)
{
    for (const char* folder : {"A", "B", "C"}) {
        fs::create_directories(root / folder);
        for (int i = 1; i <= 3; ++i)
            writeTrack(root / folder / (std::to_string(i) + ".mp3"), {"Band", "Lied"});
    }
    for (const int reads : {1, 4}) {
        SCOPED_TRACE(reads);
        fs::remove(root / "A" / "playlist.m3u");
        WorkProgress progress;
        int seen = 0;
        progress.setItemHook([&] {
            if (++seen == 5)   // the second file of B
                progress.cancel();
        });
        const Run r = run(&progress, reads);
        EXPECT_FALSE(r.result);
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(seen, 5);
        EXPECT_EQ(r.written, 1);
        EXPECT_TRUE(fs::exists(root / "A" / "playlist.m3u"));
        for (const fs::path& none : {root / "B" / "playlist.m3u", root / "C" / "playlist.m3u", root / "playlist.m3u"})
            EXPECT_FALSE(fs::exists(none)) << none;
        const WorkProgress::Snapshot shot = progress.snapshot();
        EXPECT_EQ(shot.folders, 1);
        EXPECT_EQ(shot.files, 5);
        EXPECT_EQ(shot.folder, u16(root / "B"));
    }
}

TEST_F(PlaylistSkips, ProgressCountsEveryFolderAndFileOfACompleteRun)
{
    fs::create_directories(root / "A" / "B");
    writeTrack(root / "A" / "1.mp3", {"Band", "Lied"});
    writeTrack(root / "A" / "B" / "2.mp3", {"Band", "Lied"});
    mp3builder::writeFile((root / "bild.jpg").string(), {1, 2, 3});
    for (const int reads : {1, 4}) {
        SCOPED_TRACE(reads);
        for (const fs::path& folder : {root, root / "A", root / "A" / "B"})
            fs::remove(folder / "playlist.m3u");   // files the run would count
        WorkProgress progress;
        const Run r = run(&progress, reads);
        EXPECT_TRUE(r.result);
        EXPECT_FALSE(r.cancelled);
        const WorkProgress::Snapshot shot = progress.snapshot();
        EXPECT_EQ(shot.folders, 3);
        EXPECT_EQ(shot.files, 3);   // every file is looked at, MP3 or not
    }
}

} // namespace

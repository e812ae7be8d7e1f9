// liedtags playlists end to end: the files it writes, what it prints, and its exit codes.
#include "support/Mp3Builder.h"
#include "support/PlaylistFixture.h"
#include "support/RunProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using mp3builder::Bytes;

namespace {

using playlistfixture::Header;
using playlistfixture::readFile;

// Runs the built liedtags binary with the given arguments and returns its exit code, standard
// output and standard error, which are what every test below checks.
ProcessResult liedtags(const std::vector<std::string>& args)
{
    return runProcess(LIEDTAGS_BIN, args);
}

// Each test gets a fresh temporary root holding a music tree, and compares written playlists with
// the text that tree says it expects.
class PlaylistsCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string tmpl = makeTempFolder("liedtags-playlists");
        // makeTempFolder gives an empty string on failure; the assertion ends SetUp there, so no
        // test runs against an empty root.
        ASSERT_FALSE(tmpl.empty());
        // canonical makes the root absolute with symbolic links resolved; the full-path forms
        // checked later are built from this path.
        root = fs::canonical(tmpl);
        // The tree is created on disk only once root is known, which is why it is held in an
        // optional and built with emplace.
        tree.emplace(root);
        musik = tree->musik;
    }
    // Removes the whole tree, together with every playlist the runs wrote into it.
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    std::optional<playlistfixture::MusikTree> tree;  // root/D:/Musik
    fs::path musik;
};

TEST_F(PlaylistsCommand, WritesTheHierarchyAndPrintsTheCount)
{
    // Two playlists are expected, one in the top folder and one in Live, so the printed count is
    // 2.
    const ProcessResult r = liedtags({"playlists", musik.string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "2\n");
    EXPECT_EQ(r.err, "");
    // Form 0 is what a run without --paths writes, the same as "--paths relative" in the next
    // test.
    EXPECT_EQ(readFile(musik / "playlist.m3u"), tree->expectedTop(0));
    EXPECT_EQ(readFile(musik / "Live" / "playlist.m3u"), tree->expectedLive());
}

TEST_F(PlaylistsCommand, EachPathOptionChoosesItsForm)
{
    const std::string m = musik.string();
    // Each case pairs the arguments with the form index that expectedTop takes: 0 for relative, 1
    // for full, 2 for nodrive. The option may come before or after the folder, and "--paths=x"
    // means the same as "--paths x".
    const struct {
        std::vector<std::string> args;
        int form;
    } cases[] = {
        {{"playlists", "--paths", "relative", m}, 0},
        {{"playlists", "--paths", "full", m}, 1},
        {{"playlists", m, "--paths", "full"}, 1},
        {{"playlists", "--paths", "nodrive", m}, 2},
        {{"playlists", "--paths=nodrive", m + "/"}, 2},
        // Reading several files at once changes nothing in what is written.
        {{"playlists", "--jobs", "4", "--paths", "full", m}, 1},
        {{"playlists", "--paths", "nodrive", "--jobs=64", m}, 2},
    };
    for (const auto& c : cases) {
        // The top playlist is deleted before each run, so a file left by an earlier case cannot
        // pass the comparison.
        fs::remove(musik / "playlist.m3u");
        const ProcessResult r = liedtags(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "2\n");
        // c.args[1] in the message is the first option of the failing case.
        EXPECT_EQ(readFile(musik / "playlist.m3u"), tree->expectedTop(c.form)) << c.args[1];
    }

    // Run from the tree's parent with "./Musik": the lines still name the files in full.
    const fs::path before = fs::current_path();
    // The current folder is process wide; it is set back straight after the run, so later tests do
    // not start in the tree's parent.
    fs::current_path(musik.parent_path());
    const ProcessResult r = liedtags({"playlists", "--paths", "full", "./Musik"});
    fs::current_path(before);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(musik / "playlist.m3u"), tree->expectedTop(1));
}

TEST_F(PlaylistsCommand, UsageErrorsExitWithTwoAndWriteNothing)
{
    // The cases are: no folder, two folders, an unknown --paths value, --paths without a value, an
    // unknown option, --jobs of 0, 65 (one above the 64 accepted earlier), a word, and --jobs
    // without a value.
    const std::vector<std::vector<std::string>> cases = {
        {"playlists"},
        {"playlists", musik.string(), root.string()},
        {"playlists", "--paths", "absolute", musik.string()},
        {"playlists", musik.string(), "--paths"},
        {"playlists", "--recursive", musik.string()},
        {"playlists", "--jobs", "0", musik.string()},
        {"playlists", "--jobs=65", musik.string()},
        {"playlists", "--jobs", "vier", musik.string()},
        {"playlists", musik.string(), "--jobs"},
    };
    for (const auto& args : cases) {
        const ProcessResult r = liedtags(args);
        EXPECT_EQ(r.exitCode, 2) << args.back();
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
    // Checked once after every case has run: none of them may have created the top playlist.
    EXPECT_FALSE(fs::exists(musik / "playlist.m3u"));
}

TEST_F(PlaylistsCommand, FolderNamedLikeAnOptionAfterDoubleDash)
{
    // A folder whose name starts with '-'; the "--" in the arguments below makes liedtags read
    // "-x" as the folder and not as an option.
    fs::create_directories(root / "-x");
    const fs::path before = fs::current_path();
    // "-x" is given as a relative name, so the run starts from root.
    fs::current_path(root);
    const ProcessResult r = liedtags({"playlists", "--", "-x"});
    fs::current_path(before);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    // An empty folder still gets a playlist of its own, holding only Header, and counts as one.
    EXPECT_EQ(readFile(root / "-x" / "playlist.m3u"), Header);
}

TEST_F(PlaylistsCommand, MissingFolderFailsWithOneMessage)
{
    // A path under root that is never created.
    const std::string missing = (root / "nirgends").string();
    const ProcessResult r = liedtags({"playlists", missing});
    EXPECT_EQ(r.exitCode, 1);
    // The count is printed even when the run fails, here as 0.
    EXPECT_EQ(r.out, "0\n");
    // Exactly one line on standard error, and it names the missing folder.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
}

TEST_F(PlaylistsCommand, UnreadableFileIsSkippedAndTheRunGoesOn)
{
    // Listed after "Live": a tag that claims far more bytes than the file holds.
    Bytes cut = mp3builder::emptyId3v2Tag(5000);
    // Keeping only 200 bytes leaves the header's size pointing far past the end of the file.
    cut.resize(200);
    mp3builder::writeFile((musik / "z.mp3").string(), cut);

    const ProcessResult r = liedtags({"playlists", musik.string()});
    // Exit status 1 reports the skipped file, yet both playlists are still written and counted.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "2\n");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find((musik / "z.mp3").string()), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(musik / "Live" / "playlist.m3u"));
    const std::string top = readFile(musik / "playlist.m3u");
    // The skipped file is left out of the top playlist, which still lists Live's playlist, joined
    // with Delimiter.
    EXPECT_EQ(top.find("z.mp3"), std::string::npos) << top;
    EXPECT_NE(top.find("Live" + playlistfixture::Delimiter + "playlist.m3u"), std::string::npos) << top;
}

} // namespace

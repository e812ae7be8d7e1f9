// liedtags writing files while others write them too or while it is killed: two runs on one
// file keep both edits, and a write killed at any step leaves the old file or the new one once
// liedtags opens it again, with nothing left over in its folder or in $TMPDIR.
#include "platform/FileSystem.h"
#include "support/ClosedFolder.h"
#include "support/Id3v2Builder.h"
#include "support/KillingOps.h"
#include "support/Mp3Builder.h"
#include "support/RunProcess.h"
#include "support/TempFolder.h"
#include "tags/LiedTags.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using mp3builder::Bytes;

namespace {

// Starts liedtags with its output thrown away; the caller waits for it.
pid_t start(const std::vector<std::string>& args)
{
    std::vector<char*> argv{const_cast<char*>(LIEDTAGS_BIN)};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, LIEDTAGS_BIN, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int exitStatus(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class WriteSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = makeTempFolder("liedtags-writesafety");
        fs::create_directory(m_dir / "tmp");
        ::setenv("TMPDIR", (m_dir / "tmp").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (m_dir / "state").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("TMPDIR");
        ::unsetenv("XDG_STATE_HOME");
        fs::remove_all(m_dir);
    }

    fs::path m_dir;
};

// Both runs read the old tags, change their own field and write: without one lock from the
// read to the write, the later write brings back what the earlier one replaced.
TEST_F(WriteSafety, TwoRunsRacingOnOneFileKeepBothEdits)
{
    using namespace id3test;
    const fs::path file = m_dir / "song.mp3";
    Bytes bytes = tag(3, 0, textFrame(3, "TIT2", "alt"));
    mp3builder::append(bytes, mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 50));
    writeAll(file, bytes);
    const std::u16string path = platform::fromNativePath(file.string());
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        std::string artistText = "A";
        artistText += std::to_string(i);
        // Titles that grow every round: the ID3v2 tag is also written as a new file now and then.
        std::string titleText(static_cast<std::size_t>(i) * 40 + 1, 't');
        titleText.append(std::to_string(i));
        const pid_t a = start({"set", "--v1", "--v2", "--artist", artistText, file.string()});
        // The ID3v1 record keeps what fits of the growing title.
        const pid_t b = start({"set", "--v1", "--v2", "--fit", "--title", titleText, file.string()});
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        ASSERT_EQ(exitStatus(a), 0);
        ASSERT_EQ(exitStatus(b), 0);
        TID3v1Tag v1;
        TID3v2Tag v2;
        ASSERT_EQ(v1.ReadFromFile(path), MP3ERR_None);
        ASSERT_EQ(v2.ReadFromFile(path), MP3ERR_None);
        const std::u16string artist = platform::fromNativePath(artistText);
        const std::u16string title = platform::fromNativePath(titleText);
        ASSERT_EQ(v1.GetArtist(), artist);
        ASSERT_EQ(v1.GetTitle(), title.substr(0, 30));
        ASSERT_EQ(v2.GetArtist(), artist);
        ASSERT_EQ(v2.GetTitle(), title);
    }
    // The second of two removals finds no tag left, which is no failure.
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE("removal round " + std::to_string(i));
        ASSERT_EQ(exitStatus(start({"set", "--v2", "--title", "wieder", file.string()})), 0);
        const pid_t a = start({"remove", "--v2", file.string()});
        const pid_t b = start({"remove", "--v2", file.string()});
        ASSERT_EQ(exitStatus(a), 0);
        ASSERT_EQ(exitStatus(b), 0);
        TID3v2Tag v2;
        ASSERT_EQ(v2.ReadFromFile(path), ID3ERR_NoTag);
    }
}

} // namespace

namespace {

enum class Place { Plain, HardLink, HardLinkElsewhere, SymbolicLink, ClosedFolderPlace };
using killing::Edit;
using killing::editInChild;

struct KillCase {
    const char* what;
    Place place;
    Edit edit;
};

class KilledWrite : public WriteSafety, public ::testing::WithParamInterface<KillCase> {};

// kill -9 at every step of a write; then `liedtags info` on the file (by its other name where
// it has one) finds the old file or the new one, and a listing of the folder (`playlists`)
// leaves nothing of the write behind.
TEST_P(KilledWrite, AtEveryStepInfoFindsTheOldFileOrTheNewOne)
{
    using namespace id3test;
    const KillCase c = GetParam();
    const fs::path music = m_dir / "music";
    const fs::path real = m_dir / "real";
    fs::create_directory(music);
    fs::create_directory(real);
    Bytes original = tag(3, 0, cat({textFrame(3, "TIT2", "alt"), textFrame(3, "TXXX", std::string(1500, 'x')), zeros(600)}));
    mp3builder::append(original, mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 400));
    mp3builder::append(original, cat({ascii("TAG"), zeros(124), bytes({17})}));
    // written: the name the edit uses; opened: the name `info` reads it by.
    fs::path written = music / "song.mp3";
    fs::path opened = written;
    fs::path content = written;  // the file itself
    switch (c.place) {
    case Place::Plain:
    case Place::ClosedFolderPlace: break;
    case Place::HardLink:
        opened = music / "second-name.mp3";
        break;
    case Place::HardLinkElsewhere:
        opened = real / "second-name.mp3";
        break;
    case Place::SymbolicLink:
        content = real / "song.mp3";
        break;
    }
    const auto reset = [&] {
        writeAll(content, original);  // the same inode: the names stay linked
        if ((c.place == Place::HardLink || c.place == Place::HardLinkElsewhere) && !fs::exists(opened))
            fs::create_hard_link(written, opened);
        if (c.place == Place::SymbolicLink && !fs::is_symlink(written))
            fs::create_symlink(content, written);
    };
    reset();
    const std::vector<std::string> musicNames = namesIn(music);
    const std::vector<std::string> realNames = namesIn(real);
    std::unique_ptr<ClosedFolder> closed;
    if (c.place == Place::ClosedFolderPlace) {
        closed = std::make_unique<ClosedFolder>(music);
        ASSERT_TRUE(closed->works());
    }

    const int steps = editInChild(written, c.edit, 0);
    ASSERT_GT(steps, 0) << "the edit failed";
    const Bytes edited = readAll(content);
    ASSERT_NE(edited, original);
    int restored = 0;
    for (int at = 1; at <= steps; ++at) {
        SCOPED_TRACE("killed before step " + std::to_string(at) + " of " + std::to_string(steps));
        reset();
        ASSERT_EQ(editInChild(written, c.edit, at), -1) << "not killed";
        const bool mixed = readAll(content) != original && readAll(content) != edited;
        const ProcessResult info = runProcess(LIEDTAGS_BIN, {"info", opened.string()});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        const Bytes now = readAll(content);
        ASSERT_TRUE(now == original || now == edited) << "neither old nor new after info: " << info.err;
        if (mixed) {
            ++restored;
            EXPECT_NE(info.err.find("restored after an interrupted write: " + opened.string()), std::string::npos)
                << info.err;
        }
        if (c.place != Place::ClosedFolderPlace) {
            // A listing removes what a killed writer left under a name.
            runProcess(LIEDTAGS_BIN, {"playlists", music.string()});
            std::vector<std::string> names = namesIn(music);
            names.erase(std::remove(names.begin(), names.end(), "playlist.m3u"), names.end());
            EXPECT_EQ(names, musicNames);
            EXPECT_EQ(namesIn(real), realNames);
        }
        EXPECT_TRUE(namesIn(m_dir / "tmp").empty()) << "left in $TMPDIR";
        EXPECT_FALSE(fs::exists(m_dir / "state" / "liedwerk") && !fs::is_empty(m_dir / "state" / "liedwerk"))
            << "a journal stayed";
    }
    // Moving audio in place leaves files half written at some steps: they came back.
    if (c.place != Place::Plain && (c.edit == Edit::MoveAudio || c.edit == Edit::RemoveTag)) {
        EXPECT_GT(restored, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writes, KilledWrite,
    ::testing::Values(KillCase{"replacedByANewFile", Place::Plain, Edit::MoveAudio},
                      KillCase{"hardLinkAudioMoved", Place::HardLink, Edit::MoveAudio},
                      KillCase{"hardLinkTagInPlace", Place::HardLink, Edit::TagInPlace},
                      KillCase{"hardLinkTagRemoved", Place::HardLink, Edit::RemoveTag},
                      KillCase{"hardLinkID3v1", Place::HardLink, Edit::ID3v1},
                      KillCase{"hardLinkInAnotherFolder", Place::HardLinkElsewhere, Edit::MoveAudio},
                      KillCase{"symbolicLinkAudioMoved", Place::SymbolicLink, Edit::MoveAudio},
                      KillCase{"closedFolderAudioMoved", Place::ClosedFolderPlace, Edit::MoveAudio},
                      KillCase{"closedFolderTagRemoved", Place::ClosedFolderPlace, Edit::RemoveTag}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.what); });

} // namespace

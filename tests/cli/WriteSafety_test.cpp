// liedtags writing files while others write them too: two runs on one file keep both edits.
#include "platform/FileSystem.h"
#include "support/Id3v2Builder.h"
#include "support/Mp3Builder.h"
#include "tags/LiedTags.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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
        char templ[] = "/tmp/liedtags-writesafety-XXXXXX";
        m_dir = ::mkdtemp(templ);
    }
    void TearDown() override { fs::remove_all(m_dir); }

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
}

} // namespace

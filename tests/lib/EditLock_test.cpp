// The writers' lock from the read of a file's old tags to the end of the write: the holder's
// own reads and writes work under it, every other writer (another thread, another process)
// waits for it, and it stays on the file when a write puts a new file in the old one's place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "platform/EditLock.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "support/Id3v2Builder.h"
#include "support/Mp3Builder.h"
#include "tags/LiedTags.h"
#include "util/TrackReader.h"

namespace fs = std::filesystem;
using namespace id3test;
using platform::EditLock;
using platform::FileStream;

namespace {

std::u16string u16(const fs::path& p)
{
    return platform::fromNativePath(p.string());
}

// Whether another process could take the writers' lock on what path names now.
bool anotherProcessCanLock(const fs::path& path)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class EditLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/editlock.XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_dir = templ;
        m_path = m_dir / "song.mp3";
        // A tag without room for a longer title: writing one puts a new file in place.
        Bytes file = tag(3, 0, textFrame(3, "TIT2", "alt"));
        mp3builder::append(file, mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 30));
        writeAll(m_path, file);
        // Short, so that an open that waits for its own thread's lock fails quickly.
        m_lockWait = FileStream::setLockWaitMilliseconds(300);
    }
    void TearDown() override
    {
        FileStream::setLockWaitMilliseconds(m_lockWait);
        fs::remove_all(m_dir);
    }

    fs::path m_dir;
    fs::path m_path;
    int m_lockWait = 0;
};

TEST_F(EditLockTest, TheHoldersOwnReadsAndWritesWorkUnderIt)
{
    const std::u16string path = u16(m_path);
    const EditLock lock(path);
    {
        const EditLock nested(path);  // a caller inside a caller that locks too
        TID3v2Tag v2;
        ASSERT_EQ(v2.ReadFromFile(path), MP3ERR_None);
        v2.SetTitle(std::u16string(3000, u'n'));
        ASSERT_EQ(v2.WriteToFile(path), MP3ERR_None);
    }
    TID3v1Tag v1;
    EXPECT_EQ(v1.ReadFromFile(path), ID3ERR_NoTag);
    v1.SetArtist(u"Band");
    EXPECT_EQ(v1.WriteToFile(path), MP3ERR_None);
    TID3v2Tag v2;
    TMpegInfo mpeg;
    const TrackReadResult read = readTrack(path, v2, mpeg, v1);
    EXPECT_EQ(read.id3v2, MP3ERR_None);
    EXPECT_EQ(v2.GetTitle(), std::u16string(3000, u'n'));
    EXPECT_EQ(v1.GetArtist(), u"Band");
    EXPECT_EQ(v1.RemoveFromFile(path), MP3ERR_None);
    EXPECT_EQ(v2.RemoveFromFile(path), MP3ERR_None);
    EXPECT_EQ(platform::writeAccessError(path), 0) << "its own lock is no other writer";
    EXPECT_FALSE(anotherProcessCanLock(m_path)) << "the outer lock must outlive the nested one";
}

TEST_F(EditLockTest, AnotherThreadWaitsAndThenCountsTheFileAsInUse)
{
    const EditLock lock(u16(m_path));
    platform::FileFault fault = platform::FileFault::None;
    std::thread other([&] {
        try {
            FileStream reader(m_path.string(), FileStream::Mode::Read);
        } catch (const platform::FileOpenError& e) {
            fault = e.fault();
        }
    });
    other.join();
    EXPECT_EQ(fault, platform::FileFault::InUse);
}

TEST_F(EditLockTest, FailsAsAWriterWouldForFilesItCannotHold)
{
    fs::create_directory(m_dir / "folder.mp3");
    const struct {
        fs::path path;
        platform::FileFault fault;
    } cases[] = {{m_dir / "missing.mp3", platform::FileFault::NotFound},
                 {m_dir / "folder.mp3", platform::FileFault::NotRegularFile}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        try {
            EditLock lock(u16(c.path));
            ADD_FAILURE() << "locked";
        } catch (const platform::FileOpenError& e) {
            EXPECT_EQ(e.fault(), c.fault);
        }
    }
    // Another process's writer holds the file.
    const int fd = ::open(m_path.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    try {
        EditLock lock(u16(m_path));
        ADD_FAILURE() << "locked a file that another writer holds";
    } catch (const platform::FileOpenError& e) {
        EXPECT_EQ(e.fault(), platform::FileFault::InUse);
    }
    ::close(fd);
    EXPECT_NO_THROW(EditLock(u16(m_path)));
}

// A write that renames a new file over the old one takes the lock along: another process that
// opens the name finds the new file locked until the holder lets go.
TEST_F(EditLockTest, TheLockGoesOverToTheNewFileThatTakesTheName)
{
    const std::u16string path = u16(m_path);
    struct stat before {};
    ASSERT_EQ(::stat(m_path.c_str(), &before), 0);
    {
        const EditLock lock(path);
        TID3v2Tag tag;
        tag.SetTitle(std::u16string(3000, u'n'));
        ASSERT_EQ(tag.WriteToFile(path), MP3ERR_None);
        struct stat after {};
        ASSERT_EQ(::stat(m_path.c_str(), &after), 0);
        ASSERT_NE(after.st_ino, before.st_ino) << "the write did not put a new file in place";
        EXPECT_FALSE(anotherProcessCanLock(m_path));
    }
    EXPECT_TRUE(anotherProcessCanLock(m_path));
}

// A second writer in another process that waits for the lock works on the first one's result,
// also when that result is a new file under the name.
TEST_F(EditLockTest, AWaitingWriterWorksOnTheFirstWritersResult)
{
    FileStream::setLockWaitMilliseconds(20000);
    const std::u16string path = u16(m_path);
    std::optional<EditLock> lock;
    lock.emplace(path);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 1;
        try {
            const EditLock mine(path);
            TID3v2Tag tag;
            if (tag.ReadFromFile(path) == MP3ERR_None) {
                tag.SetArtist(u"second");
                code = tag.WriteToFile(path) == MP3ERR_None ? 0 : 2;
            }
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    TID3v2Tag tag;
    ASSERT_EQ(tag.ReadFromFile(path), MP3ERR_None);
    tag.SetTitle(std::u16string(3000, u'f'));  // moves the audio: a new file takes the name
    ASSERT_EQ(tag.WriteToFile(path), MP3ERR_None);
    lock.reset();
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    TID3v2Tag result;
    ASSERT_EQ(result.ReadFromFile(path), MP3ERR_None);
    EXPECT_EQ(result.GetTitle(), std::u16string(3000, u'f'));
    EXPECT_EQ(result.GetArtist(), u"second");
}

} // namespace

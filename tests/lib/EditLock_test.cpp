// The writers' lock from the read of a file's old tags to the end of the write: the holder's
// own reads and writes work under it, every other writer (another thread, another process)
// waits for it, and it stays on the file when a write puts a new file in the old one's place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <filesystem>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/EditLock.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "support/HeldFile.h"
#include "support/Id3v2Builder.h"
#include "support/Mp3Builder.h"
#include "support/TempFolder.h"
#include "platform/TempFile.h"
#include "tags/LiedTags.h"
#include "util/TrackReader.h"

namespace fs = std::filesystem;
using namespace id3test;
using platform::EditLock;
using platform::FileStream;

namespace {

std::u16string u16(const fs::path& p)
{
    return p.u16string();
}

// Runs work as another writer would: in a child process on Linux; on Windows, which has no
// fork, on another thread, whose opens hold their own locks as another process's would.
// Returns work's result.
int asAnotherWriter(const std::function<int()>& work)
{
#ifdef _WIN32
    int code = -1;
    std::thread other([&] { code = work(); });
    other.join();
    return code;
#else
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(work());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// Whether another writer could take the writers' lock on what path names now.
bool anotherProcessCanLock(const fs::path& path)
{
    return asAnotherWriter([&] {
#ifdef _WIN32
        try {
            FileStream writer(path.u16string(), FileStream::Mode::ReadWrite);
            return 0;
        } catch (const platform::FileOpenError&) {
            return 1;
        }
#else
        const int fd = ::open(path.c_str(), O_RDONLY);
        return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
#endif
    }) == 0;
}

// The identity of the file that path names now.
std::uint64_t fileIndex(const fs::path& path)
{
    FileStream file(path.u16string(), FileStream::Mode::Read);
    platform::FileStamp stamp;
    platform::FileOps system;
    EXPECT_TRUE(system.stamp(file, stamp));
    return stamp.inode;
}

class EditLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string dir = makeTempFolder("editlock");
        ASSERT_FALSE(dir.empty());
        m_dir = fs::u8path(dir);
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
            FileStream reader(m_path.u16string(), FileStream::Mode::Read);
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
    // Another program's writer holds the file.
    HeldFile other(m_path.string());
    ASSERT_TRUE(other.held());
    try {
        EditLock lock(u16(m_path));
        ADD_FAILURE() << "locked a file that another writer holds";
    } catch (const platform::FileOpenError& e) {
        EXPECT_EQ(e.fault(), platform::FileFault::InUse);
    }
    other.release();
    EXPECT_NO_THROW(EditLock(u16(m_path)));
}

// A write that renames a new file over the old one takes the lock along: another process that
// opens the name finds the new file locked until the holder lets go.
TEST_F(EditLockTest, TheLockGoesOverToTheNewFileThatTakesTheName)
{
    const std::u16string path = u16(m_path);
    const std::uint64_t before = fileIndex(m_path);
    {
        const EditLock lock(path);
        TID3v2Tag tag;
        tag.SetTitle(std::u16string(3000, u'n'));
        ASSERT_EQ(tag.WriteToFile(path), MP3ERR_None);
#ifdef _WIN32
        // Windows renames over a file that handles hold open only with POSIX semantics (Windows
        // 10 on NTFS); elsewhere (wine, older systems) the write goes in place, under its
        // journal. The lock stays on the file either way.
        (void)before;
#else
        ASSERT_NE(fileIndex(m_path), before) << "the write did not put a new file in place";
#endif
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
    const auto second = [&] {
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
        return code;
    };
#ifdef _WIN32
    int code = -1;
    std::thread other([&] { code = second(); });
#else
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(second());
#endif
    TID3v2Tag tag;
    ASSERT_EQ(tag.ReadFromFile(path), MP3ERR_None);
    tag.SetTitle(std::u16string(3000, u'f'));  // moves the audio: a new file takes the name
    ASSERT_EQ(tag.WriteToFile(path), MP3ERR_None);
    lock.reset();
#ifdef _WIN32
    other.join();
    ASSERT_EQ(code, 0);
#else
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
#endif
    TID3v2Tag result;
    ASSERT_EQ(result.ReadFromFile(path), MP3ERR_None);
    EXPECT_EQ(result.GetTitle(), std::u16string(3000, u'f'));
    EXPECT_EQ(result.GetArtist(), u"second");
}

} // namespace

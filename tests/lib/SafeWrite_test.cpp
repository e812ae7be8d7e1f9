// Writes on a real disk: which files are replaced by a new file renamed over them and which
// are rewritten in place, what a replaced file keeps (mode, owner, extended attributes),
// playlists that never write through whatever carries their name, readers that never see a
// tag half written, and the cause of a failure kept for the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "support/ClosedFolder.h"
#include "support/Id3v2Builder.h"
#include "tags/LiedTags.h"
#include "util/PlaylistWriter.h"

namespace fs = std::filesystem;
using namespace id3test;
using platform::FileFault;

namespace {

// Fills the buffer from a linear congruential step whose modulo-2^32 wrap comes from unsigned
// 32-bit overflow, keeping only the top byte of each state because the low bits of such a
// generator repeat quickly. The fixed seed gives every call the same bytes, so moved audio can be
// compared byte for byte.
Bytes audio(std::size_t size)
{
    Bytes b(size);
    std::uint32_t x = 4242;
    for (auto& byte : b) {
        x = x * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

// Uses lstat, so a symbolic link reports its own inode and type, not its target's. A failing call
// records a test failure and returns the zeroed struct.
struct stat statOf(const fs::path& p)
{
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

std::u16string u16(const fs::path& p)
{
    return platform::fromNativePath(p.string());
}

// Each test gets its own folder under /tmp with music and tmp inside. TMPDIR and XDG_STATE_HOME
// are pointed there, so scratch copies and journals land where the tests can list and remove them.
class SafeWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dirTemplate[] = "/tmp/safewrite.XXXXXX";
        ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
        m_dir = dirTemplate;
        m_music = m_dir / "music";
        m_tmp = m_dir / "tmp";
        fs::create_directory(m_music);
        fs::create_directory(m_tmp);
        ::setenv("TMPDIR", m_tmp.c_str(), 1);
        ::setenv("XDG_STATE_HOME", (m_dir / "state").c_str(), 1);
        // The lock wait becomes 2000 ms. The value returned here is put back in TearDown, so a
        // test that shortens the wait does not leak it into the next test.
        m_lockWait = platform::FileStream::setLockWaitMilliseconds(2000);
    }
    void TearDown() override
    {
        platform::FileStream::setLockWaitMilliseconds(m_lockWait);
        ::unsetenv("TMPDIR");
        ::unsetenv("XDG_STATE_HOME");
        fs::remove_all(m_dir);
    }

    // A file whose old tag has no room for a long title, so that writing one moves the audio.
    fs::path song(const std::string& name = "song.mp3")
    {
        const fs::path p = m_music / name;
        writeAll(p, cat({tag(3, 0, textFrame(3, "TIT2", "alt")), m_sound}));
        return p;
    }
    // The bytes after written.Size() must equal m_sound exactly. This proves the audio was moved
    // whole, with nothing left between tag and audio or after it. A fresh tag then rereads the
    // file to confirm the title.
    void expectNewTagBeforeTheAudio(const fs::path& p, const TID3v2Tag& written)
    {
        const Bytes now = readAll(p);
        ASSERT_GE(now.size(), written.Size());
        EXPECT_EQ(Bytes(now.begin() + written.Size(), now.end()), m_sound);
        TID3v2Tag again;
        EXPECT_EQ(again.ReadFromFile(u16(p)), MP3ERR_None);
        EXPECT_EQ(again.GetTitle(), written.GetTitle());
    }

    // 50000 pseudo-random bytes followed by a 128-byte block laid out like an ID3v1 tag ("TAG"
    // plus 125 zeros), 50128 bytes in all.
    const Bytes m_sound = cat({audio(50000), ascii("TAG"), zeros(125)});
    fs::path m_dir;
    fs::path m_music;
    fs::path m_tmp;
    int m_lockWait = 0;
};

TEST_F(SafeWrite, MovingTheAudioReplacesTheFileAndKeepsWhatItHadBesideItsBytes)
{
    const fs::path p = song();
    ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
    // Only root may give a file to another owner, so the owner check proves something only when
    // the test runs as root; otherwise it compares the test user with itself.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    }
    const std::string value = "Lied für Tanvik";
    ASSERT_EQ(::setxattr(p.c_str(), "user.liedwerk", value.data(), value.size(), 0), 0) << std::strerror(errno);
    const struct stat before = statOf(p);

    // Both passes use the same 5000-character title, too long for the old tag's room. The write
    // therefore moves the audio, and the removal rewrites the file without a tag.
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "removal" : "write");
        // Taken anew on each pass, because the first pass already gave the name a new inode.
        const struct stat old = statOf(p);
        TID3v2Tag tag;
        tag.SetTitle(std::u16string(5000, u'n'));
        if (remove) {
            ASSERT_EQ(tag.RemoveFromFile(u16(p)), MP3ERR_None);
            EXPECT_EQ(readAll(p), m_sound);
        } else {
            ASSERT_EQ(tag.WriteToFile(u16(p)), MP3ERR_None);
            expectNewTagBeforeTheAudio(p, tag);
        }
        const struct stat now = statOf(p);
        EXPECT_NE(now.st_ino, old.st_ino) << "a new file takes the old one's place";
        EXPECT_EQ(now.st_mode, before.st_mode);
        EXPECT_EQ(now.st_uid, before.st_uid);
        EXPECT_EQ(now.st_gid, before.st_gid);
        char got[64] = {};
        EXPECT_EQ(::getxattr(p.c_str(), "user.liedwerk", got, sizeof got), static_cast<ssize_t>(value.size()));
        EXPECT_EQ(std::string(got), value);
        // Neither the new file, before its rename, nor a scratch copy in TMPDIR may outlive the
        // operation.
        EXPECT_EQ(namesIn(m_music), std::vector<std::string>{"song.mp3"}) << "no hidden file left behind";
        EXPECT_TRUE(namesIn(m_tmp).empty());
    }
}

// These are the three ways a rename would lose something. A hard link's second name would keep the
// old bytes. A closed folder takes no new file. A rename over a symbolic link would turn the link
// into a plain file.
TEST_F(SafeWrite, AFileThatARenameCannotReplaceIsRewrittenInPlace)
{
    enum Kind { HardLink, ClosedFolderKind, SymbolicLink };
    for (const Kind kind : {HardLink, ClosedFolderKind, SymbolicLink}) {
        SCOPED_TRACE(kind == HardLink ? "hard link" : kind == SymbolicLink ? "symbolic link" : "closed folder");
        fs::remove_all(m_music);
        fs::create_directory(m_music);
        fs::path p = song();
        fs::path other;
        if (kind == HardLink) {
            other = m_dir / "second-name.mp3";
            fs::create_hard_link(p, other);
        } else if (kind == SymbolicLink) {
            other = p;
            p = m_music / "link.mp3";
            fs::create_symlink(other, p);
        }
        // For the link case the inode to keep is the target's, since the link itself is never
        // rewritten.
        const ino_t inode = fs::is_symlink(p) ? statOf(other).st_ino : statOf(p).st_ino;
        const std::vector<std::string> listed = namesIn(m_music);

        TID3v2Tag tag;
        tag.SetTitle(std::u16string(5000, u'n'));
        TMP3Error result = MP3ERR_None;
        {
            std::unique_ptr<ClosedFolder> closed;
            if (kind == ClosedFolderKind) {
                closed = std::make_unique<ClosedFolder>(m_music);
                ASSERT_TRUE(closed->works());
            }
            result = tag.WriteToFile(u16(p));
        }
        ASSERT_EQ(result, MP3ERR_None);
        expectNewTagBeforeTheAudio(p, tag);
        if (!other.empty())
            expectNewTagBeforeTheAudio(other, tag);
        // An unchanged inode is what shows the bytes were rewritten in the existing file rather
        // than in a new one.
        EXPECT_EQ(kind == SymbolicLink ? statOf(other).st_ino : statOf(p).st_ino, inode);
        if (kind == SymbolicLink) {
            EXPECT_TRUE(fs::is_symlink(p)) << "the link must stay a link";
        }
        EXPECT_EQ(namesIn(m_music), listed);
        EXPECT_TRUE(namesIn(m_tmp).empty()) << "the scratch copy is deleted after success";
    }
}

// The planted sub/playlist.m3u is a link to a file outside, a dangling link, a folder or a FIFO.
// In every case the writer must skip it, reporting NotAFile, and never open or follow it.
TEST_F(SafeWrite, PlaylistsNeverWriteThroughWhatCarriesTheirName)
{
    const fs::path outside = m_dir / "outside.txt";
    enum Kind { LinkToFile, DanglingLink, Folder, Fifo };
    for (const Kind kind : {LinkToFile, DanglingLink, Folder, Fifo}) {
        SCOPED_TRACE(static_cast<int>(kind));
        fs::remove_all(m_music);
        fs::remove(outside);
        fs::create_directories(m_music / "sub");
        writeAll(outside, ascii("do not touch"));
        const fs::path planted = m_music / "sub" / "playlist.m3u";
        switch (kind) {
        case LinkToFile: fs::create_symlink(outside, planted); break;
        case DanglingLink: fs::create_symlink(m_dir / "nowhere.m3u", planted); break;
        case Folder: fs::create_directory(planted); break;
        case Fifo: ASSERT_EQ(::mkfifo(planted.c_str(), 0644), 0); break;
        }
        // symlink_status reads the link itself, so the check at the end notices a link that was
        // replaced by a file.
        const auto typeBefore = fs::symlink_status(planted).type();

        TID3v2Tag v2;
        TMpegInfo mpeg;
        TID3v1Tag v1;
        PlaylistWriter writer(PlaylistPathMode::Relative, v2, mpeg, v1);
        std::vector<PlaylistSkip> skipped;
        writer.setSkipHandler([&](const PlaylistSkip& skip) { skipped.push_back(skip); });
        EXPECT_TRUE(writer.writeHierarchy(u16(m_music)));

        ASSERT_EQ(skipped.size(), 1u);
        EXPECT_EQ(skipped[0].reason, PlaylistSkip::Reason::NotAFile);
        EXPECT_EQ(skipped[0].path, u16(planted));
        EXPECT_EQ(fs::symlink_status(planted).type(), typeBefore);
        EXPECT_EQ(readAll(outside), ascii("do not touch"));
        // A dangling link must not lead the writer to create its target.
        EXPECT_FALSE(fs::exists(m_dir / "nowhere.m3u"));
        // A folder by that name is a folder like any other and gets a playlist of its own.
        EXPECT_EQ(writer.playlistsWritten(), kind == Folder ? 2 : 1);
        // The music folder holds no audio, so the top playlist carries only its header lines.
        const std::string top(reinterpret_cast<const char*>(readAll(m_music / "playlist.m3u").data()),
                              readAll(m_music / "playlist.m3u").size());
        EXPECT_EQ(top, "#EXTM3U\r\n# erstellt von Tanviks Liedwerk\r\n\r\n") << "no entry for the skipped playlist";
        EXPECT_EQ(namesIn(m_music), (std::vector<std::string>{"playlist.m3u", "sub"}));
    }
}

// The hard link proves that a new file is renamed over the name. Writing in place would have
// changed second-name.m3u too.
TEST_F(SafeWrite, AnOldPlaylistIsReplacedByANewFile)
{
    const fs::path p = m_music / "playlist.m3u";
    writeAll(p, ascii("old playlist"));
    const fs::path second = m_dir / "second-name.m3u";
    fs::create_hard_link(p, second);
    TID3v2Tag v2;
    TMpegInfo mpeg;
    TID3v1Tag v1;
    PlaylistWriter writer(PlaylistPathMode::Relative, v2, mpeg, v1);
    ASSERT_TRUE(writer.writeHierarchy(u16(m_music)));
    EXPECT_EQ(readAll(p), ascii("#EXTM3U\r\n# erstellt von Tanviks Liedwerk\r\n\r\n"));
    EXPECT_EQ(readAll(second), ascii("old playlist")) << "a second name of the old file is not written through";
    EXPECT_EQ(namesIn(m_music), std::vector<std::string>{"playlist.m3u"});
}

// One writer rewrites a large tag in place, over and over, between two contents; a reader
// reads it meanwhile. Every read must see one content whole.
TEST_F(SafeWrite, AReaderNextToAWriterSeesOneTagOrTheOther)
{
    // Large enough that each copy of the tag spans several chunks, so an unlocked reader could
    // land between two of them.
    constexpr std::size_t TitleLength = 600000;  // several chunks of every copy
    const fs::path p = m_music / "busy.mp3";
    writeAll(p, cat({tag(3, 0, cat({textFrame(3, "TIT2", std::string(TitleLength, 'A')), zeros(4096)})), m_sound}));
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        TID3v2Tag tag;
        // With padding on, each new tag fits the room of the one before. Every write is then in
        // place and keeps the file size, which the final size check relies on.
        tag.SetUsePadding(true);
        // Stops after 400 writes or as soon as the reader is done, whichever comes first.
        for (int i = 0; !stop && i < 400; ++i) {
            tag.SetTitle(std::u16string(TitleLength, i % 2 ? u'A' : u'B'));
            if (tag.WriteToFile(u16(p)) == MP3ERR_None)
                ++writes;
        }
    });
    int reads = 0;
    int torn = 0;
    for (int i = 0; i < 150; ++i) {
        TID3v2Tag tag;
        // A failed read counts as torn as well, and the expectation that reads reaches 150 makes
        // every read succeed.
        if (tag.ReadFromFile(u16(p)) != MP3ERR_None) {
            ++torn;
            continue;
        }
        const std::u16string title = tag.GetTitle();
        ++reads;
        // Torn means a wrong length or a mix of A and B. find_first_not_of uses the first
        // character as the reference; the empty guard only keeps title[0] from being read on an
        // empty string.
        if (title.size() != TitleLength ||
            title.find_first_not_of(title.empty() ? u'A' : title[0]) != std::u16string::npos)
            ++torn;
    }
    stop = true;
    writer.join();
    EXPECT_GT(writes.load(), 0);
    EXPECT_EQ(reads, 150);
    EXPECT_EQ(torn, 0);
    // The tag header is 10 bytes and the TIT2 frame is 10 header bytes plus 1 encoding byte plus
    // 600000 title bytes. With 4096 padding and 50128 audio bytes this gives 654245, the size the
    // file had before any write.
    EXPECT_EQ(fs::file_size(p), TitleLength + 11 + 10 + 4096 + m_sound.size()) << "every write was in place";
}

TEST_F(SafeWrite, AFileHeldByAnotherProgramIsReportedAsInUse)
{
    // A short wait makes each blocked open fail after 50 ms instead of 2 s.
    platform::FileStream::setLockWaitMilliseconds(50);
    const fs::path p = song();
    const int fd = ::open(p.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    for (const int lock : {LOCK_SH, LOCK_EX}) {
        SCOPED_TRACE(lock == LOCK_SH ? "held by a reader" : "held by a writer");
        // flock locks belong to the open file description, so this lock conflicts with the
        // library's own opens of the same file, even within this process.
        ASSERT_EQ(::flock(fd, lock), 0);
        TID3v2Tag v2;
        const TMP3Error read = v2.ReadFromFile(u16(p));
        if (lock == LOCK_SH) {
            EXPECT_EQ(read, MP3ERR_None) << "readers share";
        } else {
            EXPECT_EQ(read, MP3ERR_FOpenR);
            EXPECT_EQ(platform::lastFileFault().fault, FileFault::InUse);
        }
        TID3v1Tag v1;
        EXPECT_EQ(v1.WriteToFile(u16(p)), MP3ERR_FOpenRW);
        EXPECT_EQ(platform::lastFileFault().fault, FileFault::InUse);
        EXPECT_EQ(v2.WriteToFile(u16(p)), MP3ERR_FOpenRW);
        EXPECT_EQ(platform::lastFileFault().fault, FileFault::InUse);
        // Unlocked before the next pass, because flock on this descriptor would otherwise convert
        // the lock rather than take a fresh one.
        ASSERT_EQ(::flock(fd, LOCK_UN), 0);
    }
    ::close(fd);
    TID3v1Tag v1;
    // Once the lock is gone the write succeeds, and the recorded cause is reset to None rather
    // than left at InUse.
    EXPECT_EQ(v1.WriteToFile(u16(p)), MP3ERR_None);
    EXPECT_EQ(platform::lastFileFault().fault, FileFault::None);
}

// The library's result codes stay as they were; the cause beside them tells them apart.
TEST_F(SafeWrite, TheCauseOfAFailureIsKeptForTheCaller)
{
    const fs::path fifo = m_music / "fifo.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directory(m_music / "folder.mp3");
    const fs::path locked = song("locked.mp3");
    // Root ignores mode bits but not the immutable flag.
    bool immutable = false;
    if (::geteuid() == 0) {
        const int fd = ::open(locked.c_str(), O_RDONLY);
        int flags = 0;
        // The comma expression sets the immutable flag only if reading the flags worked, and
        // immutable ends up true only if setting them worked as well.
        immutable = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                    (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        ::close(fd);
    }
    // Without root, or where the filesystem refuses the flag, read-only mode bits are enough to
    // deny writing.
    if (!immutable) {
        ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    }

    const struct {
        fs::path file;
        TMP3Error result;
        FileFault fault;
    } cases[] = {
        {m_music / "missing.mp3", MP3ERR_NoFile, FileFault::NotFound},
        {fifo, MP3ERR_NoFile, FileFault::NotRegularFile},
        {m_music / "folder.mp3", MP3ERR_NoFile, FileFault::NotRegularFile},
        {locked, MP3ERR_FOpenRW, FileFault::PermissionDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        TID3v1Tag v1;
        EXPECT_EQ(v1.WriteToFile(u16(c.file)), c.result);
        EXPECT_EQ(platform::lastFileFault().fault, c.fault);
        TID3v2Tag v2;
        EXPECT_EQ(v2.RemoveFromFile(u16(c.file)), c.result);
        EXPECT_EQ(platform::lastFileFault().fault, c.fault);
        // Only names that are no regular file get a read check; the locked file can still be read,
        // so its read would succeed.
        if (c.result == MP3ERR_NoFile) {
            EXPECT_EQ(v2.ReadFromFile(u16(c.file)), MP3ERR_NoFile);
            EXPECT_EQ(platform::lastFileFault().fault, c.fault);
        }
    }
    // The flag is cleared so that TearDown's remove_all can delete the file.
    if (immutable) {
        const int fd = ::open(locked.c_str(), O_RDONLY);
        int flags = 0;
        ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        ::close(fd);
    }
}

} // namespace

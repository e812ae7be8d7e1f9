#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"

#include <gtest/gtest.h>

#include "support/HeldFile.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/windows/Win32.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

using platform::FileStream;
using platform::MemoryStream;
using platform::SeekOrigin;

namespace {

class TempDir {
public:
    TempDir() : m_path(makeTempFolder("liedwerk-stream")) {}
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::u8path(m_path), ignored);
    }
    std::string file(const std::string& name) const
    {
        return m_path + static_cast<char>(platform::NativePathDelimiter) + name;
    }

private:
    std::string m_path;
};

std::vector<unsigned char> pattern(std::size_t n)
{
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
    return v;
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(std::filesystem::u8path(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

// Reading in chunks of every awkward size across the read buffer's edges gives the file back.
TEST(FileStream, ChunkedReadsReturnTheFileAcrossBufferEdges)
{
    TempDir dir;
    const auto content = pattern(200'000);
    writeFile(dir.file("a.bin"), content);
    for (std::size_t chunk : {1u, 3u, 512u, 4093u, 65536u, 65537u, 150'000u}) {
        FileStream s(dir.file("a.bin"), FileStream::Mode::Read);
        std::vector<unsigned char> got;
        std::vector<unsigned char> buf(chunk);
        while (std::size_t n = s.read(buf.data(), buf.size()))
            got.insert(got.end(), buf.begin(), buf.begin() + static_cast<long>(n));
        EXPECT_EQ(got, content) << "chunk " << chunk;
        EXPECT_EQ(s.position(), 200'000);
    }
}

// A run reads file after file through one pooled read buffer per thread: each stream must see
// its own file's bytes only, whatever the sizes of the files before it, also with two open.
TEST(FileStream, FilesOfManySizesReadOneAfterAnotherGiveTheirOwnBytes)
{
    TempDir dir;
    const std::size_t sizes[] = {200'000, 0, 1, 127, 128, 129, 511, 512, 513, 4095, 4096, 4097, 66'000, 5};
    std::vector<std::vector<unsigned char>> contents;
    for (const std::size_t size : sizes) {
        std::vector<unsigned char> c(size);
        for (std::size_t i = 0; i < size; ++i)
            c[i] = static_cast<unsigned char>((i * 13 + size) & 0xFF);
        writeFile(dir.file(std::to_string(size)), c);
        contents.push_back(std::move(c));
    }
    // The reads of a playlist entry: the head, a tag body, a block behind it, the last 128
    // bytes; then the whole file again from the start in odd pieces.
    const auto readLikeARun = [](FileStream& s, const std::vector<unsigned char>& content) {
        const std::size_t size = content.size();
        ASSERT_EQ(s.size(), static_cast<std::int64_t>(size));
        s.setPosition(0);
        std::vector<unsigned char> got(size + 100);
        const std::size_t head = std::min<std::size_t>(10, size);
        EXPECT_EQ(s.read(got.data(), 10), head);
        const std::size_t body = size / 3;
        EXPECT_EQ(s.readUpTo(got.data() + head, body), std::min(body, size - head));
        s.setPosition(static_cast<std::int64_t>(size / 2));
        EXPECT_EQ(s.readUpTo(got.data(), 4096), std::min<std::size_t>(4096, size - size / 2));
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(std::min<std::size_t>(4096, size - size / 2)),
                               content.begin() + static_cast<long>(size / 2)));
        if (size >= 128) {
            s.seek(-128, SeekOrigin::End);
            s.readBuffer(got.data(), 128);
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + 128, content.end() - 128));
        }
        EXPECT_EQ(s.read(got.data(), 1), 0u) << "past the end";
        s.setPosition(0);
        std::vector<unsigned char> whole;
        unsigned char piece[777];
        while (const std::size_t n = s.read(piece, sizeof piece))
            whole.insert(whole.end(), piece, piece + n);
        EXPECT_EQ(whole, content);
    };
    for (std::size_t i = 0; i < contents.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        FileStream s(dir.file(std::to_string(sizes[i])), FileStream::Mode::Read);
        readLikeARun(s, contents[i]);
        // A second stream open beside the first has a buffer of its own.
        const std::size_t other = (i + 1) % contents.size();
        FileStream t(dir.file(std::to_string(sizes[other])), FileStream::Mode::Read);
        readLikeARun(t, contents[other]);
        readLikeARun(s, contents[i]);
    }
}

TEST(FileStream, SeekOriginsAndReadsAfterSeeking)
{
    TempDir dir;
    const auto content = pattern(100'000);
    writeFile(dir.file("a.bin"), content);
    FileStream s(dir.file("a.bin"), FileStream::Mode::Read);
    unsigned char b[4];
    s.seek(-128, SeekOrigin::End);
    s.readBuffer(b, 4);
    EXPECT_EQ(b[0], content[100'000 - 128]);
    s.seek(-50'000, SeekOrigin::Current);
    s.readBuffer(b, 1);
    EXPECT_EQ(b[0], content[100'000 - 124 - 50'000]);
    s.setPosition(10);
    s.readBuffer(b, 4);
    EXPECT_EQ(b[3], content[13]);
    EXPECT_EQ(s.size(), 100'000);
}

// A write must be seen by the next read even when the old bytes sat in the read buffer.
TEST(FileStream, WritesAreVisibleToLaterReads)
{
    TempDir dir;
    writeFile(dir.file("a.bin"), pattern(1000));
    FileStream s(dir.file("a.bin"), FileStream::Mode::ReadWrite);
    unsigned char b[8];
    s.readBuffer(b, 8);  // fills the read buffer
    s.setPosition(2);
    const unsigned char patch[3] = {0xAA, 0xBB, 0xCC};
    s.writeBuffer(patch, 3);
    EXPECT_EQ(s.position(), 5);
    s.setPosition(0);
    s.readBuffer(b, 8);
    EXPECT_EQ(b[2], 0xAA);
    EXPECT_EQ(b[4], 0xCC);
    EXPECT_EQ(b[5], pattern(1000)[5]);
}

TEST(FileStream, SetSizeCutsAndGrows)
{
    TempDir dir;
    writeFile(dir.file("a.bin"), pattern(1000));
    FileStream s(dir.file("a.bin"), FileStream::Mode::ReadWrite);
    unsigned char b[1];
    s.readBuffer(b, 1);
    s.setSize(10);
    EXPECT_EQ(s.size(), 10);
    s.setPosition(9);
    EXPECT_EQ(s.read(b, 1), 1u);
    EXPECT_EQ(s.read(b, 1), 0u);  // nothing stale from the buffer behind the new end
    s.setSize(20);
    s.setPosition(15);
    s.readBuffer(b, 1);
    EXPECT_EQ(b[0], 0);
}

TEST(FileStream, ShortFixedReadRaisesAReadErrorNamingTheFile)
{
    TempDir dir;
    writeFile(dir.file("short.mp3"), pattern(2));
    FileStream s(dir.file("short.mp3"), FileStream::Mode::Read);
    unsigned char b[3];
    try {
        s.readBuffer(b, 3);
        FAIL() << "no read error";
    } catch (const platform::ReadError& e) {
        EXPECT_NE(std::string(e.what()).find("short.mp3"), std::string::npos) << e.what();
    }
}

TEST(FileStream, OpenAndCreateFailuresRaiseTheirOwnErrors)
{
    TempDir dir;
    EXPECT_THROW(FileStream(dir.file("missing.mp3"), FileStream::Mode::Read), platform::FileOpenError);
    EXPECT_THROW(FileStream(dir.file("missing.mp3"), FileStream::Mode::ReadWrite),
                 platform::FileOpenError);
    EXPECT_THROW(FileStream(dir.file("no/such/folder/x"), FileStream::Mode::Create),
                 platform::FileCreateError);
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_THROW(FileStream(dir.file("folder"), FileStream::Mode::Read), platform::FileOpenError);
    FileStream created(dir.file("new.bin"), FileStream::Mode::Create);
    EXPECT_EQ(created.size(), 0);
}

#ifndef _WIN32
// A full disk (here /dev/full) raises a write error instead of reporting success.
TEST(FileStream, WriteToAFullDeviceRaisesAWriteError)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is not available";
    // A writer opens regular files alone; the device is taken over as an open descriptor.
    try {
        FileStream refused(std::string("/dev/full"), FileStream::Mode::ReadWrite);
        ADD_FAILURE() << "a device was opened for writing";
    } catch (const platform::FileOpenError& e) {
        EXPECT_EQ(e.fault(), platform::FileFault::NotRegularFile);
    }
    FileStream s(::open("/dev/full", O_RDWR | O_CLOEXEC), "/dev/full");
    const auto data = pattern(100);
    try {
        s.writeBuffer(data.data(), data.size());
        ADD_FAILURE() << "no error from a full device";
    } catch (const platform::WriteError& e) {
        EXPECT_EQ(e.fault(), platform::FileFault::NoSpace);
        EXPECT_EQ(platform::lastFileFault().fault, platform::FileFault::NoSpace);
    }
}

#endif

TEST(MemoryStream, WritesGrowZeroFilledAndReadsStopAtTheEnd)
{
    MemoryStream m;
    m.setPosition(4);
    const unsigned char x = 0x55;
    m.writeBuffer(&x, 1);
    EXPECT_EQ(m.data(), (std::vector<unsigned char>{0, 0, 0, 0, 0x55}));
    unsigned char b[8];
    m.setPosition(3);
    EXPECT_EQ(m.read(b, 8), 2u);
    EXPECT_THROW(m.readBuffer(b, 1), platform::ReadError);
    EXPECT_THROW(m.seek(-1, SeekOrigin::Begin), platform::StreamError);
    m.setSize(2);
    EXPECT_EQ(m.size(), 2);
}

TEST(Stream, CopyFromMovesExactlyTheCountOrRaises)
{
    const auto content = pattern(700'000);
    MemoryStream src(content);
    src.setPosition(100);
    MemoryStream dst;
    EXPECT_EQ(dst.copyFrom(src, 600'000), 600'000);
    EXPECT_TRUE(std::equal(dst.data().begin(), dst.data().end(), content.begin() + 100));
    EXPECT_EQ(src.position(), 600'100);
    EXPECT_THROW(dst.copyFrom(src, 100'000), platform::ReadError);  // only 99,900 left
    EXPECT_EQ(dst.copyFrom(src, 0), 0);
}

#ifndef _WIN32
// A FIFO without a writer must be refused at once, not block the reader forever.
TEST(FileStream, AFifoIsRefusedWithoutBlocking)
{
    TempDir dir;
    const std::string fifo = dir.file("pipe.mp3");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(FileStream(fifo, FileStream::Mode::Read), platform::FileOpenError);
}
#endif

// Another program holds the file without sharing it (on Linux: holds its writers' lock): after
// the wait every open reports it in use, and the file keeps its bytes.
TEST(FileStream, AFileHeldByAnotherProgramIsInUseAndUntouched)
{
    TempDir dir;
    const std::string path = dir.file("held.mp3");
    const auto content = pattern(5000);
    writeFile(path, content);
    const int previous = FileStream::setLockWaitMilliseconds(200);
    {
        HeldFile other(path);
        ASSERT_TRUE(other.held());
        for (const auto mode : {FileStream::Mode::Read, FileStream::Mode::ReadWrite, FileStream::Mode::Create}) {
            try {
                FileStream s(path, mode);
                ADD_FAILURE() << "opened while held, mode " << static_cast<int>(mode);
            } catch (const platform::StreamError& e) {
                EXPECT_EQ(e.fault(), platform::FileFault::InUse) << e.what();
            }
        }
    }
    FileStream::setLockWaitMilliseconds(previous);
    FileStream s(path, FileStream::Mode::Read);
    std::vector<unsigned char> back(content.size());
    s.readBuffer(back.data(), back.size());
    EXPECT_EQ(back, content);
    EXPECT_EQ(s.size(), static_cast<std::int64_t>(content.size()));
}

#ifdef _WIN32
// Windows' own refusals and limits, each met as a careful Windows program meets it.
std::wstring wide(const std::string& utf8)
{
    const std::u16string path = platform::fromNativePath(utf8);
    return std::wstring(path.begin(), path.end());
}

// Windows' error codes name the causes that errno names on Linux, so that a message reads the
// same on both systems.
TEST(FileFaults, WindowsErrorsNameTheSameCausesAsErrnoDoes)
{
    const std::pair<DWORD, platform::FileFault> cases[] = {
        {ERROR_FILE_NOT_FOUND, platform::FileFault::NotFound},
        {ERROR_PATH_NOT_FOUND, platform::FileFault::NotFound},
        {ERROR_ACCESS_DENIED, platform::FileFault::PermissionDenied},
        {ERROR_SHARING_VIOLATION, platform::FileFault::InUse},
        {ERROR_LOCK_VIOLATION, platform::FileFault::InUse},
        {ERROR_DISK_FULL, platform::FileFault::NoSpace},
        {ERROR_HANDLE_DISK_FULL, platform::FileFault::NoSpace},
        {ERROR_WRITE_PROTECT, platform::FileFault::ReadOnlyFileSystem},
        {ERROR_FILENAME_EXCED_RANGE, platform::FileFault::NameTooLong},
        {ERROR_FILE_TOO_LARGE, platform::FileFault::TooLarge},
        {ERROR_NOT_ENOUGH_MEMORY, platform::FileFault::OutOfMemory},
        {ERROR_CRC, platform::FileFault::Other},
        {ERROR_SUCCESS, platform::FileFault::None},
    };
    for (const auto& [code, fault] : cases)
        EXPECT_EQ(platform::faultOf(platform::win32::errnoOf(code)), fault) << code;
}

// A file with the read-only attribute is read, and refused for writing with the cause
// "permission denied", as a file without write permission is on Linux.
TEST(FileStream, AReadOnlyFileIsReadAndRefusedForWriting)
{
    TempDir dir;
    const std::string path = dir.file("fest.mp3");
    writeFile(path, pattern(300));
    ASSERT_TRUE(::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
    try {
        FileStream s(path, FileStream::Mode::ReadWrite);
        ADD_FAILURE() << "a read-only file was opened for writing";
    } catch (const platform::FileOpenError& e) {
        EXPECT_EQ(e.fault(), platform::FileFault::PermissionDenied) << e.what();
    }
    EXPECT_EQ(platform::writeAccessError(platform::fromNativePath(path)), EACCES);
    FileStream reader(path, FileStream::Mode::Read);
    EXPECT_EQ(reader.size(), 300);
    ::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Paths past the classic 260 characters are created, written, read and listed.
TEST(FileStream, PathsLongerThan260CharactersWork)
{
    TempDir dir;
    std::string folder = dir.file("");
    folder.pop_back();
    for (int i = 0; folder.size() < 300; ++i) {
        folder += "\\Ordner mit einem langen Namen " + std::to_string(i);
        ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + wide(folder)).c_str(), nullptr)) << folder.size();
    }
    const std::string path = folder + "\\Lied \xC3\xBC.mp3";
    ASSERT_GT(path.size(), 260u);
    const auto content = pattern(10'000);
    {
        FileStream s(path, FileStream::Mode::Create);
        s.writeBuffer(content.data(), content.size());
        s.sync();
    }
    {
        FileStream s(path, FileStream::Mode::Read);
        std::vector<unsigned char> back(content.size());
        s.readBuffer(back.data(), back.size());
        EXPECT_EQ(back, content);
    }
    std::vector<platform::FolderEntry> entries;
    ASSERT_TRUE(platform::listFolder(platform::fromNativePath(folder), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, u"Lied \u00FC.mp3");
    EXPECT_TRUE(platform::fileExists(platform::fromNativePath(path)));
    std::error_code ignored;  // the long form, which the folder's own removal does not use
    std::filesystem::remove_all(L"\\\\?\\" + wide(dir.file("Ordner mit einem langen Namen 0")), ignored);
}
#endif

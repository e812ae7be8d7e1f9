#include "platform/Errors.h"
#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sys/stat.h>
#include <string>
#include <vector>

using platform::FileStream;
using platform::MemoryStream;
using platform::SeekOrigin;

namespace {

class TempDir {
public:
    TempDir()
    {
        char templ[] = "/tmp/liedwerk-stream-XXXXXX";
        m_path = ::mkdtemp(templ);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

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
    std::ofstream(path, std::ios::binary)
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

// A FIFO without a writer must be refused at once, not block the reader forever.
TEST(FileStream, AFifoIsRefusedWithoutBlocking)
{
    TempDir dir;
    const std::string fifo = dir.file("pipe.mp3");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(FileStream(fifo, FileStream::Mode::Read), platform::FileOpenError);
}

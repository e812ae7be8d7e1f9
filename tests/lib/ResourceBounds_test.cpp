// Hostile sizes and counts: every reader and writer ends with its result code, and the memory
// it holds at its peak stays within a small multiple of the bytes that are really there,
// whatever the headers claim. Memory is measured by counting every allocation of this test
// program while an operation runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <string>

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "support/Id3v2Builder.h"
#include "support/Mp3Builder.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"
#include "tags/LiedTags.h"

namespace fs = std::filesystem;
using namespace id3test;

// ---- counting allocator ------------------------------------------------------------------
// Each block carries its size in front of it, so that the bytes in use are known at every
// moment; the peak is the largest figure reached since the last reset.

namespace {

constexpr std::size_t BlockHeader = alignof(std::max_align_t);
std::size_t g_inUse = 0;
std::size_t g_peak = 0;
std::size_t g_allocations = 0;

void* allocate(std::size_t size)
{
    auto* p = static_cast<unsigned char*>(std::malloc(size + BlockHeader));
    if (p == nullptr)
        throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(p) = size;
    ++g_allocations;
    g_inUse += size;
    if (g_inUse > g_peak)
        g_peak = g_inUse;
    return p + BlockHeader;
}

void release(void* block) noexcept
{
    if (block == nullptr)
        return;
    auto* p = static_cast<unsigned char*>(block) - BlockHeader;
    g_inUse -= *reinterpret_cast<std::size_t*>(p);
    std::free(p);
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

// Peak of the bytes allocated on top of what was in use when the operation started.
std::size_t peakDuring(const std::function<void()>& operation)
{
    const std::size_t before = g_inUse;
    g_peak = before;
    operation();
    return g_peak - before;
}

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

class ResourceBounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = makeTempFolder("resourcebounds");
        ASSERT_FALSE(m_dir.empty());
        fs::create_directory(m_dir / "tmp");
        m_tempFolder.emplace(TempFolderVariable, (m_dir / "tmp").string());
    }
    void TearDown() override
    {
        m_tempFolder.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    std::u16string file(const std::string& name, const Bytes& content)
    {
        const fs::path p = m_dir / name;
        mp3builder::writeFile(p.string(), content);
        return platform::fromNativePath(p.string());
    }
    std::uintmax_t sizeOf(const std::u16string& path) { return fs::file_size(platform::toNativePath(path)); }

    fs::path m_dir;
    NoticeCatcher m_notices;  // range errors show notices; keep them off the console

private:
    std::optional<ScopedEnv> m_tempFolder;
};

// A little audio: three frames that the scan confirms.
Bytes someAudio()
{
    return mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 3);
}

} // namespace

TEST_F(ResourceBounds, TheCounterSeesWhatTheReaderHolds)
{
    // A 200 KB picture is held whole in memory once the tag is read.
    const Bytes content = cat({tag(3, 0, frame(3, "APIC", zeros(200 * KiB))), someAudio()});
    platform::MemoryStream stream(content);
    TID3v2Tag tag;
    const std::size_t peak = peakDuring([&] { EXPECT_EQ(tag.ReadFromStream(stream), MP3ERR_None); });
    EXPECT_GE(peak, 200 * KiB);
    EXPECT_LE(peak, 4 * content.size());
}

TEST_F(ResourceBounds, ATagClaimingQuarterOfAGigabyteInAOneKilobyteFile)
{
    // 2^28 - 1 bytes claimed, the most a tag header can claim; the file holds 1 KB.
    const Bytes head = tagHeader(3, 0, (1u << 28) - 1);
    const Bytes body = cat({textFrame(3, "TIT2", "Titel"), someAudio()});
    Bytes content = cat({head, body});
    content.resize(KiB);
    const std::u16string path = file("claims256mb.mp3", content);
    const std::size_t limit = 64 * KiB + 4 * content.size();
    // A writer holds up to three file streams with their read buffers and a copy buffer.
    const std::size_t writeLimit = 640 * KiB + 4 * content.size();

    TID3v2Tag tag;
    std::size_t peak = peakDuring([&] { EXPECT_EQ(tag.ReadFromFile(path), MP3ERR_FOpenR); });
    EXPECT_LE(peak, limit);
    EXPECT_TRUE(tag.Exists());

    // With whole-tag unsynchronisation the missing bytes read as padding.
    Bytes unsynchronised = content;
    unsynchronised[5] = 0x80;
    platform::MemoryStream stream(unsynchronised);
    peak = peakDuring([&] { EXPECT_EQ(tag.ReadFromStream(stream), MP3ERR_None); });
    EXPECT_LE(peak, limit);
    EXPECT_EQ(tag.GetTitle(), u"Titel");

    TMpegInfo mpeg;
    platform::MemoryStream behind(content);
    behind.setPosition(tag.Size());
    peak = peakDuring([&] { EXPECT_EQ(mpeg.LoadFromStream(behind), MPEGERR_NoFrame); });
    EXPECT_LE(peak, limit);

    // Writing a new tag into the file must not fill the claimed space with padding, and
    // removing the tag takes the whole file, which is all tag.
    TID3v2Tag newTag;
    newTag.SetTitle(u"Neu");
    newTag.SetUsePadding(true);  // the old tag's claimed room would take the new one in place
    peak = peakDuring([&] { EXPECT_EQ(newTag.WriteToFile(path), MP3ERR_None); });
    EXPECT_LE(peak, writeLimit);
    EXPECT_EQ(sizeOf(path), content.size());
    const std::u16string second = file("claims256mb-remove.mp3", content);
    peak = peakDuring([&] { EXPECT_EQ(newTag.RemoveFromFile(second), MP3ERR_None); });
    EXPECT_LE(peak, writeLimit);
    EXPECT_EQ(sizeOf(second), 0u);
}

TEST_F(ResourceBounds, FramesClaimingTwoGigabytes)
{
    struct Case {
        const char* what;
        Bytes file;
        TMP3Error result;
    };
    const Bytes afterwards = cat({zeros(16), someAudio()});
    const Case cases[] = {
        {"v2.3 frame of 2^31 - 1 bytes", tag(3, 0, cat({ascii("TIT2"), bigEndian32(0x7FFFFFFF), zeros(2), afterwards})),
         MP3ERR_SRead},
        {"v2.3 frame of 2^31 bytes, negative as a signed size",
         tag(3, 0, cat({ascii("TIT2"), bigEndian32(0x80000000), zeros(2), afterwards})), ID3ERR_Unclassified},
        {"v2.3 compressed frame of 2^31 - 1 bytes",
         tag(3, 0, cat({ascii("APIC"), bigEndian32(0x7FFFFFFF), bytes({0, 0x80}), afterwards})), MP3ERR_SRead},
        {"v2.4 frame with every size bit set",
         tag(4, 0, cat({ascii("APIC"), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0}), afterwards})), MP3ERR_SRead},
        {"v2.4 unsynchronised frame with every size bit set",
         tag(4, 0, cat({ascii("APIC"), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0x02}), afterwards})), MP3ERR_SRead},
        {"v2.2 frame of 2^24 - 1 bytes", tag(2, 0, cat({ascii("PIC"), bytes({0xFF, 0xFF, 0xFF}), afterwards})),
         MP3ERR_SRead},
    };
    for (const Case& c : cases) {
        platform::MemoryStream stream(c.file);
        TID3v2Tag tag;
        const std::size_t peak = peakDuring([&] { EXPECT_EQ(tag.ReadFromStream(stream), c.result) << c.what; });
        EXPECT_LE(peak, 16 * KiB + 4 * c.file.size()) << c.what;
        EXPECT_TRUE(tag.Frames.empty()) << c.what;
    }
}

TEST_F(ResourceBounds, XingFrameCounts)
{
    using namespace mp3builder;
    struct Case {
        const char* what;
        std::optional<std::uint32_t> count;
        bool vbr;  // whether the Xing frame is taken, or dropped for the frame after it
    };
    const Case cases[] = {
        {"frame count 0", 0u, false},
        {"frame count 2^31 - 1", 0x7FFFFFFFu, false},
        {"frame count 2^32 - 1, negative as a signed count", 0xFFFFFFFFu, false},
        {"no frame count", std::nullopt, false},
    };
    for (const Case& c : cases) {
        Bytes content = xingFrame(Mpeg1Layer3_128k_44100, c.count);
        append(content, cbrStream(Mpeg1Layer3_128k_44100, 20));
        platform::MemoryStream stream(content);
        TMpegInfo info;
        const std::size_t peak = peakDuring([&] { EXPECT_EQ(info.LoadFromStream(stream), MP3ERR_None) << c.what; });
        EXPECT_LE(peak, 16 * KiB + 4 * content.size()) << c.what;
        EXPECT_EQ(info.Vbr(), c.vbr) << c.what;
        EXPECT_EQ(info.FirstHeaderPosition(), c.vbr ? 0 : 417) << c.what;
        if (!c.vbr) {
            EXPECT_EQ(info.Bitrate(), 128) << c.what;
        }
    }
}

TEST_F(ResourceBounds, TenThousandTinyFrames)
{
    constexpr int Count = 10000;
    Bytes frames;
    for (int i = 0; i < Count; ++i) {
        const Bytes one = textFrame(3, "TXXX", std::string(1, static_cast<char>('a' + i % 26)));
        frames.insert(frames.end(), one.begin(), one.end());
    }
    const Bytes content = cat({tag(3, 0, frames), someAudio()});
    platform::MemoryStream stream(content);
    TID3v2Tag tag;
    // Each 12-byte frame becomes a frame object of 36 bytes that holds its identifier, header
    // and data, and its place in the list: the one overhead here that grows with the count.
    const std::size_t limit = 24 * content.size();
    std::size_t peak = peakDuring([&] { EXPECT_EQ(tag.ReadFromStream(stream), MP3ERR_None); });
    EXPECT_LE(peak, limit);
    EXPECT_EQ(tag.Frames.size(), static_cast<std::size_t>(Count));

    peak = peakDuring([&] {
        EXPECT_EQ(tag.GetAllUserTextFrames().size(), static_cast<std::size_t>(Count));
        EXPECT_EQ(tag.GetUserText(u"zzz"), u"");
        EXPECT_EQ(tag.GetTitle(), u"");
    });
    EXPECT_LE(peak, limit);

    const std::u16string path = file("tiny-frames.mp3", content);
    peak = peakDuring([&] { EXPECT_EQ(tag.WriteToFile(path), MP3ERR_None); });
    EXPECT_LE(peak, limit);
    TID3v2Tag again;
    EXPECT_EQ(again.ReadFromFile(path), MP3ERR_None);
    EXPECT_EQ(again.Frames.size(), static_cast<std::size_t>(Count));
}

TEST_F(ResourceBounds, FiftyMegabytesOfFF)
{
    const std::u16string path = file("ff.mp3", Bytes(50 * MiB, 0xFF));
    // The readers go through the file in buffers; nothing of its size is ever held.
    const std::size_t limit = 1 * MiB;

    TID3v2Tag v2;
    std::size_t peak = peakDuring([&] { EXPECT_EQ(v2.ReadFromFile(path), ID3ERR_NoTag); });
    EXPECT_LE(peak, limit);

    TMpegInfo mpeg;
    peak = peakDuring([&] { EXPECT_EQ(mpeg.LoadFromFile(path), MPEGERR_NoFrame); });
    EXPECT_LE(peak, limit);
    EXPECT_EQ(mpeg.Filesize(), static_cast<std::int64_t>(50 * MiB));

    TID3v1Tag v1;
    peak = peakDuring([&] { EXPECT_EQ(v1.ReadFromFile(path), ID3ERR_NoTag); });
    EXPECT_LE(peak, limit);

    // Writing moves the audio through a scratch file in chunks, never through memory.
    v2.SetTitle(u"Titel");
    peak = peakDuring([&] { EXPECT_EQ(v2.WriteToFile(path), MP3ERR_None); });
    EXPECT_LE(peak, limit);
    peak = peakDuring([&] { EXPECT_EQ(v2.RemoveFromFile(path), MP3ERR_None); });
    EXPECT_LE(peak, limit);
    EXPECT_EQ(sizeOf(path), 50 * MiB);
}

// A 4 MB tag of the smallest frames there are (10 header bytes and one data byte each):
// reading it from a file holds one frame object per 11 bytes (36 bytes that hold the data
// byte, and 8 for its place in the list), made in one block, and neither a copy of the body
// nor an allocation per frame.
TEST_F(ResourceBounds, FourMegabytesOfElevenByteFrames)
{
    const Bytes one = frame(3, "TXXX", bytes({0}));
    ASSERT_EQ(one.size(), 11u);
    const std::size_t count = 4 * MiB / one.size();
    Bytes frames;
    frames.reserve(count * one.size());
    for (std::size_t i = 0; i < count; ++i)
        frames.insert(frames.end(), one.begin(), one.end());
    const Bytes content = cat({tag(3, 0, frames), someAudio()});
    const std::u16string path = file("tiny.mp3", content);

    TID3v2Tag tag;
    const std::size_t allocationsBefore = g_allocations;
    const std::size_t peak = peakDuring([&] { EXPECT_EQ(tag.ReadFromFile(path), MP3ERR_None); });
    const std::size_t allocations = g_allocations - allocationsBefore;
    EXPECT_EQ(tag.Frames.size(), count);
    std::printf("reading %zu frames of 11 bytes: peak %.1f MB in %zu allocations\n", count, peak / 1e6, allocations);
    EXPECT_LE(peak, 4 * content.size() + content.size() / 2);
    EXPECT_LE(allocations, 64u);
}

// Faults that the fuzz targets and the fault-injection sweeps found, each with the smallest
// input that showed it, written out as bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Errors.h"
#include "support/FailingStream.h"
#include "platform/Stream.h"
#include "support/Id3v2Builder.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"
#include "tags/LiedTags.h"

namespace fs = std::filesystem;
using namespace id3test;

namespace {

// Scratch files of the writers go to a folder of the test's own.
class FuzzFindings : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = makeTempFolder("fuzzfindings");
        ASSERT_FALSE(m_dir.empty());
        m_tempFolder.emplace(TempFolderVariable, m_dir.string());
    }
    void TearDown() override
    {
        m_tempFolder.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    bool noScratchFilesLeft() const { return fs::is_empty(m_dir); }

    fs::path m_dir;
    NoticeCatcher m_notices;

private:
    std::optional<ScopedEnv> m_tempFolder;
};

// A memory stream whose first read fails, as a device does that recovers.
class FirstReadFails final : public platform::Stream {
public:
    explicit FirstReadFails(const Bytes& bytes) : m_mem(bytes) {}
    std::size_t read(void* buffer, std::size_t count) override
    {
        if (!m_failed) {
            m_failed = true;
            throw platform::ReadError("Stream read error in \"flaky stream\". Input/output error");
        }
        return m_mem.read(buffer, count);
    }
    std::size_t write(const void* buffer, std::size_t count) override { return m_mem.write(buffer, count); }
    std::int64_t seek(std::int64_t offset, platform::SeekOrigin origin) override { return m_mem.seek(offset, origin); }
    std::int64_t size() override { return m_mem.size(); }
    void setSize(std::int64_t newSize) override { m_mem.setSize(newSize); }
    std::string name() const override { return "flaky stream"; }

    const std::vector<unsigned char>& data() const { return m_mem.data(); }

private:
    platform::MemoryStream m_mem;
    bool m_failed = false;
};

// A tag with one title, then four bytes of audio.
Bytes taggedFile()
{
    return cat({tagHeader(3, 0, 11),                 // ID3v2.3, 11 bytes after the header
                ascii("TIT2"), bigEndian32(1), bytes({0, 0}), ascii("x"),  // title "x" in 8 bits
                bytes({0xFF, 0xFB, 0x90, 0x64})});   // audio
}

} // namespace

// Fault injection: the tag header could not be read, and removal said the file had no tag.
// A header that cannot be read is an error of the stream, not a missing tag.
TEST_F(FuzzFindings, RemovalOverAnUnreadableHeaderReportsTheError)
{
    const Bytes file = taggedFile();
    platform::MemoryStream mem(file);
    testsupport::FailingStream stream(mem, testsupport::FailingStream::NoLimit, 0);  // every read fails
    TID3v2Tag tag;
    EXPECT_EQ(tag.RemoveFromStream(stream), ID3ERR_Unclassified);
    EXPECT_EQ(mem.data(), file);
    ASSERT_EQ(m_notices.notices.size(), 1u);
    EXPECT_EQ(m_notices.notices[0].first, "Error");
    EXPECT_TRUE(noScratchFilesLeft());

    // A stream too short for a header still has no tag.
    platform::MemoryStream shortStream(bytes({'I', 'D', '3', 3}));
    EXPECT_EQ(tag.RemoveFromStream(shortStream), ID3ERR_NoTag);
}

// Fault injection, same cause: when only the first read failed, writing took the file for one
// without a tag, put the new tag in front of the old one and reported success.
TEST_F(FuzzFindings, WritingOverAnUnreadableHeaderLeavesTheFileAlone)
{
    const Bytes file = taggedFile();
    FirstReadFails stream(file);
    TID3v2Tag tag;
    tag.SetTitle(u"neu");
    EXPECT_EQ(tag.WriteToStream(stream), ID3ERR_Unclassified);
    EXPECT_EQ(stream.data(), file);
    ASSERT_EQ(m_notices.notices.size(), 1u);
    EXPECT_EQ(m_notices.notices[0].first, "Error Error");
    EXPECT_TRUE(noScratchFilesLeft());

    // Once the stream reads again, the write replaces the old tag.
    platform::MemoryStream good(file);
    ASSERT_EQ(tag.WriteToStream(good), MP3ERR_None);
    TID3v2Tag again;
    ASSERT_EQ(again.ReadFromStream(good), MP3ERR_None);
    EXPECT_EQ(again.GetTitle(), u"neu");
    EXPECT_EQ(again.Frames.size(), 1u);
}

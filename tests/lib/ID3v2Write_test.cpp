// Writing and removing ID3v2 tags: in place or with the audio moved, padding, scratch files,
// and the failures of each step. Every test checks that the audio behind the tag survives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "support/HeldFile.h"
#include "support/Id3v2Builder.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"
#include "tags/LiedTags_ID3v2.h"

namespace fs = std::filesystem;
using id3test::ascii;
using id3test::bytes;
using id3test::Bytes;
using id3test::cat;
using id3test::readAll;
using id3test::writeAll;

namespace {

// Cluster size that the fixture's query reports, so padding rounds up to multiples of 4096:
// 1001000 bytes of tag and audio end 2520 bytes short of 4096 * 245 = 1003520.
constexpr std::int64_t FakeCluster = 4096;

// Audio-like bytes, with frame syncs and 0xFF runs in them.
Bytes audio(std::size_t size, unsigned seed = 1)
{
    // The same size and seed always give the same bytes, so two calls such as audio(100) compare
    // equal.
    Bytes b(size);
    // The seed is scattered by a multiplier so that seeds 1, 3, 5 and 7 start the generator far
    // apart.
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        // Linear congruential step, taken modulo 2^32 by unsigned overflow; each byte is the top
        // eight bits of the state.
        x = x * 1664525u + 1013904223u;
        // Every 417th byte, from index 0, is forced to 0xFF so that unsynchronisation and sync
        // searches meet it.
        b[i] = (i % 417 == 0) ? 0xFF : static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

Bytes id3v1()
{
    // 128 bytes in all, the size of an ID3v1 tag: "TAG" and 125 spaces.
    return cat({ascii("TAG"), Bytes(125, 0x20)});
}

Bytes tail(const Bytes& b, std::size_t from)
{
    // A start beyond the end gives an empty result rather than an out-of-range iterator, so a
    // comparison with it simply fails.
    return from <= b.size() ? Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.end()) : Bytes{};
}

std::u16string u16(const fs::path& p)
{
    // The tag API takes UTF-16 paths, so the native path string is converted through the platform
    // layer.
    return platform::fromNativePath(p.string());
}

// A memory stream whose reads stop short from a position on, or whose writes stop after a
// budget of bytes: a file cut short, or a disk that fills up.
class FaultStream final : public platform::Stream {
public:
    // The stream works on its own copy of the bytes; the caller's buffer is never changed.
    explicit FaultStream(const Bytes& b) : m_mem(std::vector<unsigned char>(b.begin(), b.end())) {}

    // -1 disables the limit; for example, with a limit of 1000 the stream looks 1000 bytes long to
    // readers.
    std::int64_t readLimit = -1;    // reads see no byte at or beyond this position
    // -1 disables the budget; a write that crosses it is cut short, and a write with no budget
    // left throws.
    std::int64_t writeBudget = -1;  // bytes that may still be written

    std::size_t read(void* buffer, std::size_t count) override
    {
        // Reads from position 990 with a limit of 1000 and a count of 100 return only 10 bytes; at
        // 1000 or beyond they return 0.
        if (readLimit >= 0) {
            const std::int64_t pos = m_mem.position();
            if (pos >= readLimit)
                return 0;
            // Clamping the count means a single read never crosses the limit, whatever the buffer
            // size.
            count = static_cast<std::size_t>(std::min<std::int64_t>(count, readLimit - pos));
        }
        return m_mem.read(buffer, count);
    }
    std::size_t write(const void* buffer, std::size_t count) override
    {
        // With a budget of 100, a write of 150 stores and reports 100 bytes; only the next write,
        // finding the count clamped to 0, throws.
        if (writeBudget >= 0) {
            count = static_cast<std::size_t>(std::min<std::int64_t>(count, writeBudget));
            writeBudget -= static_cast<std::int64_t>(count);
            // The throw happens only on a zero count, so the writer first sees a short write and
            // then the error, as on a disk that fills up.
            if (count == 0)
                throw platform::WriteError("No space left on the test device");
        }
        return m_mem.write(buffer, count);
    }
    // Seeking, size and truncation pass straight through; only reads and writes are limited.
    std::int64_t seek(std::int64_t offset, platform::SeekOrigin origin) override { return m_mem.seek(offset, origin); }
    std::int64_t size() override { return m_mem.size(); }
    void setSize(std::int64_t newSize) override { m_mem.setSize(newSize); }
    std::string name() const override { return "fault stream"; }

    // A snapshot of the whole content, so tests can compare it with what the stream held before.
    Bytes bytes() const { return Bytes(m_mem.data().begin(), m_mem.data().end()); }

private:
    platform::MemoryStream m_mem;
};

class ID3v2Write : public ::testing::Test {
protected:
    // Each test gets its own folder, a scratch subfolder named by the temp-folder variable, and a
    // cluster size of 4096.
    void SetUp() override
    {
        m_dir = makeTempFolder("id3v2write");
        // Without a folder every path below would point to the current directory, so the setup
        // stops here.
        ASSERT_FALSE(m_dir.empty());
        m_scratch = m_dir / "tmp";
        fs::create_directory(m_scratch);
        // ScopedEnv holds the variable for the test; tests may call set() on it to point at
        // another folder.
        m_tempFolder.emplace(TempFolderVariable, m_scratch.string());
        // The previous query is kept so that TearDown can put it back for the tests that follow.
        m_previousQuery = SetClusterSizeQuery([](const std::u16string&) { return FakeCluster; });
    }
    void TearDown() override
    {
        // The steps run in reverse order of SetUp: the variable is dropped before the folder it
        // names is removed.
        SetClusterSizeQuery(m_previousQuery);
        m_tempFolder.reset();
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing in TearDown.
        fs::remove_all(m_dir, ignored);
    }

    // Tests that loop reuse one name, so each pass overwrites the file of the last.
    fs::path file(const std::string& name, const Bytes& content)
    {
        const fs::path p = m_dir / name;
        writeAll(p, content);
        return p;
    }
    // Lists every entry left in the scratch folder; a test that expects it empty proves that no
    // temporary file was left behind.
    std::vector<fs::path> scratchFiles() const
    {
        std::vector<fs::path> list;
        for (const auto& e : fs::directory_iterator(m_scratch))
            list.push_back(e.path());
        return list;
    }

    fs::path m_dir;
    fs::path m_scratch;

    // Optional so it can be reset in TearDown before the folder goes.
    std::optional<ScopedEnv> m_tempFolder;

private:
    TClusterSizeQuery m_previousQuery;
};

// A v2.3 tag of exactly `size` bytes in the file (header included): one title, then zeros.
Bytes paddedTag(int version, std::uint32_t size, const char* title = "old")
{
    // Version 2 uses the three-letter frame ID; v2.3 and v2.4 use four letters.
    const Bytes frame = id3test::textFrame(version, version == 2 ? "TT2" : "TIT2", title);
    // The zeros fill the tag to exactly `size` bytes, so size must be at least 10 plus the frame's
    // length or the subtraction wraps.
    return id3test::tag(version, 0, cat({frame, id3test::zeros(size - 10 - frame.size())}));
}

// EXPECT rather than ASSERT: a failed read is recorded, but the caller still gets the object.
std::unique_ptr<TID3v2Tag> readTag(const fs::path& p)
{
    auto tag = std::make_unique<TID3v2Tag>();
    EXPECT_EQ(tag->ReadFromFile(u16(p)), MP3ERR_None);
    return tag;
}

} // namespace

// ---- helpers -----------------------------------------------------------------------------

TEST(GetPaddingSize, RoundsUpToTheNextClusterBoundary)
{
    auto previous = SetClusterSizeQuery([](const std::u16string&) { return FakeCluster; });
    // 1001000 / 4096 = 244.4, rounded up to 245 clusters.
    EXPECT_EQ(GetPaddingSize(1001000, u"/music/a.mp3", true), 2520u);  // 4096 * 245 - 1001000
    // 1001128 is 1001000 plus 128; 1003520 - 1001128 = 2392.
    EXPECT_EQ(GetPaddingSize(1001128, u"/music/a.mp3", true), 2392u);
    // An exact multiple gets a whole cluster more rather than no padding.
    EXPECT_EQ(GetPaddingSize(8192, u"/music/a.mp3", true), 4096u);     // never 0
    EXPECT_EQ(GetPaddingSize(1, u"/music/a.mp3", true), 4095u);
    // With false the 4096 answer is not used: 2048 * 489 = 1001472, which leaves 472 bytes.
    EXPECT_EQ(GetPaddingSize(1001000, u"/music/a.mp3", false), 2048u * 489 - 1001000);
    // An empty path means no file system to ask, so 2048 is used; 4096 is a multiple of it, so a
    // whole 2048 is added.
    EXPECT_EQ(GetPaddingSize(4096, u"", true), 2048u);                 // no file to ask about
    SetClusterSizeQuery([](const std::u16string&) { return std::int64_t{0}; });
    // A reported size of 0 falls back to 2048: 2048 - 100 = 1948.
    EXPECT_EQ(GetPaddingSize(100, u"/music/a.mp3", true), 1948u);      // unknown: 2048
    SetClusterSizeQuery([](const std::u16string&) -> std::int64_t { throw platform::StreamError("no"); });
    // A query that throws is treated like an unknown size; the exception does not escape.
    EXPECT_EQ(GetPaddingSize(100, u"/music/a.mp3", true), 1948u);
    SetClusterSizeQuery(previous);
    // The real file system answers with its block size, whatever it is.
    const std::uint32_t real = GetPaddingSize(0, u"/tmp", true);
    EXPECT_GE(real, 512u);
    EXPECT_EQ(real, static_cast<std::uint32_t>(platform::clusterSize(u"/tmp")));
}

TEST(WideExtractFileDrive, WindowsDrivesAndSharesOnly)
{
    // Only backslash forms count: a letter and colon, or the server and share of a UNC path.
    EXPECT_EQ(WideExtractFileDrive(u"C:\\Musik\\a.mp3"), u"C:");
    EXPECT_EQ(WideExtractFileDrive(u"d:"), u"d:");
    EXPECT_EQ(WideExtractFileDrive(u"\\\\server\\share\\Musik\\a.mp3"), u"\\\\server\\share");
    EXPECT_EQ(WideExtractFileDrive(u"\\\\server\\share"), u"\\\\server\\share");
    EXPECT_EQ(WideExtractFileDrive(u"/home/user/a.mp3"), u"");
    // A UNC path written with forward slashes is not taken as a share.
    EXPECT_EQ(WideExtractFileDrive(u"//server/share/a.mp3"), u"");
    EXPECT_EQ(WideExtractFileDrive(u"a.mp3"), u"");
    EXPECT_EQ(WideExtractFileDrive(u""), u"");
}

// ---- scratch files -----------------------------------------------------------------------

// Symbolic links and permission bits: Windows lets only administrators make links.
#ifndef _WIN32
TEST_F(ID3v2Write, TempFileTakesTheNextFreeNumberAndNeverFollowsALink)
{
    // Numbers 00 and 01 are taken by ordinary files, so the search must go past them.
    writeAll(m_scratch / "TagTemp.t00", ascii("taken"));
    writeAll(m_scratch / "TagTemp.t01", ascii("taken"));
    // A planted link at the next name, pointing at a file of someone else's.
    const fs::path victim = m_dir / "victim";
    writeAll(victim, ascii("precious"));
    // A link at 02 to a file outside the scratch folder; opening through it would overwrite the
    // victim.
    fs::create_symlink(victim, m_scratch / "TagTemp.t02");
    // A dangling link at 03; following it would create the file it points to.
    fs::create_symlink(m_dir / "nowhere", m_scratch / "TagTemp.t03");  // dangling

    std::unique_ptr<platform::FileStream> file;
    const std::u16string path = GetTempFile(file);
    ASSERT_NE(file, nullptr);
    // Both links are skipped, not replaced, so 04 is the first free name.
    EXPECT_EQ(path, u16(m_scratch / "TagTemp.t04"));
    file->writeBuffer("x", 1);
    // The victim still holds its bytes, so nothing was written through the link.
    EXPECT_EQ(readAll(victim), ascii("precious"));
    EXPECT_FALSE(fs::exists(m_dir / "nowhere"));

    struct stat st {};
    // lstat does not follow links, so S_ISREG proves the new name is a plain file and not a link.
    ASSERT_EQ(::lstat((m_scratch / "TagTemp.t04").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The scratch file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
#endif

TEST_F(ID3v2Write, TempFileNumbersGrowBeyondTwoDigits)
{
    for (int i = 0; i < 256; ++i) {
        char name[16];
        // Names t00 to tFF: the suffix is hexadecimal, upper case, at least two digits.
        std::snprintf(name, sizeof name, "TagTemp.t%02X", i);
        writeAll(m_scratch / name, {});
    }
    std::unique_ptr<platform::FileStream> file;
    // All 256 two-digit names are taken, so the next one is 0x100, written with three digits.
    EXPECT_EQ(GetTempFile(file), u16(m_scratch / "TagTemp.t100"));
}

TEST_F(ID3v2Write, TempFileInAMissingFolderFails)
{
    // The folder named by the variable does not exist, so no scratch file can be made.
    m_tempFolder->set((m_dir / "missing").string());
    std::unique_ptr<platform::FileStream> file;
    // Failure is reported by an empty path and a null stream, not by an exception.
    EXPECT_EQ(GetTempFile(file), u"");
    EXPECT_EQ(file, nullptr);
}

// ---- in place or moved -------------------------------------------------------------------

TEST_F(ID3v2Write, InPlaceWhenTheOldTagHasRoomToSpare)
{
    const Bytes sound = cat({audio(5000), id3v1()});
    const fs::path p = file("a.mp3", cat({paddedTag(3, 4096), sound}));
    auto tag = readTag(p);
    // 3000 bytes of data fit in the old 4096 with more than the 30-byte margin to spare.
    tag->SetTitle(std::u16string(2979, u'a'));  // header 10 + frame 10 + 1 + 2979 = 3000

    ASSERT_EQ(tag->WriteToFile(u16(p)), MP3ERR_None);
    EXPECT_EQ(tag->DataSize(), 3000u);
    // The old size is kept: 4096 - 3000 = 1096 bytes of padding, so the audio does not move.
    EXPECT_EQ(tag->PaddingSize(), 1096u);
    EXPECT_EQ(tag->Size(), 4096u);
    const Bytes after = readAll(p);
    EXPECT_EQ(after.size(), 4096 + sound.size());
    EXPECT_EQ(tail(after, 4096), sound);
    EXPECT_EQ(readTag(p)->Title(), std::u16string(2979, u'a'));
    // An in-place write needs no scratch file.
    EXPECT_TRUE(scratchFiles().empty());
}

TEST_F(ID3v2Write, MovedWhenTheMarginIsThirtyBytesOrLess)
{
    const Bytes sound = audio(7000);  // no ID3v1 tag: 128 bytes are kept free for one
    const fs::path p = file("a.mp3", cat({paddedTag(3, 4096), sound}));
    auto tag = readTag(p);
    // 10 + 10 + 1 + 4049 = 4070; 4096 is not above 4070 + 30 = 4100, so the audio moves.
    tag->SetTitle(std::u16string(4049, u'b'));  // 4070 bytes: 4096 is not above 4070 + 30

    ASSERT_EQ(tag->WriteToFile(u16(p)), MP3ERR_None);
    EXPECT_EQ(tag->DataSize(), 4070u);
    // 4070 + 7000 + 128 = 11198, rounded up to 12288, gives 1090 bytes of padding and a tag of
    // 5160.
    EXPECT_EQ((tag->Size() + sound.size() + 128) % FakeCluster, 0u);
    EXPECT_EQ(tag->Size(), 4070u + tag->PaddingSize());
    const Bytes after = readAll(p);
    EXPECT_EQ(after.size(), tag->Size() + sound.size());
    EXPECT_EQ(tail(after, tag->Size()), sound);
    EXPECT_TRUE(scratchFiles().empty());

    // The cluster padding makes the next, slightly larger tag an in-place write.
    tag->SetArtist(u"someone");
    ASSERT_EQ(tag->WriteToFile(u16(p)), MP3ERR_None);
    // The file size does not change, so this second write stayed in place.
    EXPECT_EQ(readAll(p).size(), after.size());
    EXPECT_EQ(tail(readAll(p), tag->Size()), sound);
}

TEST_F(ID3v2Write, PaddingOfAMovedTagCountsAnID3v1TagOrRoomForOne)
{
    struct Case {
        bool withID3v1;
        std::uint32_t padding;
    } cases[] = {{true, 2520}, {false, 2392}};
    for (const Case& c : cases) {
        // Both sounds are one million bytes, so only the ID3v1 tag or the room kept for one tells
        // them apart.
        const Bytes sound = c.withID3v1 ? cat({audio(1000000 - 128), id3v1()}) : audio(1000000);
        const fs::path p = file("big.mp3", sound);  // no ID3v2 tag yet
        TID3v2Tag tag;
        tag.SetUsePadding(true);                   // a tag that was only created writes none
        tag.SetTitle(std::u16string(979, u'c'));   // 10 + 10 + 1 + 979 = 1000
        ASSERT_EQ(tag.WriteToFile(u16(p)), MP3ERR_None);
        // With ID3v1: 1000 + 1000000 = 1001000, giving 2520; without, 128 more are counted,
        // 1001128, giving 2392.
        EXPECT_EQ(tag.PaddingSize(), c.padding);
        EXPECT_EQ(tag.Size(), 1000u + c.padding);
        EXPECT_EQ(tail(readAll(p), tag.Size()), sound);
    }
}

TEST_F(ID3v2Write, WithoutPaddingTheAudioAlwaysMoves)
{
    const Bytes sound = audio(3000);
    const fs::path p = file("a.mp3", cat({paddedTag(3, 8192), sound}));
    auto tag = readTag(p);
    // The old 8192-byte tag has room to spare, but with no padding the tag shrinks to its data and
    // the audio moves up behind it.
    tag->SetUsePadding(false);
    ASSERT_EQ(tag->WriteToFile(u16(p)), MP3ERR_None);
    EXPECT_EQ(tag->PaddingSize(), 0u);
    EXPECT_EQ(tag->Size(), tag->DataSize());
    const Bytes after = readAll(p);
    EXPECT_EQ(after.size(), tag->Size() + sound.size());
    EXPECT_EQ(tail(after, tag->Size()), sound);
}

TEST_F(ID3v2Write, ATagWithoutFramesGetsASpaceForATitle)
{
    // The stream holds only three bytes of audio and no tag.
    platform::MemoryStream s(std::vector<unsigned char>{1, 2, 3});
    TID3v2Tag tag;
    ASSERT_EQ(tag.WriteToStream(s), MP3ERR_None);
    // Frame size 2 and flags 0 0, then encoding byte 0 and a single space as the title.
    const Bytes expectedStart = cat({id3test::tagHeader(3, 0, tag.Size() - 10), ascii("TIT2"),
                                     bytes({0, 0, 0, 2, 0, 0, 0x00, 0x20})});
    EXPECT_EQ(Bytes(s.data().begin(), s.data().begin() + static_cast<std::ptrdiff_t>(expectedStart.size())),
              expectedStart);
    // The three audio bytes follow the tag, after any padding.
    EXPECT_EQ(tail(Bytes(s.data().begin(), s.data().end()), tag.Size()), bytes({1, 2, 3}));
}

TEST_F(ID3v2Write, AV24FooterIsReplacedNotRewritten)
{
    const Bytes frames = id3test::textFrame(4, "TIT2", "old");
    const Bytes body = cat({frames, id3test::zeros(500)});
    // The footer repeats the header with "3DI" and flags 0x10, and the same synchsafe size.
    const Bytes footer = cat({ascii("3DI"), bytes({4, 0, 0x10}), id3test::synchsafe(static_cast<std::uint32_t>(body.size()))});
    const Bytes sound = audio(2000);
    // The file is rebuilt on each pass: "new" fits in the 500 zero bytes, while 600 characters do
    // not and move the audio.
    for (const std::string& t : {std::string("new"), std::string(600, 'x')}) {  // in place, then moved
        const fs::path p = file("footer.mp3", cat({id3test::tagHeader(4, 0x10, static_cast<std::uint32_t>(body.size())), body, footer, sound}));
        auto tag = readTag(p);
        ASSERT_TRUE(tag->FlgFooterPresent());
        tag->SetTitle(std::u16string(t.begin(), t.end()));
        ASSERT_EQ(tag->WriteToFile(u16(p)), MP3ERR_None);
        const Bytes after = readAll(p);
        // Byte 5 is the header's flags byte; bit 0x10 is the footer flag.
        EXPECT_EQ(after[5], 0x00) << "no footer flag";
        EXPECT_EQ(tail(after, tag->Size()), sound);
        const Bytes tagBytes(after.begin(), after.begin() + tag->Size());
        // The first three footer bytes, "3DI", occur nowhere in the new tag, so no footer was
        // written.
        EXPECT_EQ(std::search(tagBytes.begin(), tagBytes.end(), footer.begin(), footer.begin() + 3), tagBytes.end());
        auto again = readTag(p);
        EXPECT_FALSE(again->FlgFooterPresent());
        EXPECT_EQ(again->Title(), std::u16string(t.begin(), t.end()));
    }
}

// ---- the audio survives every way of writing ---------------------------------------------

TEST_F(ID3v2Write, AudioIsByteIdenticalAfterEveryWrite)
{
    // 3 versions, 2 tails, 2 unsynch settings and 2 title lengths: 24 writes, each into a freshly
    // written file.
    for (int version : {2, 3, 4}) {
        for (bool withID3v1 : {false, true}) {
            for (bool unsynch : {false, true}) {
                // 5 characters fit in the 2048-byte tag; 3000 do not, so the audio moves.
                for (std::size_t titleLength : {5u, 3000u}) {  // in place, moved
                    SCOPED_TRACE("v2." + std::to_string(version) + (withID3v1 ? " +ID3v1" : "") +
                                 (unsynch ? " unsynchronised" : "") + " title " + std::to_string(titleLength));
                    const Bytes sound = withID3v1 ? cat({audio(9000, 7), id3v1()}) : audio(9000, 7);
                    const fs::path p = file("matrix.mp3", cat({paddedTag(version, 2048), sound}));
                    auto tag = readTag(p);
                    tag->SetFlgUnsynch(unsynch);
                    tag->SetTitle(std::u16string(titleLength, u'\u00FF'));  // 0xFF bytes to unsynchronise
                    // FF E0 looks like a frame sync and FF 00 like an escape, so unsynchronisation
                    // must change both and reading must undo it.
                    auto picture = platform::MemoryStream(std::vector<unsigned char>{0xFF, 0xE0, 0xFF, 0x00, 0xFF});
                    tag->SetPicture("image/png", 3, u"c", &picture);
                    ASSERT_EQ(tag->WriteToFile(u16(p)), MP3ERR_None);
                    const Bytes after = readAll(p);
                    EXPECT_EQ(tail(after, tag->Size()), sound);
                    // Bit 0x80 of the flags byte is the unsynchronisation flag; it follows the
                    // setting in each case.
                    EXPECT_EQ(after[5] & 0x80, unsynch ? 0x80 : 0);
                    auto again = readTag(p);
                    EXPECT_EQ(again->Title(), std::u16string(titleLength, u'\u00FF'));
                    platform::MemoryStream pic;
                    // A v2.2 picture frame names its format in three letters, not by MIME type.
                    EXPECT_EQ(again->GetPicture(pic, u"c"), version == 2 ? "PNG" : "image/png");
                    EXPECT_EQ(pic.data(), (std::vector<unsigned char>{0xFF, 0xE0, 0xFF, 0x00, 0xFF}));
                    // Reading back gives the same total size, padding included.
                    EXPECT_EQ(again->Size(), tag->Size());
                }
            }
        }
    }
    EXPECT_TRUE(scratchFiles().empty());
}

TEST_F(ID3v2Write, UnparsableFramesAreWrittenBackByteForByte)
{
    // Flags byte 0x80 of a v2.3 frame marks it compressed, so its data cannot be parsed.
    const Bytes compressed = id3test::frame(3, "TXXX", bytes({0, 0, 0, 9, 0x78, 0x9C, 0xFF, 0x00}), 0x00, 0x80);
    // Flags byte 0x04 of a v2.4 frame marks it encrypted.
    const Bytes encrypted = id3test::frame(4, "TALB", bytes({0x81, 0x01, 0x02}), 0x00, 0x04);
    struct Case {
        int version;
        Bytes frame;
    } cases[] = {{3, compressed}, {4, encrypted}};
    for (const Case& c : cases) {
        const fs::path p = file("raw.mp3", cat({id3test::tag(c.version, 0, cat({c.frame, id3test::zeros(100)})), audio(500)}));
        auto tag = readTag(p);
        tag->SetTitle(u"t");
        ASSERT_EQ(tag->WriteToFile(u16(p)), MP3ERR_None);
        const Bytes after = readAll(p);
        // The exact bytes of the frame, header and flags included, occur inside the new tag.
        EXPECT_NE(std::search(after.begin(), after.begin() + tag->Size(), c.frame.begin(), c.frame.end()),
                  after.begin() + tag->Size());
    }
}

// ---- removal -----------------------------------------------------------------------------

TEST_F(ID3v2Write, RemovalLeavesExactlyWhatFollowedTheTag)
{
    const Bytes sound = cat({audio(6000), id3v1()});
    const fs::path p = file("r.mp3", cat({paddedTag(4, 3000), sound}));
    TID3v2Tag tag;
    // A fresh object reads nothing first; removal finds the tag in the file itself.
    ASSERT_EQ(tag.RemoveFromFile(u16(p)), MP3ERR_None);
    EXPECT_EQ(readAll(p), sound);
    EXPECT_FALSE(tag.Exists());  // the object is not changed
    // The tag is gone now, so a second removal reports no tag and leaves the file alone.
    EXPECT_EQ(tag.RemoveFromFile(u16(p)), ID3ERR_NoTag);
    EXPECT_EQ(readAll(p), sound);

    // A file made only of a 600-byte tag becomes empty when the tag goes.
    const fs::path only = file("only.mp3", paddedTag(3, 600));
    ASSERT_EQ(tag.RemoveFromFile(u16(only)), MP3ERR_None);
    EXPECT_TRUE(readAll(only).empty());
    EXPECT_TRUE(scratchFiles().empty());
}

TEST_F(ID3v2Write, WritingToAFileWithoutTagPutsTheTagInFront)
{
    const Bytes sound = audio(4000);
    const fs::path p = file("plain.mp3", sound);
    TID3v2Tag tag;
    tag.SetArtist(u"x");
    ASSERT_EQ(tag.WriteToFile(u16(p)), MP3ERR_None);
    // The audio was moved back behind the new tag unchanged.
    EXPECT_EQ(tail(readAll(p), tag.Size()), sound);
    EXPECT_EQ(tag.RemoveFromFile(u16(p)), MP3ERR_None);
    // Removal right after writing gives back the original bytes exactly.
    EXPECT_EQ(readAll(p), sound);
}

// ---- failures ----------------------------------------------------------------------------

TEST_F(ID3v2Write, FilesThatCannotBeWritten)
{
    TID3v2Tag tag;
    tag.SetTitle(u"t");
    EXPECT_EQ(tag.WriteToFile(u16(m_dir / "missing.mp3")), MP3ERR_NoFile);
    // Neither call creates the file.
    EXPECT_EQ(tag.RemoveFromFile(u16(m_dir / "missing.mp3")), MP3ERR_NoFile);
    EXPECT_FALSE(fs::exists(m_dir / "missing.mp3"));

    // Another writer holds the file.
    const Bytes content = cat({paddedTag(3, 1000), audio(100)});
    const fs::path p = file("busy.mp3", content);
    // While another handle holds the file, both calls fail before changing anything.
    HeldFile holder(p.string());
    ASSERT_TRUE(holder.held());
    EXPECT_EQ(tag.WriteToFile(u16(p)), MP3ERR_FOpenRW);
    EXPECT_EQ(tag.RemoveFromFile(u16(p)), MP3ERR_FOpenRW);
    holder.release();
    EXPECT_EQ(readAll(p), content);

    // A read-only file, written by an ordinary user (permissions do not hold back root)
    // who may make scratch files.
    fs::permissions(p, fs::perms::owner_read | fs::perms::others_read);
    // The ordinary user must reach the folder and write the scratch folder, so the only failure
    // left is the read-only file.
    unprivileged::openToOthers(m_dir);
    unprivileged::openToOthers(m_scratch, /*writable=*/true);
    unprivileged::AsOrdinaryUser user;
    ASSERT_TRUE(user.active());
    const TMP3Error written = tag.WriteToFile(u16(p));
    const TMP3Error removed = tag.RemoveFromFile(u16(p));
    // The user is switched back before the checks, so a failed expectation cannot leave the test
    // running unprivileged.
    user.end();
    EXPECT_EQ(written, MP3ERR_FOpenRW);
    EXPECT_EQ(removed, MP3ERR_FOpenRW);
    EXPECT_EQ(readAll(p), content);
}

// Files keep what a rewrite changes in their journal, beside them: only a stream that is no
// file copies its audio into the temporary folder, and a missing one is named as $TMPDIR.
TEST_F(ID3v2Write, OnlyAStreamThatIsNoFileNeedsTheTemporaryFolder)
{
    const Bytes content = cat({paddedTag(3, 1000), audio(100)});
    const fs::path p = file("a.mp3", content);
    const fs::path missing = m_dir / "missing";
    // The temporary folder is set to a path that does not exist.
    m_tempFolder->set(missing.string());
    TID3v2Tag tag;
    {
        id3test::NoticeCatcher notices;
        platform::MemoryStream stream(content);
        // A memory stream must copy its audio into the missing folder, so removal fails with
        // FOpenCrt and changes nothing.
        EXPECT_EQ(tag.RemoveFromStream(stream), MP3ERR_FOpenCrt);
        EXPECT_EQ(stream.data(), content);
        ASSERT_EQ(notices.notices.size(), 1u);
#ifndef _WIN32
        // The notice names the variable and the folder it points to, with a trailing slash.
        EXPECT_NE(notices.notices[0].second.find("$TMPDIR (\"" + missing.string() + "/\")"), std::string::npos)
            << notices.notices[0].second;
#endif
    }
    tag.SetUsePadding(true);
    // "t" fits within the old 1000 bytes; 2000 characters do not, so the second write moves the
    // audio.
    const std::vector<std::pair<std::u16string, bool>> writes = {{u"t", true}, {std::u16string(2000, u'x'), false}};
    for (const auto& [title, inPlace] : writes) {
        tag.SetTitle(title);
        EXPECT_EQ(tag.WriteToFile(u16(p)), MP3ERR_None);
        EXPECT_EQ(tag.Size() == 1000, inPlace);
        EXPECT_EQ(tail(readAll(p), tag.Size()), audio(100));
    }
    EXPECT_EQ(tag.RemoveFromFile(u16(p)), MP3ERR_None);
    EXPECT_EQ(readAll(p), audio(100));
    // Neither the writes nor the removal of the file created the missing folder.
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(ID3v2Write, AudioCutShortWhileCopiedLeavesTheDestinationUntouched)
{
    const Bytes content = cat({paddedTag(3, 200), audio(5000)});
    TID3v2Tag tag;
    // 500 characters exceed the 200-byte old tag, so the audio must move.
    tag.SetTitle(std::u16string(500, u'x'));  // does not fit: the audio must move
    FaultStream s(content);
    // The content is 5200 bytes, so the copy of the audio breaks off at 1000.
    s.readLimit = 1000;
    EXPECT_EQ(tag.WriteToStream(s), ID3ERR_Cache);
    // The copy is read whole before any write, so a short read leaves every byte as it was.
    EXPECT_EQ(s.bytes(), content);

    FaultStream r(content);
    r.readLimit = 1000;
    EXPECT_EQ(tag.RemoveFromStream(r), ID3ERR_Cache);
    EXPECT_EQ(r.bytes(), content);
}

TEST_F(ID3v2Write, AnUnreadableHeaderIsAnErrorNotAMissingTag)
{
    const Bytes content = cat({paddedTag(3, 200), audio(500)});
    TID3v2Tag tag;
    tag.SetTitle(u"t");
    id3test::NoticeCatcher notices;
    FaultStream w(content);
    // Only 5 of the 10 header bytes can be read, so the header is unreadable rather than absent.
    w.readLimit = 5;
    EXPECT_EQ(tag.WriteToStream(w), ID3ERR_Unclassified);
    EXPECT_EQ(w.bytes(), content);
    FaultStream r(content);
    r.readLimit = 5;
    EXPECT_EQ(tag.RemoveFromStream(r), ID3ERR_Unclassified);
    EXPECT_EQ(r.bytes(), content);
    // One notice from writing and one from removal, each with its own title.
    ASSERT_EQ(notices.notices.size(), 2u);
    EXPECT_EQ(notices.notices[0].first, "Error Error");
    EXPECT_EQ(notices.notices[1].first, "Error");
    // A stream too short for any header has no tag.
    FaultStream tiny(bytes({'I', 'D', '3'}));
    // Three bytes cannot hold a header, so this counts as no tag at all.
    EXPECT_EQ(tag.RemoveFromStream(tiny), ID3ERR_NoTag);
}

TEST_F(ID3v2Write, FullDiskWhileTheAudioGoesBackKeepsItsCopyAndSaysWhere)
{
    const Bytes sound = audio(50000, 3);
    const Bytes content = cat({paddedTag(3, 200), sound});
    TID3v2Tag tag;
    tag.SetTitle(std::u16string(500, u'x'));
    FaultStream s(content);
    // The new tag and its padding take far fewer than 8000 bytes; the 50000 bytes of audio take
    // far more.
    s.writeBudget = 8000;  // the new tag and its padding fit, the audio does not
    id3test::NoticeCatcher notices;
    EXPECT_EQ(tag.WriteToStream(s), MP3ERR_FOpenR);

    const auto kept = scratchFiles();
    // The audio copy stays in the scratch folder so the audio is not lost.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readAll(kept[0]), sound);
    ASSERT_EQ(notices.notices.size(), 1u);
    EXPECT_EQ(notices.notices[0].first, "Error Error");
    // The notice names the kept file, so the user can find it.
    EXPECT_NE(notices.notices[0].second.find(kept[0].string()), std::string::npos);
}

TEST_F(ID3v2Write, FullDiskWhileTheTagIsWrittenInPlace)
{
    const Bytes content = cat({paddedTag(3, 4096), audio(1000)});
    FaultStream s(content);
    auto tag = std::make_unique<TID3v2Tag>();
    ASSERT_EQ(tag->ReadFromStream(s), MP3ERR_None);
    tag->SetTitle(u"new");
    // The budget is set after reading, so only the 4096-byte in-place write runs out.
    s.writeBudget = 100;
    EXPECT_EQ(tag->WriteToStream(s), MP3ERR_SWrite);
    // An in-place write touches only the tag's bytes; the audio from offset 4096 on stays as it
    // was.
    EXPECT_EQ(tail(s.bytes(), 4096), tail(content, 4096));  // the audio is never touched
    EXPECT_TRUE(scratchFiles().empty());
}

TEST_F(ID3v2Write, RemovalThatCannotWriteTheAudioBackKeepsItsCopy)
{
    const Bytes sound = audio(20000, 5);
    FaultStream s(cat({paddedTag(3, 300), sound}));
    // Removal writes the 20000 bytes of audio back to the start; only 5000 of them fit.
    s.writeBudget = 5000;
    id3test::NoticeCatcher notices;
    TID3v2Tag tag;
    EXPECT_EQ(tag.RemoveFromStream(s), MP3ERR_SWrite);
    const auto kept = scratchFiles();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readAll(kept[0]), sound);
    ASSERT_EQ(notices.notices.size(), 1u);
    EXPECT_EQ(notices.notices[0].first, "Error");
    EXPECT_NE(notices.notices[0].second.find(kept[0].string()), std::string::npos);
}

TEST_F(ID3v2Write, AFrameTooLargeForItsSizeFieldIsRefusedBeforeAnythingIsWritten)
{
    // v2.2 frame sizes have 24 bits.
    const Bytes content = cat({paddedTag(2, 500), audio(100)});
    platform::MemoryStream s(std::vector<unsigned char>(content.begin(), content.end()));
    auto tag = std::make_unique<TID3v2Tag>();
    ASSERT_EQ(tag->ReadFromStream(s), MP3ERR_None);
    // 2^24 bytes of 'A', one more than 24 bits can count.
    platform::MemoryStream huge(std::vector<unsigned char>(1u << 24, 0x41));
    // The owner "o" and its terminator add 2 bytes to the data.
    tag->SetPrivateFrame("o", &huge);  // 2 + 2^24 bytes
    id3test::NoticeCatcher notices;
    EXPECT_EQ(tag->WriteToStream(s), MP3ERR_SWrite);
    // The size is checked before any byte is written, so the stream still holds the original
    // content.
    EXPECT_EQ(Bytes(s.data().begin(), s.data().end()), content);
    ASSERT_EQ(notices.notices.size(), 1u);
    EXPECT_EQ(notices.notices[0].first, "Error Error");
    EXPECT_TRUE(scratchFiles().empty());
}

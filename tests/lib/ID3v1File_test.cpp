// The ID3v1 record: finding it, its two versions, and reading, writing and removing it in
// memory streams and in files.
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Notice.h"
#include "platform/Stream.h"
#include "tags/LiedTags_ID3v1.h"
#include "support/HeldFile.h"
#include "support/NativePath.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

using platform::MemoryStream;
using Bytes = std::vector<unsigned char>;

namespace {

// Offsets inside the record.
constexpr std::size_t TitleAt = 3, ArtistAt = 33, AlbumAt = 63, YearAt = 93, CommentAt = 97;
// ZeroByteAt and TrackAt are the last two of the comment's 30 bytes (97 + 28 = 125, 97 + 29 =
// 126). GenreAt is the final byte of the 128-byte record.
constexpr std::size_t ZeroByteAt = 125, TrackAt = 126, GenreAt = 127;

// Copies the raw bytes with no terminator and no bounds check, so callers must keep at +
// text.size() within the vector.
void put(Bytes& record, std::size_t at, std::string_view text)
{
    std::memcpy(record.data() + at, text.data(), text.size());
}

// A record with every field filled: 30 letters per text field, a four-digit year, a comment
// of 30 "c" and the given genre.
Bytes fullRecord(std::uint8_t genre = 17)
{
    // Every offset from 0 to 127 gets written, so the 30 "c" also fill bytes 125 and 126. The
    // record therefore reads as ID3v1.0 unless a test overwrites those two bytes.
    Bytes r(128, 0);
    put(r, 0, "TAG");
    put(r, TitleAt, std::string(30, 't'));
    put(r, ArtistAt, std::string(30, 'a'));
    put(r, AlbumAt, std::string(30, 'b'));
    put(r, YearAt, "1999");
    put(r, CommentAt, std::string(30, 'c'));
    r[GenreAt] = genre;
    return r;
}

// "audio" bytes followed by the record.
Bytes withAudio(std::size_t audioBytes, const Bytes& record)
{
    // The 0xAA filler never spells "TAG", so the only record a reader can find is the one appended
    // at the end.
    Bytes file(audioBytes, 0xAA);
    file.insert(file.end(), record.begin(), record.end());
    return file;
}

Bytes lastRecord(const Bytes& file)
{
    // Needs at least 128 bytes. Callers pass it only streams that a write has just appended to or
    // rewritten.
    return Bytes(file.end() - 128, file.end());
}

// Captures the notices that the library shows instead of message boxes.
struct NoticeCatcher {
    // Caption and message pairs, kept in the order the hook received them.
    std::vector<std::pair<std::string, std::string>> notices;
    NoticeCatcher()
    {
        // The lambda captures this, so the catcher must outlive every library call that can raise
        // a notice. The destructor installs an empty hook again.
        platform::setNoticeHook([this](const std::string& caption, const std::string& message) {
            notices.emplace_back(caption, message);
        });
    }
    ~NoticeCatcher() { platform::setNoticeHook({}); }
};

// A memory stream that fails in chosen ways.
class FaultyStream : public platform::Stream {
public:
    // Each switch below changes one operation; everything else is forwarded to the wrapped
    // MemoryStream unchanged.
    explicit FaultyStream(Bytes data) : m_inner(std::move(data)) {}
    bool throwOnRead = false;
    std::size_t writeLimit = SIZE_MAX;  // bytes a write moves at most
    bool fixedSize = false;

    std::size_t read(void* b, std::size_t n) override
    {
        if (throwOnRead)
            throw platform::ReadError("device gone while reading");
        return m_inner.read(b, n);
    }
    std::size_t write(const void* b, std::size_t n) override
    {
        // A limit below n makes the write report fewer bytes than asked. With writeLimit 100, a
        // 128-byte record comes back as 100.
        return m_inner.write(b, std::min(n, writeLimit));
    }
    std::int64_t seek(std::int64_t o, platform::SeekOrigin w) override { return m_inner.seek(o, w); }
    std::int64_t size() override { return m_inner.size(); }
    // With fixedSize set, resizing quietly does nothing and canSetSize reports false, so a remover
    // that trims without checking would leave the record in place.
    void setSize(std::int64_t s) override
    {
        if (!fixedSize)
            m_inner.setSize(s);
    }
    bool canSetSize() const override { return !fixedSize; }
    std::string name() const override { return "faulty stream"; }
    const Bytes& data() const { return m_inner.data(); }

private:
    MemoryStream m_inner;
};

} // namespace

TEST(ID3v1Record, VersionFromOffsets125And126)
{
    struct Case {
        const char* name;
        unsigned char at125, at126;
        std::uint8_t version, track;
        std::u16string comment;
    };
    // Each case replaces the last two of these 30 "c" with at125 and at126, so the expected
    // comment starts from the 28 that stay.
    const std::u16string c28(28, u'c');
    const Case cases[] = {
        {"v1.1: zero then track", 0x00, 0x07, 1, 7, c28},
        {"both zero: v1.0, 28 letters and the padding", 0x00, 0x00, 0, 0, c28},
        {"no zero at 125: v1.0, the last bytes are comment", 'x', 0x07, 0, 0, c28 + u"x"},
        {"letters at both: v1.0 with 30 letters", 'y', 'z', 0, 0, c28 + u"yz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes record = fullRecord();
        // Only the first case, a zero at 125 followed by a nonzero byte at 126, is expected to
        // read as version 1 with a track. A zero pair reads as v1.0 with track 0.
        record[ZeroByteAt] = c.at125;
        record[TrackAt] = c.at126;
        TID3v1Structure raw;
        // The raw structure is filled byte for byte from the 128-byte record, which the copy
        // relies on being at least sizeof raw long.
        std::memcpy(&raw, record.data(), sizeof raw);
        EXPECT_EQ(GetID3v1Version(raw), c.version);

        // With 500 audio bytes the record sits at 500..627, hence the expected position 500 + 128
        // = 628.
        MemoryStream stream(withAudio(500, record));
        TID3v1Tag tag;
        ASSERT_EQ(tag.ReadFromStream(stream), MP3ERR_None);
        EXPECT_EQ(stream.position(), 628);  // just after the record
        EXPECT_TRUE(tag.Exists());
        EXPECT_TRUE(tag.TagExists());
        EXPECT_EQ(tag.Version(), c.version);
        // In the third case byte 126 holds 7, but byte 125 is 'x', so the track reads as 0 and "x"
        // stays part of the comment.
        EXPECT_EQ(tag.trackByte(), c.track);
        EXPECT_EQ(tag.GetComment(), c.comment);
        EXPECT_EQ(tag.GetTitle(), std::u16string(30, u't'));
        EXPECT_EQ(tag.GetYear(), String4("1999"));
        EXPECT_EQ(tag.genreByte(), 17);
    }
}

TEST(ID3v1Record, V11CommentIsWrittenBackWithTwoZeroBytesBeforeTheTrack)
{
    Bytes record = fullRecord();
    record[ZeroByteAt] = 0;
    record[TrackAt] = 7;
    TID3v1Tag tag;
    MemoryStream in(record);
    ASSERT_EQ(tag.ReadFromStream(in), MP3ERR_None);
    // Ten zero bytes hold no record, so the write appends and lastRecord picks up exactly the
    // bytes written.
    MemoryStream out(Bytes(10, 0));
    ASSERT_EQ(tag.WriteToStream(out), MP3ERR_None);
    EXPECT_EQ(lastRecord(out.data()), record);  // a read and a write change no byte
}

TEST(ID3v1Record, TagIdIsCaseSensitiveAndAFailedReadClears)
{
    // Each id differs from "TAG" by letter case or position. "TA\0" copies its terminator as the
    // third byte.
    for (const char* id : {"tag", "Tag", "TAg", "TA\0", "XTA"}) {
        SCOPED_TRACE(id);
        TID3v1Tag tag;
        // A successful read with genre 42 comes first, so the failed read has to reset fields that
        // were really filled.
        MemoryStream good(fullRecord(42));
        ASSERT_EQ(tag.ReadFromStream(good), MP3ERR_None);

        Bytes record = fullRecord();
        std::memcpy(record.data(), id, 3);
        MemoryStream stream(withAudio(200, record));
        EXPECT_EQ(tag.ReadFromStream(stream), ID3ERR_NoTag);
        EXPECT_EQ(tag.lastReadResult(), ID3ERR_NoTag);
        // Nothing of the earlier read survives; the genre byte is 0, not 255.
        EXPECT_FALSE(tag.Exists());
        EXPECT_EQ(tag.Version(), 0);
        EXPECT_EQ(tag.GetTitle(), u"");
        EXPECT_EQ(tag.GetComment(), u"");
        // A cleared year is four zero bytes, not an empty string.
        EXPECT_EQ(tag.GetYear(), String4(std::string(4, '\0')));
        EXPECT_EQ(tag.trackByte(), 0);
        EXPECT_EQ(tag.genreByte(), 0);
        // Genre byte 0 maps to the name Blues, so a cleared tag shows Blues rather than an empty
        // genre.
        EXPECT_EQ(tag.GetGenre(), u"Blues");
    }
}

TEST(ID3v1Record, ShortStreams)
{
    // Every size is below 128, so no whole record fits even when the first bytes spell "TAG".
    for (std::size_t size : {0u, 3u, 100u, 127u}) {
        SCOPED_TRACE(size);
        Bytes original(size, 'T');  // even "TAG..." bytes do not make a record
        if (size >= 3)
            std::memcpy(original.data(), "TAG", 3);

        TID3v1Tag tag;
        MemoryStream reading(original);
        // Reading a stream too short for a record fails with MP3ERR_SRead, while removing reports
        // ID3ERR_NoTag and leaves the bytes alone.
        EXPECT_EQ(tag.ReadFromStream(reading), MP3ERR_SRead);
        EXPECT_FALSE(tag.Exists());

        MemoryStream removing(original);
        EXPECT_EQ(tag.RemoveFromStream(removing), ID3ERR_NoTag);
        EXPECT_EQ(removing.data(), original);

        MemoryStream writing(original);
        tag.SetTitle(u"Short");
        // The write appends instead of overwriting. For size 100 the stream grows to 228, and the
        // first 100 bytes stay as they were.
        EXPECT_EQ(tag.WriteToStream(writing), MP3ERR_None);
        ASSERT_EQ(writing.data().size(), size + 128);
        EXPECT_EQ(Bytes(writing.data().begin(), writing.data().begin() + size), original);
        EXPECT_EQ(std::memcmp(writing.data().data() + size, "TAGShort", 8), 0);
    }
}

TEST(ID3v1Record, WriteInPlaceOrAppendThenRemoveTwice)
{
    const Bytes audio(1000, 0xAA);
    MemoryStream stream(audio);
    TID3v1Tag tag;
    tag.SetTitle(u"One");
    ASSERT_EQ(tag.WriteToStream(stream), MP3ERR_None);
    // 1000 audio bytes + 128 record bytes = 1128.
    EXPECT_EQ(stream.size(), 1128);  // appended

    tag.SetTitle(u"Two");
    ASSERT_EQ(tag.WriteToStream(stream), MP3ERR_None);
    // The second write finds the record written before and overwrites it, so the size stays at
    // 1128.
    EXPECT_EQ(stream.size(), 1128);  // replaced in place
    TID3v1Tag reader;
    ASSERT_EQ(reader.ReadFromStream(stream), MP3ERR_None);
    EXPECT_EQ(reader.GetTitle(), u"Two");

    EXPECT_EQ(tag.RemoveFromStream(stream), MP3ERR_None);
    EXPECT_EQ(stream.data(), audio);
    // Now the last bytes are audio with no "TAG", so removal returns ID3ERR_NoTag and trims
    // nothing.
    EXPECT_EQ(tag.RemoveFromStream(stream), ID3ERR_NoTag);
    EXPECT_EQ(stream.data(), audio);  // the audio is never cut
    EXPECT_EQ(tag.GetTitle(), u"Two");  // removing leaves the object alone
}

TEST(ID3v1Record, TrackDecidesVersionAndCommentLengthOnDisk)
{
    // An ID3v1.0 record whose comment fills all 30 bytes, so that a cut shows which bytes the
    // track takes: with a track the comment keeps 28, then a zero byte and the track follow.
    const std::string comment = "abcdefghijklmnopqrstuvwxyz0123";
    // The comment's last letters '2' and '3' land at offsets 125 and 126, the bytes a track would
    // take.
    Bytes v10 = fullRecord();
    put(v10, CommentAt, comment);
    const struct {
        const char16_t* track;
        std::uint8_t at125, at126;
        std::uint8_t version;
        std::u16string commentRead;
    } cases[] = {
        {u"0", '2', '3', 0, u"abcdefghijklmnopqrstuvwxyz0123"},  // no track: ID3v1.0
        {u"1", 0x00, 0x01, 1, u"abcdefghijklmnopqrstuvwxyz01"},
        {u"5", 0x00, 0x05, 1, u"abcdefghijklmnopqrstuvwxyz01"},
        {u"255", 0x00, 0xFF, 1, u"abcdefghijklmnopqrstuvwxyz01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::toNativePath(c.track));
        TID3v1Tag tag;
        MemoryStream source(v10);
        ASSERT_EQ(tag.ReadFromStream(source), MP3ERR_None);
        ASSERT_EQ(tag.Version(), 0);
        // Track "0" keeps the '2','3' ending, so the record stays v1.0. Tracks 1, 5 and 255 put a
        // zero at 125 and the track at 126, which cuts the comment read back to its first 28
        // letters.
        tag.SetTrack(c.track);

        // 300 zero bytes hold no record, so the record is appended at offsets 300..427.
        MemoryStream written(Bytes(300, 0));
        ASSERT_EQ(tag.WriteToStream(written), MP3ERR_None);
        Bytes expected = v10;
        expected[ZeroByteAt] = c.at125;
        expected[TrackAt] = c.at126;
        EXPECT_EQ(lastRecord(written.data()), expected);
        // The object keeps the whole comment and what the last read found.
        EXPECT_EQ(tag.GetComment(), u"abcdefghijklmnopqrstuvwxyz0123");
        // Version still reports what the read of v10 found, not what the write produced.
        EXPECT_EQ(tag.Version(), 0);
        EXPECT_TRUE(tag.Exists());

        TID3v1Tag reader;
        ASSERT_EQ(reader.ReadFromStream(written), MP3ERR_None);
        EXPECT_EQ(reader.Version(), c.version);
        // GetTrack gives the track byte back as decimal text, e.g. 0xFF as "255".
        EXPECT_EQ(reader.GetTrack(), c.track);
        EXPECT_EQ(reader.GetComment(), c.commentRead);
    }

    // A fresh object writes a record, yet still says it found none.
    TID3v1Tag fresh;
    MemoryStream target(Bytes(10, 0));
    ASSERT_EQ(fresh.WriteToStream(target), MP3ERR_None);
    // Only a read that finds a record sets Exists; a write does not.
    EXPECT_FALSE(fresh.Exists());
}

TEST(ID3v1Record, ShortFieldsArePaddedWithZeroBytes)
{
    TID3v1Tag tag;
    tag.SetTitle(u"Abc");
    // The year slot is four bytes, and the two unused ones become zero bytes, not blanks.
    tag.SetYear(String4("84"));
    MemoryStream stream;
    ASSERT_EQ(tag.WriteToStream(stream), MP3ERR_None);
    const Bytes record = lastRecord(stream.data());
    Bytes title(record.begin() + TitleAt, record.begin() + TitleAt + 30);
    Bytes expectedTitle(30, 0);
    std::memcpy(expectedTitle.data(), "Abc", 3);
    EXPECT_EQ(title, expectedTitle);
    EXPECT_EQ(Bytes(record.begin() + YearAt, record.begin() + YearAt + 4), (Bytes{'8', '4', 0, 0}));
    // Nothing set the genre, so the fresh object's byte 0 is written as is.
    EXPECT_EQ(record[GenreAt], 0);
}

TEST(ID3v1Record, StreamFailures)
{
    // One catcher spans all three blocks, so notices pile up until the clear below.
    NoticeCatcher catcher;
    {
        FaultyStream stream(withAudio(50, fullRecord()));
        // A read that throws turns into ID3ERR_Unclassified for read, remove and write alike. Each
        // raises one notice with caption "Error" and the exception's message, three in all.
        stream.throwOnRead = true;
        TID3v1Tag tag;
        EXPECT_EQ(tag.ReadFromStream(stream), ID3ERR_Unclassified);
        EXPECT_EQ(tag.RemoveFromStream(stream), ID3ERR_Unclassified);
        EXPECT_EQ(tag.WriteToStream(stream), ID3ERR_Unclassified);
        EXPECT_FALSE(tag.Exists());
        ASSERT_EQ(catcher.notices.size(), 3u);
        EXPECT_EQ(catcher.notices[0].first, "Error");
        EXPECT_EQ(catcher.notices[0].second, "device gone while reading");
    }
    catcher.notices.clear();
    {
        FaultyStream stream(Bytes(50, 0));
        // 100 of the record's 128 bytes go through, a short write.
        stream.writeLimit = 100;
        TID3v1Tag tag;
        // The short write is reported as MP3ERR_SWrite and raises no notice, unlike the thrown
        // error above.
        EXPECT_EQ(tag.WriteToStream(stream), MP3ERR_SWrite);
        EXPECT_EQ(stream.data().size(), 50u);  // the part of the record that went through is taken back
        EXPECT_TRUE(catcher.notices.empty());
    }
    {
        // A stream that cannot be shortened must not report the record as removed.
        FaultyStream stream(withAudio(50, fullRecord()));
        stream.fixedSize = true;
        TID3v1Tag tag;
        // The failed trim returns ID3ERR_Unclassified with one "Error" notice, and the record
        // stays in the stream.
        EXPECT_EQ(tag.RemoveFromStream(stream), ID3ERR_Unclassified);
        EXPECT_EQ(stream.data(), withAudio(50, fullRecord()));
        ASSERT_EQ(catcher.notices.size(), 1u);
        EXPECT_EQ(catcher.notices[0].first, "Error");
    }
}

// ---- files ------------------------------------------------------------------------------

class ID3v1File : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = makeTempFolder("id3v1-test");
        // An empty folder name counts as failure, and the assertion stops the test before any file
        // is made.
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    // The tag's file methods take UTF-16 paths, so every call converts the UTF-8 path here.
    static std::u16string wide(const std::string& p) { return platform::fromNativePath(p); }

    void writeFile(const std::string& p, const Bytes& bytes) const
    {
        // Binary mode keeps every byte unchanged, so sizes such as 100 + 128 = 228 hold on every
        // platform.
        std::ofstream out(nativePath(p), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static Bytes readFile(const std::string& p)
    {
        std::ifstream in(nativePath(p), std::ios::binary);
        // Reads the whole file; a file that cannot be opened gives an empty vector.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_dir;
};

TEST_F(ID3v1File, ReadWriteRemoveOnDisk)
{
    // The non-ASCII letter checks that the name survives the wide() conversion the file methods
    // need.
    const std::string file = path("Lied \u00E4.mp3");
    const Bytes audio(100, 0xAA);
    writeFile(file, audio);

    TID3v1Tag tag;
    // 100 bytes are shorter than a record, so reading gives MP3ERR_SRead and removing gives
    // ID3ERR_NoTag.
    EXPECT_EQ(tag.ReadFromFile(wide(file)), MP3ERR_SRead);
    EXPECT_EQ(tag.RemoveFromFile(wide(file)), ID3ERR_NoTag);
    EXPECT_EQ(readFile(file), audio);

    tag.SetArtist(u"K\u00FCnstler");
    tag.SetTrack(u"3");
    ASSERT_EQ(tag.WriteToFile(wide(file)), MP3ERR_None);
    // 100 + 128 = 228. The second write replaces the record rather than adding another.
    EXPECT_EQ(readFile(file).size(), 228u);
    ASSERT_EQ(tag.WriteToFile(wide(file)), MP3ERR_None);
    EXPECT_EQ(readFile(file).size(), 228u);

    TID3v1Tag reader;
    ASSERT_EQ(reader.ReadFromFile(wide(file)), MP3ERR_None);
    EXPECT_EQ(reader.lastReadResult(), MP3ERR_None);
    EXPECT_EQ(reader.GetArtist(), u"K\u00FCnstler");
    EXPECT_EQ(reader.GetTrack(), u"3");
    // Track 3 was written as an ID3v1.1 record, so the reader sees version 1.
    EXPECT_EQ(reader.Version(), 1);

    EXPECT_EQ(tag.RemoveFromFile(wide(file)), MP3ERR_None);
    EXPECT_EQ(readFile(file), audio);
    EXPECT_EQ(tag.RemoveFromFile(wide(file)), ID3ERR_NoTag);
    EXPECT_EQ(readFile(file), audio);
}

TEST_F(ID3v1File, MissingFilesAreNeverCreated)
{
    const std::string missing = path("missing.mp3");
    TID3v1Tag tag;
    MemoryStream source(fullRecord(3));
    // The object is filled first (genre 3) to show that a missing file leaves its fields as they
    // were, unlike a missing record, which clears them.
    ASSERT_EQ(tag.ReadFromStream(source), MP3ERR_None);

    EXPECT_EQ(tag.ReadFromFile(wide(missing)), MP3ERR_NoFile);
    EXPECT_EQ(tag.lastReadResult(), MP3ERR_NoFile);
    EXPECT_TRUE(tag.Exists());  // fields unchanged
    EXPECT_EQ(tag.genreByte(), 3);
    // Writing does not create a file that is not there.
    EXPECT_EQ(tag.WriteToFile(wide(missing)), MP3ERR_NoFile);
    EXPECT_EQ(tag.RemoveFromFile(wide(missing)), MP3ERR_NoFile);
    EXPECT_FALSE(platform::fileExists(wide(missing)));
    // A folder is no file either.
    EXPECT_EQ(tag.WriteToFile(wide(m_dir)), MP3ERR_NoFile);
    EXPECT_EQ(tag.ReadFromFile(wide(m_dir)), MP3ERR_NoFile);
}

TEST_F(ID3v1File, FileInUseCannotBeOpenedForWritingAndStaysUnchanged)
{
    const std::string file = path("busy.mp3");
    const Bytes original = withAudio(300, fullRecord());
    writeFile(file, original);
    // Cuts the lock wait to 20 ms so the blocked opens fail quickly. The old value it returns is
    // put back at the end.
    const int wait = platform::FileStream::setLockWaitMilliseconds(20);
    // Held through a unique_ptr so that reset() can drop the lock in the middle of the test.
    auto writer = std::make_unique<platform::FileStream>(file, platform::FileStream::Mode::ReadWrite);  // holds the lock

    TID3v1Tag tag;
    tag.SetTitle(u"Changed");
    EXPECT_EQ(tag.WriteToFile(wide(file)), MP3ERR_FOpenRW);
    EXPECT_EQ(tag.RemoveFromFile(wide(file)), MP3ERR_FOpenRW);
    EXPECT_EQ(readFile(file), original);
    // Readers wait for the writer, so that they never see a record half written.
    EXPECT_EQ(tag.ReadFromFile(wide(file)), MP3ERR_FOpenR);
    writer.reset();
    // Once the writer is gone the read succeeds and finds fullRecord's title of 30 "t".
    EXPECT_EQ(tag.ReadFromFile(wide(file)), MP3ERR_None);
    EXPECT_EQ(tag.GetTitle(), std::u16string(30, u't'));
    platform::FileStream::setLockWaitMilliseconds(wait);
}

TEST_F(ID3v1File, ExistingFileThatCannotBeOpened)
{
    // With no file descriptor left to the process, an existing file cannot be opened, even
    // by the superuser; on Windows another program holds it open without sharing.
    const std::string name = path("busy.mp3");
    const Bytes content = withAudio(100, fullRecord());
    writeFile(name, content);
    ASSERT_TRUE(platform::fileExists(wide(name)));

#ifdef _WIN32
    HeldFile holder(name);
    ASSERT_TRUE(holder.held());
    const int wait = platform::FileStream::setLockWaitMilliseconds(50);
#else
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    // dup(0) yields the lowest free descriptor. Closing it again and setting the soft limit to
    // that number leaves no descriptor for any further open.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = old;
    // Only the soft limit is lowered, so raising it back needs no privilege.
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
#endif
    TID3v1Tag tag;
    // All four results are taken while the file is blocked and checked only after the limit or
    // holder is restored.
    const TMP3Error read = tag.ReadFromFile(wide(name));
    const TMP3Error lastRead = tag.lastReadResult();
    const TMP3Error written = tag.WriteToFile(wide(name));
    const TMP3Error removed = tag.RemoveFromFile(wide(name));
#ifdef _WIN32
    platform::FileStream::setLockWaitMilliseconds(wait);
    holder.release();
#else
    ::setrlimit(RLIMIT_NOFILE, &old);
#endif

    EXPECT_EQ(read, MP3ERR_FOpenR);
    EXPECT_EQ(lastRead, MP3ERR_FOpenR);
    EXPECT_EQ(written, MP3ERR_FOpenRW);
    EXPECT_EQ(removed, MP3ERR_FOpenRW);
    // None of the failed calls touched the file's bytes.
    EXPECT_EQ(readFile(name), content);
}

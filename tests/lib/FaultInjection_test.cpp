// Writers that fail half way. Every write and removal of both tags runs against a stream that
// fails after N bytes, for every N up to the bytes the operation moves, and against a small
// file system that fills up. After each failure the result code must be the one the failure
// rules name for that point, and the audio must survive: either the file is as it was, or the
// audio stands complete behind the new tag, or a notice names a scratch file that holds all
// of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "platform/Errors.h"
#include "support/FailingStream.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "support/Id3v2Builder.h"
#include "tags/LiedTags.h"

namespace fs = std::filesystem;
using namespace id3test;
using testsupport::FailingStream;
using Style = testsupport::FailingStream::WriteFailure;

namespace {

constexpr std::int64_t NoLimit = FailingStream::NoLimit;
constexpr std::int64_t HeaderBytes = 10;  // the ID3v2 tag header
// Padding rounds to this, which keeps the sweeps short.
constexpr std::int64_t SmallCluster = 128;

Bytes from(const Bytes& b, std::size_t at)
{
    return at <= b.size() ? Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.end()) : Bytes{};
}

// Audio-like bytes: frame syncs, 0xFF runs and zeros, so that nothing survives by accident.
Bytes audio(std::size_t size)
{
    Bytes b(size);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        b[i] = i % 97 == 0 ? 0xFF : static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

Bytes id3v1Record()
{
    return cat({ascii("TAG"), ascii("Titel"), zeros(122 - 5), bytes({0, 7, 17})});
}

// Scratch files go to a folder of the test's own, so that every file left behind is seen.
class FaultInjection : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dirTemplate[] = "/tmp/faultinjection.XXXXXX";
        ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
        m_dir = dirTemplate;
        m_scratch = m_dir / "tmp";
        fs::create_directory(m_scratch);
        const char* old = std::getenv("TMPDIR");
        m_hadTmpdir = old != nullptr;
        if (old)
            m_oldTmpdir = old;
        setScratchFolder(m_scratch);
        // Journals of files whose folder takes none go here, not into the user's folder.
        ::setenv("XDG_STATE_HOME", (m_dir / "state").c_str(), 1);
        m_previousQuery = SetClusterSizeQuery([](const std::u16string&) { return SmallCluster; });
    }
    void TearDown() override
    {
        SetClusterSizeQuery(m_previousQuery);
        ::unsetenv("XDG_STATE_HOME");
        if (m_hadTmpdir)
            ::setenv("TMPDIR", m_oldTmpdir.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    void setScratchFolder(const fs::path& folder)
    {
        m_scratch = folder;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    std::vector<fs::path> scratchFiles() const
    {
        std::vector<fs::path> list;
        for (const auto& e : fs::directory_iterator(m_scratch))
            list.push_back(e.path());
        return list;
    }
    void clearScratch()
    {
        for (const fs::path& p : scratchFiles())
            fs::remove(p);
        m_notices.notices.clear();
    }
    // The scratch file that a notice names, when it holds exactly the audio.
    bool noticeNamesCompleteCopy(const Bytes& sound, const std::string& caption) const
    {
        for (const auto& [noticeCaption, message] : m_notices.notices) {
            if (noticeCaption != caption)
                continue;
            for (const fs::path& p : scratchFiles())
                if (message.find(p.string()) != std::string::npos && readAll(p) == sound)
                    return true;
        }
        return false;
    }

    fs::path copyPath() const { return m_dir / "copy.mp3"; }

    fs::path m_dir;
    fs::path m_scratch;
    NoticeCatcher m_notices;

private:
    bool m_hadTmpdir = false;
    std::string m_oldTmpdir;
    TClusterSizeQuery m_previousQuery;
};

// ---- ID3v2 -------------------------------------------------------------------------------

// A file, the size of the tag already in it, and how its tag is changed before writing.
struct V2Case {
    const char* what;
    Bytes file;
    std::size_t oldTagSize;
    std::function<void(TID3v2Tag&)> change;
};

std::vector<V2Case> id3v2Cases()
{
    const Bytes sound = cat({audio(700), id3v1Record()});
    const Bytes padded = tag(3, 0, cat({textFrame(3, "TIT2", "old"), zeros(300)}));
    const Bytes tight = tag(3, 0, textFrame(3, "TIT2", "old"));
    const Bytes v24 = tag(4, 0, cat({textFrame(4, "TIT2", "old"), zeros(200)}));
    const Bytes unsynchronised = tag(3, 0x80, cat({ascii("TIT2"), bigEndian32(5), bytes({0, 0}),  // 5 bytes once synchronised
                                                       bytes({0, 'o', 0xFF, 0x00, 'l', 'd'})}));
    const auto longComment = [](TID3v2Tag& t) { t.SetComment(std::u16string(400, u'k')); };
    return {
        {"in place", cat({padded, sound}), padded.size(), [](TID3v2Tag& t) { t.SetTitle(u"new"); }},
        {"audio moved", cat({tight, sound}), tight.size(), longComment},
        {"audio moved, no padding", cat({tight, sound}), tight.size(),
         [&](TID3v2Tag& t) { longComment(t); t.SetUsePadding(false); }},
        {"no tag before", sound, 0, [](TID3v2Tag& t) { t.SetTitle(u"new"); }},
        {"v2.4 unsynchronised in place", cat({v24, sound}), v24.size(),
         [](TID3v2Tag& t) { t.SetTitle(u"\u00FF\u00E0"); t.SetFlgUnsynch(true); }},
        {"v2.3 unsynchronised, audio moved", cat({unsynchronised, sound}), unsynchronised.size(), longComment},
    };
}

// The tag of the case's file, changed as the case says. It is read from a copy on disk so
// that it knows a file name, and with it the (small, faked) cluster size of its padding.
std::unique_ptr<TID3v2Tag> changedTag(const V2Case& c, const fs::path& copy)
{
    writeAll(copy, c.file);
    auto t = std::make_unique<TID3v2Tag>();
    const TMP3Error read = t->ReadFromFile(platform::fromNativePath(copy.string()));
    EXPECT_TRUE(read == MP3ERR_None || read == ID3ERR_NoTag) << c.what;
    c.change(*t);
    return t;
}

struct Moved {
    std::int64_t written = 0;
    std::int64_t read = 0;
};

// What the write moves when nothing fails, and that it then succeeds. A tag can be written
// any number of times, so one tag object serves a whole sweep.
Moved measureWrite(TID3v2Tag& t, const V2Case& c)
{
    platform::MemoryStream mem(c.file);
    FailingStream counting(mem);
    EXPECT_EQ(t.WriteToStream(counting), MP3ERR_None) << c.what;
    EXPECT_EQ(from(mem.data(), t.Size()), from(c.file, c.oldTagSize)) << c.what;
    return {counting.bytesWritten(), counting.bytesRead()};
}

TEST_F(FaultInjection, ID3v2WriteFailingAfterEveryByteCount)
{
    for (const V2Case& c : id3v2Cases()) {
        const auto t = changedTag(c, copyPath());
        const Moved moved = measureWrite(*t, c);
        const Bytes sound = from(c.file, c.oldTagSize);
        clearScratch();
        for (Style style : {Style::Raise, Style::ShortCount}) {
            for (std::int64_t n = 0; n < moved.written; ++n) {
                SCOPED_TRACE(std::string(c.what) + ", write fails after " + std::to_string(n) + " bytes" +
                             (style == Style::Raise ? " (raising)" : " (short count)"));
                platform::MemoryStream mem(c.file);
                FailingStream s(mem, n, NoLimit, style);
                const TMP3Error result = t->WriteToStream(s);
                ASSERT_TRUE(s.failed());
                const bool inPlace = moved.written == static_cast<std::int64_t>(t->Size());
                // The new tag and its padding go first; the audio follows when it moved.
                const TMP3Error expected = n < static_cast<std::int64_t>(t->Size()) ? MP3ERR_SWrite : MP3ERR_FOpenR;
                ASSERT_EQ(result, expected);
                if (inPlace) {
                    ASSERT_EQ(mem.data().size(), c.file.size());
                    ASSERT_EQ(from(mem.data(), c.oldTagSize), sound) << "the audio was touched";
                    ASSERT_TRUE(scratchFiles().empty());
                } else {
                    ASSERT_TRUE(noticeNamesCompleteCopy(sound, "Error Error")) << "the audio may be lost";
                    ASSERT_EQ(scratchFiles().size(), 1u) << "the scratch file of the tag was left behind";
                }
                clearScratch();
            }
        }
    }
}

TEST_F(FaultInjection, ID3v2WriteWhoseReadsFailAfterEveryByteCount)
{
    for (const V2Case& c : id3v2Cases()) {
        const auto t = changedTag(c, copyPath());
        const Moved moved = measureWrite(*t, c);
        clearScratch();
        for (std::int64_t n = 0; n < moved.read; ++n) {
            SCOPED_TRACE(std::string(c.what) + ", reads fail after " + std::to_string(n) + " bytes");
            platform::MemoryStream mem(c.file);
            FailingStream s(mem, NoLimit, n);
            const TMP3Error result = t->WriteToStream(s);
            ASSERT_TRUE(s.failed());
            // Nothing is written before the audio is safe in its scratch file. The header
            // comes first; after it, only the audio is read.
            EXPECT_EQ(mem.data(), c.file);
            EXPECT_EQ(s.bytesWritten(), 0);
            EXPECT_EQ(result, n < HeaderBytes ? ID3ERR_Unclassified : ID3ERR_Cache) << MP3ErrorName(result);
            clearScratch();
        }
    }
}

TEST_F(FaultInjection, ID3v2RemovalFailingAfterEveryByteCount)
{
    for (const V2Case& c : id3v2Cases()) {
        if (c.oldTagSize == 0)
            continue;
        const Bytes sound = from(c.file, c.oldTagSize);
        platform::MemoryStream measured(c.file);
        FailingStream counting(measured);
        TID3v2Tag t;
        ASSERT_EQ(t.RemoveFromStream(counting), MP3ERR_None) << c.what;
        ASSERT_EQ(measured.data(), sound) << c.what;
        clearScratch();

        for (Style style : {Style::Raise, Style::ShortCount}) {
            for (std::int64_t n = 0; n < counting.bytesWritten(); ++n) {
                SCOPED_TRACE(std::string(c.what) + ", write fails after " + std::to_string(n) + " bytes");
                platform::MemoryStream mem(c.file);
                FailingStream s(mem, n, NoLimit, style);
                ASSERT_EQ(t.RemoveFromStream(s), MP3ERR_SWrite);
                ASSERT_TRUE(noticeNamesCompleteCopy(sound, "Error")) << "the audio may be lost";
                clearScratch();
            }
        }
        for (std::int64_t n = 0; n < counting.bytesRead(); ++n) {
            SCOPED_TRACE(std::string(c.what) + ", reads fail after " + std::to_string(n) + " bytes");
            platform::MemoryStream mem(c.file);
            FailingStream s(mem, NoLimit, n);
            const TMP3Error result = t.RemoveFromStream(s);
            // An unreadable header is no missing tag.
            EXPECT_EQ(result, n < HeaderBytes ? ID3ERR_Unclassified : ID3ERR_Cache) << MP3ErrorName(result);
            EXPECT_EQ(mem.data(), c.file);
            clearScratch();
        }
        {
            SCOPED_TRACE(std::string(c.what) + ", the stream cannot be cut");
            platform::MemoryStream mem(c.file);
            FailingStream s(mem);
            s.failSetSize(true);
            EXPECT_EQ(t.RemoveFromStream(s), ID3ERR_Unclassified);
            EXPECT_EQ(mem.data(), c.file);
            ASSERT_EQ(m_notices.notices.size(), 1u);
            EXPECT_EQ(m_notices.notices[0].first, "Error");
            EXPECT_TRUE(scratchFiles().empty());
            clearScratch();
        }
    }
}

// A rewrite in place that would grow the file beyond the room its disk has left is refused
// before the first byte changes, and the copy of the audio goes.
TEST_F(FaultInjection, ID3v2RewriteThatCannotFitIsRefusedUpFront)
{
    const Bytes sound = cat({audio(20000), id3v1Record()});
    const Bytes file = cat({tag(3, 0, textFrame(3, "TIT2", "old")), sound});
    TID3v2Tag t;
    t.SetTitle(std::u16string(3000, u'n'));
    for (const std::int64_t room : {std::int64_t{0}, std::int64_t{50000}, std::int64_t{10} << 20}) {
        SCOPED_TRACE("room: " + std::to_string(room));
        platform::MemoryStream mem(file);
        FailingStream s(mem);
        s.setSpaceLeft(room);
        m_notices.notices.clear();
        const TMP3Error result = t.WriteToStream(s);
        if (room < 100000) {
            EXPECT_EQ(result, MP3ERR_SWrite);
            EXPECT_EQ(mem.data(), file);
            EXPECT_EQ(platform::lastFileFault().fault, platform::FileFault::NoSpace);
            ASSERT_EQ(m_notices.notices.size(), 1u);
            EXPECT_NE(m_notices.notices[0].second.find("no space left"), std::string::npos);
        } else {
            EXPECT_EQ(result, MP3ERR_None);
            EXPECT_EQ(from(mem.data(), t.Size()), sound);
        }
        EXPECT_TRUE(scratchFiles().empty());
    }
}

// ---- ID3v1 -------------------------------------------------------------------------------

TEST_F(FaultInjection, ID3v1WriteAndRemoveFailingAfterEveryByteCount)
{
    const Bytes sound = audio(500);
    TID3v1Tag tag;
    tag.SetTitle(u"Neuer Titel");
    tag.SetTrack(u"9");
    for (const Bytes& file : {cat({sound, id3v1Record()}), sound}) {
        const bool hasRecord = file.size() > sound.size();
        SCOPED_TRACE(hasRecord ? "file with a record" : "file without a record");
        for (Style style : {Style::Raise, Style::ShortCount}) {
            for (std::int64_t n = 0; n < static_cast<std::int64_t>(ID3v1RecordSize); ++n) {
                SCOPED_TRACE("write fails after " + std::to_string(n) + " bytes");
                platform::MemoryStream mem(file);
                FailingStream s(mem, n, NoLimit, style);
                m_notices.notices.clear();
                const TMP3Error result = tag.WriteToStream(s);
                // A write that moves nothing and raises is an error of the stream; one that
                // comes up short is a short write. Either way a record being appended is taken
                // back, so the file keeps its length.
                if (n == 0 && style == Style::Raise) {
                    EXPECT_EQ(result, ID3ERR_Unclassified);
                    EXPECT_EQ(m_notices.notices.size(), 1u);
                } else {
                    EXPECT_EQ(result, MP3ERR_SWrite);
                    EXPECT_TRUE(m_notices.notices.empty());
                }
                EXPECT_EQ(mem.data().size(), file.size());
                EXPECT_TRUE(std::equal(sound.begin(), sound.end(), mem.data().begin()));
            }
        }
        for (std::int64_t n = 0; n < 3; ++n) {
            SCOPED_TRACE("reads fail after " + std::to_string(n) + " bytes");
            platform::MemoryStream mem(file);
            FailingStream s(mem, NoLimit, n);
            m_notices.notices.clear();
            EXPECT_EQ(tag.WriteToStream(s), ID3ERR_Unclassified);
            EXPECT_EQ(mem.data(), file);
            FailingStream r(mem, NoLimit, n);
            EXPECT_EQ(tag.RemoveFromStream(r), ID3ERR_Unclassified);
            EXPECT_EQ(mem.data(), file);
            EXPECT_EQ(m_notices.notices.size(), 2u);
        }
    }
    platform::MemoryStream mem(cat({sound, id3v1Record()}));
    FailingStream s(mem);
    s.failSetSize(true);
    m_notices.notices.clear();
    EXPECT_EQ(tag.RemoveFromStream(s), ID3ERR_Unclassified);
    EXPECT_EQ(mem.data(), cat({sound, id3v1Record()}));
    EXPECT_EQ(m_notices.notices.size(), 1u);
}

TEST_F(FaultInjection, ID3v1ReadFailingAfterEveryByteCount)
{
    const Bytes file = cat({audio(200), id3v1Record()});
    for (std::int64_t n = 0; n < static_cast<std::int64_t>(ID3v1RecordSize); ++n) {
        platform::MemoryStream mem(file);
        FailingStream s(mem, NoLimit, n);
        TID3v1Tag tag;
        m_notices.notices.clear();
        EXPECT_EQ(tag.ReadFromStream(s), ID3ERR_Unclassified) << n;
        EXPECT_FALSE(tag.Exists()) << n;
        EXPECT_EQ(m_notices.notices.size(), 1u) << n;
    }
}

// ---- a file system that fills up ---------------------------------------------------------

// A tmpfs of a few pages, mounted for the test and unmounted afterwards.
class FullDisk : public FaultInjection {
protected:
    static constexpr std::size_t Size = 256 * 1024;

    void SetUp() override
    {
        FaultInjection::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "Filling a real file system needs root to mount a small tmpfs; run the "
                            "tests as root (CI does) to include it.";
        m_mount = m_dir / "mnt";
        fs::create_directory(m_mount);
        const std::string options = "size=" + std::to_string(Size) + ",mode=0700";
        if (::mount("liedwerk-test", m_mount.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            GTEST_SKIP() << "Cannot mount a tmpfs here (" << std::strerror(errno)
                         << "); the test of a file system that fills up is left out.";
        m_mounted = true;
        fs::create_directory(m_mount / "tmp");
        setScratchFolder(m_mount / "tmp");
    }
    void TearDown() override
    {
        if (m_mounted)
            ::umount2(m_mount.c_str(), MNT_DETACH);
        FaultInjection::TearDown();
    }

    // Puts the file in place and fills the file system until only `room` bytes are free.
    fs::path prepare(const Bytes& content, std::size_t room)
    {
        for (const auto& e : fs::directory_iterator(m_mount))
            if (e.path().filename() != "tmp")
                fs::remove(e.path());
        clearScratch();
        const fs::path target = m_mount / "song.mp3";
        writeAll(target, content);
        struct statvfs st {};
        EXPECT_EQ(::statvfs(m_mount.c_str(), &st), 0);
        const std::size_t free = st.f_bavail * st.f_frsize;
        if (free > room)
            writeAll(m_mount / "filler", Bytes(free - room, 0x55));
        return target;
    }

    fs::path m_mount;
    bool m_mounted = false;
};

// The file is replaced by a new one where it can be, rewritten in place where another name
// links to it. Either way a full disk leaves it exactly as it was, says so, and leaves no
// partial copy behind.
TEST_F(FullDisk, ID3v2WriteAndRemove)
{
    const Bytes sound = cat({audio(60 * 1024), id3v1Record()});
    const Bytes oldTag = tag(3, 0, textFrame(3, "TIT2", "old"));
    const Bytes file = cat({oldTag, sound});
    for (const bool hardLink : {false, true}) {
        int failures = 0;
        int successes = 0;
        for (std::size_t room = 0; room <= 160 * 1024; room += 4096) {
            SCOPED_TRACE(std::string(hardLink ? "rewritten in place" : "replaced") + ", free bytes: " +
                         std::to_string(room));
            const fs::path target = prepare(file, room);
            if (hardLink)
                fs::create_hard_link(target, m_mount / "second-name.mp3");
            const auto listed = [&] {
                std::vector<std::string> names;
                for (const auto& e : fs::directory_iterator(m_mount))
                    names.push_back(e.path().filename().string());
                std::sort(names.begin(), names.end());
                return names;
            };
            const std::vector<std::string> before = listed();
            TID3v2Tag tag;
            tag.SetComment(std::u16string(3000, u'k'));  // too big for the old tag: the audio moves
            const TMP3Error result = tag.WriteToFile(platform::fromNativePath(target.string()));
            const Bytes now = readAll(target);
            if (result == MP3ERR_None) {
                ++successes;
                EXPECT_EQ(from(now, tag.Size()), sound);
            } else {
                ++failures;
                EXPECT_TRUE(result == MP3ERR_FOpenCrt || result == ID3ERR_Cache || result == MP3ERR_SWrite)
                    << MP3ErrorName(result);
                EXPECT_EQ(now, file) << "a full disk must leave the file as it was";
                EXPECT_EQ(platform::lastFileFault().fault, platform::FileFault::NoSpace);
            }
            EXPECT_EQ(listed(), before) << "no partial file stays";
            EXPECT_TRUE(scratchFiles().empty());

            const fs::path again = prepare(file, room);
            if (hardLink)
                fs::create_hard_link(again, m_mount / "second-name.mp3");
            const TMP3Error removed = tag.RemoveFromFile(platform::fromNativePath(again.string()));
            const Bytes afterRemoval = readAll(again);
            if (removed == MP3ERR_None) {
                EXPECT_EQ(afterRemoval, sound);
            } else {
                EXPECT_TRUE(afterRemoval == file || noticeNamesCompleteCopy(sound, "Error")) << MP3ErrorName(removed);
            }
        }
        // The sweep must have reached both sides of the line.
        EXPECT_GT(failures, 0);
        EXPECT_GT(successes, 0);
    }
}

TEST_F(FullDisk, ID3v1Write)
{
    // The file ends on a page boundary, so the record needs a new page, and its journal
    // beside it another: with one page free the journal takes it and the record fails.
    const Bytes sound = audio(4 * 4096);
    TID3v1Tag tag;
    tag.SetTitle(u"Titel");
    for (std::size_t room : {std::size_t{0}, std::size_t{4096}, std::size_t{8192}}) {
        SCOPED_TRACE("free bytes: " + std::to_string(room));
        const fs::path target = prepare(sound, room);
        m_notices.notices.clear();
        const TMP3Error result = tag.WriteToFile(platform::fromNativePath(target.string()));
        const Bytes now = readAll(target);
        EXPECT_TRUE(std::equal(sound.begin(), sound.end(), now.begin()));
        if (room < 8192) {
            EXPECT_TRUE(result == ID3ERR_Unclassified || result == MP3ERR_SWrite) << MP3ErrorName(result);
            EXPECT_EQ(now.size(), sound.size()) << "no part of the record stays";
            EXPECT_EQ(platform::lastFileFault().fault, platform::FileFault::NoSpace);
        } else {
            EXPECT_EQ(result, MP3ERR_None);
            EXPECT_EQ(now.size(), sound.size() + ID3v1RecordSize);
        }
    }
}

} // namespace

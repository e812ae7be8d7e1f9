// Rollback journals that must not be applied, and what killed writers leave under a name: a
// journal whose file changed since, a damaged journal and one whose writer still holds the
// file are left alone (the first two reported once); a rewrite with no place for its journal
// is refused; a listing removes the scratch files of writers that have gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/vfs.h>
#include <linux/magic.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "support/ClosedFolder.h"
#include "support/Id3v2Builder.h"
#include "support/KillingOps.h"
#include "support/Mp3Builder.h"
#include "tags/LiedTags.h"

namespace fs = std::filesystem;
using namespace id3test;

namespace {

std::u16string u16(const fs::path& p)
{
    return platform::fromNativePath(p.string());
}

std::size_t count(const NoticeCatcher& catcher, const std::string& words)
{
    std::size_t n = 0;
    for (const auto& notice : catcher.notices)
        n += notice.second.find(words) != std::string::npos;
    return n;
}

class RollbackJournal : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/rollbackjournal.XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_dir = templ;
        m_music = m_dir / "music";
        fs::create_directory(m_music);
        ::setenv("XDG_STATE_HOME", (m_dir / "state").c_str(), 1);
        m_file = m_music / "song.mp3";
        m_other = m_music / "second-name.mp3";
        m_original = tag(3, 0, cat({textFrame(3, "TIT2", "alt"), zeros(300)}));
        mp3builder::append(m_original, mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 300));
        writeAll(m_file, m_original);
        fs::create_hard_link(m_file, m_other);  // no new file can take its place: rewritten in place
    }
    void TearDown() override
    {
        ::unsetenv("XDG_STATE_HOME");
        fs::remove_all(m_dir);
    }

    fs::path journal() const { return killing::journalBeside(m_file); }
    // A write that moves the audio killed where it leaves the file half written.
    void interruptAWrite() { ASSERT_FALSE(killing::interruptAWrite(m_file, m_original).empty()); }

    fs::path m_dir;
    fs::path m_music;
    fs::path m_file;
    fs::path m_other;
    Bytes m_original;
};

TEST_F(RollbackJournal, AJournalWhoseFileChangedSinceIsKeptReportedOnceAndBlocksTheNextRewrite)
{
    interruptAWrite();
    // Another program wrote into the file after the interruption.
    Bytes changed = readAll(m_file);
    std::fill(changed.begin() + 100, changed.begin() + 700, 'Z');
    writeAll(m_file, changed);
    NoticeCatcher notices;
    TID3v2Tag tag;
    tag.ReadFromFile(u16(m_other));
    tag.ReadFromFile(u16(m_file));
    EXPECT_EQ(count(notices, "does not match"), 1u);
    EXPECT_EQ(readAll(m_file), changed) << "a journal that does not match was applied";
    ASSERT_FALSE(journal().empty());
    ASSERT_EQ(notices.facts.size(), 1u);
    EXPECT_EQ(notices.facts[0].kind, platform::NoticeKind::JournalKept);
    EXPECT_EQ(notices.facts[0].path, m_other.string()) << "the name it was opened by";
    EXPECT_EQ(notices.facts[0].journal, journal().string());

    tag.SetTitle(u"neu");
    EXPECT_NE(tag.WriteToFile(u16(m_file)), MP3ERR_None);
    EXPECT_EQ(readAll(m_file), changed);
    EXPECT_EQ(count(notices, journal().string()), 2u) << "the refusal names the journal";
}

TEST_F(RollbackJournal, ADamagedJournalIsKeptAndNeverApplied)
{
    interruptAWrite();
    const Bytes halfWritten = readAll(m_file);
    Bytes damaged = readAll(journal());
    damaged[damaged.size() / 2] ^= 0x40;
    writeAll(journal(), damaged);
    NoticeCatcher notices;
    TID3v2Tag tag;
    tag.ReadFromFile(u16(m_file));
    EXPECT_EQ(count(notices, "is damaged"), 1u);
    EXPECT_EQ(readAll(m_file), halfWritten);
    EXPECT_EQ(readAll(journal()), damaged);
}

// A writer at work holds the file's lock: a listing leaves its journal alone; once it has gone,
// the next listing restores the file.
TEST_F(RollbackJournal, AJournalWhoseWriterStillHoldsTheFileIsLeftToIt)
{
    interruptAWrite();
    const Bytes halfWritten = readAll(m_file);
    NoticeCatcher notices;
    std::vector<platform::FolderEntry> listing;
    const int writer = ::open(m_file.c_str(), O_RDWR);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    ASSERT_TRUE(platform::listFolder(u16(m_music), listing));
    EXPECT_EQ(readAll(m_file), halfWritten);
    EXPECT_FALSE(journal().empty());
    EXPECT_TRUE(notices.notices.empty());
    ::close(writer);
    ASSERT_TRUE(platform::listFolder(u16(m_music), listing));
    EXPECT_EQ(readAll(m_file), m_original);
    EXPECT_TRUE(journal().empty());
    ASSERT_EQ(notices.notices.size(), 1u);
    EXPECT_EQ(notices.notices[0].second, "restored after an interrupted write: " + m_file.string());
    EXPECT_EQ(notices.facts[0].kind, platform::NoticeKind::Restored);
    EXPECT_EQ(notices.facts[0].path, m_file.string());
    EXPECT_EQ(listing.size(), 2u) << "the listing itself shows the files alone";
}

// A file in a folder that takes no new file, with no usable journal folder either: the
// rewrite is refused, says where it looked and why, and leaves the file as it was.
TEST_F(RollbackJournal, ARewriteWithNoPlaceForItsJournalIsRefused)
{
    writeAll(m_dir / "not-a-folder", ascii("x"));
    struct Place {
        const char* what;
        fs::path state;
        std::string why;
    };
    std::vector<Place> places = {{"a file where the folder would be", m_dir / "not-a-folder", "cannot be made"}};
    struct statfs shm {};
    if (::statfs("/dev/shm", &shm) == 0 && shm.f_type == TMPFS_MAGIC && ::access("/dev/shm", W_OK) == 0)
        places.push_back({"memory only", fs::path("/dev/shm") / fs::path(m_dir).filename(), "in memory"});
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        ::setenv("XDG_STATE_HOME", place.state.c_str(), 1);
        NoticeCatcher notices;
        TID3v2Tag tag;
        tag.SetTitle(std::u16string(3000, u'n'));
        TMP3Error result = MP3ERR_None;
        {
            const ClosedFolder closed(m_music);
            ASSERT_TRUE(closed.works());
            result = tag.WriteToFile(u16(m_file));
        }
        EXPECT_EQ(result, ID3ERR_Cache);
        EXPECT_EQ(readAll(m_file), m_original);
        ASSERT_EQ(notices.notices.size(), 1u);
        const std::string& text = notices.notices[0].second;
        const std::string refusal = '"' + m_music.string() + "\" takes no new file";
        EXPECT_NE(text.find(refusal), std::string::npos) << text;
        EXPECT_NE(text.find(place.why), std::string::npos) << text;
        EXPECT_NE(text.find("was not changed"), std::string::npos) << text;
        fs::remove_all(place.state);
    }
}

// What a killed writer leaves under a name (a new file before its rename, a temporary
// playlist) goes with the next listing once nobody holds its lock; an old scratch copy of
// earlier versions may be somebody's only copy of their audio and stays.
TEST_F(RollbackJournal, AListingRemovesTheScratchFilesOfWritersThatHaveGone)
{
    for (const char* name : {".liedwerk-new.t00", ".liedwerk-new.t01", ".playlist.m3u.t03", ".TagTemp.t00"})
        writeAll(m_music / name, ascii("left over"));
    const int alive = ::open((m_music / ".liedwerk-new.t01").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(alive, LOCK_EX), 0);
    std::vector<platform::FolderEntry> listing;
    ASSERT_TRUE(platform::listFolder(u16(m_music), listing));
    EXPECT_EQ(namesIn(m_music),
              (std::vector<std::string>{".TagTemp.t00", ".liedwerk-new.t01", "second-name.mp3", "song.mp3"}));
    ::close(alive);
    ASSERT_TRUE(platform::listFolder(u16(m_music), listing));
    EXPECT_EQ(namesIn(m_music), (std::vector<std::string>{".TagTemp.t00", "second-name.mp3", "song.mp3"}));
}

} // namespace

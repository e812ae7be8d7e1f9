// What liedtags tells when something fails: every error on a line of its own that names the
// file and the cause, with exit status 1; what could be read is shown first; control
// characters in names are escaped; info --json stays valid JSON whatever fails.
#include "support/Id3v2Builder.h"
#include "support/JsonCheck.h"
#include "support/Mp3Builder.h"
#include "support/PlaylistFixture.h"
#include "support/RunProcess.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using mp3builder::Bytes;

namespace {

// An MP3 file whose v2.3 tag holds an artist, then a title whose size field claims
// titleSize bytes, then 100 bytes of padding; 106 bytes of the tag follow the title's header.
Bytes tagWithTitleClaiming(std::uint32_t titleSize)
{
    using namespace id3test;
    const Bytes body = cat({textFrame(3, "TPE1", "Band"), ascii("TIT2"), bigEndian32(titleSize), zeros(2),
                            ascii(std::string("\0Titel", 6)), zeros(100)});
    Bytes file = tag(3, 0, body);
    mp3builder::append(file, mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 40));
    return file;
}

std::size_t lines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Below base, folders of 99 letters and a last one whose path falls room bytes short of the
// longest path the system takes (made relative to the folder above, as the whole path would
// not reach it).
bool makeFolderJustShortOfTheLimit(const fs::path& base, std::size_t room)
{
    const std::size_t target = PATH_MAX - 1 - room;
    std::size_t length = base.string().size();
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    while (fd >= 0 && length + 1 + 99 + 1 + 1 < target) {
        const std::string name(99, 'd');
        const int next = ::mkdirat(fd, name.c_str(), 0755) == 0 ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY) : -1;
        ::close(fd);
        fd = next;
        length += 100;
    }
    const bool made = fd >= 0 && ::mkdirat(fd, std::string(target - length - 1, 'e').c_str(), 0755) == 0;
    if (fd >= 0)
        ::close(fd);
    return made;
}

class Messages : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string tmpl = makeTempFolder("liedtags-messages");
        ASSERT_FALSE(tmpl.empty());
        m_dir = tmpl;
    }
    void TearDown() override
    {
        // A chain past the path limit is removed by a remover that walks relative paths.
        const std::string command = "chmod -R u+rwx '" + m_dir.string() + "' 2>/dev/null; rm -rf '" + m_dir.string() + "'";
        [[maybe_unused]] const int ignored = std::system(command.c_str());
    }
    std::string make(const fs::path& relative, const Bytes& bytes)
    {
        const fs::path p = m_dir / relative;
        fs::create_directories(p.parent_path());
        mp3builder::writeFile(p.string(), bytes);
        return p.string();
    }

    fs::path m_dir;
};

TEST_F(Messages, EachErrorNamesItsFileAndCause)
{
    const std::string cut = make("cut.mp3", tagWithTitleClaiming(0x7FFFFFFF));
    const std::string huge = make("huge.mp3", tagWithTitleClaiming(0xFFFFFFFF));
    const std::string feed = make("zeilen\numbruch.mp3", mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 40));
    const std::string escape = (m_dir / "fehlt\x1b[31m.mp3").string();
    make("music/cut.mp3", tagWithTitleClaiming(0x7FFFFFFF));
    make("music/huge.mp3", tagWithTitleClaiming(0xFFFFFFFF));
    playlistfixture::writeTrack(m_dir / "music" / "song.mp3", {"Band", "Lied", 3});
    // A folder whose path still fits, but not with its playlist's name behind it.
    fs::create_directories(m_dir / "deep");
    ASSERT_TRUE(makeFolderJustShortOfTheLimit(m_dir / "deep", 6));

    const std::string dir = m_dir.string();
    const std::string artistLine = "    TPE1 (Lead artist(s)/Lead performer(s)/Soloist(s)/Performing group): Band\n";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string outHas;
        std::vector<std::string> errHas;  // one line each, in this order
    } cases[] = {
        {"a frame that claims more than the tag holds", {"info", cut}, artistLine,
         {"liedtags: " + cut + ": cannot read all of the ID3v2 tag: Frame TIT2 claims 2147483647 bytes, "
          "but only 106 bytes of the tag follow its header (MP3ERR_SRead)"}},
        {"a frame of a size no frame can have", {"info", huge}, artistLine,
         {"liedtags: " + huge + ": cannot read all of the ID3v2 tag: Frame TIT2 claims 4294967295 bytes, "
          "more than a frame can hold (ID3ERR_Unclassified)"}},
        {"control characters in names", {"info", feed, escape}, dir + "/zeilen\\numbruch.mp3:\n",
         {"liedtags: " + dir + "/fehlt\\x1b[31m.mp3: "}},
        {"damaged tags in a playlist run", {"playlists", (m_dir / "music").string()}, "1\n",
         {"liedtags: " + dir + "/music/cut.mp3: cannot read all of the ID3v2 tag: Frame TIT2 claims 2147483647 bytes",
          "liedtags: " + dir + "/music/huge.mp3: cannot read all of the ID3v2 tag: Frame TIT2 claims 4294967295 bytes"}},
        {"a playlist path too long", {"playlists", (m_dir / "deep").string()}, "",
         {"playlist.m3u: cannot write the playlist: name too long"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult r = runProcess(LIEDTAGS_BIN, c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find(c.outHas), std::string::npos) << r.out;
        // Each message on one line of its own, naming a file; no raw control character.
        std::size_t at = 0;
        for (const std::string& expected : c.errHas) {
            const std::size_t found = r.err.find(expected, at);
            EXPECT_NE(found, std::string::npos) << expected << "\nin:\n" << r.err;
            at = found == std::string::npos ? at : found + expected.size();
        }
        EXPECT_EQ(r.err.back(), '\n');
        for (std::size_t start = 0; start < r.err.size(); start = r.err.find('\n', start) + 1) {
            EXPECT_EQ(r.err.compare(start, 10 + dir.size(), "liedtags: " + dir), 0) << r.err.substr(start, 200);
            if (r.err.find('\n', start) == std::string::npos)
                break;
        }
        EXPECT_TRUE(std::none_of(r.err.begin(), r.err.end(), [](char ch) {
            return static_cast<unsigned char>(ch) < 0x20 && ch != '\n';
        })) << r.err;
        EXPECT_EQ(r.err.find("not a regular file"), std::string::npos) << r.err;
    }
    // The damaged files are listed with what could be read of them.
    const std::string playlist = playlistfixture::readFile(m_dir / "music" / "playlist.m3u");
    EXPECT_NE(playlist.find("\r\ncut.mp3\r\n"), std::string::npos) << playlist;
    EXPECT_NE(playlist.find("\r\nhuge.mp3\r\n"), std::string::npos) << playlist;
}

TEST_F(Messages, APlaylistInAFolderThatMayNotBeSearchedIsNamedSo)
{
    fs::create_directory(m_dir / "zu");
    playlistfixture::writeTrack(m_dir / "zu" / "song.mp3", {"Band", "Lied", 3});
    unprivileged::openToOthers(m_dir, true);
    // Listable but not searchable: the names are there, nothing behind them can be reached.
    fs::permissions(m_dir / "zu", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_write);
    const ProcessResult r = runProcess(LIEDTAGS_BIN, {"playlists", m_dir.string()}, RunAs::OrdinaryUser);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(m_dir.string() + "/zu/song.mp3: cannot read the file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(m_dir.string() + "/zu/playlist.m3u: cannot write the playlist: permission denied"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("not a regular file"), std::string::npos) << r.err;
}

TEST_F(Messages, InfoJsonIsValidWhateverFails)
{
    const std::string cut = make("cut.mp3", tagWithTitleClaiming(0x7FFFFFFF));
    const std::string huge = make("huge.mp3", tagWithTitleClaiming(0xFFFFFFFF));
    const std::string song = make("song.mp3", mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 40));
    const std::string missing = (m_dir / "fehlt\n.mp3").string();

    const ProcessResult r = runProcess(LIEDTAGS_BIN, {"info", "--json", missing, cut, huge, song});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(jsoncheck::firstError(r.out), std::string::npos) << r.out;
    EXPECT_EQ(lines(r.err), 3u) << r.err;
    // One object per file, in order; the errors of the first three, none for the last.
    const std::size_t cutAt = r.out.find("cut.mp3\"");
    const std::size_t hugeAt = r.out.find("huge.mp3\"");
    const std::size_t songAt = r.out.find("song.mp3\"");
    ASSERT_TRUE(cutAt < hugeAt && hugeAt < songAt && songAt != std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fehlt\\n.mp3\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.substr(cutAt, hugeAt - cutAt).find("\"error\": \"cannot read all of the ID3v2 tag: Frame TIT2 claims 2147483647"),
              std::string::npos);
    EXPECT_NE(r.out.substr(hugeAt, songAt - hugeAt).find("\"error\": \"cannot read all of the ID3v2 tag: Frame TIT2 claims 4294967295"),
              std::string::npos);
    EXPECT_NE(r.out.substr(songAt).find("\"error\": null"), std::string::npos);
}

TEST_F(Messages, InfoJsonIsValidWhenTheFirstFileRunsOutOfMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows.";
#else
    // 3.8 million frames: more than 100 MB of frame objects.
    Bytes frames;
    const Bytes one = id3test::frame(3, "TXXX", id3test::bytes({0}));
    for (std::size_t i = 0; i < 40u * 1024 * 1024 / one.size(); ++i)
        frames.insert(frames.end(), one.begin(), one.end());
    Bytes big = id3test::tag(3, 0, frames);
    frames = {};
    mp3builder::append(big, mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 4));
    const std::string first = make("big.mp3", big);
    big = {};
    const std::string song = make("song.mp3", tagWithTitleClaiming(6));

    const ProcessResult r = runProcess(LIEDTAGS_BIN, {"info", "--json", first, song}, RunAs::Caller, [] {
        const rlimit limit{100u << 20, 100u << 20};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.substr(0, 1), "[");
    EXPECT_EQ(jsoncheck::firstError(r.out), std::string::npos) << r.out.substr(0, 2000);
    EXPECT_NE(r.err.find("big.mp3: out of memory"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("song.mp3"), std::string::npos) << r.err;
    const std::size_t songAt = r.out.find("song.mp3\"");
    ASSERT_NE(songAt, std::string::npos);
    EXPECT_NE(r.out.substr(0, songAt).find("\"error\": \"out of memory"), std::string::npos);
    EXPECT_NE(r.out.substr(songAt).find("\"title\": \"Titel\""), std::string::npos) << r.out.substr(songAt);
#endif
}

} // namespace

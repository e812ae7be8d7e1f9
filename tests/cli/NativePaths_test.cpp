// File names as users type them reach liedtags whole: letters outside any 8-bit code page in
// its arguments, and on Windows each spelling of a path the system accepts.
#include "platform/FileSystem.h"
#include "support/NativePath.h"
#include "support/PlaylistFixture.h"
#include "support/RunProcess.h"
#include "support/TempFolder.h"
#include "tags/LiedTags_ID3v1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs LIEDTAGS_BIN the way runProcess does by default, with nothing set up in the child
// beforehand, so the names reach the program only as its arguments.
ProcessResult liedtags(const std::vector<std::string>& args)
{
    return runProcess(LIEDTAGS_BIN, args);
}

// Reads the title through the library's own ID3v1 reader rather than through liedtags, so a set is
// checked against what reached the disk. A failed read returns a marker that no expected title
// equals, so the test fails instead of passing silently.
std::u16string id3v1Title(const std::string& nativeFile)
{
    TID3v1Tag tag;
    if (tag.ReadFromFile(platform::fromNativePath(nativeFile)) != MP3ERR_None)
        return u"<unreadable>";
    return tag.GetTitle();
}

class NativePaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = makeTempFolder("liedtags-names");
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override
    {
        fs::current_path(m_before);
        fs::remove_all(nativePath(m_dir));
    }

    // Kept in UTF-8 for building the arguments to liedtags; every call into the file system goes
    // through nativePath instead.
    std::string m_dir;  // UTF-8
    // Taken when the fixture is built, before a test moves into m_dir. TearDown restores it before
    // removing m_dir, so the process no longer stands in the folder it deletes.
    fs::path m_before = fs::current_path();
};

TEST_F(NativePaths, UmlautsAndCyrillicInNamesThroughTheArguments)
{
    const struct {
        const char* folder;
        const char* file;
    } names[] = {
        {"St\xC3\xA4" "dte", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln.mp3"},                  // Städte, Grüße aus Köln
        {"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE", "\xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0.mp3"},  // Кино, Группа
    };
    for (const auto& n : names) {
        const std::string folder = m_dir + playlistfixture::Delimiter + n.folder;
        const std::string file = folder + playlistfixture::Delimiter + n.file;
        fs::create_directory(nativePath(folder));
        // Twelve seconds long, so both the JSON duration and the playlist's #EXTINF line can be
        // matched against one number.
        playlistfixture::writeTrack(nativePath(file), {"Band", "Lied", 12});

        ProcessResult r = liedtags({"info", "--json", file});
        EXPECT_EQ(r.exitCode, 0) << n.file << ": " << r.err;
        // The name in the JSON output must come back as the same UTF-8 bytes that were passed in.
        EXPECT_NE(r.out.find(n.file), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"duration\": 12"), std::string::npos) << r.out;

        r = liedtags({"set", "--title", "Neu", file});
        EXPECT_EQ(r.exitCode, 0) << n.file << ": " << r.err;
        // The title is checked in the ID3v1 tag, because set without --v2 is expected to write the
        // title there.
        EXPECT_EQ(id3v1Title(file), u"Neu") << n.file;

        r = liedtags({"playlists", folder});
        EXPECT_EQ(r.exitCode, 0) << n.folder << ": " << r.err;
        EXPECT_EQ(r.out, "1\n");
        // The playlist has to show the new title, so it must be built from the tag as set just
        // before, not from the title writeTrack gave.
        EXPECT_NE(playlistfixture::readFile(nativePath(folder) / "playlist.m3u").find("#EXTINF:12,Band - Neu"),
                  std::string::npos)
            << n.folder;
    }
}

#ifdef _WIN32
TEST_F(NativePaths, EverySpellingOfAWindowsPathNamesTheSameFile)
{
    // m_dir is "C:\...\liedtags-names-N", as the system spells its temporary folder.
    ASSERT_EQ(m_dir.substr(1, 2), ":\\") << m_dir;
    fs::create_directory(fs::path(m_dir) / "sub");
    const std::string file = m_dir + "\\sub\\song.mp3";
    playlistfixture::writeTrack(file, {"Band", "Lied", 7});
    std::string forward = file;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    std::string lowerDrive = file;
    lowerDrive[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowerDrive[0])));
    fs::current_path(m_dir);  // the drive of the path without one, and the folder of the relative ones

    const struct {
        const char* what;
        std::string spelling;
    } spellings[] = {
        {"backslashes", file},
        {"forward slashes", forward},
        {"lower-case drive", lowerDrive},
        {"without drive", file.substr(2)},
        {"relative", "sub\\song.mp3"},
        {"relative with dots", ".\\sub\\..\\sub\\song.mp3"},
    };
    // Each spelling writes its own title, "Titel 1" to "Titel 6". A match therefore shows that
    // this spelling reached the file, not an earlier one.
    int n = 0;
    for (const auto& s : spellings) {
        std::string title = "Titel ";
        title += std::to_string(++n);
        ProcessResult r = liedtags({"set", "--title", title, s.spelling});
        EXPECT_EQ(r.exitCode, 0) << s.what << ": " << r.err;
        // Widening each char is enough here because the title is plain ASCII.
        EXPECT_EQ(id3v1Title(file), std::u16string(title.begin(), title.end())) << s.what;

        r = liedtags({"info", "--json", s.spelling});
        EXPECT_EQ(r.exitCode, 0) << s.what << ": " << r.err;
        EXPECT_NE(r.out.find("\"duration\": 7"), std::string::npos) << s.what << ": " << r.out;
    }
}
#endif

} // namespace

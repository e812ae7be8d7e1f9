#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "util/UFolders.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class TempDir {
public:
    TempDir()
    {
        m_path = makeTempFolder("ufolders");
    }
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }
    std::u16string file(const std::string& name, const Bytes& bytes) const
    {
        std::ofstream(m_path / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return u16(name);
    }
    std::u16string u16(const std::string& name) const
    {
        return platform::fromNativePath((m_path / name).string());
    }

private:
    fs::path m_path;
};

// Where the music folder is found on Linux; Windows asks the shell for it.
#ifndef _WIN32
TEST(UFolders, MusicFolderComesFromTheXdgSettingAndEndsInTheDelimiter)
{
    TempDir home;
    fs::create_directories(home.path() / "config");
    std::ofstream(home.path() / "config" / "user-dirs.dirs")
        << "# written by the test\nXDG_MUSIC_DIR=\"$HOME/Klänge\"\n";
    ScopedEnv homeEnv("HOME", home.path().string());
    ScopedEnv configEnv("XDG_CONFIG_HOME", (home.path() / "config").string());

    const std::u16string expected = platform::fromNativePath(home.path().string()) + u"/Kl\u00e4nge";
    EXPECT_EQ(GetSpecialFolder2(CSIDL_MYMUSIC), expected);
    EXPECT_EQ(GetMyMusic(), expected + u"/");
    EXPECT_EQ(GetMyMusic(u'\\'), expected + u"\\");
}

TEST(UFolders, MusicFolderFallsBackToMusicInTheHomeFolder)
{
    TempDir home;
    ScopedEnv homeEnv("HOME", home.path().string());
    ScopedEnv configEnv("XDG_CONFIG_HOME", (home.path() / "no-config-here").string());
    EXPECT_EQ(GetMyMusic(), platform::fromNativePath(home.path().string()) + u"/Music/");
}

#endif

TEST(UFolders, UnknownSpecialFolderGivesNoPath)
{
#ifndef _WIN32
    EXPECT_EQ(GetSpecialFolder2(0x0005), u"");   // CSIDL_PERSONAL: not provided here (Windows has it)
#endif
    EXPECT_EQ(CSIDL_MYMUSIC, 0x000D);
}

TEST(UFolders, UpperFileExtTakesThePartFromTheLastDotOfTheName)
{
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"/m/Song.mp3", u".MP3"},
        {u"/m/song.Mp3", u".MP3"},
        {u"/m/a.b.ogg", u".OGG"},
        {u"/m/song.mp3.txt", u".TXT"},
        {u"/m/noext", u""},
        {u"/m.d/noext", u""},            // a dot in the folder is not the name's
        {u"/m/.hidden", u".HIDDEN"},
        {u"/m/trailing.", u"."},
        {u"/m/\u00e4.w\u00e4", u".W\u00e4"},  // only ASCII letters change
    };
    for (auto [name, ext] : cases) {
        std::replace(name.begin(), name.end(), u'/', platform::NativePathDelimiter);  // as the system spells it
        EXPECT_EQ(UpperFileExt(name), ext) << std::string(name.begin(), name.end());
    }
    EXPECT_EQ(UpperFileExt(u"C:\\m.d\\noext", u'\\'), u"");
}

struct Mp3Case {
    const char* name;
    Bytes bytes;
    bool expected;
};

TEST(UFolders, IsMp3FileLooksAtTheExtensionAndTheFirstBytes)
{
    TempDir dir;
    const Mp3Case cases[] = {
        {"tagged.mp3", {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0}, true},
        {"only-id3.mp3", {'I', 'D', '3'}, true},
        {"Upper.MP3", {'I', 'D', '3', 4, 0}, true},
        {"mixed.mP3", {'I', 'D', '3', 4, 0}, true},
        {"48k.mp3", {0xFF, 0xFB, 0x30, 0x00}, true},            // MPEG 1 Layer III 48 kbit/s
        {"128k.mp3", {0xFF, 0xFB, 0x90, 0x64, 0, 0}, true},     // any valid header now counts
        {"mpeg2.mp3", {0xFF, 0xF3, 0x80, 0xC4}, true},
        {"three-bytes.mp3", {0xFF, 0xFB, 0x90}, false},         // no room for a header
        {"id3-lower.mp3", {'i', 'd', '3', 0}, false},
        {"no-sync.mp3", {0xFE, 0xFB, 0x90, 0x64}, false},
        {"reserved-version.mp3", {0xFF, 0xEB, 0x90, 0x64}, false},
        {"bad-bitrate.mp3", {0xFF, 0xFB, 0xF0, 0x64}, false},
        {"text.mp3", {'h', 'e', 'l', 'l', 'o'}, false},
        {"tagged.txt", {'I', 'D', '3', 3, 0}, false},           // wrong extension
        {"song.mp3.bak", {'I', 'D', '3', 3, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsMp3File(dir.file(c.name, c.bytes)), c.expected) << c.name;
}

TEST(UFolders, IsMp3FileRaisesForShortAndUnopenableFiles)
{
    TempDir dir;
    EXPECT_THROW(IsMp3File(dir.file("two.mp3", {'I', 'D'})), platform::ReadError);
    EXPECT_THROW(IsMp3File(dir.file("empty.mp3", {})), platform::ReadError);
    EXPECT_THROW(IsMp3File(dir.u16("missing.mp3")), platform::FileOpenError);
    try {
        IsMp3File(dir.file("one.mp3", {'I'}));
        FAIL() << "a one-byte file must raise";
    } catch (const platform::ReadError& e) {
        EXPECT_NE(std::string(e.what()).find("one.mp3"), std::string::npos) << e.what();
    }
    // A folder and a FIFO (Linux only) under an MP3 name are refused as unopenable, without blocking.
    const std::u16string folder = dir.u16("folder.mp3");
    std::filesystem::create_directory(platform::toNativePath(folder));
    EXPECT_THROW(IsMp3File(folder), platform::FileOpenError);
#ifndef _WIN32
    const std::u16string fifo = dir.u16("fifo.mp3");
    ASSERT_EQ(::mkfifo(platform::toNativePath(fifo).c_str(), 0600), 0);
    EXPECT_THROW(IsMp3File(fifo), platform::FileOpenError);
#endif
    // Other extensions are never opened, so a missing file is simply no MP3 file.
    EXPECT_FALSE(IsMp3File(dir.u16("missing.wav")));
}

// The unbuffered read that the MP3 probe uses keeps the stream's position in step with the
// buffered reads around it.
TEST(UFolders, TheProbesDirectReadKeepsTheStreamPosition)
{
    TempDir dir;
    const auto path = dir.file("probe.mp3", {1, 2, 3, 4, 5, 6, 7});
    platform::FileStream file(path, platform::FileStream::Mode::Read);
    std::uint8_t bytes[8] = {};
    EXPECT_EQ(file.readDirect(bytes, 4), 4u);
    EXPECT_EQ(file.position(), 4);
    EXPECT_EQ(bytes[3], 4);
    EXPECT_EQ(file.read(bytes, 2), 2u);           // buffered, from where the direct read ended
    EXPECT_EQ(bytes[0], 5);
    EXPECT_EQ(file.readDirect(bytes, 8), 1u);     // short at the end of the file
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(file.readDirect(bytes, 8), 0u);
    file.setPosition(1);
    EXPECT_EQ(file.readDirect(bytes, 2), 2u);
    EXPECT_EQ(bytes[0], 2);
}

TEST(UFolders, WmaAndOggGoByTheExtensionAlone)
{
    // None of these files exists: the tests must not open them.
    const std::pair<std::u16string, int> cases[] = {
        {u"/nowhere/a.wma", 1}, {u"/nowhere/a.WMA", 1}, {u"/nowhere/a.Wma", 1},
        {u"/nowhere/a.ogg", 2}, {u"/nowhere/a.OGG", 2}, {u"/nowhere/a.oGg", 2},
        {u"/nowhere/a.mp3", 0}, {u"/nowhere/wma", 0}, {u"/nowhere/a.wma.x", 0},
        {u"/nowhere/a.ogg/b", 0},
    };
    for (const auto& [name, kind] : cases) {
        EXPECT_EQ(IsWmaFile(name), kind == 1) << std::string(name.begin(), name.end());
        EXPECT_EQ(IsOggFile(name), kind == 2) << std::string(name.begin(), name.end());
    }
}

} // namespace

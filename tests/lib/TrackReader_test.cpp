// Reading one MP3 file into the window's three tag objects, and the m:ss playing time.
#include "util/TrackReader.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "support/Id3v2Builder.h"
#include "support/Mp3Builder.h"
#include "support/TempFolder.h"
#include "util/PlaylistWriter.h"
#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_ID3v2.h"
#include "tags/LiedTags_Mpeg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using mp3builder::Bytes;

// The 128-byte ID3v1.0 record: "TAG", title, artist, album, year, comment, genre.
Bytes id3v1Record(std::string_view title, std::string_view artist)
{
    Bytes rec(128, 0);
    rec[0] = 'T';
    rec[1] = 'A';
    rec[2] = 'G';
    std::copy(title.begin(), title.end(), rec.begin() + 3);
    std::copy(artist.begin(), artist.end(), rec.begin() + 33);
    rec[127] = 17;  // Rock
    return rec;
}

// 128 kbit/s frames: 16000 bytes of stream per second of playing time.
constexpr std::size_t BytesPerSecond = 16000;

class TempDir {
public:
    TempDir()
    {
        m_path = makeTempFolder("trackreader");
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    // A native path: the name's UTF-8 stays as it is.
    std::string file(const std::string& name) const { return m_path.string() + "/" + name; }

private:
    std::filesystem::path m_path;
};

TEST(FormatPlayingTime, MinutesAndTwoDigitSeconds)
{
    const struct {
        std::int32_t seconds;
        const char16_t* text;
    } cases[] = {
        {0, u"0:00"}, {9, u"0:09"}, {59, u"0:59"}, {60, u"1:00"},
        {65, u"1:05"}, {3725, u"62:05"}, {-65, u"-1:-5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatPlayingTime(c.seconds), c.text) << c.seconds;
}

TEST(ReadTrack, ReadsTagAudioBehindItAndTheRecordAtTheEnd)
{
    // A tag of 1000 bytes whose padding holds what looks like three frames in a row: a scan
    // that started at 0 would confirm the first of them. 245 s of audio follow, then the
    // ID3v1 record.
    Bytes file = mp3builder::emptyId3v2Tag(990);
    for (std::size_t at : {100, 517, 934})
        std::copy_n(mp3builder::Mpeg1Layer3_128k_44100.header.begin(), 4, file.begin() + at);
    const std::size_t audio = 245 * BytesPerSecond + 300 - 128;
    mp3builder::append(file, mp3builder::cbrStreamOfSize(mp3builder::Mpeg1Layer3_128k_44100, audio));
    mp3builder::append(file, id3v1Record("Lied", "Band"));
    platform::MemoryStream stream(file);

    TID3v2Tag v2;
    TMpegInfo mpeg;
    TID3v1Tag v1;
    const TrackReadResult r = readTrack(stream, v2, mpeg, v1);

    EXPECT_EQ(r.id3v2, MP3ERR_None);
    EXPECT_TRUE(r.mpegConfirmed());
    EXPECT_EQ(r.id3v1, MP3ERR_None);
    EXPECT_TRUE(v2.Exists());
    EXPECT_EQ(mpeg.FirstHeaderPosition(), 1000);
    EXPECT_EQ(mpeg.Dauer(), 245);
    EXPECT_EQ(v1.GetArtist(), u"Band");
    EXPECT_EQ(v1.GetTitle(), u"Lied");
}

TEST(ReadTrack, WithoutTagsTheAudioStartsAtZeroAndOldValuesOfTheMpegObjectStay)
{
    TID3v2Tag v2;
    TMpegInfo mpeg;
    TID3v1Tag v1;

    Bytes first = mp3builder::cbrStreamOfSize(mp3builder::Mpeg1Layer3_128k_44100, 10 * BytesPerSecond);
    platform::MemoryStream firstStream(first);
    readTrack(firstStream, v2, mpeg, v1);
    EXPECT_FALSE(v2.Exists());
    EXPECT_EQ(mpeg.FirstHeaderPosition(), 0);
    EXPECT_EQ(mpeg.Dauer(), 10);
    EXPECT_FALSE(v1.Exists());

    // No frame at all: the one MPEG object keeps the time of the file before, and the result
    // says so, which is how a caller tells the two apart.
    Bytes second = mp3builder::junk(5000);
    mp3builder::append(second, id3v1Record("X", "Y"));
    platform::MemoryStream secondStream(second);
    const TrackReadResult r = readTrack(secondStream, v2, mpeg, v1);
    EXPECT_EQ(r.mpeg, MPEGERR_NoFrame);
    EXPECT_FALSE(r.mpegConfirmed());
    EXPECT_EQ(mpeg.Dauer(), 10);
    EXPECT_EQ(v1.GetArtist(), u"Y");
}

TEST(ReadTrack, OpeningAndReadingErrorsReachTheCaller)
{
    TempDir dir;
    TID3v2Tag v2;
    TMpegInfo mpeg;
    TID3v1Tag v1;

    EXPECT_THROW(readTrack(platform::fromNativePath(dir.file("missing.mp3")), v2, mpeg, v1),
                 platform::FileOpenError);

    // A v2.3 tag without unsynchronisation that claims 1000 bytes in a file of 500.
    Bytes cut = mp3builder::emptyId3v2Tag(990);
    cut.resize(500);
    const std::string path = dir.file("cut.mp3");
    mp3builder::writeFile(path, cut);
    EXPECT_THROW(readTrack(platform::fromNativePath(path), v2, mpeg, v1), platform::ReadError);
}

TEST(ReadTrack, ReadsAFileByItsUnicodeName)
{
    TempDir dir;
#ifdef _WIN32
    const std::string path = dir.file("Grüße é.mp3");  // Windows names are UTF-16, always valid
#else
    const std::string path = dir.file("Grüße \xE9.mp3");  // one byte that is not UTF-8
#endif
    Bytes file = mp3builder::cbrStreamOfSize(mp3builder::Mpeg1Layer3_128k_44100, 3 * BytesPerSecond);
    mp3builder::append(file, id3v1Record("Titel", "K\xFCnstler"));
    mp3builder::writeFile(path, file);

    TID3v2Tag v2;
    TMpegInfo mpeg;
    TID3v1Tag v1;
    const TrackReadResult r = readTrack(platform::fromNativePath(path), v2, mpeg, v1);
    EXPECT_TRUE(r.mpegConfirmed());
    EXPECT_EQ(mpeg.Dauer(), 3);
    EXPECT_EQ(v1.GetTitle(), u"Titel");
    EXPECT_EQ(v1.GetArtist(), u"K\u00FCnstler");  // Windows-1252, the default code page
}

// Playlist entries name a track by its ID3v1 tag, and by its ID3v2 tag when it has no ID3v1
// tag. One writer reads the files in turn with one set of tag objects, as a playlist run does,
// so nothing of one file may show in the next one's entry.
TEST(TrackNames, FromTheId3v1TagElseFromTheId3v2Tag)
{
    // A v2.4 title in UTF-16 that is longer than an ID3v1 field, and a Latin-1 artist.
    const std::u16string longTitle = u"Ä title of more than thirty characters, Łódź";
    Bytes title{1, 0xFF, 0xFE};
    for (char16_t c : longTitle) {
        title.push_back(static_cast<std::uint8_t>(c & 0xFF));
        title.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    const Bytes v2 = id3test::tag(4, 0, id3test::cat({id3test::frame(4, "TIT2", title),
                                                      id3test::textFrame(4, "TPE1", "Chor")}));
    const Bytes audio = mp3builder::cbrStreamOfSize(mp3builder::Mpeg1Layer3_128k_44100, 7 * BytesPerSecond);

    TempDir dir;
    const auto write = [&](const std::string& name, std::initializer_list<Bytes> parts) {
        mp3builder::writeFile(dir.file(name), id3test::cat(parts));
        return platform::fromNativePath(dir.file(name));
    };
    const std::u16string v2Only = write("v2.mp3", {v2, audio});
    const std::u16string both = write("both.mp3", {v2, audio, id3v1Record("Lied", "Band")});
    const std::u16string none = write("none.mp3", {audio});

    TID3v2Tag id3v2;
    TMpegInfo mpeg;
    TID3v1Tag id3v1;
    PlaylistWriter writer(PlaylistPathMode::Relative, id3v2, mpeg, id3v1);
    EXPECT_EQ(extinfLine(writer.trackEntry(v2Only)), u"#EXTINF:7,Chor - " + longTitle);
    EXPECT_EQ(extinfLine(writer.trackEntry(both)), u"#EXTINF:7,Band - Lied");
    EXPECT_EQ(extinfLine(writer.trackEntry(none)), u"#EXTINF:7, - ");
    EXPECT_EQ(extinfLine(writer.trackEntry(v2Only)), u"#EXTINF:7,Chor - " + longTitle);

    // The rule itself, on the tags as the last read left them.
    const TrackNames names = trackNames(id3v1, id3v2);
    EXPECT_EQ(names.artist, u"Chor");
    EXPECT_EQ(names.title, longTitle);
}

} // namespace

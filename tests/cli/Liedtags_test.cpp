// End-to-end tests of liedtags: the built tool run on files made in the test.
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "support/Id3v2Builder.h"
#include "support/Mp3Builder.h"
#include "support/RunProcess.h"
#include "tags/LiedTags.h"
#include "util/TrackReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using mp3builder::Bytes;

namespace {

class LiedtagsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/liedtags-cli-XXXXXX";
        m_dir = ::mkdtemp(templ);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    std::string make(const std::string& name, const Bytes& bytes) const
    {
        mp3builder::writeFile(path(name), bytes);
        return path(name);
    }

    static Bytes read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    static ProcessResult run(const std::vector<std::string>& args)
    {
        return runProcess(LIEDTAGS_BIN, args);
    }

private:
    std::string m_dir;
};

// A 128-byte ID3v1.1 record.
Bytes id3v1Record(const std::string& title, const std::string& artist, int track, int genre)
{
    Bytes r(128, 0);
    std::copy_n("TAG", 3, r.begin());
    std::copy(title.begin(), title.end(), r.begin() + 3);
    std::copy(artist.begin(), artist.end(), r.begin() + 33);
    std::copy_n("1999", 4, r.begin() + 93);
    r[126] = static_cast<std::uint8_t>(track);
    r[127] = static_cast<std::uint8_t>(genre);
    return r;
}

Bytes taggedMp3()
{
    using namespace id3test;
    // ID3v2.3 tag: a Latin-1 title with a byte that is not UTF-8, an artist, 100 bytes padding.
    Bytes body = cat({textFrame(3, "TIT2", "Caf\xE9"), textFrame(3, "TPE1", "Die Band"),
                      frame(3, "WOAR", ascii("http://example.org/band")), zeros(100)});
    Bytes file = tag(3, 0, body);
    mp3builder::append(file, mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 400));
    mp3builder::append(file, id3v1Record("Alt", "Jemand", 7, 17));
    return file;
}

bool validUtf8(const std::string& s)
{
    return platform::utf8ToUtf16(s).find(u'\uFFFD') == std::u16string::npos;
}

} // namespace

TEST_F(LiedtagsTest, InfoJsonReportsAllThreeSectionsAsTheLibraryReadsThem)
{
    const std::string file = make("song.mp3", taggedMp3());
    const ProcessResult r = run({"info", "--json", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_TRUE(validUtf8(r.out));

    // The library, read the way the window reads, is the oracle for every number.
    TID3v2Tag v2;
    TMpegInfo mpeg;
    TID3v1Tag v1;
    readTrack(platform::fromNativePath(file), v2, mpeg, v1);
    ASSERT_TRUE(mpeg.Valid());
    const std::string out = r.out;
    EXPECT_NE(out.find("\"file\": \"" + file + "\""), std::string::npos);
    EXPECT_NE(out.find("\"error\": null"), std::string::npos);
    EXPECT_NE(out.find("\"version\": [\n        3,\n        0\n      ]"), std::string::npos) << out;
    EXPECT_NE(out.find("\"size\": " + std::to_string(v2.Size())), std::string::npos);
    EXPECT_NE(out.find("\"padding\": " + std::to_string(v2.Padding())), std::string::npos);
    EXPECT_NE(out.find("\"title\": \"Caf\xC3\xA9\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"artist\": \"Die Band\""), std::string::npos);
    EXPECT_NE(out.find("\"id\": \"TIT2\""), std::string::npos);
    EXPECT_NE(out.find("\"type\": \"FT_TextFrame\""), std::string::npos);
    EXPECT_NE(out.find("\"text\": \"Die Band\""), std::string::npos);
    EXPECT_NE(out.find("\"url\": \"http://example.org/band\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"duration\": " + std::to_string(mpeg.Dauer())), std::string::npos);
    EXPECT_NE(out.find("\"frames\": " + std::to_string(mpeg.Frames())), std::string::npos);
    EXPECT_NE(out.find("\"first_header_position\": " + std::to_string(v2.Size())),
              std::string::npos);
    EXPECT_NE(out.find("\"track\": \"7\""), std::string::npos);
    EXPECT_NE(out.find("\"genre\": \"Rock\""), std::string::npos);
    EXPECT_NE(out.find("\"genre_byte\": 17"), std::string::npos);
    EXPECT_NE(out.find("\"year\": \"1999\""), std::string::npos);
}

TEST_F(LiedtagsTest, InfoJsonOfAFileWithoutTagsOrFramesShowsTheFreshObjects)
{
    const std::string first = make("first.mp3", taggedMp3());
    const std::string junk = make("junk.mp3", mp3builder::junk(3000));
    const ProcessResult r = run({"info", "--json", first, junk});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string second = r.out.substr(r.out.find("junk.mp3"));
    EXPECT_NE(second.find("\"exists\": false"), std::string::npos);
    EXPECT_NE(second.find("\"version\": [\n        3,\n        0\n      ]"), std::string::npos);
    EXPECT_NE(second.find("\"size\": 0"), std::string::npos);
    EXPECT_NE(second.find("\"frames\": []"), std::string::npos);
    EXPECT_NE(second.find("\"valid\": false"), std::string::npos);
    EXPECT_NE(second.find("\"duration\": 0"), std::string::npos);  // nothing of the first file
}

TEST_F(LiedtagsTest, AMissingFileFailsAloneAndTheOthersAreStillReported)
{
    const std::string good = make("good.mp3", taggedMp3());
    const std::string missing = path("missing.mp3");
    const ProcessResult r = run({"info", "--json", missing, good});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("missing.mp3"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("good.mp3"), std::string::npos);
    const auto goodAt = r.out.find("good.mp3");
    ASSERT_NE(goodAt, std::string::npos);
    EXPECT_NE(r.out.substr(0, goodAt).find("\"error\": \""), std::string::npos);
    EXPECT_NE(r.out.substr(goodAt).find("\"error\": null"), std::string::npos);
}

TEST_F(LiedtagsTest, UsageErrorsExitWithTwo)
{
    const std::string file = make("a.mp3", taggedMp3());
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"info"},
        {"info", "--yaml", file},
        {"set", file},                     // no field
        {"set", "--title"},                // option without value
        {"set", "--colour", "red", file},
        {"remove"},
        {"playlists"},
    };
    for (const auto& args : cases) {
        const ProcessResult r = run(args);
        EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "" : args[0]) << " " << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_EQ(read(file), taggedMp3());
}

TEST_F(LiedtagsTest, HelpAndVersion)
{
    const ProcessResult help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: liedtags"), std::string::npos);
    const ProcessResult version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "liedtags 0.2.0.0\n");
}

TEST_F(LiedtagsTest, SetWritesTheId3v1RecordInPlace)
{
    const Bytes original = taggedMp3();
    const std::string file = make("a.mp3", original);
    const ProcessResult r =
        run({"set", "--title", "Neuer Titel", "--track", "12", "--genre", "pop", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Bytes after = read(file);
    ASSERT_EQ(after.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.end() - 128, after.begin()));
    const std::string record(after.end() - 128, after.end());
    EXPECT_EQ(record.substr(0, 14), "TAGNeuer Titel");
    EXPECT_EQ(record.substr(33, 6), "Jemand");          // untouched field kept
    EXPECT_EQ(static_cast<unsigned char>(record[126]), 12);
    EXPECT_EQ(static_cast<unsigned char>(record[127]), 13);  // Pop
}

TEST_F(LiedtagsTest, SetV2AndRemoveBothTagsKeepTheAudio)
{
    const Bytes audio = mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 50);
    Bytes plain = audio;
    const std::string file = make("plain.mp3", plain);

    ProcessResult r = run({"set", "--v1", "--v2", "--artist", "Ärzte", "--year", "2001", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    TID3v2Tag v2;
    ASSERT_EQ(v2.ReadFromFile(platform::fromNativePath(file)), MP3ERR_None);
    EXPECT_EQ(v2.GetArtist(), u"Ärzte");
    TID3v1Tag v1;
    ASSERT_EQ(v1.ReadFromFile(platform::fromNativePath(file)), MP3ERR_None);
    EXPECT_TRUE(v1.Exists());
    EXPECT_EQ(v1.GetArtist(), u"Ärzte");

    r = run({"remove", "--v1", "--v2", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read(file), audio);

    // Removing what is not there leaves the file alone, says so, and is no failure.
    r = run({"remove", "--v2", file});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("no ID3v2 tag"), std::string::npos) << r.err;
    EXPECT_EQ(read(file), audio);
}

TEST_F(LiedtagsTest, SetAndRemoveOnAMissingFileFailWithoutCreatingIt)
{
    const std::string missing = path("none.mp3");
    EXPECT_EQ(run({"set", "--title", "x", missing}).exitCode, 1);
    EXPECT_EQ(run({"remove", missing}).exitCode, 1);
    EXPECT_FALSE(fs::exists(missing));
}

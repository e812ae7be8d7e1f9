// End-to-end tests of liedtags: the built tool run on files made in the test.
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "support/HeldFile.h"
#include "support/Id3v2Builder.h"
#include "support/Mp3Builder.h"
#include "support/RunProcess.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"
#include "tags/LiedTags.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using mp3builder::Bytes;

namespace {

// Every test works in its own folder from makeTempFolder, deleted whole in TearDown, so files
// written by make() never reach another test.
class LiedtagsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = makeTempFolder("liedtags-cli");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    std::string make(const std::string& name, const Bytes& bytes) const
    {
        mp3builder::writeFile(path(name), bytes);
        return path(name);
    }

    // Reads the whole file as bytes; a file that cannot be opened reads as an empty Bytes rather
    // than throwing, so a comparison against expected bytes fails instead.
    static Bytes read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // Starts the built tool LIEDTAGS_BIN; `as` picks the account it runs under, the caller's own
    // by default, and the permission cases pass RunAs::OrdinaryUser.
    static ProcessResult run(const std::vector<std::string>& args, RunAs as = RunAs::Caller)
    {
        return runProcess(LIEDTAGS_BIN, args, as);
    }

    std::string m_dir;
};

// Text as a JSON string: quoted, with its backslashes (the delimiter on Windows) doubled.
std::string jsonString(const std::string& text)
{
    // Only backslashes are doubled, nothing else is escaped: C:\t\a.mp3 becomes "C:\\t\\a.mp3"
    // with quotes, as the tool's JSON prints the "file" path.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// A 128-byte ID3v1.1 record.
Bytes id3v1Record(const std::string& title, const std::string& artist, int track, int genre)
{
    // Layout of the record: "TAG", title at 3, artist at 33, year at 93, byte 125 left zero and
    // the track at 126, which together mark ID3v1.1, genre at 127; callers pass names that fit the
    // 30-byte fields.
    Bytes r(128, 0);
    std::copy_n("TAG", 3, r.begin());
    std::copy(title.begin(), title.end(), r.begin() + 3);
    std::copy(artist.begin(), artist.end(), r.begin() + 33);
    std::copy_n("1999", 4, r.begin() + 93);
    // The casts keep the low byte only, so track and genre must lie in 0..255.
    r[126] = static_cast<std::uint8_t>(track);
    r[127] = static_cast<std::uint8_t>(genre);
    return r;
}

// The file most tests start from, its numbers worked out by hand:
// - ID3v2.3 tag: TIT2 "Caf\xE9" (10 + 1 + 4 = 15 bytes), TPE1 "Die Band" (10 + 1 + 8 = 19), WOAR
//   with a 23-byte URL (10 + 23 = 33), 100 bytes of padding: a body of 167, 177 with the header;
// - 400 frames of MPEG 1 Layer III, 128 kbit/s, 44100 Hz, joint stereo, 417 bytes each:
//   166800 bytes from offset 177, 400 * 1152 samples = 10.4 s, so 10 whole seconds;
// - the ID3v1.1 record "Alt" / "Jemand", 1999, track 7, genre 17 (Rock): 167105 bytes in all.
Bytes taggedMp3()
{
    using namespace id3test;
    Bytes body = cat({textFrame(3, "TIT2", "Caf\xE9"), textFrame(3, "TPE1", "Die Band"),
                      frame(3, "WOAR", ascii("http://example.org/band")), zeros(100)});
    Bytes file = tag(3, 0, body);
    mp3builder::append(file, mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 400));
    mp3builder::append(file, id3v1Record("Alt", "Jemand", 7, 17));
    return file;
}

// The part of text from the first "key": { up to where next begins (or the object's end).
std::string section(const std::string& text, const std::string& key, const std::string& next = "}")
{
    // An absent key gives an empty string, so has() on it fails instead of matching a field from
    // another section.
    const auto from = text.find("\"" + key + "\": {");
    if (from == std::string::npos)
        return {};
    // The end is the first `next` after the key; with the default "}" the section stops at the
    // first closing brace, which holds only for sections without nested objects.
    const auto to = text.find(next, from);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The value is matched as a prefix, so callers end numbers with their comma: "size", "5," does not
// match "size": 50 or "size": 15.
bool has(const std::string& text, const std::string& key, const std::string& value)
{
    return text.find("\"" + key + "\": " + value) != std::string::npos;
}

bool validUtf8(const std::string& s)
{
    // Text counts as valid when its UTF-16 form holds no U+FFFD, so input that itself contains
    // U+FFFD counts as invalid too.
    return platform::utf8ToUtf16(s).find(u'\uFFFD') == std::u16string::npos;
}

} // namespace

TEST_F(LiedtagsTest, InfoJsonReportsAllThreeSections)
{
    const std::string file = make("song.mp3", taggedMp3());
    const ProcessResult r = run({"info", "--json", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_TRUE(validUtf8(r.out));
    const std::string out = r.out;
    EXPECT_TRUE(has(out, "file", jsonString(file))) << out;
    EXPECT_TRUE(has(out, "error", "null"));

    // Cut off before the frame list, so "size" and "padding" here are the tag's own (177 and 100)
    // and not a frame's.
    const std::string v2 = section(out, "id3v2", "\"frames\": [");
    EXPECT_TRUE(has(v2, "exists", "true")) << v2;
    // The literal pins the pretty-printed array, one element per line at this indentation.
    EXPECT_TRUE(has(v2, "version", "[\n        3,\n        0\n      ]")) << v2;
    EXPECT_TRUE(has(v2, "size", "177,")) << v2;
    EXPECT_TRUE(has(v2, "padding", "100,")) << v2;
    EXPECT_TRUE(has(v2, "title", "\"Caf\xC3\xA9\"")) << v2;  // Latin-1 in the tag, UTF-8 here
    EXPECT_TRUE(has(v2, "artist", "\"Die Band\""));
    // From the id3v2 key to the mpeg section, minus the header part taken above, leaves only the
    // frame list.
    const std::string frames = section(out, "id3v2", "\"mpeg\": {").substr(v2.size());
    // Cut at TPE1 so that the size check below belongs to TIT2 alone.
    const std::string tit2 = frames.substr(0, frames.find("TPE1"));
    EXPECT_TRUE(has(tit2, "id", "\"TIT2\"")) << frames;
    EXPECT_TRUE(has(tit2, "type", "\"FT_TextFrame\""));
    // Frame sizes exclude the 10-byte frame header: 15 - 10 = 5 for TIT2, 19 - 10 = 9 for TPE1, 33
    // - 10 = 23 for WOAR.
    EXPECT_TRUE(has(tit2, "size", "5,")) << tit2;
    EXPECT_TRUE(has(frames, "size", "9,")) << frames;
    EXPECT_TRUE(has(frames, "text", "\"Die Band\""));
    EXPECT_TRUE(has(frames, "size", "23,"));
    EXPECT_TRUE(has(frames, "url", "\"http://example.org/band\"")) << frames;

    const std::string mpeg = section(out, "mpeg");
    EXPECT_TRUE(has(mpeg, "valid", "true")) << mpeg;
    EXPECT_TRUE(has(mpeg, "version", "1,"));
    EXPECT_TRUE(has(mpeg, "layer", "3,"));
    EXPECT_TRUE(has(mpeg, "bitrate", "128,"));
    EXPECT_TRUE(has(mpeg, "samplerate", "44100,"));
    EXPECT_TRUE(has(mpeg, "channelmode", "1,"));
    EXPECT_TRUE(has(mpeg, "frames", "400,")) << mpeg;
    // 400 * 1152 / 44100 = 10.45 s, printed as whole seconds: 10.
    EXPECT_TRUE(has(mpeg, "duration", "10,")) << mpeg;
    EXPECT_TRUE(has(mpeg, "vbr", "false"));
    // The first frame header follows the 177-byte tag directly.
    EXPECT_TRUE(has(mpeg, "first_header_position", "177,")) << mpeg;
    // 177 bytes of tag, 400 * 417 = 166800 bytes of frames and the 128-byte record: 167105.
    EXPECT_TRUE(has(mpeg, "filesize", "167105")) << mpeg;

    const std::string v1 = section(out, "id3v1");
    EXPECT_TRUE(has(v1, "exists", "true")) << v1;
    EXPECT_TRUE(has(v1, "version", "1,"));
    EXPECT_TRUE(has(v1, "title", "\"Alt\""));
    EXPECT_TRUE(has(v1, "artist", "\"Jemand\""));
    EXPECT_TRUE(has(v1, "year", "\"1999\""));
    EXPECT_TRUE(has(v1, "track", "\"7\""));
    EXPECT_TRUE(has(v1, "genre", "\"Rock\""));
    EXPECT_TRUE(has(v1, "genre_byte", "17"));
}

// In text mode the missing file prints nothing on standard output, only one line on standard
// error, and the other two files are still reported in order; the exit status is 1.
TEST_F(LiedtagsTest, InfoWithoutJsonPrintsEachFileAndReportsTheOneMissing)
{
    const std::string song = make("song.mp3", taggedMp3());
    const std::string junk = make("junk.mp3", mp3builder::junk(3000));
    const std::string missing = path("missing.mp3");
    const ProcessResult r = run({"info", song, missing, junk});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, song + ":\n"
                     "  ID3v2.3.0: 177 bytes, 100 of them padding, 3 frames\n"
                     "    TIT2 (Title/Songname/Content description): Caf\xC3\xA9\n"
                     "    TPE1 (Lead artist(s)/Lead performer(s)/Soloist(s)/Performing group): Die Band\n"
                     "    WOAR (Official artist/performer webpage): http://example.org/band\n"
                     "  MPEG 1 Layer 3, 128 kbit/s, 44100 Hz, joint stereo, 400 frames, 0:10\n"
                     "  ID3v1.1:\n"
                     "    title:   Alt\n"
                     "    artist:  Jemand\n"
                     "    album:   \n"
                     "    year:    1999\n"
                     "    comment: \n"
                     "    track:   7\n"
                     "    genre:   Rock\n" +
                         junk + ":\n"
                                "  ID3v2: none (ID3ERR_NoTag)\n"
                                "  MPEG: no frame found (MPEGERR_NoFrame)\n"
                                "  ID3v1: none\n");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
}

// A file with neither tags nor frames is no failure (status 0), and its JSON shows the default
// values, not any left from the file before it.
TEST_F(LiedtagsTest, InfoJsonOfAFileWithoutTagsOrFramesShowsTheFreshObjects)
{
    const std::string first = make("first.mp3", taggedMp3());
    const std::string junk = make("junk.mp3", mp3builder::junk(3000));
    const ProcessResult r = run({"info", "--json", first, junk});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // From the junk file's path onwards, so every check sees only the second file's JSON.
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
    // The missing file comes first to show the run goes on after it.
    const ProcessResult r = run({"info", "--json", missing, good});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("missing.mp3"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("good.mp3"), std::string::npos);
    const auto goodAt = r.out.find("good.mp3");
    ASSERT_NE(goodAt, std::string::npos);
    // In JSON the missing file still gets an entry, with an error string, ahead of the good file's
    // entry whose error is null.
    EXPECT_NE(r.out.substr(0, goodAt).find("\"error\": \""), std::string::npos);
    EXPECT_NE(r.out.substr(goodAt).find("\"error\": null"), std::string::npos);
}

TEST_F(LiedtagsTest, UsageErrorsExitWithTwo)
{
    const std::string file = make("a.mp3", taggedMp3());
    // Each case is malformed or unknown; every one must end with status 2, nothing on standard
    // output and a message on standard error.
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
    // taggedMp3() builds the same bytes each time, so the file must equal a fresh copy: no usage
    // error touched it.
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
    // Track 1, the most common one, needs the ID3v1.1 form as much as any other.
    const ProcessResult r =
        run({"set", "--title", "Neuer Titel", "--track", "1", "--genre", "pop", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Bytes after = read(file);
    // Only the ID3v1 record at the end is rewritten: the size stays and every byte before the last
    // 128 is compared unchanged.
    ASSERT_EQ(after.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.end() - 128, after.begin()));
    const std::string record(after.end() - 128, after.end());
    // "TAG" followed by the new title at offset 3.
    EXPECT_EQ(record.substr(0, 14), "TAGNeuer Titel");
    EXPECT_EQ(record.substr(33, 6), "Jemand");          // untouched field kept
    // Byte 125 zero and byte 126 the track form ID3v1.1; track 1 must take this form like any
    // other number.
    EXPECT_EQ(static_cast<unsigned char>(record[125]), 0);
    EXPECT_EQ(static_cast<unsigned char>(record[126]), 1);
    // The genre given in lower case as "pop" is stored as byte 13.
    EXPECT_EQ(static_cast<unsigned char>(record[127]), 13);  // Pop
}

TEST_F(LiedtagsTest, SetV2AndRemoveBothTagsKeepTheAudio)
{
    const Bytes audio = mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 50);
    Bytes plain = audio;
    const std::string file = make("plain.mp3", plain);

    // The plain stream has no tags, so --v1 and --v2 create both; the artist with an umlaut is
    // read back through the library from each.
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
    // Removing both tags must leave exactly the audio bytes the file began with.
    EXPECT_EQ(read(file), audio);

    // Removing what is not there leaves the file alone, says so, and is no failure.
    r = run({"remove", "--v2", file});
    // Removing a tag that is absent still exits 0, with a note on standard error and the file
    // unchanged.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("no ID3v2 tag"), std::string::npos) << r.err;
    EXPECT_EQ(read(file), audio);
}

TEST_F(LiedtagsTest, SetAndRemoveOnAMissingFileFailWithoutCreatingIt)
{
    const std::string missing = path("none.mp3");
    EXPECT_EQ(run({"set", "--title", "x", missing}).exitCode, 1);
    EXPECT_EQ(run({"remove", missing}).exitCode, 1);
    // Neither command may create the file it was given.
    EXPECT_FALSE(fs::exists(missing));
}

namespace {

// A file that holds its tags but cannot be changed, and how.
struct Obstacle {
    const char* what;
    // Runs after make() has written the file and before the tool starts.
    std::function<void(const std::string& file)> setUp;  // after the file is written
    RunAs as;
};

// An ID3v2.3 tag that claims 5000 bytes in a file of 300, as a download cut short leaves it.
Bytes cutTagFile()
{
    // The tag header keeps its claim of 5000 bytes while the file is cut to 300, so the tag runs
    // past the end of the file.
    Bytes cut = mp3builder::emptyId3v2Tag(5000);
    cut.resize(300);
    return cut;
}

} // namespace

TEST_F(LiedtagsTest, SetAndRemoveLeaveAFileTheyCannotChangeUntouched)
{
    // Opens the folder to other accounts, as the read-only and unreadable cases run the tool as
    // RunAs::OrdinaryUser.
    unprivileged::openToOthers(m_dir);
    // Held outside the cases so the "locked" set-up can take the lock and the loop can drop it
    // after each run.
    std::optional<HeldFile> lock;
    const Obstacle obstacles[] = {
        // Another program writes the file and holds its lock.
        {"locked",
         [&](const std::string& f) {
             lock.emplace(f);
             // A failed ASSERT here returns only from the lambda, not from the test.
             ASSERT_TRUE(lock->held());
         },
         RunAs::Caller},
        // On Windows: the read-only attribute.
        {"read-only",
         [](const std::string& f) { fs::permissions(f, fs::perms::owner_read | fs::perms::others_read); },
         RunAs::OrdinaryUser},
#ifndef _WIN32
        // Windows has no permission that takes reading away.
        {"unreadable", [](const std::string& f) { fs::permissions(f, fs::perms::none); },
         RunAs::OrdinaryUser},
#endif
    };
    const std::vector<std::vector<std::string>> commands = {
        {"set", "--title", "Neu"},
        {"set", "--v2", "--title", "Neu"},
        {"set", "--v1", "--v2", "--track", "1"},
        {"remove"},
        {"remove", "--v2"},
        {"remove", "--v1", "--v2"},
    };
    const Bytes original = taggedMp3();
    // Every obstacle meets every command: 3 * 6 = 18 runs, 2 * 6 = 12 on Windows without the
    // unreadable case.
    for (const Obstacle& o : obstacles) {
        // Taken by value, so appending the file name leaves the command list as it is.
        for (std::vector<std::string> args : commands) {
            // The file is written anew for each run, so every run starts from the original bytes.
            const std::string file = make("song.mp3", original);
            o.setUp(file);
            std::string command = o.what;
            for (const auto& a : args)
                command += " " + a;
            args.push_back(file);
            const ProcessResult r = run(args, o.as);
            // The lock is dropped and the owner's read and write restored before the file is read
            // back and removed; without this the unreadable case would read as empty and fail.
            lock.reset();
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(r.exitCode, 1) << command;
            EXPECT_NE(r.err.find(file), std::string::npos) << command << ": " << r.err;
            // EXPECT_TRUE on == keeps a mismatch from printing both byte vectors in full.
            EXPECT_TRUE(read(file) == original) << command;
            fs::remove(file);
        }
    }

    // A tag that cannot be read is not written over or removed.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"set", "--v2", "--title", "Neu"}, {"remove", "--v2"}}) {
        // A tag that runs past the end of the file cannot be read, so set and remove on it must
        // fail with the file named and its bytes kept.
        const std::string file = make("cut.mp3", cutTagFile());
        std::vector<std::string> withFile = args;
        withFile.push_back(file);
        const ProcessResult r = run(withFile);
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
        EXPECT_EQ(read(file), cutTagFile()) << args[0];
    }
}

TEST_F(LiedtagsTest, OneFileFailingLeavesTheOthersDone)
{
    const std::string first = make("1.mp3", taggedMp3());
    const std::string locked = make("2.mp3", taggedMp3());
    const std::string cut = make("3.mp3", cutTagFile());
    const std::string last = make("4.mp3", taggedMp3());
    HeldFile lock(locked);
    ASSERT_TRUE(lock.held());

    // The locked file and the cut tag fail; the first and last files are still written.
    ProcessResult r = run({"set", "--v2", "--artist", "Neu", first, locked, cut, last});
    EXPECT_EQ(r.exitCode, 1);
    // One error line for each failing file, two here.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_NE(r.err.find(locked), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(cut), std::string::npos) << r.err;
    for (const std::string& done : {first, last}) {
        TID3v2Tag v2;
        ASSERT_EQ(v2.ReadFromFile(platform::fromNativePath(done)), MP3ERR_None);
        EXPECT_EQ(v2.GetArtist(), u"Neu") << done;
        EXPECT_EQ(v2.GetTitle(), u"Caf\u00E9") << done;  // the other frames stay
    }
    // The failed set left the cut tag as it was.
    EXPECT_EQ(read(cut), cutTagFile());

    // The cut file is left out; only the locked one fails.
    r = run({"remove", "--v1", first, locked, last});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(locked), std::string::npos) << r.err;
    for (const std::string& done : {first, last}) {
        TID3v1Tag v1;
        // Once the record is removed, reading ID3v1 reports ID3ERR_NoTag.
        EXPECT_EQ(v1.ReadFromFile(platform::fromNativePath(done)), ID3ERR_NoTag) << done;
    }
    lock.release();  // Windows lets nobody read it before
    // Neither run changed the locked file.
    EXPECT_EQ(read(locked), taggedMp3());
}

// liedtags set and remove on values and tags they cannot store: one message per field, exit
// status 1 and the file byte for byte as it was; --fit stores what the record holds and warns.
#include "support/Id3v2Builder.h"
#include "support/Mp3Builder.h"
#include "support/RunProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace id3test;

namespace {

// The 128-byte record: title, artist, comment, track and genre at their offsets.
Bytes id3v1Record(std::string_view title, std::string_view artist, std::string_view comment, int track, int genre)
{
    // All 128 bytes start as zero, so the unused tail of each field stays zero. The comment takes
    // 28 bytes from offset 97, which leaves byte 125 zero ahead of the track at 126, the ID3v1.1
    // layout. The album at offset 63 is not set here; callers copy it in themselves.
    Bytes r(128, 0);
    std::copy_n("TAG", 3, r.begin());
    std::copy(title.begin(), title.end(), r.begin() + 3);
    std::copy(artist.begin(), artist.end(), r.begin() + 33);
    std::copy(comment.begin(), comment.end(), r.begin() + 97);
    // The cast keeps only the low byte, so callers pass track and genre numbers from 0 to 255.
    r[126] = static_cast<std::uint8_t>(track);
    r[127] = static_cast<std::uint8_t>(genre);
    return r;
}

Bytes audio()
{
    // song() is built again to compare files with, so these audio bytes must come out the same on
    // every call.
    return mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 40);
}

// ID3v2.3 with a title and the track "3/12", audio, an ID3v1.1 record with track 3, genre 32
// (Classical).
Bytes song()
{
    // zeros(50) is padding inside the ID3v2 tag, after its two frames.
    return cat({tag(3, 0, cat({textFrame(3, "TIT2", "Alt"), textFrame(3, "TRCK", "3/12"), zeros(50)})), audio(),
                id3v1Record("Alt", "", "", 3, 32)});
}

class SetFields : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test works in a fresh temporary folder, which TearDown deletes.
        m_dir = makeTempFolder("liedtags-set");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Every case writes the same name again, so each one starts from a fresh copy of song().
    std::string make(const std::string& name, const Bytes& content) const
    {
        writeAll(m_dir / name, content);
        return (m_dir / name).string();
    }
    // args is taken by value so that the file can be appended; the file is always the last
    // argument.
    static ProcessResult run(std::vector<std::string> args, const std::string& file)
    {
        args.push_back(file);
        return runProcess(LIEDTAGS_BIN, args);
    }

    fs::path m_dir;
};

TEST_F(SetFields, AValueTheTagCannotHoldIsRefusedWithOneLinePerField)
{
    const std::string kino = "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE";  // Кино
    // The first case gives four bad values and gets four lines, in the order artist, year, track,
    // genre, which is not the order of the options: --track comes first.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> lines;  // after "liedtags: FILE: not written: "
    } cases[] = {
        {{"set", "--track", "300", "--artist", kino, "--year", "19x3", "--genre", "Schlager"},
         {"ID3v1 artist holds characters that code page 1252 lacks: \"" + kino + "\"",
          "ID3v1 year \"19x3\" is not four digits",
          "ID3v1 track \"300\" is not a number from 0 to 255",
          "ID3v1 genre \"Schlager\" is none of the genres the tag stores by number (\"Blues\" to \"Psybient\")"}},
        {{"set", "--title", std::string(31, 't')}, {"ID3v1 title is 31 bytes long, the tag holds 30"}},
        {{"set", "--comment", std::string(29, 'c')}, {"ID3v1 comment is 29 bytes long, the tag holds 28 beside a track number"}},
        {{"set", "--v2", "--track", "x1", "--title", "Neu"},
         {"ID3v2 track \"x1\" is neither a number nor number/total (such as 3/12)"}},
        {{"set", "--v2", "--year", "99"}, {"ID3v2 year \"99\" is not a year of four digits from 0001 to 9999"}},
        // ID3v2 takes "4/12"; ID3v1 does not, and neither tag is written.
        {{"set", "--v1", "--v2", "--track", "4/12"}, {"ID3v1 track \"4/12\" is not a number from 0 to 255"}},
        // A line feed in a value stays inside its line.
        {{"set", "--year", "19\n3"}, {"ID3v1 year \"19\\x0A3\" is not four digits"}},
    };
    for (const auto& c : cases) {
        const std::string file = make("song.mp3", song());
        const ProcessResult r = run(c.args, file);
        std::string expected;
        for (const std::string& line : c.lines)
            expected += "liedtags: " + file + ": not written: " + line + "\n";
        // c.args[2] names the failing case: its first value, or its first option where the case
        // starts with --v2.
        EXPECT_EQ(r.exitCode, 1) << c.args[2];
        EXPECT_EQ(r.err, expected);
        EXPECT_TRUE(r.out.empty());
        // The file must be byte for byte unchanged, so one refused field stops the whole write,
        // including valid values such as "--title Neu" and the ID3v2 track "4/12" that ID3v2 alone
        // would take.
        EXPECT_EQ(readAll(file), song()) << c.args[2];
    }
}

TEST_F(SetFields, FitStoresWhatTheRecordHoldsAndWarnsPerField)
{
    const std::string file = make("song.mp3", song());
    // 34 bytes, four more than the title field holds, so --fit keeps the first 30.
    const std::string title(34, 't');
    const std::string artist = "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE \xC3\x84";  // Кино Ä
    const ProcessResult r = run({"set", "--fit", "--title", title, "--artist", artist, "--album", "kurz"}, file);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // There is one warning for each field that was cut or changed; "kurz" fits the album field and
    // gets none.
    EXPECT_EQ(r.err, "liedtags: " + file + ": warning: ID3v1 title stored as \"" + std::string(30, 't') +
                         "\" (cut to 30 of 34 bytes)\n"
                         "liedtags: " + file + ": warning: ID3v1 artist stored as \"???? \xC3\x84\" (\"?\" for what code "
                         "page 1252 lacks: \"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE\")\n");
    Bytes expected = song();
    // Track 3 and genre 32 are kept from the old record; only the fields given on the command line
    // change.
    Bytes record = id3v1Record(std::string(30, 't'), "???? \xC4", "", 3, 32);  // Ä is 0xC4 in code page 1252
    // The album field starts at offset 63, which id3v1Record leaves zero.
    std::copy_n("kurz", 4, record.begin() + 63);
    // Only the last 128 bytes differ from song(), so set without --v1 or --v2 writes the ID3v1
    // record here and leaves the ID3v2 tag as it was.
    std::copy(record.begin(), record.end(), expected.end() - 128);
    EXPECT_EQ(readAll(file), expected);

    // What --fit cannot fit is still refused.
    const ProcessResult year = run({"set", "--fit", "--title", "x", "--year", "19x3"}, file);
    EXPECT_EQ(year.exitCode, 1);
    EXPECT_EQ(year.err, "liedtags: " + file + ": not written: ID3v1 year \"19x3\" is not four digits\n");
    EXPECT_EQ(readAll(file), expected);
}

TEST_F(SetFields, ATagThatCannotBeReadStopsSetAndRemove)
{
    // The tag's header size covers the 5000 padding bytes, but only 300 bytes are kept, and a
    // readable ID3v1 record is appended after them.
    Bytes cut = tag(3, 0, cat({textFrame(3, "TIT2", "x"), zeros(5000)}));
    cut.resize(300);
    cut = cat({cut, id3v1Record("Alt", "", "", 0, 17)});
    Bytes version5 = tag(3, 0, textFrame(3, "TIT2", "x"));
    // Byte 3 of an ID3v2 header is its major version; 5 gets the unsupported-version message
    // below.
    version5[3] = 5;
    version5 = cat({version5, audio()});
    // Every refusal message in this test ends with this text.
    const std::string unchanged = "; the file was left as it was\n";
    const struct {
        Bytes content;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {cut, {"set", "--v1", "--v2", "--title", "Neu"}, "its ID3v2 tag is cut short or damaged (MP3ERR_SRead)"},
        {cut, {"remove", "--v1", "--v2"}, "its ID3v2 tag is cut short or damaged (MP3ERR_SRead)"},
        {version5, {"remove", "--v2"},
         "its ID3v2 tag has a version this program does not support (ID3ERR_Invalid_Header)"},
        {version5, {"set", "--v2", "--title", "Neu"},
         "its ID3v2 tag has a version this program does not support (ID3ERR_Invalid_Header)"},
    };
    for (const auto& c : cases) {
        const std::string file = make("song.mp3", c.content);
        const ProcessResult r = run(c.args, file);
        // c.args[0] says whether set or remove failed.
        EXPECT_EQ(r.exitCode, 1) << c.args[0];
        EXPECT_EQ(r.err, "liedtags: " + file + ": " + c.message + unchanged);
        EXPECT_EQ(readAll(file), c.content) << c.args[0];
    }

    // The ID3v1 record alone can still be set.
    const std::string file = make("song.mp3", cut);
    // Set with no --v1 or --v2 still writes the record past the damaged ID3v2 tag, and the file
    // keeps its size, so nothing was added or removed.
    EXPECT_EQ(run({"set", "--title", "Neu"}, file).exitCode, 0);
    EXPECT_EQ(readAll(file).size(), cut.size());
}

} // namespace

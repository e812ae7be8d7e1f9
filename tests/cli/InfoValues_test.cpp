// liedtags info: values as taggers write them (several in one text frame, numeric genres, URLs
// with a terminator, zero bytes inside a field) printed whole, in text and JSON; and an output
// that takes no more ends the run with status 1.
#include "support/Id3v2Builder.h"
#include "support/Mp3Builder.h"
#include "support/RunProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using id3test::ascii;
using id3test::bytes;
using id3test::Bytes;
using id3test::cat;

namespace {

class InfoValuesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = makeTempFolder("liedtags-values");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string make(const std::string& name, const Bytes& bytes) const
    {
        const std::string p = m_dir + "/" + name;
        mp3builder::writeFile(p, bytes);
        return p;
    }

    std::string m_dir;
};

// 400 frames of MPEG 1 Layer III at 128 kbit/s: 400 * 1152 / 44100 = 10.4 s.
Bytes audio()
{
    return mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 400);
}

// An ID3v1.1 record with a genre byte of the second extension of the list, 148.
Bytes id3v1Record()
{
    Bytes r(128, 0);
    std::copy_n("TAG", 3, r.begin());
    std::copy_n("Titel", 5, r.begin() + 3);
    std::copy_n("1999", 4, r.begin() + 93);
    r[126] = 3;
    r[127] = 148;
    return r;
}

// An ID3v2.4 tag as taggers write one: values ended by zero bytes, a numeric genre, URLs with
// and without a terminator, a comment with a zero byte inside and a line break.
Bytes multiValueTag()
{
    using id3test::frame;
    const Bytes body = cat({
        frame(4, "TPE1", cat({bytes({0x03}), ascii("Anna"), bytes({0}), ascii("Bernd"), bytes({0})})),
        frame(4, "TIT2", bytes({0x01, 0xFF, 0xFE, 'E', 0, 'i', 0, 'n', 0, 's', 0, 0, 0, 0xFF, 0xFE, 'Z', 0, 'w', 0, 'e', 0, 'i', 0})),
        frame(4, "TCON", cat({bytes({0x00}), ascii("17"), bytes({0}), ascii("Jazz")})),
        frame(4, "WOAR", cat({ascii("http://x/artist"), bytes({0})})),
        frame(4, "WOAF", ascii("http://x/file")),
        frame(4, "COMM", cat({bytes({0x00}), ascii("deu"), ascii("d"), bytes({0}), ascii("eins"), bytes({0}), ascii("zwei\ndrei")})),
        id3test::zeros(20),
    });
    return id3test::tag(4, 0, body);
}

} // namespace

TEST_F(InfoValuesTest, TextShowsEveryValueAndGoesOnToTheNextFile)
{
    const std::string first = make("first.mp3", cat({multiValueTag(), audio(), id3v1Record()}));
    const std::string second = make("second.mp3", audio());
    const ProcessResult r = runProcess(LIEDTAGS_BIN, {"info", first, second});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, first + ":\n"
                     "  ID3v2.4.0: 182 bytes, 20 of them padding, 6 frames\n"
                     "    TPE1 (Lead artist(s)/Lead performer(s)/Soloist(s)/Performing group): Anna / Bernd\n"
                     "    TIT2 (Title/Songname/Content description): Eins / Zwei\n"
                     "    TCON (Content type): 17 / Jazz\n"
                     "    WOAR (Official artist/performer webpage): http://x/artist\n"
                     "    WOAF (Official audio file webpage): http://x/file\n"
                     "    COMM (Comments): eins / zwei\\ndrei\n"
                     "  MPEG 1 Layer 3, 128 kbit/s, 44100 Hz, joint stereo, 400 frames, 0:10\n"
                     "  ID3v1.1:\n"
                     "    title:   Titel\n"
                     "    artist:  \n"
                     "    album:   \n"
                     "    year:    1999\n"
                     "    comment: \n"
                     "    track:   3\n"
                     "    genre:   Abstract\n" +
                         second + ":\n"
                                  "  ID3v2: none (ID3ERR_NoTag)\n"
                                  "  MPEG 1 Layer 3, 128 kbit/s, 44100 Hz, joint stereo, 400 frames, 0:10\n"
                                  "  ID3v1: none\n");
}

TEST_F(InfoValuesTest, JsonListsTheValuesAndGivesTheFirstWhereOneStringIsAsked)
{
    const std::string file = make("multi.mp3", cat({multiValueTag(), audio()}));
    const ProcessResult r = runProcess(LIEDTAGS_BIN, {"info", "--json", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto has = [&r](const std::string& text) { return r.out.find(text) != std::string::npos; };
    EXPECT_TRUE(has("\"artist\": \"Anna\",")) << r.out;
    EXPECT_TRUE(has("\"title\": \"Eins\","));
    EXPECT_TRUE(has("\"genre\": \"Rock\","));
    EXPECT_TRUE(has("\"text\": \"Anna\",\n          \"values\": [\n            \"Anna\",\n            \"Bernd\"\n          ]"));
    EXPECT_TRUE(has("\"text\": \"Eins\",\n          \"values\": [\n            \"Eins\",\n            \"Zwei\"\n          ]"));
    EXPECT_TRUE(has("\"url\": \"http://x/artist\"\n"));
    EXPECT_TRUE(has("\"url\": \"http://x/file\"\n"));
    EXPECT_TRUE(has("\"text\": \"eins\\u0000zwei\\ndrei\"\n"));  // a comment is one value
    EXPECT_EQ(r.out.find("\"values\"", r.out.find("COMM")), std::string::npos);
    // No ID3v1 record: no genre, although the cleared genre byte is that of "Blues".
    const std::string v1 = r.out.substr(r.out.find("\"id3v1\""));
    EXPECT_NE(v1.find("\"exists\": false"), std::string::npos);
    EXPECT_NE(v1.find("\"genre\": \"\","), std::string::npos) << v1;
}

// A full disk, a closed pipe and a closed descriptor as standard output are made with POSIX
// calls (/dev/full, fork).
#ifndef _WIN32
namespace {

// liedtags info on a file, with its standard output on fd (or closed when fd is -1); standard
// error and the exit status are collected.
ProcessResult runWithOutput(int fd, const std::string& file)
{
    int err[2];
    if (::pipe(err) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (fd >= 0)
            ::dup2(fd, 1);
        else
            ::close(1);
        ::dup2(err[1], 2);
        ::close(err[0]);
        ::execl(LIEDTAGS_BIN, LIEDTAGS_BIN, "info", file.c_str(), file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(err[1]);
    ProcessResult r;
    char buf[512];
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;)
        r.err.append(buf, static_cast<std::size_t>(n));
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

} // namespace

TEST_F(InfoValuesTest, AnOutputThatTakesNoMoreEndsTheRunWithStatusOne)
{
    const std::string file = make("a.mp3", cat({multiValueTag(), audio()}));
    int closedPipe[2];
    ASSERT_EQ(::pipe(closedPipe), 0);
    ::close(closedPipe[0]);  // nobody reads
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const struct {
        const char* name;
        int fd;
        const char* cause;
    } cases[] = {
        {"full disk", full, "No space left on device"},
        {"closed pipe", closedPipe[1], "Broken pipe"},
        {"closed descriptor", -1, "Bad file descriptor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = runWithOutput(c.fd, file);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, std::string("liedtags: standard output: ") + c.cause + "\n");
    }
    ::close(closedPipe[1]);
    ::close(full);
}
#endif

// What liedtags holds at its peak, measured on the program as a process: the largest resident
// size the kernel saw for it (wait4's ru_maxrss), a bound and not a timing. A tag of the
// tiniest frames there are costs the most per byte of the file; it is held to a fixed bound
// at 4 MB and to ten times its size at 40 MB. And a run that reads several files at once
// lists exactly what a run reading one at a time lists, under any limit on its memory that
// the latter gets by with.
#include "support/Id3v2Builder.h"
#include "support/Mp3Builder.h"
#include "support/PlaylistFixture.h"
#include "support/RunProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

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

// One frame of the smallest kind: identifier, size 1, flags, one data byte.
const Bytes TinyFrame = id3test::frame(3, "TXXX", id3test::bytes({0}));

// An MP3 file whose ID3v2 tag holds tagBytes of tiny frames, written a piece at a time so
// that this process never holds it.
std::size_t writeTinyFrameFile(const fs::path& path, std::size_t tagBytes)
{
    const std::size_t count = tagBytes / TinyFrame.size();
    std::ofstream out(path, std::ios::binary);
    const Bytes header = id3test::tagHeader(3, 0, static_cast<std::uint32_t>(count * TinyFrame.size()));
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    Bytes chunk;
    for (std::size_t i = 0; i < 4096; ++i)
        chunk.insert(chunk.end(), TinyFrame.begin(), TinyFrame.end());
    for (std::size_t done = 0; done < count; done += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, count - done) * TinyFrame.size();
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
    }
    const Bytes audio = mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 40);
    out.write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(audio.size()));
    return count;
}

// The start and the end of a file, enough to tell what the program printed.
std::string edges(const fs::path& p)
{
    constexpr std::size_t Edge = 64 * 1024;
    std::ifstream in(p, std::ios::binary);
    const auto size = static_cast<std::size_t>(fs::file_size(p));
    if (size <= 2 * Edge)
        return {std::istreambuf_iterator<char>(in), {}};
    std::string text(2 * Edge, '\0');
    in.read(text.data(), Edge);
    in.seekg(static_cast<std::streamoff>(size - Edge));
    in.read(text.data() + Edge, Edge);
    return text;
}

// This process's resident size now. A child starts out with it as its peak, so a measured
// peak below a bound only counts when this is below it too.
std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Runs liedtags with its address space limited to limitBytes when that is not 0. Standard
// output goes into the file out, not through this process: the JSON of a 40 MB tag is more
// than half a gigabyte.
ProcessResult runMeasured(const std::vector<std::string>& args, const fs::path& out, std::size_t limitBytes = 0)
{
    return runProcess(LIEDTAGS_BIN, args, RunAs::Caller, [&] {
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        if (limitBytes != 0) {
            const rlimit limit{limitBytes, limitBytes};
            ::setrlimit(RLIMIT_AS, &limit);
        }
    });
}

class MemoryBounds : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine are no measure of the program's.";
#endif
        const std::string tmpl = makeTempFolder("liedtags-memory");
        ASSERT_FALSE(tmpl.empty());
        m_dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    fs::path m_dir;
};

constexpr std::size_t MB = 1000 * 1000;
constexpr std::size_t MiB = 1024 * 1024;

TEST_F(MemoryBounds, TagsOfTinyFramesStayWithinTheirBounds)
{
    const std::size_t frames4 = writeTinyFrameFile(m_dir / "tiny4.mp3", 4 * MiB);
    fs::create_directory(m_dir / "forty");
    const fs::path forty = m_dir / "forty" / "tiny40.mp3";
    const std::size_t frames40 = writeTinyFrameFile(forty, 40 * MiB);
    const std::size_t tag40 = frames40 * TinyFrame.size() + 10;

    const struct {
        std::vector<std::string> args;
        std::size_t bound;
        std::string expected;  // in standard output
    } cases[] = {
        {{"info", (m_dir / "tiny4.mp3").string()}, 24 * MB, std::to_string(frames4) + " frames"},
        {{"info", "--json", (m_dir / "tiny4.mp3").string()}, 24 * MB, "\"TXXX\""},
        {{"info", forty.string()}, 10 * tag40, std::to_string(frames40) + " frames"},
        {{"info", "--json", forty.string()}, 10 * tag40, "\"TXXX\""},
        {{"set", "--v2", "--title", "Titel", forty.string()}, 10 * tag40, ""},
        {{"playlists", (m_dir / "forty").string()}, 10 * tag40, "1\n"},
    };
    for (const auto& c : cases) {
        const std::string command = c.args[0] + (c.args[1] == "--json" ? " --json" : "") + " on " +
                                    fs::path(c.args.back()).filename().string();
        SCOPED_TRACE(command);
        ASSERT_LT(residentBytes(), c.bound / 2) << "this test itself would count as the program's peak";
        const ProcessResult m = runMeasured(c.args, m_dir / "out.txt");
        EXPECT_EQ(m.exitCode, 0) << m.err;
        const std::string out = edges(m_dir / "out.txt");
        EXPECT_NE(out.find(c.expected), std::string::npos) << out.substr(0, 500);
        EXPECT_LE(m.peakBytes, c.bound);
        std::printf("%s: peak %.1f MB (bound %.1f MB)\n", command.c_str(), m.peakBytes / 1e6, c.bound / 1e6);
    }
    // The title went in, and every frame is still there.
    runMeasured({"info", forty.string()}, m_dir / "out.txt");
    const std::string after = edges(m_dir / "out.txt");
    EXPECT_NE(after.find(std::to_string(frames40 + 1) + " frames"), std::string::npos) << after.substr(0, 500);
    EXPECT_NE(after.find("TIT2 (Title/Songname/Content description): Titel"), std::string::npos);
}

TEST_F(MemoryBounds, ReadingSeveralFilesAtOnceListsTheSameUnderAnyLimitThatOneAtATimeGetsBy)
{
    // Files whose tags take the most memory beside songs that take little, in two folders.
    const fs::path root = m_dir / "music";
    fs::create_directories(root / "sub");
    for (const char* name : {"a.mp3", "c.mp3"})
        writeTinyFrameFile(root / name, 4 * MiB);
    writeTinyFrameFile(root / "sub" / "e.mp3", 4 * MiB);
    for (const fs::path& song : {root / "b.mp3", root / "d.mp3", root / "sub" / "f.mp3"})
        playlistfixture::writeTrack(song, {"Band", song.stem().string(), 3});

    struct Outcome {
        ProcessResult run;
        std::string out;
        std::string top;
        std::string sub;
    };
    const auto playlists = [&](int jobs, std::size_t limit) {
        fs::remove(root / "playlist.m3u");
        fs::remove(root / "sub" / "playlist.m3u");
        Outcome o{runMeasured({"playlists", "--jobs", std::to_string(jobs), root.string()}, m_dir / "out.txt", limit),
                  edges(m_dir / "out.txt"), playlistfixture::readFile(root / "playlist.m3u"),
                  playlistfixture::readFile(root / "sub" / "playlist.m3u")};
        return o;
    };
    const auto complete = [](const Outcome& o) {
        return o.run.exitCode == 0 && std::count(o.top.begin(), o.top.end(), '\n') == 3 + 2 * 4 + 1;
    };

    // The least address space in which one file at a time lists everything, to 64 KB.
    std::size_t fails = 4 * MiB;
    std::size_t works = 512 * MiB;
    ASSERT_TRUE(complete(playlists(1, works)));
    while (works - fails > 64 * 1024) {
        const std::size_t mid = (fails + works) / 2;
        (complete(playlists(1, mid)) ? works : fails) = mid;
    }
    std::printf("one file at a time lists everything in %.1f MB of address space\n", works / 1e6);

    for (const std::size_t limit : {works, works + 64 * 1024, works + MiB, works + 16 * MiB, works + 64 * MiB}) {
        SCOPED_TRACE(limit);
        const Outcome one = playlists(1, limit);
        const Outcome eight = playlists(8, limit);
        EXPECT_TRUE(complete(one)) << one.run.err;
        EXPECT_EQ(eight.run.exitCode, one.run.exitCode) << eight.run.err;
        EXPECT_EQ(eight.out, one.out);
        EXPECT_EQ(eight.run.err, one.run.err);
        EXPECT_EQ(eight.top, one.top);
        EXPECT_EQ(eight.sub, one.sub);
    }
}

} // namespace

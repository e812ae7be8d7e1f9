// liedtags on files it cannot handle: each cause (permission denied, in use by another
// program, not a regular file, no space left) gets its own message, and a file that needs
// more memory than the process may have fails alone, with exit status 1.
#include "support/Id3v2Builder.h"
#include "support/Mp3Builder.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using mp3builder::Bytes;

namespace {

struct Outcome {
    int status = -1;     // exit status, or -signal
    std::string err;
};

// Runs liedtags with stderr into a file; prepare runs in the child before exec.
Outcome run(const std::vector<std::string>& args, const fs::path& errFile,
            const std::function<void()>& prepare = {})
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(fd, 2);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        if (prepare)
            prepare();
        std::vector<char*> argv{const_cast<char*>(LIEDTAGS_BIN)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(LIEDTAGS_BIN, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome o;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    std::ifstream in(errFile);
    o.err.assign(std::istreambuf_iterator<char>(in), {});
    return o;
}

void dropToNobody()
{
    if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
        ::_exit(126);
}

Bytes song()
{
    using namespace id3test;
    Bytes file = tag(3, 0, textFrame(3, "TIT2", "alt"));
    mp3builder::append(file, mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 40));
    return file;
}

const char* const Causes[] = {"permission denied", "in use by another program", "not a regular file",
                              "no space left on the device"};

class FileFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = makeTempFolder("liedtags-faults");
        fs::permissions(m_dir, fs::perms::all);  // a dropped child must reach its files
        m_err = m_dir / "stderr.txt";
    }
    void TearDown() override
    {
        if (m_mounted)
            ::umount2((m_dir / "full").c_str(), MNT_DETACH);
        fs::remove_all(m_dir);
    }
    fs::path make(const std::string& name, const Bytes& bytes)
    {
        const fs::path p = m_dir / name;
        mp3builder::writeFile(p.string(), bytes);
        return p;
    }
    // The message names its own cause and none of the others.
    static void expectCause(const Outcome& o, const std::string& cause)
    {
        EXPECT_EQ(o.status, 1) << o.err;
        for (const char* c : Causes)
            EXPECT_EQ(o.err.find(c) != std::string::npos, cause == c) << "cause \"" << c << "\" in: " << o.err;
    }

    fs::path m_dir;
    fs::path m_err;
    bool m_mounted = false;
};

TEST_F(FileFaults, EachCauseHasItsOwnMessage)
{
    // Permission: a file the user may read but not write (root drops to nobody first).
    const fs::path readOnly = make("read-only.mp3", song());
    ::chmod(readOnly.c_str(), 0444);
    expectCause(run({"set", "--title", "neu", readOnly.string()}, m_err, dropToNobody), "permission denied");
    expectCause(run({"set", "--v2", "--title", "neu", readOnly.string()}, m_err, dropToNobody), "permission denied");

    // In use: another program holds the file for writing.
    const fs::path busy = make("busy.mp3", song());
    const int fd = ::open(busy.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    expectCause(run({"set", "--title", "neu", busy.string()}, m_err), "in use by another program");
    expectCause(run({"info", busy.string()}, m_err), "in use by another program");
    ::close(fd);

    // Not a regular file: a FIFO, a folder.
    const fs::path fifo = m_dir / "fifo.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directory(m_dir / "folder.mp3");
    for (const fs::path& p : {fifo, m_dir / "folder.mp3"}) {
        expectCause(run({"set", "--title", "neu", p.string()}, m_err), "not a regular file");
        expectCause(run({"remove", "--v2", p.string()}, m_err), "not a regular file");
    }
    EXPECT_NE(run({"set", "--title", "x", (m_dir / "missing.mp3").string()}, m_err).err.find("no such file"),
              std::string::npos);
}

TEST_F(FileFaults, AFullDiskIsNamed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "Filling a real file system needs root to mount a small tmpfs (CI runs as root).";
    const fs::path full = m_dir / "full";
    fs::create_directory(full);
    ASSERT_EQ(::mount("liedwerk-test", full.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k"), 0)
        << std::strerror(errno);
    m_mounted = true;
    const fs::path file = full / "song.mp3";
    mp3builder::writeFile(file.string(), song());
    struct statvfs st {};
    ASSERT_EQ(::statvfs(full.c_str(), &st), 0);
    mp3builder::writeFile((full / "filler").string(), Bytes(st.f_bavail * st.f_frsize, 0x55));
    const Bytes before = [&] {
        std::ifstream in(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }();
    // The file ends on no page boundary here; a new title needs the audio moved: no room.
    expectCause(run({"set", "--v2", "--title", std::string(9000, 'n'), file.string()}, m_err),
                "no space left on the device");
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), before);
}

// Memory runs out on one file: that file fails, the next is still read, the status is 1.
TEST_F(FileFaults, RunningOutOfMemoryFailsTheFileNotTheRun)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows.";
#else
    using namespace id3test;
    Bytes frames;
    const Bytes one = frame(3, "TXXX", bytes({0}));
    for (std::size_t i = 0; i < 40u * 1024 * 1024 / one.size(); ++i)
        frames.insert(frames.end(), one.begin(), one.end());
    Bytes huge = tag(3, 0, frames);
    mp3builder::append(huge, mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 4));
    fs::create_directory(m_dir / "music");
    const fs::path big = m_dir / "music" / "big.mp3";
    mp3builder::writeFile(big.string(), huge);
    const fs::path small = make("small.mp3", song());
    const auto limit = [] {
        const rlimit l{100u << 20, 100u << 20};
        ::setrlimit(RLIMIT_AS, &l);
    };

    for (const bool json : {false, true}) {
        std::vector<std::string> args{"info"};
        if (json)
            args.push_back("--json");
        args.push_back(big.string());
        args.push_back(small.string());
        const Outcome o = run(args, m_err, limit);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find("big.mp3: out of memory"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("small.mp3"), std::string::npos) << o.err;
    }
    // Editing it is refused for the same reason, named as such, and leaves it as it was.
    for (std::vector<std::string> args : {std::vector<std::string>{"set", "--v2", "--title", "x"},
                                          std::vector<std::string>{"remove", "--v2"}}) {
        args.push_back(big.string());
        args.push_back(small.string());
        const Outcome o = run(args, m_err, limit);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find("big.mp3: cannot read the ID3v2 tag (out of memory)"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("small.mp3"), std::string::npos) << o.err;
        EXPECT_EQ(fs::file_size(big), huge.size());
    }
    const Outcome o = run({"playlists", (m_dir / "music").string()}, m_err, limit);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("out of memory"), std::string::npos) << o.err;
#endif
}

} // namespace

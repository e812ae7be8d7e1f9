// The file-system work of the window's scan (its listing: every folder, and the MP3 files
// in it recognised) over 20,000 files in 1,000 folders, beside the least that such a job can do:
// reading each folder and 4 bytes of every ".mp3" file.
//
// The files are sparse, 3 MB long each like real songs, so that reading more of a file than
// its head would show. The tree is made once, in the temporary folder, and removed at exit.
#include "platform/FileSystem.h"
#include "process/MinimalScan.h"
#include "util/SoundListing.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int TopFolders = 50;
constexpr int SubFoldersEach = 19;       // 50 + 50 * 19 = 1,000 folders
constexpr int FilesPerFolder = 20;       // 20,000 files
constexpr off_t SongSize = 3 * 1024 * 1024;

class BenchTree {
public:
    BenchTree()
    {
        std::string pattern = (fs::temp_directory_path() / "liedwerk-scan-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        int serial = 0;
        for (int a = 0; a < TopFolders; ++a) {
            const fs::path top = m_root / ("Artist " + std::to_string(a));
            fill(top, serial);
            for (int b = 0; b < SubFoldersEach; ++b)
                fill(top / ("Album " + std::to_string(b)), serial);
        }
    }
    ~BenchTree() { fs::remove_all(m_root); }
    const fs::path& root() const { return m_root; }

private:
    // 16 songs (half with an ID3v2 tag, half starting with a frame), a picture, a text file, an
    // old playlist and a song that is no MP3 file after all.
    static void fill(const fs::path& folder, int& serial)
    {
        fs::create_directories(folder);
        static const unsigned char id3[] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
        static const unsigned char frame[] = {0xFF, 0xFB, 0x90, 0x64};
        for (int i = 0; i < FilesPerFolder; ++i) {
            char name[64];
            const char* ext = i < 16 ? "mp3" : i == 16 ? "jpg" : i == 17 ? "txt" : i == 18 ? "m3u" : "MP3";
            std::snprintf(name, sizeof name, "%02d Song %d.%s", i + 1, serial++, ext);
            const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (i == 19)
                (void)!::write(fd, "RIFF", 4);
            else if (i % 2 == 0)
                (void)!::write(fd, id3, sizeof id3);
            else
                (void)!::write(fd, frame, sizeof frame);
            if (i < 16)
                (void)!::ftruncate(fd, SongSize);
            ::close(fd);
        }
    }

    fs::path m_root;
};

const BenchTree& benchTree()
{
    static const BenchTree tree;
    return tree;
}

void BM_ScanFileSystemWork(benchmark::State& state)
{
    const std::u16string root = platform::fromNativePath(benchTree().root().string());
    long nodes = 0;
    for (auto _ : state) {
        nodes = static_cast<long>(listSoundTree(root, SoundFormats{}).below());
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_ScanFileSystemWork)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MinimalLoop(benchmark::State& state)
{
    const std::string root = benchTree().root().string();
    long nodes = 0;
    for (auto _ : state) {
        nodes = minimalscan::folderScan(root);
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_MinimalLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();

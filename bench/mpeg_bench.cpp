// The MPEG stream scan over large files without confirmed frames, side by side with plainly
// reading the same file in 64 KiB blocks, the per-file cost of loading many MP3 files, and
// the time to count the frames of a 10-minute VBR file without a VBR header.
#include "tags/LiedTags.h"

#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "support/Mp3Builder.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace mb = mp3builder;
namespace fs = std::filesystem;

constexpr std::size_t LargeFileSize = 100 * 1024 * 1024;
constexpr std::size_t PlainReadBlock = 64 * 1024;
// The number of small files loadManyBehindTag and loadManyFromFile read per iteration; the
// per-file times in main divide by it.
constexpr int ManyFiles = 10'000;
constexpr std::size_t RealFileSize = 4'000'000;   // about four minutes at 128 kbit/s
// With the 10-byte header this gives a tag of 4096 bytes in all.
constexpr std::uint32_t TagPadding = 4096 - 10;   // a 4 KiB ID3v2 tag in front

// Set in main before any file is written; manyFilePaths builds every path from it.
fs::path benchDir;

void writeFilled(const fs::path& path, const std::vector<std::uint8_t>& pattern, std::size_t size)
{
    std::vector<std::uint8_t> chunk;
    chunk.reserve(1 << 20);
    // The chunk holds only whole copies of the pattern, so each chunk starts the pattern afresh
    // and it never breaks across chunks; with a 4-byte pattern the chunk is exactly 1 MiB.
    while (chunk.size() + pattern.size() <= (1 << 20))
        chunk.insert(chunk.end(), pattern.begin(), pattern.end());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Every piece but the last is a full chunk; the last is cut to what is left, so the file is
    // exactly size bytes.
    for (std::size_t done = 0; done < size; done += chunk.size())
        out.write(reinterpret_cast<const char*>(chunk.data()),
                  static_cast<std::streamsize>(std::min(chunk.size(), size - done)));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void writeRandom(const fs::path& path, std::size_t size)
{
    // A fixed seed gives the same random bytes on every run, so the results stay comparable.
    std::mt19937 rng(4711);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    mb::writeFile(path.string(), bytes);
}

// A real-sized MP3 file: a tag, then frames up to the full size. Only the first 64 KiB are
// written; the rest is a hole in the file (zeros), which the scan never reaches.
void writeRealSized(const fs::path& path)
{
    mb::Bytes bytes = mb::emptyId3v2Tag(TagPadding);
    mb::append(bytes, mb::cbrStream(mb::Mpeg1Layer3_128k_44100, 150));
    mb::writeFile(path.string(), bytes);
    fs::resize_file(path, RealFileSize);
}

// Ten minutes of MPEG 1 Layer III at bitrates from 64 to 320 kbit/s, no Xing or VBRI header:
// 22969 frames of 1152 samples at 44100 Hz, 600 s.
constexpr int VbrFrames = 22969;
constexpr std::int32_t VbrSeconds = 600;

std::size_t writeHeaderlessVbr(const fs::path& path)
{
    static constexpr int rates[] = {128, 160, 192, 256, 128, 320, 64};
    static constexpr std::uint8_t indices[] = {9, 10, 11, 13, 9, 14, 5};
    mb::Bytes bytes;
    for (int i = 0; i < VbrFrames; ++i) {
        const std::size_t k = static_cast<std::size_t>(i) % std::size(rates);
        // The Layer III frame length at 44100 Hz, 144 × bitrate / sample rate in bytes, with the
        // fraction dropped: at 128 kbit/s, 18432000 / 44100 gives 417 bytes.
        mb::Bytes frame(static_cast<std::size_t>(144000 * rates[k] / 44100), 0);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        // Each entry of indices goes with the rate at the same place in rates and goes into the
        // high four bits of the third header byte; the other header bytes are the same in every
        // frame.
        frame[2] = static_cast<std::uint8_t>(indices[k] << 4);
        frame[3] = 0x64;
        mb::append(bytes, frame);
    }
    mb::writeFile(path.string(), bytes);
    return bytes.size();
}

void plainReadWhole(benchmark::State& state, fs::path path)
{
    std::vector<std::uint8_t> buffer(PlainReadBlock);
    std::size_t total = 0;
    for (auto _ : state) {
        platform::FileStream file(path.string(), platform::FileStream::Mode::Read);
        total = 0;
        while (const std::size_t n = file.read(buffer.data(), buffer.size()))
            total += n;
        benchmark::DoNotOptimize(total);
    }
    // This counts the bytes actually read, since the VBR file is not LargeFileSize long, unlike
    // the files plainRead reads.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

void walkHeaderlessVbr(benchmark::State& state, fs::path path)
{
    const auto size = static_cast<std::int64_t>(fs::file_size(path));
    for (auto _ : state) {
        platform::FileStream file(path.string(), platform::FileStream::Mode::Read);
        TMpegInfo info;
        // The walk only counts when the duration came from counting frames and both the seconds
        // and the frame count match the file as written.
        if (info.LoadFromStream(file) != MP3ERR_None || info.DurationSource() != DS_Frames ||
            info.Dauer() != VbrSeconds || info.Frames() != VbrFrames)
            state.SkipWithError("the frames were not counted");
        benchmark::DoNotOptimize(info);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

std::int64_t tagEnd(platform::Stream& stream)
{
    std::uint8_t h[10];
    // Returns 0, a scan from the start, when fewer than 10 bytes can be read or the file does not
    // start with "ID3".
    if (stream.read(h, sizeof h) != sizeof h || h[0] != 'I' || h[1] != 'D' || h[2] != '3')
        return 0;
    // The four size bytes carry 7 bits each; bytes 0, 0, 0x1F, 0x76 give 31 × 128 + 118 = 4086,
    // and with the header the tag ends at 4096.
    return 10 + ((std::int64_t{h[6]} << 21) | (h[7] << 14) | (h[8] << 7) | h[9]);
}

void plainRead(benchmark::State& state, fs::path path)
{
    std::vector<std::uint8_t> buffer(PlainReadBlock);
    for (auto _ : state) {
        platform::FileStream file(path.string(), platform::FileStream::Mode::Read);
        std::size_t total = 0;
        while (const std::size_t n = file.read(buffer.data(), buffer.size()))
            total += n;
        benchmark::DoNotOptimize(total);
    }
    // The size counted is LargeFileSize, the length every large file is written to.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LargeFileSize));
}

void loadFromStream(benchmark::State& state, fs::path path)
{
    for (auto _ : state) {
        platform::FileStream file(path.string(), platform::FileStream::Mode::Read);
        TMpegInfo info;
        // None of the three large files may yield a confirmed frame; the benchmark times a scan
        // that runs to the end without finding one.
        if (info.LoadFromStream(file) != MPEGERR_NoFrame)
            state.SkipWithError("a frame was confirmed where none should be");
        benchmark::DoNotOptimize(info);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LargeFileSize));
}

std::vector<std::string> manyFilePaths()
{
    std::vector<std::string> paths;
    for (int i = 0; i < ManyFiles; ++i)
        paths.push_back((benchDir / "many" / ("lied" + std::to_string(i) + ".mp3")).string());
    return paths;
}

// As the window does it: behind the ID3v2 tag.
void loadManyBehindTag(benchmark::State& state)
{
    const std::vector<std::string> paths = manyFilePaths();
    for (auto _ : state) {
        for (const std::string& path : paths) {
            platform::FileStream file(path, platform::FileStream::Mode::Read);
            // The read of tagEnd moves the stream; setting the position puts the scan right behind
            // the tag, or at 0 without one.
            file.setPosition(tagEnd(file));
            TMpegInfo info;
            if (info.LoadFromStream(file) != MP3ERR_None || info.Dauer() != 249)
                state.SkipWithError("unexpected result");
            benchmark::DoNotOptimize(info);
        }
    }
    state.SetItemsProcessed(state.iterations() * ManyFiles);
}

// LoadFromFile, which scans from offset 0 over the tag's bytes.
void loadManyFromFile(benchmark::State& state)
{
    std::vector<std::u16string> paths;
    for (const std::string& p : manyFilePaths())
        paths.push_back(platform::fromNativePath(p));
    for (auto _ : state) {
        for (const std::u16string& path : paths) {
            TMpegInfo info;
            if (info.LoadFromFile(path) != MP3ERR_None)
                state.SkipWithError("unexpected result");
            benchmark::DoNotOptimize(info);
        }
    }
    state.SetItemsProcessed(state.iterations() * ManyFiles);
}

// Prints the runs as usual and keeps their times for the ratios at the end: the median when
// the runs are repeated, else the single run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Times {
        double real = 0;  // seconds per iteration
        double cpu = 0;
    };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            // Only single runs and the median of repeated runs are kept; the mean, the spread and
            // errored runs are passed over.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median)
                continue;
            // Reported times come in the run's unit; dividing by the unit's multiplier gives
            // seconds, e.g. 250 ms / 1000 = 0.25 s.
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            Times& t = times[run.run_name.function_name];
            // A median always replaces the entry; a single run fills it only until a median of
            // that name has been kept.
            if (median || !medianSeen.count(run.run_name.function_name))
                t = {run.GetAdjustedRealTime() / unit, run.GetAdjustedCPUTime() / unit};
            if (median)
                medianSeen.insert(run.run_name.function_name);
        }
    }

    // Seconds per iteration, keyed by the registered benchmark name, e.g. "plain_read_64k/random".
    std::map<std::string, Times> times;
    std::set<std::string> medianSeen;
};

} // namespace

int main(int argc, char** argv)
{
    // Initialize takes the benchmark's own options out of argv before anything is set up.
    benchmark::Initialize(&argc, argv);
    // The process id in the folder name keeps runs that overlap from sharing files.
    benchDir = fs::temp_directory_path() / ("liedwerk-mpeg-bench-" + std::to_string(::getpid()));
    fs::create_directories(benchDir / "many");

    // The names given here become the suffixes of the registered names, which the ratio loop below
    // looks up again.
    const std::vector<std::pair<std::string, fs::path>> large = {
        {"random", benchDir / "random.bin"},
        {"all_ff", benchDir / "ff.bin"},
        {"fffb9064", benchDir / "fffb9064.bin"},
    };
    writeRandom(large[0].second, LargeFileSize);
    writeFilled(large[1].second, {0xFF}, LargeFileSize);
    writeFilled(large[2].second, {0xFF, 0xFB, 0x90, 0x64}, LargeFileSize);
    // Writes all the small files before any benchmark runs, so writing them is not timed.
    for (const std::string& path : manyFilePaths())
        writeRealSized(path);
    const fs::path vbrPath = benchDir / "vbr_10min.mp3";
    writeHeaderlessVbr(vbrPath);

    for (const auto& [name, path] : large) {
        benchmark::RegisterBenchmark(("plain_read_64k/" + name).c_str(), plainRead, path)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("LoadFromStream/" + name).c_str(), loadFromStream, path)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    // Uses plainReadWhole rather than plainRead, since the VBR file is not LargeFileSize long.
    benchmark::RegisterBenchmark("plain_read_64k/vbr_10min", plainReadWhole, vbrPath)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("LoadFromStream/vbr_10min", walkHeaderlessVbr, vbrPath)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("load_10000_files/behind_tag", loadManyBehindTag)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("load_10000_files/LoadFromFile", loadManyFromFile)
        ->Unit(benchmark::kMillisecond)->UseRealTime();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nLoadFromStream / plain 64 KiB read (real time, CPU time):\n");
    std::vector<std::string> compared;
    for (const auto& entry : large)
        compared.push_back(entry.first);
    compared.push_back("vbr_10min");
    // A ratio above 1 means the scan took longer than reading the same file plainly; a pair with
    // either run missing, e.g. failed or filtered out, is left out.
    for (const std::string& name : compared) {
        const auto plain = reporter.times.find("plain_read_64k/" + name);
        const auto load = reporter.times.find("LoadFromStream/" + name);
        if (plain != reporter.times.end() && load != reporter.times.end())
            std::printf("  %-10s %7.2f  %7.2f\n", name.c_str(), load->second.real / plain->second.real,
                        load->second.cpu / plain->second.cpu);
    }
    std::printf("Per file (real time, CPU time):\n");
    for (const char* name : {"load_10000_files/behind_tag", "load_10000_files/LoadFromFile"}) {
        const auto t = reporter.times.find(name);
        // A time per iteration covers ManyFiles loads, so real / 10000 × 1e6 gives microseconds
        // per file: 0.5 s gives 50 µs.
        if (t != reporter.times.end())
            std::printf("  %-30s %7.2f us  %7.2f us\n", name, t->second.real / ManyFiles * 1e6,
                        t->second.cpu / ManyFiles * 1e6);
    }
    // Removes the large files, the small files and the VBR file together with their folder.
    fs::remove_all(benchDir);
    return 0;
}

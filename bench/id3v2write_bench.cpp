// Writing a changed title into an MP3 file: in place (the old tag has room) and with the
// audio moved (no room), beside copying the same file with cp. Every write is made durable
// (fsync) before it returns, so cp is measured with and without a sync of its copy.
//
//   id3v2write_bench --benchmark_counters_tabular=true
//
// The in-place write must not depend on the file size; it saves the old tag in a rollback
// journal first, which costs two syncs more than the write alone. The moved write copies the
// audio once, into a new file that is renamed over the old one, so it should cost about what cp
// and sync cost; a file with a second name (a hard link) cannot be replaced that way and is
// rewritten in place after the whole file is saved in its journal, two copies. An ID3v1 record
// is written in place with its journal too.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_ID3v2.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t MiB = 1024 * 1024;

fs::path benchFolder()
{
    const fs::path dir = fs::path(platform::toNativePath(platform::tempFolder())) / "id3v2write_bench";
    fs::create_directories(dir);
    return dir;
}

// A file of the given size: an ID3v2.3 tag of 64 KiB (a title, then padding) and audio-like
// bytes behind it.
fs::path makeFile(const std::string& name, std::int64_t size)
{
    const fs::path p = benchFolder() / name;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    constexpr std::uint32_t tagSize = 64 * 1024;
    const std::uint32_t body = tagSize - 10;
    const char header[10] = {'I', 'D', '3', 3, 0, 0,
                             static_cast<char>((body >> 21) & 0x7F), static_cast<char>((body >> 14) & 0x7F),
                             static_cast<char>((body >> 7) & 0x7F), static_cast<char>(body & 0x7F)};
    out.write(header, sizeof header);
    const char frame[] = {'T', 'I', 'T', '2', 0, 0, 0, 4, 0, 0, 0, 'o', 'l', 'd'};
    out.write(frame, sizeof frame);
    std::vector<char> chunk(MiB);
    std::fill(chunk.begin(), chunk.end(), 0);
    out.write(chunk.data(), tagSize - 10 - static_cast<std::streamsize>(sizeof frame));
    std::uint32_t x = 12345;
    for (auto& c : chunk) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    for (std::int64_t left = size - tagSize; left > 0; left -= static_cast<std::int64_t>(chunk.size()))
        out.write(chunk.data(), static_cast<std::streamsize>(std::min<std::int64_t>(left, chunk.size())));
    return p;
}

// Each iteration gives the tag a new title and writes it to the file.
template <typename Tag>
void rewriteTitle(benchmark::State& state, Tag& tag, const std::u16string& name)
{
    int n = 0;
    for (auto _ : state) {
        tag.SetTitle(u"Title " + platform::fromNativePath(std::to_string(++n)));
        if (tag.WriteToFile(name) != MP3ERR_None) {
            state.SkipWithError("write failed");
            break;
        }
    }
}

void writeTitle(benchmark::State& state, bool usePadding, bool secondName = false)
{
    const std::int64_t size = state.range(0) * MiB;
    const fs::path p = makeFile("write_" + std::to_string(state.range(0)) + ".mp3", size);
    const fs::path link = benchFolder() / "second-name.mp3";
    fs::remove(link);
    if (secondName)
        fs::create_hard_link(p, link);
    const std::u16string name = platform::fromNativePath(p.string());
    TID3v2Tag tag;
    if (tag.ReadFromFile(name) != MP3ERR_None) {
        state.SkipWithError("cannot read the benchmark file");
        return;
    }
    // Without padding the audio moves on every write; with it, the 64 KiB tag has room.
    tag.SetUsePadding(usePadding);
    rewriteTitle(state, tag, name);
    state.SetBytesProcessed(state.iterations() * size);
    fs::remove(p);
    fs::remove(link);
}

void BM_WriteTitleInPlace(benchmark::State& state)
{
    writeTitle(state, true);
}

void BM_WriteTitleAudioMoved(benchmark::State& state)
{
    writeTitle(state, false);
}

void BM_WriteTitleAudioMovedSecondName(benchmark::State& state)
{
    writeTitle(state, false, true);
}

void BM_WriteID3v1(benchmark::State& state)
{
    const fs::path p = makeFile("id3v1.mp3", 5 * MiB);
    const std::u16string name = platform::fromNativePath(p.string());
    TID3v1Tag tag;
    rewriteTitle(state, tag, name);
    fs::remove(p);
}

void copyWithCp(benchmark::State& state, bool sync)
{
    const std::int64_t size = state.range(0) * MiB;
    const fs::path p = makeFile("cp_" + std::to_string(state.range(0)) + ".mp3", size);
    const fs::path copy = benchFolder() / "cp_copy.mp3";
    const std::string command = "cp '" + p.string() + "' '" + copy.string() + "'" +
                                (sync ? " && sync '" + copy.string() + "'" : std::string());
    for (auto _ : state) {
        // A fresh target each time: cp over an existing file empties it first, which some
        // file systems answer with an early flush that would flatter the tag writer.
        state.PauseTiming();
        fs::remove(copy);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cp failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
    fs::remove(p);
    fs::remove(copy);
}

void BM_CopyWithCp(benchmark::State& state)
{
    copyWithCp(state, false);
}

void BM_CopyWithCpAndSync(benchmark::State& state)
{
    copyWithCp(state, true);
}

} // namespace

BENCHMARK(BM_WriteTitleInPlace)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteTitleAudioMoved)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteTitleAudioMovedSecondName)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteID3v1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyWithCp)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyWithCpAndSync)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

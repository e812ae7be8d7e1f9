// Writing the playlists of a music library of 2,000 MP3 files in 40 folders, as
// `liedtags playlists` does it, side by side with a loop that does only the I/O the job
// needs: list each folder, open each file, read the ID3v2 header and body, 4 KB behind the
// tag and the last 128 bytes, close it, and write one playlist per folder.
#include "platform/FileSystem.h"
#include "support/Mp3Builder.h"
#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_ID3v2.h"
#include "tags/LiedTags_Mpeg.h"
#include "util/PlaylistWriter.h"
#include "util/WorkProgress.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using mp3builder::Bytes;

namespace {

// The library has 40 × 50 = 2,000 files. Each benchmark expects FolderCount + 1 = 41 playlists:
// one for each "CD" folder and one for the root.
constexpr int FolderCount = 40;
constexpr int FilesPerFolder = 50;
constexpr int FileCount = FolderCount * FilesPerFolder;
constexpr std::size_t PictureBytes = 100 * 1024;
// track % 10 == 0 picks tracks 10, 20, 30, 40 and 50. That is 5 of the 50 files in each folder,
// and 200 in the library.
constexpr int PictureEvery = 10;  // every tenth file carries a picture
constexpr std::size_t AudioFrames = 120;  // about 50 KB of audio per file

// Appends v most significant byte first, so 0x00012345 becomes 00 01 23 45.
void putBigEndian(Bytes& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> shift));
}

// An ID3v2.3 frame: identifier, big-endian size, two flag bytes, data.
void addFrame(Bytes& tag, const char* id, const Bytes& data)
{
    // Only the first four characters of id are copied. The 10-byte frame header is then followed
    // by the data, so "Lied 7" (7 data bytes) gives a 17-byte frame.
    tag.insert(tag.end(), id, id + 4);
    putBigEndian(tag, static_cast<std::uint32_t>(data.size()));
    tag.push_back(0);
    tag.push_back(0);
    mp3builder::append(tag, data);
}

Bytes textFrameData(const std::string& text)
{
    // The buffer is zero-filled, so byte 0 stays the encoding byte and the text follows it with no
    // terminator; "Lied 12" gives 8 bytes.
    Bytes d(1 + text.size(), 0);  // encoding byte 0: ISO-8859-1
    std::copy(text.begin(), text.end(), d.begin() + 1);
    return d;
}

Bytes makeFile(int folder, int track)
{
    const std::string title = "Lied " + std::to_string(track);
    const std::string artist = "Band " + std::to_string(folder);
    Bytes frames;
    addFrame(frames, "TIT2", textFrameData(title));
    addFrame(frames, "TPE1", textFrameData(artist));
    addFrame(frames, "TALB", textFrameData("Album " + std::to_string(folder)));
    addFrame(frames, "TRCK", textFrameData(std::to_string(track)));
    if (track % PictureEvery == 0) {
        // Encoding 0, MIME type, picture type 3 (front cover), empty description, the data.
        const std::string mime = "image/jpeg";
        // There are 14 bytes before the picture data: the encoding byte, the 10 MIME bytes, a
        // zero, the picture type at index 12, and a zero ending the empty description.
        Bytes pic(1 + mime.size() + 1 + 1 + 1, 0);
        std::copy(mime.begin(), mime.end(), pic.begin() + 1);
        pic[1 + mime.size() + 1] = 3;
        mp3builder::append(pic, mp3builder::junk(PictureBytes, static_cast<std::uint32_t>(track)));
        addFrame(frames, "APIC", pic);
    }
    const std::uint32_t padding = 1024;
    // Copying at offset 10 puts the frames right after the 10-byte tag header. The last 1,024
    // bytes of the body stay as emptyId3v2Tag made them.
    Bytes file = mp3builder::emptyId3v2Tag(static_cast<std::uint32_t>(frames.size()) + padding);
    std::copy(frames.begin(), frames.end(), file.begin() + 10);
    mp3builder::append(file, mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, AudioFrames));
    // The 128-byte record begins with "TAG", with the title at offset 3 and the artist at 33.
    // Short values like "Band 40" leave zero bytes behind them, which the strnlen calls in
    // minimalEntry stop at.
    Bytes rec(128, 0);
    std::copy_n("TAG", 3, rec.begin());
    std::copy(title.begin(), title.end(), rec.begin() + 3);
    std::copy(artist.begin(), artist.end(), rec.begin() + 33);
    mp3builder::append(file, rec);
    return file;
}

// The generated library, removed when the program ends.
struct Library {
    fs::path root;
    Library()
    {
        // mkdtemp rewrites the XXXXXX in place, so it needs the writable buffer of tmpl. root then
        // takes the name it chose.
        std::string tmpl = (fs::temp_directory_path() / "liedwerk-playlists-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("cannot create the library folder");
        root = tmpl;
        for (int f = 1; f <= FolderCount; ++f) {
            char folder[32];
            // The %02d gives "CD 01" to "CD 40" and "01 Lied.mp3" to "50 Lied.mp3". Byte-order
            // sorting therefore matches numeric order.
            std::snprintf(folder, sizeof folder, "CD %02d", f);
            fs::create_directories(root / folder);
            for (int t = 1; t <= FilesPerFolder; ++t) {
                char name[32];
                std::snprintf(name, sizeof name, "%02d Lied.mp3", t);
                mp3builder::writeFile((root / folder / name).string(), makeFile(f, t));
            }
        }
    }
    ~Library() { fs::remove_all(root); }
};

const Library& library()
{
    // The tree is built once, on the first call, which each benchmark makes before its timed loop.
    // It is shared by all benchmarks and removed when the program exits.
    static const Library lib;
    return lib;
}

void BM_PlaylistWriter(benchmark::State& state)
{
    const std::u16string root = platform::fromNativePath(library().root.string());
    // Each iteration builds fresh tag objects and a fresh writer, so no state carries over between
    // runs.
    for (auto _ : state) {
        TID3v2Tag id3v2;
        TMpegInfo mpeg;
        TID3v1Tag id3v1;
        PlaylistWriter writer(PlaylistPathMode::Relative, id3v2, mpeg, id3v1);
        if (!writer.writeHierarchy(root) || writer.playlistsWritten() != FolderCount + 1)
            state.SkipWithError("the run did not write every playlist");
    }
    // With kIsIterationInvariantRate, FileCount is multiplied by the iterations and divided by the
    // time. For example, 2,000 files in 50 ms reads as 40,000 files/s.
    state.counters["files/s"] =
        benchmark::Counter(FileCount, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlaylistWriter)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same run as the window makes it: on a worker thread, counting progress and looking for
// a cancellation before every file.
void BM_PlaylistWriterOnWorker(benchmark::State& state)
{
    const std::u16string root = platform::fromNativePath(library().root.string());
    for (auto _ : state) {
        WorkProgress progress;
        bool ok = false;
        int written = 0;
        // Starting and joining the thread happen inside the timed loop, so their cost is measured.
        // The join also makes ok and written readable afterwards and keeps progress alive while
        // the worker uses it.
        std::thread worker([&] {
            TID3v2Tag id3v2;
            TMpegInfo mpeg;
            TID3v1Tag id3v1;
            PlaylistWriter writer(PlaylistPathMode::Relative, id3v2, mpeg, id3v1);
            writer.setProgress(&progress);
            ok = writer.writeHierarchy(root);
            written = writer.playlistsWritten();
        });
        worker.join();
        if (!ok || written != FolderCount + 1)
            state.SkipWithError("the run did not write every playlist");
    }
    state.counters["files/s"] =
        benchmark::Counter(FileCount, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlaylistWriterOnWorker)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---- the minimal loop -------------------------------------------------------------------

bool readAt(int fd, void* buf, std::size_t n, off_t at)
{
    // A short read counts as failure. pread leaves the file offset where it was.
    return ::pread(fd, buf, n, at) == static_cast<ssize_t>(n);
}

// One file's entry from the raw bytes: no parsing beyond the tag size and the record fields.
void minimalEntry(const std::string& folder, const std::string& name, std::string& out,
                  std::vector<unsigned char>& body)
{
    // The path is folder + name, so folder must end in '/'. BM_MinimalLoop and the recursion in
    // minimalFolder both make sure it does.
    const int fd = ::open((folder + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("open failed");
    unsigned char header[10];
    std::size_t tagSize = 0;
    if (readAt(fd, header, 10, 0) && std::memcmp(header, "ID3", 3) == 0) {
        // The ID3v2 size is synchsafe: 7 bits from each of bytes 6 to 9. For example, 00 00 08 00
        // gives 8 << 7 = 1024, so tagSize is 1034, header included.
        tagSize = 10 + ((header[6] & 0x7Fu) << 21 | (header[7] & 0x7Fu) << 14 |
                        (header[8] & 0x7Fu) << 7 | (header[9] & 0x7Fu));
        // resize never shrinks capacity, so once the largest tag has been read, later files and
        // iterations do not allocate.
        body.resize(tagSize - 10);
        readAt(fd, body.data(), body.size(), 10);
    }
    unsigned char audio[4096];
    // Reads up to 4 KB straight after the tag; only whether got > 0 is used.
    const ssize_t got = ::pread(fd, audio, sizeof audio, static_cast<off_t>(tagSize));
    struct stat st {};
    ::fstat(fd, &st);
    char rec[128] = {};
    // The "TAG" mark is not checked. rec starts zeroed, so a failed read leaves empty fields.
    readAt(fd, rec, sizeof rec, st.st_size - 128);
    ::close(fd);
    out += "#EXTINF:";
    // Integer division, so 800,000 bytes behind the tag give 50. If nothing could be read behind
    // the tag, the value is -1.
    out += std::to_string(got > 0 ? (st.st_size - static_cast<off_t>(tagSize)) / 16000 : -1);
    out += ',';
    out.append(rec + 33, strnlen(rec + 33, 30));
    out += " - ";
    out.append(rec + 3, strnlen(rec + 3, 30));
    out += "\r\n";
    out += name;
    out += "\r\n";
}

void writeWhole(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("write failed");
    ::close(fd);
}

// Lists a folder with readdir; the job needs its entries in name order as well.
std::vector<std::pair<std::string, bool>> listRaw(const std::string& folder)
{
    std::vector<std::pair<std::string, bool>> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return entries;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        // Whether an entry is a folder comes from d_type alone, with no stat call.
        entries.emplace_back(e->d_name, e->d_type == DT_DIR);
    }
    ::closedir(dir);
    // Names are unique within a folder, so the pairs end up in byte order of name.
    std::sort(entries.begin(), entries.end());
    return entries;
}

int minimalFolder(const std::string& folder, std::vector<unsigned char>& body)
{
    int written = 0;
    std::string out = "#EXTM3U\r\n# erstellt von Tanviks Liedwerk\r\n\r\n";
    for (const auto& [name, isFolder] : listRaw(folder)) {
        if (isFolder) {
            // Depth first: each subfolder writes its own playlist before its parent lists it by
            // relative path.
            written += minimalFolder(folder + name + "/", body);
            out += name + "/playlist.m3u\r\n";
        } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mp3") == 0) {
            minimalEntry(folder, name, out, body);
        }
    }
    writeWhole(folder + "playlist.m3u", out);
    // The +1 counts this folder's own playlist, so the root returns 41.
    return written + 1;
}

void BM_MinimalLoop(benchmark::State& state)
{
    const std::string root = library().root.string() + "/";
    // The buffer lives outside the loop, so its capacity is kept between iterations.
    std::vector<unsigned char> body;
    for (auto _ : state) {
        if (minimalFolder(root, body) != FolderCount + 1)
            state.SkipWithError("the loop did not write every playlist");
    }
    state.counters["files/s"] =
        benchmark::Counter(FileCount, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MinimalLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();

// The least I/O the playlist job needs, as a yardstick for `liedtags playlists` run as its own
// process: list each folder (sorted), and for each ".mp3" file open it, read the ID3v2 header
// and body, 4 KB behind the tag and the last 128 bytes, close it; then write one playlist per
// folder. The playing time is a rough guess from the size: the yardstick does not parse.
//
//     minimal_playlists [--durable] FOLDER      prints the number of playlists written
//
// --durable writes each playlist as a crash-safe writer must: into a new file that is synced
// and renamed over the old one, then the folder synced.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::vector<unsigned char> body;  // one buffer for every tag body of the run
bool durable = false;

bool readAt(int fd, void* buf, std::size_t n, off_t at)
{
    return ::pread(fd, buf, n, at) == static_cast<ssize_t>(n);
}

void entry(const std::string& folder, const std::string& name, std::string& out)
{
    const int fd = ::open((folder + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    unsigned char header[10];
    std::size_t tagSize = 0;
    if (readAt(fd, header, 10, 0) && std::memcmp(header, "ID3", 3) == 0) {
        tagSize = 10 + ((header[6] & 0x7Fu) << 21 | (header[7] & 0x7Fu) << 14 |
                        (header[8] & 0x7Fu) << 7 | (header[9] & 0x7Fu));
        if (body.size() < tagSize - 10)
            body.resize(tagSize - 10);
        readAt(fd, body.data(), tagSize - 10, 10);
    }
    unsigned char audio[4096];
    const ssize_t got = ::pread(fd, audio, sizeof audio, static_cast<off_t>(tagSize));
    struct stat st {};
    ::fstat(fd, &st);
    char rec[128] = {};
    const bool v1 = st.st_size >= 128 && readAt(fd, rec, sizeof rec, st.st_size - 128) &&
                    std::memcmp(rec, "TAG", 3) == 0;
    ::close(fd);
    out += "#EXTINF:";
    out += std::to_string(got > 0 ? (st.st_size - static_cast<off_t>(tagSize)) / 16000 : -1);
    out += ',';
    if (v1)
        out.append(rec + 33, strnlen(rec + 33, 30));
    out += " - ";
    if (v1)
        out.append(rec + 3, strnlen(rec + 3, 30));
    out += "\r\n";
    out += name;
    out += "\r\n";
}

int folderRun(const std::string& folder)
{
    std::vector<std::pair<std::string, bool>> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.')
            entries.emplace_back(e->d_name, e->d_type == DT_DIR);
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end());

    int written = 0;
    std::string out = "#EXTM3U\r\n# erstellt von Tanviks Liedwerk\r\n\r\n";
    for (const auto& [name, isFolder] : entries) {
        if (isFolder) {
            written += folderRun(folder + name + "/");
            out += name + "/playlist.m3u\r\n";
        } else if (name.size() > 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".mp3") == 0) {
            entry(folder, name, out);
        }
    }
    const std::string target = folder + "playlist.m3u";
    const std::string path = durable ? folder + ".playlist.m3u.new" : target;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
        bool ok = ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
        if (durable)
            ok = ok && ::fsync(fd) == 0;
        ::close(fd);
        if (durable && ok) {
            ok = ::rename(path.c_str(), target.c_str()) == 0;
            const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ok = ok && dir >= 0 && ::fsync(dir) == 0;
            if (dir >= 0)
                ::close(dir);
        }
        if (ok)
            ++written;
    }
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    durable = argc == 3 && std::strcmp(argv[1], "--durable") == 0;
    if (argc != 2 && !durable) {
        std::fprintf(stderr, "usage: minimal_playlists [--durable] FOLDER\n");
        return 2;
    }
    std::string root = argv[argc - 1];
    if (root.back() != '/')
        root += '/';
    std::printf("%d\n", folderRun(root));
    return 0;
}

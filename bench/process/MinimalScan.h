#pragma once
// The least I/O the window's scan needs, shared by the in-process scan benchmark and the
// minimal_scan program: read each folder, and open, read 4 bytes of and close each ".mp3"
// file. Returns the number of tree nodes below folder.
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace minimalscan {

inline long folderScan(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    long nodes = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string path = folder + "/" + e->d_name;
        if (e->d_type == DT_DIR) {
            nodes += 1 + folderScan(path);
            continue;
        }
        const std::size_t len = std::strlen(e->d_name);
        if (len < 4 || ::strcasecmp(e->d_name + len - 4, ".mp3") != 0)
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        unsigned char head[4];
        if (fd >= 0 && ::read(fd, head, sizeof head) == 4 && (head[0] == 'I' || head[0] == 0xFF))
            ++nodes;
        if (fd >= 0)
            ::close(fd);
    }
    ::closedir(dir);
    return nodes;
}

} // namespace minimalscan

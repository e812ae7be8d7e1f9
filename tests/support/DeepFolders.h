#pragma once
// A chain of folders below base, each named by 99 letters, for runs that must meet a path
// longer than the system allows: made with paths relative to the folder above, as no full
// path could reach the end. Returns how many of the levels were made.
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace deepfolders {

inline int makeDeepChain(const std::string& base, int levels)
{
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    const std::string name(99, 'd');
    int made = 0;
    for (; made < levels && fd >= 0; ++made) {
        if (::mkdirat(fd, name.c_str(), 0755) != 0)
            break;
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    if (fd >= 0)
        ::close(fd);
    return made;
}

} // namespace deepfolders

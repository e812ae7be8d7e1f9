// The window's scan without the window: the folder listing and MP3 recognition that the scan
// button runs (the same library calls, in the same order), as a process of its own, so that
// its I/O can be set beside minimal_scan's.
//
//     scan_listing FOLDER      prints the number of tree nodes below the root
#include "platform/FileSystem.h"
#include "util/UFolders.h"
#include "util/UStrHelp.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

long scanFolder(const std::u16string& folderPath)
{
    const std::u16string folder = BackSlash(folderPath);
    std::vector<platform::FolderEntry> entries;
    platform::listFolder(folder, entries);
    long nodes = 0;
    for (const platform::FolderEntry& entry : entries) {
        if (entry.name.empty() || entry.name.front() == u'.')
            continue;
        const std::u16string path = folder + entry.name;
        if (entry.isFolder)
            nodes += 1 + scanFolder(path);
        else if (IsMp3File(path))
            ++nodes;
    }
    return nodes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: scan_listing FOLDER\n");
        return 2;
    }
    try {
        std::printf("%ld\n", scanFolder(platform::fromNativePath(argv[1])));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

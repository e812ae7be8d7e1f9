// The window's scan without the window: the listing that the scan button runs on its worker,
// as a process of its own, so that its I/O can be set beside minimal_scan's.
//
//     scan_listing FOLDER      prints the number of tree nodes below the root
#include "platform/FileSystem.h"
#include "util/SoundListing.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: scan_listing FOLDER\n");
        return 2;
    }
    try {
        std::printf("%zu\n", listSoundTree(platform::fromNativePath(argv[1]), SoundFormats{}).below());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

// The least I/O the window's scan needs, as a yardstick for scan_listing: read each folder,
// and open, read 4 bytes of and close each ".mp3" file.
//
//     minimal_scan FOLDER      prints the number of tree nodes below the root
#include "MinimalScan.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: minimal_scan FOLDER\n");
        return 2;
    }
    std::printf("%ld\n", minimalscan::folderScan(argv[1]));
    return 0;
}

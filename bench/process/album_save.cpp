// Saving one edited field into every MP3 file of an album folder at once, as the window's
// album editor saves a selection, as a process of its own: set beside one `liedtags set`
// process per file, it shows what starting a process and loading the tags of each file cost.
//
//     album_save FOLDER ALBUM      sets the ID3v2 album of FOLDER's MP3 files to ALBUM and
//                                  prints "written of total"
#include "platform/FileSystem.h"
#include "util/AlbumSave.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: album_save FOLDER ALBUM\n");
        return 2;
    }
    try {
        std::vector<std::u16string> paths;
        for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
            if (entry.is_regular_file() && entry.path().extension() == ".mp3")
                paths.push_back(platform::fromNativePath(entry.path().string()));
        std::sort(paths.begin(), paths.end());
        TrackEdits edits;
        edits.id3v2.set(TrackField::Album, platform::fromNativePath(argv[2]));
        const AlbumSaveResult result = saveAlbum(paths, edits, SaveOptions{});
        for (const auto& [path, failed] : result.failed)
            std::fprintf(stderr, "not saved: %s\n", platform::toNativePath(path).c_str());
        std::printf("%zu of %zu\n", result.written, result.total);
        return result.failed.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

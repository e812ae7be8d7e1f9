// liedtags playlists [--paths relative|full|nodrive] [--jobs N] FOLDER: the window's playlist
// button without the window. The same writer runs, with fresh tag objects for the run; --jobs
// lets it read N files at once (for cold caches and network shares), with the same output.
#include "cli/Commands.h"

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_ID3v2.h"
#include "tags/LiedTags_Mpeg.h"
#include "util/PlaylistWriter.h"
#include "util/UStrHelp.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// Reads in flight at most: more gains nothing on a disk or a share and only costs threads.
constexpr int MaxJobs = 64;

std::optional<PlaylistPathMode> parseMode(const std::string& text)
{
    if (text == "relative")
        return PlaylistPathMode::Relative;
    if (text == "full")
        return PlaylistPathMode::Full;
    if (text == "nodrive")
        return PlaylistPathMode::NoDrive;
    return std::nullopt;
}

std::optional<int> parseJobs(const std::string& text)
{
    if (text.empty() || text.size() > 2 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int n = std::stoi(text);
    if (n < 1 || n > MaxJobs)
        return std::nullopt;
    return n;
}

// A relative folder becomes the folder it names now, so that "full" path lines are full.
std::u16string folderToWrite(const std::string& given)
{
    if (!given.empty() && given[0] == '/')
        return platform::fromNativePath(given);
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(given, ec);
    if (ec)
        return platform::absolutePath(platform::fromNativePath(given));
    return platform::fromNativePath(real.string());
}

} // namespace

int runPlaylists(const Args& args)
{
    PlaylistPathMode mode = PlaylistPathMode::Relative;
    int jobs = 1;
    std::optional<std::string> folder;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (a == "--paths" || a.rfind("--paths=", 0) == 0)) {
            std::string value;
            if (a == "--paths") {
                if (i + 1 == args.size())
                    return usageError("option '--paths' needs a value: relative, full or nodrive");
                value = args[++i];
            } else {
                value = a.substr(8);
            }
            const auto parsed = parseMode(value);
            if (!parsed)
                return usageError("invalid path form '" + value +
                                  "' (use relative, full or nodrive)");
            mode = *parsed;
        } else if (!optionsEnded && (a == "--jobs" || a.rfind("--jobs=", 0) == 0)) {
            std::string value;
            if (a == "--jobs") {
                if (i + 1 == args.size())
                    return usageError("option '--jobs' needs a number from 1 to 64");
                value = args[++i];
            } else {
                value = a.substr(7);
            }
            const auto parsed = parseJobs(value);
            if (!parsed)
                return usageError("invalid number of jobs '" + value + "' (use 1 to 64)");
            jobs = *parsed;
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            return usageError("unknown option '" + a + "' for playlists");
        } else if (folder) {
            return usageError("playlists takes one folder, got '" + *folder + "' and '" + a + "'");
        } else {
            folder = a;
        }
    }
    if (!folder || folder->empty())
        return usageError("playlists needs a folder");

    TID3v2Tag id3v2;
    TMpegInfo mpeg;
    TID3v1Tag id3v1;
    PlaylistWriter writer(mode, id3v2, mpeg, id3v1);
    writer.setReadsInFlight(jobs);
    bool allHandled = true;
    writer.setSkipHandler([&](const std::u16string& path) {
        reportFileError(platform::toNativePath(path),
                        "the name holds a line break; left out of the playlist");
        allHandled = false;
    });

    const std::u16string root = folderToWrite(*folder);
    bool rootSkipped = false;
    writer.setPlaylistSkipHandler([&](const std::u16string& path) {
        reportFileError(platform::toNativePath(path),
                        "not a regular file; left as it is, no playlist written in its folder");
        allHandled = false;
        rootSkipped = rootSkipped || path == BackSlash(root) + PlaylistFileName;
    });

    int status = 0;
    try {
        if (!writer.writeHierarchy(root) && !rootSkipped) {
            reportFileError(*folder, "cannot list the folder; no playlist written");
            status = 1;
        }
    } catch (const std::exception& e) {
        // The run ends here, as in the window; the playlists written so far stay.
        reportFileError(*folder, exceptionText(e));
        status = 1;
    }
    if (!allHandled)
        status = 1;
    std::printf("%d\n", writer.playlistsWritten());
    return status;
}

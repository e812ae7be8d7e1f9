// liedtags playlists [--paths relative|full|nodrive] [--names v1|v2] [--jobs N] FOLDER: the window's playlist
// button without the window. The same writer runs, with fresh tag objects for the run; --jobs
// lets it read N files at once (for cold caches and network shares), with the same output.
#include "cli/Commands.h"

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Notice.h"
#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_ID3v2.h"
#include "tags/LiedTags_Mpeg.h"
#include "util/PlaylistWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// The value of option name at args[i], given as "name VALUE" (i then moves to the value) or as
// "name=VALUE"; empty when args[i] is another argument, and without a value when the
// argument list ends after the name.
struct OptionGiven {
    std::optional<std::string> given;
};
using OptionValue = std::optional<OptionGiven>;

OptionValue optionValue(const Args& args, std::size_t& i, const std::string& name)
{
    const std::string& a = args[i];
    if (a == name) {
        if (i + 1 == args.size())
            return OptionGiven{};
        return OptionGiven{args[++i]};
    }
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=')
        return OptionGiven{a.substr(name.size() + 1)};
    return std::nullopt;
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

// The reason of a skipped item, for its line on standard error.
std::string skipText(const PlaylistSkip& skip)
{
    std::string detail = skip.message;
    if (detail.empty() && skip.systemError != 0) {
        // The causes a user acts on in the words the other messages use; the system's own
        // text for the rest.
        const platform::FileFault fault = platform::faultOf(skip.systemError);
        detail = fault == platform::FileFault::Other ? std::strerror(skip.systemError) : platform::faultText(fault);
    }
    const auto with = [&](std::string text) { return detail.empty() ? text : text + ": " + detail; };
    switch (skip.reason) {
    case PlaylistSkip::Reason::UnreadableFile:
        return with("cannot read the file; left out of the playlist");
    case PlaylistSkip::Reason::UnlistableFolder:
        return with("cannot list the folder; no playlist written");
    case PlaylistSkip::Reason::UnwritablePlaylist:
        return with("cannot write the playlist");
    case PlaylistSkip::Reason::NotAFile:
        return "not a regular file; left as it is, no playlist written in its folder";
    case PlaylistSkip::Reason::LineBreakInName:
        return "the name holds a line break; left out of the playlist";
    }
    return with("skipped");
}

} // namespace

int runPlaylists(const Args& args)
{
    PlaylistPathMode mode = PlaylistPathMode::Relative;
    EntryNames names = EntryNames::ID3v1First;
    int jobs = 1;
    std::optional<std::string> folder;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (const auto value = optionsEnded ? OptionValue{} : optionValue(args, i, "--paths")) {
            if (!value->given)
                return usageError("option '--paths' needs a value: relative, full or nodrive");
            const auto parsed = parseMode(*value->given);
            if (!parsed)
                return usageError("invalid path form '" + *value->given + "' (use relative, full or nodrive)");
            mode = *parsed;
        } else if (const auto value = optionsEnded ? OptionValue{} : optionValue(args, i, "--names")) {
            if (!value->given)
                return usageError("option '--names' needs a value: v1 or v2");
            if (*value->given != "v1" && *value->given != "v2")
                return usageError("invalid entry names '" + *value->given + "' (use v1 or v2)");
            names = *value->given == "v1" ? EntryNames::ID3v1First : EntryNames::ID3v2First;
        } else if (const auto value = optionsEnded ? OptionValue{} : optionValue(args, i, "--jobs")) {
            if (!value->given)
                return usageError("option '--jobs' needs a number from 1 to 64");
            const auto parsed = parseJobs(*value->given);
            if (!parsed)
                return usageError("invalid number of jobs '" + *value->given + "' (use 1 to 64)");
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
    writer.setEntryNames(names);
    // Every skipped file or folder gets its own line; the run goes on past it. So does a file
    // listed with what could be read of it, and the readers' notices name their file.
    int status = 0;
    writer.setSkipHandler([](const PlaylistSkip& skip) {
        reportFileError(platform::toNativePath(skip.path), skipText(skip));
    });
    writer.setDamageHandler([&status](const std::u16string& path, const std::string& message) {
        reportFileError(platform::toNativePath(path), "cannot read all of the ID3v2 tag: " + message +
                                                          "; listed with what could be read");
        status = 1;
    });
    const platform::NoticeHook previous =
        platform::setNoticeHook([&](const std::string& caption, const std::string& message) {
            if (!isErrorNotice(caption)) {
                reportNote(message);
                return;
            }
            if (message == id3v2.ReadError())
                return;  // the damage handler tells of it, with what became of the file
            const std::u16string& file = writer.currentFile();
            reportFileError(file.empty() ? *folder : platform::toNativePath(file), message);
            status = 1;
        });

    try {
        if (!writer.writeHierarchy(folderToWrite(*folder)))
            status = 1;
    } catch (const std::exception& e) {
        // Not a file's fault (memory, for example): the run cannot go on.
        reportFileError(*folder, exceptionText(e));
        status = 1;
    }
    platform::setNoticeHook(previous);
    if (writer.skippedCount() > 0)
        status = 1;
    std::printf("%d\n", writer.playlistsWritten());
    return status;
}

// liedtags: the command-line face of the tag library. It adds no tag logic of its own.
#include "cli/Commands.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* UsageText =
    "Usage: liedtags COMMAND [OPTIONS] ARGS...\n"
    "\n"
    "Commands:\n"
    "  info [--json] FILE...        show the ID3v2 tag, the MPEG stream and the ID3v1 tag\n"
    "  playlists [--paths relative|full|nodrive] FOLDER\n"
    "                               write a playlist.m3u into FOLDER and every folder below\n"
    "  set [--v1] [--v2] [--title T] [--artist A] [--album B] [--year Y] [--track N]\n"
    "      [--comment C] [--genre G] FILE...\n"
    "                               set fields in the ID3v1 tag (--v1, the default), the\n"
    "                               ID3v2 tag (--v2) or both\n"
    "  remove [--v1] [--v2] FILE... remove the named tags (default: ID3v1)\n"
    "\n"
    "Options:\n"
    "  --help                       show this help and exit\n"
    "  --version                    show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was handled, 1 when any file failed, 2 for a usage error.\n";

} // namespace

int usageError(const std::string& message)
{
    std::fprintf(stderr, "liedtags: %s\nTry 'liedtags --help' for more information.\n",
                 message.c_str());
    return 2;
}

void reportFileError(const std::string& file, const std::string& message)
{
    std::fprintf(stderr, "liedtags: %s: %s\n", file.c_str(), message.c_str());
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return usageError("missing command");
    const std::string command = argv[1];
    const Args args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h") {
        std::fputs(UsageText, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("liedtags %s\n", LIEDWERK_VERSION_STRING);
        return 0;
    }
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(UsageText, stdout);
            return 0;
        }
    }
    if (command == "info")
        return runInfo(args);
    if (command == "playlists")
        return runPlaylists(args);
    if (command == "set")
        return runSet(args);
    if (command == "remove")
        return runRemove(args);
    return usageError("unknown command '" + command + "'");
}

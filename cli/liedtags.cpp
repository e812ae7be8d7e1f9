// liedtags: the command-line face of the tag library. It adds no tag logic of its own.
#include "cli/Commands.h"

#include "platform/Notice.h"
#include "platform/ProgramArguments.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

namespace {

constexpr const char* UsageText =
    "Usage: liedtags COMMAND [OPTIONS] ARGS...\n"
    "\n"
    "Commands:\n"
    "  info [--json] FILE...        show the ID3v2 tag (each picture's kind, type and size),\n"
    "                               the MPEG stream and the ID3v1 tag\n"
    "  playlists [--paths relative|full|nodrive] [--names v1|v2] [--jobs N] FOLDER\n"
    "                               write a playlist.m3u into FOLDER and every folder below;\n"
    "                               --names v2 names entries from ID3v2 first (default v1);\n"
    "                               --jobs reads N files at once (cold disks, network shares)\n"
    "  set [--v1] [--v2] [--fit] [--title T] [--artist A] [--album B] [--year Y]\n"
    "      [--track N] [--comment C] [--genre G] FILE...\n"
    "                               set fields in the ID3v1 tag (--v1, the default), the\n"
    "                               ID3v2 tag (--v2) or both; a value the tag cannot hold\n"
    "                               is refused, unless --fit stores what the ID3v1 record\n"
    "                               holds of a text (cut, \"?\" for foreign characters)\n"
    "      [--album-artist A] [--disc N[/M]] [--composer C] [--picture FILE]\n"
    "      [--remove-picture] [--frame ID=TEXT] [--frame ID:DESCRIPTION=TEXT]\n"
    "      [--remove-frame ID]\n"
    "                               these always go into the ID3v2 tag: the three fields,\n"
    "                               the front cover from a JPEG or PNG file, a text or URL\n"
    "                               frame (T***, W***; TXXX, WXXX, COMM, USLT with a\n"
    "                               description; an empty TEXT removes it), and removing\n"
    "                               every frame with an identifier\n"
    "  copy --v1-to-v2|--v2-to-v1 FILE...\n"
    "                               copy the fields one tag holds into the other; what\n"
    "                               ID3v1 cannot hold is cut, with a warning per field\n"
    "  remove [--v1] [--v2] FILE... remove the named tags (default: ID3v1)\n"
    "\n"
    "Options:\n"
    "  --help                       show this help and exit\n"
    "  --version                    show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was handled, 1 when any file failed or standard output\n"
    "took no more, 2 for a usage error.\n";

constexpr char HexDigits[] = "0123456789abcdef";

} // namespace

std::string printableText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C1 control characters in UTF-8 (U+0080 to U+009F) steer terminals as well.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            const auto next = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += HexDigits[next >> 4];
            out += HexDigits[next & 0xF];
            continue;
        }
        // A backslash stays as it is: messages may hold values escaped before.
        if (c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
            continue;
        }
        out += '\\';
        switch (c) {
        case '\a': out += 'a'; break;
        case '\b': out += 'b'; break;
        case '\t': out += 't'; break;
        case '\n': out += 'n'; break;
        case '\v': out += 'v'; break;
        case '\f': out += 'f'; break;
        case '\r': out += 'r'; break;
        default:
            out += 'x';
            out += HexDigits[c >> 4];
            out += HexDigits[c & 0xF];
        }
    }
    return out;
}

int usageError(const std::string& message)
{
    std::fprintf(stderr, "liedtags: %s\nTry 'liedtags --help' for more information.\n",
                 printableText(message).c_str());
    return 2;
}

void reportFileError(const std::string& file, const std::string& message)
{
    // The message may hold the name again, as the system's error texts do.
    std::fprintf(stderr, "liedtags: %s: %s\n", printableText(file).c_str(), printableText(message).c_str());
}

bool isErrorNotice(const std::string& caption)
{
    return caption.rfind("Error", 0) == 0;
}

void reportNote(const std::string& message)
{
    std::fprintf(stderr, "liedtags: %s\n", printableText(message).c_str());
}

std::string exceptionText(const std::exception& e)
{
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
        return "out of memory: the file holds more than this process may allocate";
    return e.what();
}

namespace {

// Right after the failed write, while errno still tells why.
std::string standardOutputFault()
{
    return std::string("standard output: ") + (errno != 0 ? std::strerror(errno) : "write error");
}

} // namespace

void writeOut(std::string_view text)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout))
        throw StandardOutputError(standardOutputFault());
}

void flushOut()
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw StandardOutputError(standardOutputFault());
}

namespace {

int runCommand(const Args& arguments)
{
    if (arguments.empty())
        return usageError("missing command");
    const std::string& command = arguments.front();
    const Args args(arguments.begin() + 1, arguments.end());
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
    // Each command turns what a file raises into a message for that file; what still escapes
    // (memory running out between files) ends the run as a failure, never as an abort.
    try {
        if (command == "info")
            return runInfo(args);
        if (command == "playlists")
            return runPlaylists(args);
        if (command == "set")
            return runSet(args);
        if (command == "remove")
            return runRemove(args);
        if (command == "copy")
            return runCopy(args);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "liedtags: out of memory\n");
        return 1;
    } catch (const StandardOutputError&) {
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "liedtags: %s\n", printableText(e.what()).c_str());
        return 1;
    }
    return usageError("unknown command '" + command + "'");
}

} // namespace

int main(int argc, char** argv)
{
#ifdef SIGPIPE
    // A reader that goes away is a failed write like any other, reported and ending the run
    // with status 1, not a signal that kills the program unannounced.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    platform::useUtf8StandardStreams();
    // The library's notices as they always read ("Error: ..."), but a file name in them cannot
    // break the line; info and playlists name the file of an error themselves.
    platform::setNoticeHook([](const std::string& caption, const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", printableText(caption).c_str(), printableText(message).c_str());
    });
    try {
        const int status = runCommand(platform::programArguments(argc, argv));
        // What is still buffered goes out; standard output may have taken less than all of it,
        // now or before (a full disk, a closed pipe, a closed descriptor).
        flushOut();
        return status;
    } catch (const StandardOutputError& e) {
        std::fprintf(stderr, "liedtags: %s\n", e.what());
        return 1;
    }
}

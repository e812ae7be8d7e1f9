/*
 * Rebuilds the program's arguments from the wide command line instead of argv, passing each
 * through toNativePath. It also sets console output to UTF-8 and puts stdout and stderr in binary
 * mode.
 */
#include "platform/ProgramArguments.h"

#include "platform/FileSystem.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

namespace platform {

std::vector<std::string> programArguments(int, char**)
{
    // argv went through the ANSI code page, which turns letters outside it into '?'.
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return {};
    std::vector<std::string> arguments;
    // Starts at 1 because entry 0 is the program's own name.
    for (int i = 1; i < count; ++i) {
        const std::u16string text(reinterpret_cast<const char16_t*>(wide[i]));
        arguments.push_back(toNativePath(text));
    }
    ::LocalFree(wide);
    return arguments;
}

void useUtf8StandardStreams()
{
    ::SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

} // namespace platform

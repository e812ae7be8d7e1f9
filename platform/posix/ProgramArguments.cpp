#include "platform/ProgramArguments.h"

namespace platform {

std::vector<std::string> programArguments(int argc, char** argv)
{
    if (argc < 1)
        return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

void useUtf8StandardStreams()
{
    // The terminal's own encoding decides; file names are bytes that pass through as they are.
}

} // namespace platform

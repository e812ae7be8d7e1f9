/*
 * Turns a program file's fixed version information into dotted text, and uses the built-in version
 * string for the running program when the file has none.
 */
#include "platform/VersionInfo.h"

#include "platform/FileSystem.h"

#include <string>

namespace platform {

std::u16string fileVersionText(const std::u16string& path)
{
    const auto info = readFileVersionInfo(path);
    if (!info)
        return {};
    const std::uint32_t parts[4] = {info->fileVersionMS >> 16, info->fileVersionMS & 0xFFFF,
                                    info->fileVersionLS >> 16, info->fileVersionLS & 0xFFFF};
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            text += '.';
        text += std::to_string(parts[i]);
    }
    // The text holds only digits and dots, so widening each char gives valid UTF-16.
    return std::u16string(text.begin(), text.end());
}

std::u16string programVersionText()
{
    std::u16string text = fileVersionText(programFilePath());
    if (text.empty()) {
        // A program built without its version information still knows what it was built as.
        const std::string built = LIEDWERK_VERSION_STRING;
        text.assign(built.begin(), built.end());
    }
    return text;
}

} // namespace platform

#pragma once
// The std::filesystem::path of a native path string, the form platform::fromNativePath takes.
// On Windows that string is UTF-8, which a std::string given to std::filesystem or a file
// stream would pass through the ANSI code page; elsewhere its bytes are the name.
#include <filesystem>
#include <string>

inline std::filesystem::path nativePath(const std::string& native)
{
#ifdef _WIN32
    return std::filesystem::path(std::u8string(native.begin(), native.end()));
#else
    return std::filesystem::path(native);
#endif
}

#pragma once
// A fresh, empty folder of the test's own in the system's temporary folder, named
// "<stem>-<random>", as a native path (what platform::fromNativePath takes); "" when none could
// be made. The test removes it.
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <random>
#include <windows.h>
#else
#include <cstdlib>
#endif

inline std::string makeTempFolder(const std::string& stem)
{
#ifdef _WIN32
    wchar_t base[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH)
        return {};
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring path = std::wstring(base, length) + std::wstring(stem.begin(), stem.end()) + L"-" +
                                  std::to_wstring(random() % 1000000000u);
        if (::CreateDirectoryW(path.c_str(), nullptr)) {
            const int size = ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()),
                                                   nullptr, 0, nullptr, nullptr);
            std::string utf8(static_cast<std::size_t>(size), '\0');
            ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), utf8.data(), size,
                                  nullptr, nullptr);
            return utf8;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            return {};
    }
    return {};
#else
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
#endif
}

#include "platform/VersionInfo.h"

#include "platform/windows/Win32.h"

#include <vector>

namespace platform {

namespace {

// version.dll is loaded when a version is first asked for: the library's other users never
// need it, and a program need not be linked against it.
using SizeFunction = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
using InfoFunction = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
using QueryFunction = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

struct VersionFunctions {
    SizeFunction size = nullptr;
    InfoFunction info = nullptr;
    QueryFunction query = nullptr;
};

template <typename Function>
Function lookUp(HMODULE module, const char* name)
{
    // Through the generic function type, which converts to any other without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

const VersionFunctions& versionFunctions()
{
    static const VersionFunctions functions = [] {
        VersionFunctions f;
        const HMODULE module = ::LoadLibraryExW(L"version.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr)
            return f;
        f.size = lookUp<SizeFunction>(module, "GetFileVersionInfoSizeW");
        f.info = lookUp<InfoFunction>(module, "GetFileVersionInfoW");
        f.query = lookUp<QueryFunction>(module, "VerQueryValueW");
        return f;
    }();
    return functions;
}

} // namespace

std::optional<FixedFileInfo> readFileVersionInfo(const std::u16string& path)
{
    const VersionFunctions& api = versionFunctions();
    if (path.empty() || api.size == nullptr || api.info == nullptr || api.query == nullptr)
        return std::nullopt;
    const std::wstring wide = win32::widePath(path);
    DWORD ignored = 0;
    const DWORD size = api.size(wide.c_str(), &ignored);
    if (size == 0)
        return std::nullopt;
    std::vector<unsigned char> data(size);
    if (!api.info(wide.c_str(), 0, size, data.data()))
        return std::nullopt;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (!api.query(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) || fixed == nullptr ||
        fixedSize < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD)
        return std::nullopt;
    FixedFileInfo info;
    info.fileVersionMS = fixed->dwFileVersionMS;
    info.fileVersionLS = fixed->dwFileVersionLS;
    info.productVersionMS = fixed->dwProductVersionMS;
    info.productVersionLS = fixed->dwProductVersionLS;
    // The first translation: the language and code page of the version texts.
    WORD* translation = nullptr;
    UINT translationSize = 0;
    if (api.query(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &translationSize) &&
        translation != nullptr && translationSize >= 2 * sizeof(WORD)) {
        info.language = translation[0];
        info.codePage = translation[1];
    }
    return info;
}

} // namespace platform

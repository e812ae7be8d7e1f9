/*
 * Windows file-system helpers: splitting names, listing folders, probing what a path is, checking
 * whether a file can be written, and finding special folders and open files' paths. listFolder
 * reports the dot-named entries that the journals concern, together with a timestamp taken before
 * listing, through journals::folderListed, and only after a complete listing. writeAccessError
 * opens the file the way a writing stream would and cooperates with EditLock: it shares writing
 * while the thread takes or any thread holds an EditLock, and it skips its lock test when this
 * thread already holds the file. Failures are reported as errno-style codes through
 * win32::errnoOf.
 */
#include "platform/FileSystem.h"

#include "platform/EditLock.h"
#include "platform/RollbackJournal.h"
#include "platform/windows/Win32.h"

#include <shlobj.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform {

using win32::widePath;

namespace {

// Both the backslash and the forward slash count as delimiters.
bool isDelimiter(char c)
{
    return c == '\\' || c == '/';
}

// "C:" or "C:\": a drive's root, which keeps its delimiter.
bool isDriveRoot(const std::string& path)
{
    return (path.size() == 2 || path.size() == 3) && path[1] == ':' && (path.size() == 2 || isDelimiter(path[2]));
}

std::u16string withDelimiter(std::u16string folder)
{
    // An empty folder stays empty, so listFolder substitutes "." before building its pattern.
    if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/')
        folder.push_back(u'\\');
    return folder;
}

std::u16string environment(const wchar_t* name)
{
    // The first call returns the size including the terminator, and the second returns the length
    // without it. A result of zero, or one no smaller than need because the variable grew between
    // the calls, gives an empty string.
    const DWORD need = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (need == 0)
        return {};
    std::wstring value(need, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(name, value.data(), need);
    if (got == 0 || got >= need)
        return {};
    value.resize(got);
    return win32::fromWide(value);
}

// Links and junctions: names that stand for another place.
bool isNameSurrogate(const WIN32_FIND_DATAW& data)
{
    // When the reparse-point attribute is set, dwReserved0 carries the reparse tag.
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

} // namespace

// ---- file names -----------------------------------------------------------------------------

std::string folderOf(const std::string& path)
{
    // Examples: "C:\a\b.txt" gives "C:\a", "C:\a" gives "C:\", "\x" gives "\", "C:x" gives "C:"
    // and "x" gives ".".
    const auto delimiter = path.find_last_of("\\/");
    if (delimiter == std::string::npos)
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
    const std::string folder = path.substr(0, delimiter);
    if (delimiter == 0 || isDriveRoot(folder))
        return path.substr(0, delimiter + 1);
    return folder;
}

std::string withoutTrailingDelimiters(std::string folder)
{
    // Stops at one character or at a drive root: "a\\" becomes "a", "C:\" stays, and "\" stays.
    // Only an empty input yields ".".
    while (folder.size() > 1 && isDelimiter(folder.back()) && !isDriveRoot(folder))
        folder.pop_back();
    return folder.empty() ? "." : folder;
}

// ---- listing --------------------------------------------------------------------------------

bool listFolder(const std::u16string& folder, std::vector<FolderEntry>& entries, int* systemError)
{
    entries.clear();
    if (systemError)
        *systemError = 0;
    const std::string native = toNativePath(folder);
    // Taken before the listing starts, so that the reported time is no later than anything the
    // listing saw.
    const std::int64_t listedNs = journals::nowNs();
    const std::wstring pattern = widePath(withDelimiter(folder.empty() ? u"." : folder) + u"*");
    WIN32_FIND_DATAW data{};
    // FindExInfoBasic leaves out short names, and FIND_FIRST_EX_LARGE_FETCH asks for larger
    // batches per call.
    const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // An empty drive root lists nothing, and that is no failure.
        if (error == ERROR_FILE_NOT_FOUND)
            return true;
        if (systemError)
            *systemError = win32::errnoOf(error);
        return false;
    }
    // Dot-names that the journals concern, handed to folderListed once the listing is complete.
    std::vector<std::string> hidden;
    do {
        const std::u16string name = win32::fromWide(data.cFileName);
        // Every name that starts with '.' is left out of entries, including "." and "..".
        if (!name.empty() && name[0] == u'.') {
            const std::string bytes = toNativePath(name);
            if (journals::concerns(bytes))
                hidden.push_back(bytes);
            continue;  // ".", ".." and hidden entries
        }
        // Entries with the hidden attribute are never listed.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0)
            continue;
        const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A link to a folder or a junction is left out, so that a loop cannot make a recursive
        // scan run forever; a link to a file counts as that file.
        if (isFolder && isNameSurrogate(data))
            continue;
        // Device entries are never listed.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0)
            continue;
        entries.push_back({name, isFolder});
    } while (::FindNextFileW(find, &data));
    // A false FindNextFileW with ERROR_NO_MORE_FILES is the normal end; any other error discards
    // the partial list.
    const DWORD error = ::GetLastError();
    ::FindClose(find);
    if (error != ERROR_NO_MORE_FILES) {
        entries.clear();
        if (systemError)
            *systemError = win32::errnoOf(error);
        return false;
    }
    // Only a complete listing is reported; an empty native name is reported as ".".
    journals::folderListed(native.empty() ? "." : native, NoNativeFile, listedNs, hidden);
    // The result's order does not depend on the order in which FindNextFileW returned names.
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& x, const FolderEntry& y) {
        return compareUpperOrdinal(x.name, y.name) < 0;
    });
    return true;
}

// ---- existence and paths --------------------------------------------------------------------

bool fileExists(const std::u16string& path)
{
    // An empty path is false without asking the system.
    if (path.empty())
        return false;
    const DWORD attributes = ::GetFileAttributesW(widePath(path).c_str());
    // Folders and devices are not files, and a reparse point to a file counts as one.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool folderExists(const std::u16string& path)
{
    // An empty path is false without asking the system.
    if (path.empty())
        return false;
    const DWORD attributes = ::GetFileAttributesW(widePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool deleteFile(const std::u16string& path)
{
    // The reason for a failure is left in GetLastError.
    return ::DeleteFileW(widePath(path).c_str()) != 0;
}

int writeAccessError(const std::u16string& path)
{
    // Returns 0 when writing looks possible, otherwise an errno-style reason. It checks in order:
    // attributes, folder, device, read-only, open, lock and free space.
    const std::wstring wide = widePath(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
        return win32::errnoOf(::GetLastError());
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return EISDIR;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0)
        return EINVAL;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        return EACCES;
    // While an EditLock is being taken or held, its handle has the file open for writing, so this
    // open must share writing or it would fail against that handle.
    DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    if (editlocks::sharesWriting())
        share |= FILE_SHARE_WRITE;
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return win32::errnoOf(::GetLastError());
    // The same lock that a writing FileStream takes, unless this thread holds it already.
    win32::Identity id;
    // When this thread's EditLock holds the file, tryLock would collide with that lock, so it is
    // not tried. Closing h releases the probe's own lock.
    const bool held = win32::identify(h, id) && editlocks::heldHere(id.device, id.inode);
    const bool locked = held || win32::tryLock(h, true);
    ::CloseHandle(h);
    // Another holder of the lock makes writing wait.
    if (!locked)
        return EWOULDBLOCK;
    ULARGE_INTEGER available{};
    // Free space is asked of the containing folder with a trailing backslash; "C:\a\b.txt" asks of
    // "C:\a\". A failure of that query does not count as an error.
    std::wstring folder = widePath(fromNativePath(folderOf(toNativePath(path))));
    if (folder.empty() || folder.back() != L'\\')
        folder.push_back(L'\\');
    if (::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr) && available.QuadPart == 0)
        return ENOSPC;
    return 0;
}

FileFault probeFile(const std::u16string& path)
{
    const std::string native = toNativePath(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // An empty path records ENOENT without calling the system.
    if (path.empty() || !::GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, &data)) {
        const int err = path.empty() ? ENOENT : win32::errnoOf(::GetLastError());
        recordFileFault(err, native);
        return faultOf(err);
    }
    // Anything that is neither a folder nor a device counts as a file here.
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0)
        return FileFault::None;
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A folder is recorded as EISDIR and a device as EINVAL, both as NotRegularFile.
    recordFileFault(FileFault::NotRegularFile, std::error_code(folder ? EISDIR : EINVAL, std::generic_category()), native);
    return FileFault::NotRegularFile;
}

EntryType entryType(const std::u16string& path)
{
    const DWORD attributes = ::GetFileAttributesW(widePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        // Only a missing file or path is Missing; other failures, such as denied access, are
        // Other.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryType::Missing : EntryType::Other;
    }
    // Unlike fileExists, any reparse point counts as Other.
    const DWORD notFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    return (attributes & notFile) == 0 ? EntryType::RegularFile : EntryType::Other;
}

std::u16string absolutePath(const std::u16string& path)
{
    // A path is taken as absolute when it is drive-rooted ("C:\" or "C:/") or begins with two
    // delimiters. "C:x" and "\x" are resolved by GetFullPathNameW.
    const bool absolute = (path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) ||
                          (path.size() >= 2 && (path[0] == u'\\' || path[0] == u'/') && (path[1] == u'\\' || path[1] == u'/'));
    if (absolute || path.empty())
        return path;
    const std::wstring wide(reinterpret_cast<const wchar_t*>(path.data()), path.size());
    const DWORD need = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    // Any failure of the two-call sizing returns the path unchanged.
    if (need == 0)
        return path;
    std::wstring full(need, L'\0');
    const DWORD got = ::GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need)
        return path;
    full.resize(got);
    return win32::fromWide(full);
}

std::u16string tempFolder()
{
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD got = ::GetTempPathW(MAX_PATH + 1, buffer);
    // got is the length without the terminator, and a value above the buffer means the buffer was
    // too small; then ".\" is used instead.
    if (got == 0 || got > MAX_PATH + 1)
        return u".\\";
    return withDelimiter(win32::fromWide(std::wstring_view(buffer, got)));
}

std::u16string journalStateFolder()
{
    // The user's local application data: kept over a restart, never roamed to other machines.
    const std::u16string local = environment(L"LOCALAPPDATA");
    // Empty when LOCALAPPDATA is unset, so callers get no folder rather than a relative one.
    if (local.empty())
        return {};
    return withDelimiter(local) + u"Liedwerk";
}

std::string openFilePath(NativeFile handle)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = ::GetFinalPathNameByHandleW(win32::handleOf(handle), path.data(),
                                                      static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (got == 0)
            return {};
        // got below the buffer size is the length; otherwise got is the size needed including the
        // terminator, and the call is retried.
        if (got < path.size()) {
            path.resize(got);
            break;
        }
        path.resize(got + 1);
    }
    // The long form "\\?\C:\..." or "\\?\UNC\server\..." back to the form users know.
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        path = L"\\\\" + path.substr(8);
    else if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() < MAX_PATH + 4)
        path = path.substr(4);
    return toNativePath(win32::fromWide(path));
}

std::int64_t clusterSize(const std::u16string& path)
{
    const std::wstring wide = widePath(path);
    wchar_t root[MAX_PATH + 1] = {};
    // The free-space query is made on the volume's root; any failure gives 0.
    if (!::GetVolumePathNameW(wide.c_str(), root, MAX_PATH + 1))
        return 0;
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    if (!::GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
        return 0;
    // For example, 8 sectors × 512 bytes gives 4096.
    return static_cast<std::int64_t>(sectorsPerCluster) * bytesPerSector;
}

// ---- special folders ------------------------------------------------------------------------

std::u16string homeFolder()
{
    return environment(L"USERPROFILE");
}

std::u16string specialFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    // Any result other than S_OK, including S_FALSE, gives an empty string.
    if (::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return {};
    return win32::fromWide(path);
}

std::u16string programFilePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (got == 0)
            return {};
        // A truncated name returns got equal to the buffer size, so the buffer doubles and the
        // call repeats.
        if (got < path.size()) {
            path.resize(got);
            return win32::fromWide(path);
        }
        path.resize(path.size() * 2);
    }
}

} // namespace platform

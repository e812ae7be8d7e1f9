/*
 * Turns paths into the wide form the system's wide functions take, maps Windows error codes onto
 * errno values, converts file times to nanoseconds since 1970, reads what identifies an open
 * handle, and takes or drops the one-byte lock. recordLastError joins errnoOf and recordFileFault,
 * so it must run while GetLastError still holds the failing call's code. tryLock and unlock
 * address the same byte at LockOffsetLow and LockOffsetHigh, so an unlock on a handle releases
 * what tryLock took on it.
 */
#include "platform/windows/Win32.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstring>

namespace platform::win32 {

namespace {

// Absolute paths longer than this go in the "\\?\" form; CreateDirectoryW already stops at 248.
constexpr std::size_t ClassicPathLimit = 240;

// Either separator counts, so a full path that starts with two of them is taken as a UNC path.
bool isDelimiter(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

} // namespace

std::u16string fromWide(std::wstring_view text)
{
    // No conversion is done: on Windows wchar_t and char16_t are both two-byte UTF-16 units, so
    // the units are copied as they are.
    return std::u16string(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

std::wstring widePath(std::u16string_view path)
{
    std::wstring wide(reinterpret_cast<const wchar_t*>(path.data()), path.size());
    // Short paths and paths already in the "\\?\" form pass unchanged; a 239-character path is
    // returned as it is, one of 240 goes through GetFullPathNameW. rfind at position 0 tests only
    // the prefix.
    if (wide.size() < ClassicPathLimit || wide.rfind(L"\\\\?\\", 0) == 0)
        return wide;
    // The long form takes the path as it stands: no "." or "..", no forward slashes, no
    // relative part. GetFullPathNameW settles all three.
    const DWORD need = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    // Asked with no buffer, GetFullPathNameW returns the length needed including the terminator; 0
    // means it failed, and the path is then handed on unchanged.
    if (need == 0)
        return wide;
    std::wstring full(need, L'\0');
    const DWORD got = ::GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
    // The second call returns the length without the terminator; a value of need or more means the
    // buffer was too small for the result, and the path again stays as it was.
    if (got == 0 || got >= need)
        return wide;
    full.resize(got);
    // A UNC path such as \\server\share\x becomes \\?\UNC\server\share\x: its two leading
    // delimiters are replaced, not kept.
    if (full.size() >= 2 && isDelimiter(full[0]) && isDelimiter(full[1]))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring widePath(const std::string& native)
{
    // The native path goes through fromNativePath first, so both overloads share the limit and the
    // long form.
    return widePath(fromNativePath(native));
}

int errnoOf(DWORD error)
{
    // Any code not listed below becomes EIO, so an unknown failure still reads as an I/O fault.
    switch (error) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return ENOENT;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_DRIVE_LOCKED: return EWOULDBLOCK;
    case ERROR_BUSY: return EBUSY;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED, which the compiler's headers lack
        return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return ENAMETOOLONG;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED: return EINVAL;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    default: return EIO;
    }
}

int recordLastError(const std::string& path)
{
    // GetLastError is read first, before recordFileFault could run any call that resets it.
    const int err = errnoOf(::GetLastError());
    recordFileFault(err, path);
    return err;
}

std::int64_t nsSince1970(std::int64_t fileTime)
{
    constexpr std::int64_t From1601To1970 = 116444736000000000LL;  // in 100 ns steps
    // A file time equal to the constant gives 0 and one step more gives 100 ns; the product stays
    // within int64 for about 292 years after 1970.
    return (fileTime - From1601To1970) * 100;
}

std::int64_t nowNs()
{
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    // The high half is widened before the shift, so its bits are not lost.
    return nsSince1970(static_cast<std::int64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime);
}

bool identify(HANDLE file, Identity& identity)
{
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    // Both queries must succeed; on failure identity is left untouched, since nothing is written
    // before that.
    if (!::GetFileInformationByHandle(file, &info) ||
        !::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        return false;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    identity.size = static_cast<std::int64_t>(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    // The change time below falls back to this write time when the file system reports 0 for it.
    identity.modifiedNs = nsSince1970(basic.LastWriteTime.QuadPart);
    // ChangeTime also moves when the entry changes (attributes, a rename), as ctime does.
    identity.changedNs = nsSince1970(basic.ChangeTime.QuadPart != 0 ? basic.ChangeTime.QuadPart : basic.LastWriteTime.QuadPart);
    identity.links = info.nNumberOfLinks;
    identity.attributes = info.dwFileAttributes;
    return true;
}

bool tryLock(HANDLE file, bool exclusive)
{
    OVERLAPPED at{};
    at.Offset = LockOffsetLow;
    at.OffsetHigh = LockOffsetHigh;
    // LOCKFILE_FAIL_IMMEDIATELY keeps the call from waiting; without the exclusive flag the lock
    // is shared and coexists with other shared locks on the byte.
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (::LockFileEx(file, flags, 0, 1, 0, &at))
        return true;
    // Only ERROR_LOCK_VIOLATION and ERROR_IO_PENDING count as a conflicting lock; any other
    // failure returns true.
    const DWORD error = ::GetLastError();
    // A file system without locks: nothing to wait for, as on Linux.
    return error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING;
}

void unlock(HANDLE file)
{
    OVERLAPPED at{};
    at.Offset = LockOffsetLow;
    // UnlockFileEx needs the same offset and length that the lock used; its result is ignored, so
    // unlocking a byte that is not locked reports nothing.
    at.OffsetHigh = LockOffsetHigh;
    ::UnlockFileEx(file, 0, 1, 0, &at);
}

} // namespace platform::win32

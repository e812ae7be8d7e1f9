#pragma once
// What the Windows units of the platform share: wide paths, error codes in errno's terms, file
// identities and the lock byte. Only platform/windows includes it.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/NativeFile.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::win32 {

inline HANDLE handleOf(NativeFile file) { return reinterpret_cast<HANDLE>(file); }
inline NativeFile nativeOf(HANDLE handle) { return reinterpret_cast<NativeFile>(handle); }

// The position of a positioned read or write on a handle.
inline OVERLAPPED overlappedAt(std::int64_t offset)
{
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return o;
}

// The path for the system's wide functions: UTF-16, and in the "\\?\" form (made absolute,
// delimiters as backslashes) when it is longer than the classic limit of 260 characters.
std::wstring widePath(std::u16string_view path);
std::wstring widePath(const std::string& native);
std::u16string fromWide(std::wstring_view text);

// The errno value that stands for a Windows error code, so that a fault reads the same on every
// system (ERROR_SHARING_VIOLATION is EWOULDBLOCK as a held lock is on Linux).
int errnoOf(DWORD error);
// Records the fault of GetLastError() for path and returns its errno value.
int recordLastError(const std::string& path);

// Nanoseconds since 1970 of a file time (100 ns steps since 1601).
std::int64_t nsSince1970(std::int64_t fileTime);
std::int64_t nowNs();

// What identifies an open file and what a rewrite changes about it: the volume's serial number
// and the file's index stand for device and inode.
struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::uint64_t links = 0;
    DWORD attributes = 0;
};
bool identify(HANDLE file, Identity& identity);

// Our processes lock one byte far behind any real content, not the content itself: a lock on
// Windows also stops reads and writes through other handles, and the opens of a thread under its
// own EditLock must still read and write.
constexpr DWORD LockOffsetLow = 0xFFFFFFF0u;
constexpr DWORD LockOffsetHigh = 0x7FFFFFFFu;
// Tries once; false while another handle holds a lock that conflicts.
bool tryLock(HANDLE file, bool exclusive);
void unlock(HANDLE file);

} // namespace platform::win32

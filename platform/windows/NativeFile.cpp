/*
 * Positional reads and writes on a native handle, each a loop of OVERLAPPED-offset transfers of at
 * most MaxTransfer bytes, plus querying size, truncating then flushing, flushing and closing.
 */
#include "platform/NativeFile.h"

#include "platform/windows/Win32.h"

#include <algorithm>

namespace platform::nativefile {

using win32::handleOf;

namespace {

// ReadFile and WriteFile move at most 4 GiB - 1 at once.
constexpr std::size_t MaxTransfer = 1u << 30;

} // namespace

bool readAt(NativeFile file, void* buffer, std::size_t count, std::int64_t offset)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED o = win32::overlappedAt(offset + static_cast<std::int64_t>(done));
        DWORD got = 0;
        // A zero-byte read, as at the end of the file, fails the whole call: readAt succeeds only
        // when all count bytes arrive.
        if (!::ReadFile(handleOf(file), bytes + done, static_cast<DWORD>(std::min(count - done, MaxTransfer)), &got, &o) ||
            got == 0)
            return false;
        done += got;
    }
    // A count of zero succeeds without calling ReadFile.
    return true;
}

bool writeAt(NativeFile file, const void* buffer, std::size_t count, std::int64_t offset)
{
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED o = win32::overlappedAt(offset + static_cast<std::int64_t>(done));
        DWORD put = 0;
        // A write that moves nothing fails the call instead of looping forever.
        if (!::WriteFile(handleOf(file), bytes + done, static_cast<DWORD>(std::min(count - done, MaxTransfer)), &put, &o) ||
            put == 0)
            return false;
        done += put;
    }
    return true;
}

std::int64_t size(NativeFile file)
{
    LARGE_INTEGER size{};
    // -1 when the size cannot be read.
    return ::GetFileSizeEx(handleOf(file), &size) ? size.QuadPart : -1;
}

bool cutAndSync(NativeFile file, std::int64_t size)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    // The size is set first, and the flush runs only if setting it succeeded.
    return ::SetFileInformationByHandle(handleOf(file), FileEndOfFileInfo, &end, sizeof end) && sync(file);
}

bool sync(NativeFile file)
{
    return ::FlushFileBuffers(handleOf(file)) != 0;
}

void close(NativeFile file)
{
    // NoNativeFile is ignored, so closing an unopened file does nothing.
    if (file != NoNativeFile)
        ::CloseHandle(handleOf(file));
}

} // namespace platform::nativefile

/*
 * Wraps file descriptors for positioned reads and writes of whole buffers, file size, truncation
 * followed by fsync, and closing. readAt and writeAt share moveAll, which repeats short transfers
 * until every byte has moved.
 */
#include "platform/NativeFile.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::nativefile {

namespace {

template <typename Transfer>
bool moveAll(std::size_t count, Transfer transfer)
{
    std::size_t done = 0;
    while (done < count) {
        // Example: count 10 and a first call that moves 6 bytes; the next call starts at at + 6
        // and asks for the other 4.
        const ssize_t n = transfer(done);
        // A call interrupted by a signal is retried; a result of 0, such as end of file on a read,
        // counts as failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool readAt(NativeFile file, void* buffer, std::size_t count, std::int64_t at)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    return moveAll(count, [&](std::size_t done) {
        return ::pread(static_cast<int>(file), bytes + done, count - done, at + static_cast<std::int64_t>(done));
    });
}

bool writeAt(NativeFile file, const void* buffer, std::size_t count, std::int64_t at)
{
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    return moveAll(count, [&](std::size_t done) {
        return ::pwrite(static_cast<int>(file), bytes + done, count - done, at + static_cast<std::int64_t>(done));
    });
}

std::int64_t size(NativeFile file)
{
    struct stat st {};
    // -1 means fstat failed.
    return ::fstat(static_cast<int>(file), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

bool cutAndSync(NativeFile file, std::int64_t size)
{
    // fsync runs only if the truncation succeeded.
    return ::ftruncate(static_cast<int>(file), size) == 0 && sync(file);
}

bool sync(NativeFile file)
{
    return ::fsync(static_cast<int>(file)) == 0;
}

void close(NativeFile file)
{
    // NoNativeFile is ignored, so closing an unopened handle does nothing.
    if (file != NoNativeFile)
        ::close(static_cast<int>(file));
}

} // namespace platform::nativefile

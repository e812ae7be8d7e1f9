#include "platform/TempFile.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

ExclusiveCreate createExclusiveFile(const std::u16string& path, std::unique_ptr<FileStream>& file)
{
    file.reset();
    const std::string native = toNativePath(path);
    int fd = -1;
    do {
        fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // ELOOP is what O_NOFOLLOW reports for a symbolic link; O_EXCL alone already
        // refuses one with EEXIST, but both mean the same: the name is not ours.
        return (errno == EEXIST || errno == ELOOP) ? ExclusiveCreate::NameTaken
                                                   : ExclusiveCreate::Failed;
    }
    // The file is new and ours; the lock only keeps other Liedwerk writers off, as for
    // every file that the library writes.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    file = std::make_unique<FileStream>(fd, native);
    return ExclusiveCreate::Created;
}

} // namespace platform

#include "platform/TempFile.h"

#include "platform/EditLock.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <stdio.h>
#include <unistd.h>
#include <vector>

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
        if (errno == EEXIST || errno == ELOOP)
            return ExclusiveCreate::NameTaken;
        recordFileFault(errno, native);
        return ExclusiveCreate::Failed;
    }
    // The file is new and ours; the lock only keeps other Liedwerk writers off, as for
    // every file that the library writes.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    file = std::make_unique<FileStream>(fd, native);
    return ExclusiveCreate::Created;
}

// ---- FileOps ------------------------------------------------------------------------------

namespace {

constexpr unsigned MaxHiddenNumber = 0xFFFF;

// Opens a new file folder/prefix<n> exclusively; -1 (fault recorded) when the folder takes none.
int createHidden(const std::string& folder, const std::string& prefix, mode_t mode, std::string& created)
{
    for (unsigned i = 0; i <= MaxHiddenNumber; ++i) {
        const std::string candidate = folder + "/" + prefix + tempfiles::hexNumber(i);
        int fd = -1;
        do {
            fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            created = candidate;
            return fd;
        }
        if (errno != EEXIST && errno != ELOOP) {
            recordFileFault(errno, candidate);
            return -1;
        }
    }
    recordFileFault(EEXIST, folder);
    return -1;
}

// Opens a new file in folder: without a name where the file system has such files (named
// stays ""), else as createHidden makes it. -1 (fault recorded) when the folder takes none.
int createNew(const std::string& folder, const std::string& prefix, mode_t mode, std::string& named)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0)
        return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        recordFileFault(errno, folder);
        return -1;
    }
    return createHidden(folder, prefix, mode, named);
}

// Gives the file without a name open as handle the name path, which must be free; false
// (errno set) when it cannot.
bool linkAnonymous(int handle, const std::string& path)
{
    const std::string self = "/proc/self/fd/" + std::to_string(handle);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
           ::linkat(handle, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

// Gives the new file what the old one had beyond its bytes. False when any of it cannot be
// kept: a replacement that changed the owner or lost an access list would be a loss.
bool copyAttributes(int from, int to)
{
    struct stat st {};
    if (::fstat(from, &st) != 0)
        return false;
    struct stat mine {};
    if (::fstat(to, &mine) != 0)
        return false;
    if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) && ::fchown(to, st.st_uid, st.st_gid) != 0)
        return false;
    const ssize_t listSize = ::flistxattr(from, nullptr, 0);
    if (listSize < 0 && errno != ENOTSUP)
        return false;
    if (listSize > 0) {
        std::vector<char> names(static_cast<std::size_t>(listSize));
        const ssize_t got = ::flistxattr(from, names.data(), names.size());
        if (got < 0)
            return false;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const char* name = names.data() + at;
            at += std::strlen(name) + 1;
            const ssize_t valueSize = ::fgetxattr(from, name, nullptr, 0);
            if (valueSize < 0)
                return false;
            std::vector<char> value(static_cast<std::size_t>(valueSize));
            if (::fgetxattr(from, name, value.data(), value.size()) != valueSize ||
                ::fsetxattr(to, name, value.data(), value.size(), 0) != 0)
                return false;
        }
    }
    // Last, since a change of owner clears the set-user and set-group bits.
    return ::fchmod(to, st.st_mode & 07777) == 0;
}

} // namespace

std::unique_ptr<Stream> FileOps::openForUpdate(const std::u16string& path)
{
    return std::make_unique<FileStream>(path, FileStream::Mode::ReadWrite);
}

bool FileOps::canReplace(const std::u16string& path, Stream& original)
{
    auto* file = dynamic_cast<FileStream*>(&original);
    struct stat st {};
    if (file == nullptr || ::fstat(file->handle(), &st) != 0)
        return false;
    // The name itself must be that file: a symbolic link would be replaced by a file, and
    // the file it points to would keep the old content.
    const std::string native = toNativePath(path);
    struct stat named {};
    if (::lstat(native.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino)
        return false;
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && ::access(folderOf(native).c_str(), W_OK | X_OK) == 0;
}

std::unique_ptr<Stream> FileOps::createBeside(const std::u16string& path, Stream* original,
                                              const std::u16string& prefix, std::u16string& created)
{
    created.clear();
    auto* source = dynamic_cast<FileStream*>(original);
    if (original != nullptr && source == nullptr)
        return nullptr;
    const std::string folder = folderOf(toNativePath(path));
    const mode_t mode = source != nullptr ? 0600 : 0666;
    std::string native;
    const int fd = createNew(folder, toNativePath(prefix), mode, native);
    if (fd < 0)
        return nullptr;
    if (source != nullptr && !copyAttributes(source->handle(), fd)) {
        recordFileFault(errno, native.empty() ? folder : native);
        ::close(fd);
        if (!native.empty())
            ::unlink(native.c_str());
        return nullptr;
    }
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    created = fromNativePath(native);
    return std::make_unique<FileStream>(fd, native.empty() ? toNativePath(path) + " (new copy)" : native);
}

std::unique_ptr<Stream> FileOps::createPrivate(const std::u16string& folder, const std::u16string& prefix,
                                               std::u16string& created)
{
    created.clear();
    const std::string native = withoutTrailingDelimiters(toNativePath(folder));
    std::string name;
    const int fd = createNew(native, toNativePath(prefix), 0600, name);
    if (fd < 0)
        return nullptr;
    // The creator's lock tells a later run that a named leftover is no longer being written.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    created = fromNativePath(name);
    return std::make_unique<FileStream>(fd, name.empty() ? native + "/(new file)" : name);
}

void FileOps::publish(Stream& file, const std::u16string& created, const std::u16string& target)
{
    const std::string to = toNativePath(target);
    const auto fail = [&](int err) {
        throw WriteError("Cannot create file \"" + to + "\". " + std::strerror(err), err, to);
    };
    if (created.empty()) {
        auto* anonymous = dynamic_cast<FileStream*>(&file);
        if (anonymous == nullptr)
            fail(EINVAL);
        if (!linkAnonymous(anonymous->handle(), to))
            fail(errno);
        return;
    }
    const std::string from = toNativePath(created);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        fail(errno);
    // A file system without the flag: a second name, then the first one goes.
    if (::link(from.c_str(), to.c_str()) != 0)
        fail(errno);
    ::unlink(from.c_str());
}

bool FileOps::stamp(Stream& file, FileStamp& stamp)
{
    auto* stream = dynamic_cast<FileStream*>(&file);
    struct stat st {};
    if (stream == nullptr || ::fstat(stream->handle(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = st.st_size;
    stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    stamp.links = static_cast<std::uint64_t>(st.st_nlink);
    return true;
}

std::vector<std::u16string> FileOps::journalFolders(const std::u16string& path, Stream& file)
{
    std::vector<std::u16string> folders;
    std::string real;
    if (auto* stream = dynamic_cast<FileStream*>(&file))
        real = openFilePath(stream->handle());
    if (real.empty())
        real = toNativePath(path);
    folders.push_back(fromNativePath(folderOf(real)));
    const std::u16string state = journalStateFolder();
    if (!state.empty())
        folders.push_back(state);
    return folders;
}

void FileOps::replace(Stream& file, const std::u16string& created, const std::u16string& target)
{
    const std::string to = toNativePath(target);
    const auto fail = [&](int err, const std::string& what) {
        throw WriteError("Cannot replace \"" + to + "\". " + what + std::strerror(err), err, to);
    };
    std::string from = toNativePath(created);
    if (from.empty()) {
        // A file without a name gets a hidden one first; a crash between the two steps
        // leaves a complete copy under it, never a part.
        auto* anonymous = dynamic_cast<FileStream*>(&file);
        if (anonymous == nullptr)
            fail(EINVAL, "");
        const std::string folder = folderOf(to);
        for (unsigned i = 0; from.empty() && i <= MaxHiddenNumber; ++i) {
            const std::string candidate = folder + "/.liedwerk-new.t" + tempfiles::hexNumber(i);
            if (linkAnonymous(anonymous->handle(), candidate))
                from = candidate;
            else if (errno != EEXIST)
                fail(errno, "");
        }
        if (from.empty())
            fail(EEXIST, "");
    }
    // A file held by an EditLock of this thread stays held: the lock goes over to the new file.
    struct stat old {};
    const bool follow = editlocks::anyHeld() && ::lstat(to.c_str(), &old) == 0;
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        if (created.empty())
            ::unlink(from.c_str());
        fail(err, "");
    }
    auto* replacement = dynamic_cast<FileStream*>(&file);
    if (follow && replacement != nullptr)
        editlocks::followReplacement(static_cast<std::uint64_t>(old.st_dev), static_cast<std::uint64_t>(old.st_ino),
                                     replacement->handle());
}

void FileOps::syncFolder(const std::u16string& path)
{
    const std::string folder = folderOf(toNativePath(path));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;  // a folder we may not read: its entries are as durable as the system makes them
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL)
        throw WriteError("Cannot write the folder \"" + folder + "\" to the disk. " + std::strerror(err), err, folder);
}

bool FileOps::remove(const std::u16string& path)
{
    return ::unlink(toNativePath(path).c_str()) == 0;
}

} // namespace platform

/*
 * Places journals: it tells whether a folder lies on tmpfs or ramfs, creates the state folder with
 * its parents, and leaves or removes a symbolic link in that folder that points to a journal kept
 * elsewhere. leavePointer uses the first two before it writes a link; dropPointer removes a link
 * only while it still points at the given journal.
 */
#include "platform/JournalFormat.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform::journalformat {

bool inMemory(std::string folder)
{
    struct statfs fs {};
    // A missing folder is replaced by its parent until one exists: "/a/b/new" is judged by "/a/b";
    // other errors, or reaching "/" or ".", give false.
    while (::statfs(folder.c_str(), &fs) != 0) {
        if (errno != ENOENT || folder == "/" || folder == ".")
            return false;
        folder = folderOf(folder);
    }
    return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
}

bool makeStateFolder(const std::string& folder)
{
    // Works like mkdir -p with mode 0700; a parent equal to the folder, as at "/" or ".", stops
    // the recursion.
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT)
        return false;
    const std::string parent = folderOf(folder);
    if (parent == folder || !makeStateFolder(parent))
        return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// A file with names in other folders than its journal's is found again through the journal
// folder: a symbolic link there, named as a journal of the file would be, points to the journal.
std::string leavePointer(const std::string& journal, std::uint64_t device, std::uint64_t inode)
{
    const std::string folder = stateFolderNative();
    if (folder.empty() || inMemory(folder) || !makeStateFolder(folder))
        return {};
    const std::string pointer = folder + "/" + stateName(device, inode);
    // symlink fails if a link of that name exists already, and then no pointer is made.
    if (::symlink(journal.c_str(), pointer.c_str()) != 0)
        return {};
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing the folder makes the new link reach the disk; without that the link is removed again
    // and an empty string returned.
    const bool durable = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!durable) {
        ::unlink(pointer.c_str());
        return {};
    }
    return pointer;
}

void dropPointer(std::uint64_t device, std::uint64_t inode, const std::string& journal)
{
    const std::string folder = stateFolderNative();
    if (folder.empty())
        return;
    const std::string pointer = folder + "/" + stateName(device, inode);
    char target[4096];
    const ssize_t n = ::readlink(pointer.c_str(), target, sizeof target);
    // Only a link that still points at this journal is removed, so a link made since for another
    // journal stays.
    if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == journal)
        ::unlink(pointer.c_str());
}

} // namespace platform::journalformat

#include "platform/JournalFormat.h"

#include "platform/FileSystem.h"
#include "platform/windows/Win32.h"

#include <cerrno>

namespace platform::journalformat {

bool inMemory(std::string folder)
{
    wchar_t root[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(win32::widePath(folder).c_str(), root, MAX_PATH + 1))
        return false;
    return ::GetDriveTypeW(root) == DRIVE_RAMDISK;
}

bool makeStateFolder(const std::string& folder)
{
    if (::CreateDirectoryW(win32::widePath(folder).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    if (::GetLastError() != ERROR_PATH_NOT_FOUND) {
        errno = win32::errnoOf(::GetLastError());
        return false;
    }
    const std::string parent = folderOf(folder);
    if (parent == folder || !makeStateFolder(parent))
        return false;
    if (::CreateDirectoryW(win32::widePath(folder).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    errno = win32::errnoOf(::GetLastError());
    return false;
}

// Windows lets only privileged users make symbolic links: a file with names in other folders
// than its journal's gets no pointer, and is found again through the name it was written by.
std::string leavePointer(const std::string& journal, std::uint64_t device, std::uint64_t inode)
{
    (void)journal;
    (void)device;
    (void)inode;
    return {};
}

void dropPointer(std::uint64_t device, std::uint64_t inode, const std::string& journal)
{
    (void)device;
    (void)inode;
    (void)journal;
}

} // namespace platform::journalformat

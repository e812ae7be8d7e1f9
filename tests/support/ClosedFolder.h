#pragma once
// A folder that takes no new names while the object lives, for root too: the immutable flag
// where the file system has it (root ignores mode bits), mode 0555 otherwise.
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

class ClosedFolder {
public:
    explicit ClosedFolder(const std::filesystem::path& folder) : m_folder(folder)
    {
        using std::filesystem::perms;
        if (::geteuid() == 0 && setImmutable(true))
            m_immutable = true;
        else
            std::filesystem::permissions(folder, perms::owner_read | perms::owner_exec | perms::group_read |
                                                     perms::group_exec | perms::others_read | perms::others_exec);
    }
    ~ClosedFolder()
    {
        if (m_immutable)
            setImmutable(false);
        else
            std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    }
    bool works() const { return ::access(m_folder.c_str(), W_OK) != 0; }

private:
    bool setImmutable(bool on)
    {
        const int fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }

    std::filesystem::path m_folder;
    bool m_immutable = false;
};


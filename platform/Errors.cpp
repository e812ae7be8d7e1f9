/*
 * Maps errno values to FileFault categories, gives each category a short English text, and keeps
 * one FileFaultInfo per thread that recordFileFault overwrites and clearLastFileFault resets.
 * lastFileFault hands out a reference to the calling thread's copy, so a later record or clear on
 * that thread changes what the reference shows.
 */
#include "platform/Errors.h"

#include <cerrno>

namespace platform {

namespace {
// thread_local keeps each thread's last fault apart, so a failure on one thread never overwrites
// what another thread reports.
thread_local FileFaultInfo t_lastFault;
} // namespace

FileFault faultOf(int err)
{
    switch (err) {
    case 0: return FileFault::None;
    case ENOENT:
    case ENOTDIR: return FileFault::NotFound;
    case EACCES:
    case EPERM: return FileFault::PermissionDenied;
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY: return FileFault::InUse;
    case EISDIR:
    case ENXIO:
    case ENODEV:
    case ELOOP: return FileFault::NotRegularFile;
    case ENOSPC:
#ifdef EDQUOT
    // A full quota counts as no space; the label exists only where the system defines EDQUOT.
    case EDQUOT:
#endif
        return FileFault::NoSpace;
    case EROFS: return FileFault::ReadOnlyFileSystem;
    case ENAMETOOLONG: return FileFault::NameTooLong;
    case EFBIG:
    case EOVERFLOW: return FileFault::TooLarge;
    case ENOMEM: return FileFault::OutOfMemory;
    // Every errno not listed above, EIO among them, falls here.
    default: return FileFault::Other;
    }
}

const char* faultText(FileFault fault)
{
    switch (fault) {
    case FileFault::None: return "";
    case FileFault::NotFound: return "no such file";
    case FileFault::PermissionDenied: return "permission denied";
    case FileFault::InUse: return "in use by another program";
    case FileFault::NotRegularFile: return "not a regular file";
    case FileFault::NoSpace: return "no space left on the device";
    case FileFault::ReadOnlyFileSystem: return "read-only file system";
    case FileFault::NameTooLong: return "name too long";
    case FileFault::TooLarge: return "file too large";
    case FileFault::OutOfMemory: return "out of memory";
    case FileFault::Other: return "input/output error";
    }
    // Reached only for a value outside the enum's named ones.
    return "";
}

const FileFaultInfo& lastFileFault()
{
    return t_lastFault;
}

void clearLastFileFault()
{
    // A value-initialized FileFaultInfo means fault None, an empty error code and an empty path.
    t_lastFault = FileFaultInfo{};
}

void recordFileFault(FileFault fault, std::error_code code, const std::string& path)
{
    t_lastFault = FileFaultInfo{fault, code, path};
}

} // namespace platform

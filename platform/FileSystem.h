#pragma once
// File services of the operating system. On Linux, what stands in for which Windows service:
//   FindFirstFileW/FindNextFileW  -> listFolder (sorted by upper-cased name, see below)
//   FileExists / DirectoryExists  -> fileExists / folderExists
//   ExpandFileName                -> absolutePath
//   GetTempPathW                  -> tempFolder ($TMPDIR, else /tmp)
//   GetDiskFreeSpaceW (cluster)   -> clusterSize (st_blksize of the holding folder)
//   SHGetSpecialFolderLocation    -> specialFolder / musicFolder (XDG music folder)
//   GetModuleFileNameW            -> programFilePath (/proc/self/exe)
// File names are UTF-16 in the library and UTF-8 bytes on disk; the conversion is lossless,
// so a name that is not valid UTF-8 still opens the right file. On Windows a native path is the
// UTF-8 form of the UTF-16 name, which goes to the system's wide functions as it was.
#include "platform/Errors.h"
#include "platform/NativeFile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

#ifdef _WIN32
constexpr char16_t NativePathDelimiter = u'\\';
#else
constexpr char16_t NativePathDelimiter = u'/';
#endif

// UTF-8 file-name bytes to UTF-16. Bytes that are not valid UTF-8 become U+DC80..U+DCFF,
// which toNativePath turns back into the same bytes.
std::u16string fromNativePath(std::string_view bytes);
std::string toNativePath(std::u16string_view path);
// The folder of a native path, without its last delimiter ("." for a bare name).
std::string folderOf(const std::string& path);
// A native folder path without delimiters at its end ("." for an empty one).
std::string withoutTrailingDelimiters(std::string folder);

// What identifies a file and what a rewrite changes about it, as the file system tells it.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;  // last change of the content, nanoseconds since 1970
    std::int64_t changedNs = 0;   // last change of the content or of the entry itself
    std::uint64_t links = 0;      // names the file has
};

struct FolderEntry {
    std::u16string name;   // the entry's name, without folder
    bool isFolder = false;
};

// Lists the folders and regular files of a folder, leaving out "." and "..", hidden entries
// (a name starting with ".") and everything that is neither a folder nor a regular file.
// Entries are ordered by an ordinal comparison of their upper-cased UTF-16 names (ties by
// the names themselves), the order the program was designed for, whatever the file system.
// Returns false, with an empty list, when the folder cannot be listed; systemError, when
// given, then receives the operating system's error number (0 after a listing).
bool listFolder(const std::u16string& folder, std::vector<FolderEntry>& entries,
                int* systemError = nullptr);

// The ordinal upper-case comparison used by listFolder (negative, 0, positive).
int compareUpperOrdinal(std::u16string_view a, std::u16string_view b);

bool fileExists(const std::u16string& path);    // an existing regular file (or a link to one)
bool folderExists(const std::u16string& path);
bool deleteFile(const std::u16string& path);
// Why an existing file cannot be written in place now, as an errno value; 0 when opening it
// for writing and taking the writers' lock would both work. ENOENT for a missing file,
// EISDIR for a folder, EINVAL for anything else that is no regular file, the open's own
// error (EACCES, EPERM, EROFS, ...), EWOULDBLOCK while another writer holds the lock, and
// ENOSPC when the file system has no free block left. Opens nothing for longer than the test.
int writeAccessError(const std::u16string& path);
// Why path cannot be opened as a file: NotFound, NotRegularFile (a folder, FIFO, device or
// socket, or a link to one), PermissionDenied (a folder on the way is closed), NameTooLong
// (the path or a name in it is longer than the system allows) or another fault of the
// system; None for a regular file. Every fault is recorded as the thread's last file fault,
// with the system's error code.
FileFault probeFile(const std::u16string& path);
// What the name itself is, a symbolic link not followed.
enum class EntryType { Missing, RegularFile, Other };
EntryType entryType(const std::u16string& path);
std::u16string absolutePath(const std::u16string& path);

// The user's temporary folder, ending in the delimiter.
std::u16string tempFolder();
// The user's folder for rollback journals of files whose own folder takes no new file:
// $XDG_STATE_HOME/liedwerk, else ~/.local/state/liedwerk (made when first needed); "" when
// neither can be named.
std::u16string journalStateFolder();
// The path under which the system knows the file open as handle now (for a file opened
// through a symbolic link, the real file's path); "" when it cannot tell.
std::string openFilePath(NativeFile handle);
// The allocation block size of the file system that holds path (a file or folder; for a
// file that does not exist yet, its folder). 0 when it cannot be found out.
std::int64_t clusterSize(const std::u16string& path);

// The shell's special folders, by CSIDL number. Only the music folder is known here.
constexpr int CSIDL_MYMUSIC = 0x000D;
std::u16string specialFolder(int csidl);   // "" when unknown
std::u16string homeFolder();

// The full path of the running program file ("" if it cannot be found).
std::u16string programFilePath();

} // namespace platform

/*
 * Gives the program its POSIX view of the file system: splitting and completing paths, listing
 * folders, probing whether a file exists or can be written, and finding the temp, state, home,
 * music and program paths from the environment, XDG files and /proc. listFolder reads the clock
 * before it reads the folder, collects the hidden names that journals::concerns accepts, and
 * passes them with the open folder descriptor to journals::folderListed before the entries are
 * sorted. writeAccessError tries the exclusive flock that writers take, unless editlocks::heldHere
 * reports that this thread already holds that file.
 */
#include "platform/FileSystem.h"

#include "platform/EditLock.h"
#include "platform/RollbackJournal.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <memory>
#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

// ---- file names -----------------------------------------------------------------------------

std::string folderOf(const std::string& path)
{
    // Only the last '/' counts: "a/b/c" gives "a/b", "/a" gives "/", "a" gives ".", and "a/b/"
    // gives "a/b".
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string withoutTrailingDelimiters(std::string folder)
{
    // The size check keeps a lone "/" as it is; "a//" becomes "a", and an empty string becomes
    // ".".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder.empty() ? "." : folder;
}

// ---- listing --------------------------------------------------------------------------------

bool listFolder(const std::u16string& folder, std::vector<FolderEntry>& entries, int* systemError)
{
    // Cleared first, so a failed listing leaves an empty vector and not a previous result.
    entries.clear();
    if (systemError)
        *systemError = 0;
    const std::string native = toNativePath(folder);
    // Taken before the listing starts: a file that changes later shows a later time.
    const std::int64_t listedNs = journals::nowNs();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(native.empty() ? "." : native.c_str()),
                                            ::closedir);
    if (!dir) {
        if (systemError)
            *systemError = errno;
        return false;
    }
    const int dfd = ::dirfd(dir.get());
    // Journals of interrupted rewrites and scratch files of killed writers, seen on the way.
    std::vector<std::string> hidden;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string_view name(e->d_name);
        // Hidden names are collected before the skip below, so a journal or scratch file is seen
        // even though it is never listed.
        if (!name.empty() && name[0] == '.' && journals::concerns(name))
            hidden.emplace_back(name);
        if (name.empty() || name[0] == '.')
            continue;  // ".", ".." and hidden entries
        bool isFolder = false;
        bool isFile = false;
        if (e->d_type == DT_DIR) {
            isFolder = true;
        } else if (e->d_type == DT_REG) {
            isFile = true;
        } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            // A link to a file counts as that file. A link to a folder is left out, so that
            // a link loop cannot make a recursive scan run forever.
            struct stat st {};
            // If lstat fails, both flags stay false and the entry is dropped.
            if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                const bool isLink = S_ISLNK(st.st_mode);
                // A dangling link fails the second stat, which follows the link, and is skipped;
                // from here on st describes the link's target.
                if (isLink && ::fstatat(dfd, e->d_name, &st, 0) != 0)
                    continue;
                isFolder = !isLink && S_ISDIR(st.st_mode);
                isFile = S_ISREG(st.st_mode);
            }
        }
        if (isFolder || isFile)
            entries.push_back({fromNativePath(name), isFolder});
    }
    // Called while dir, and so dfd, is still open; the folder is passed as "." when the path is
    // empty, as it was opened.
    journals::folderListed(native.empty() ? "." : native, dfd, listedNs, hidden);
    // readdir returns entries in no set order, so they are sorted here.
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& x, const FolderEntry& y) {
        return compareUpperOrdinal(x.name, y.name) < 0;
    });
    return true;
}

// ---- existence and paths --------------------------------------------------------------------

bool fileExists(const std::u16string& path)
{
    struct stat st {};
    // stat follows links, so a link to a regular file counts as a file; an empty path is false
    // without a system call.
    return !path.empty() && ::stat(toNativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folderExists(const std::u16string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(toNativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool deleteFile(const std::u16string& path)
{
    return ::unlink(toNativePath(path).c_str()) == 0;
}

// Returns 0 or an errno value, checked in this order: existence, type, opening for writing, the
// lock, free space.
int writeAccessError(const std::u16string& path)
{
    const std::string native = toNativePath(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    const int fd = ::open(native.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // The same lock that a writing FileStream takes, unless this thread holds it already.
    const bool held = editlocks::heldHere(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
    // LOCK_NB makes a lock held elsewhere fail at once with an errno value instead of waiting;
    // closing fd releases a lock taken here.
    const int locked = !held && ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? errno : 0;
    ::close(fd);
    if (locked != 0)
        return locked;
    struct statvfs fs {};
    // A failing statvfs is not an error; only zero available blocks turns into ENOSPC.
    if (::statvfs(native.c_str(), &fs) == 0 && fs.f_bavail == 0)
        return ENOSPC;
    return 0;
}

FileFault probeFile(const std::u16string& path)
{
    const std::string native = toNativePath(path);
    struct stat st {};
    // An empty path is reported as ENOENT without calling stat.
    if (path.empty() || ::stat(native.c_str(), &st) != 0) {
        const int err = path.empty() ? ENOENT : errno;
        recordFileFault(err, native);
        return faultOf(err);
    }
    if (S_ISREG(st.st_mode))
        return FileFault::None;
    // A folder is reported with EISDIR, any other entry that is not a regular file with EINVAL.
    recordFileFault(FileFault::NotRegularFile, std::error_code(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, std::generic_category()),
                    native);
    return FileFault::NotRegularFile;
}

EntryType entryType(const std::u16string& path)
{
    struct stat st {};
    // lstat does not follow links, so a link is Other even when it points to a regular file; any
    // error except ENOENT is Other as well.
    if (::lstat(toNativePath(path).c_str(), &st) != 0)
        return errno == ENOENT ? EntryType::Missing : EntryType::Other;
    return S_ISREG(st.st_mode) ? EntryType::RegularFile : EntryType::Other;
}

std::u16string absolutePath(const std::u16string& path)
{
    // Absolute paths come back unchanged; "." and ".." parts are not resolved, and if getcwd fails
    // the relative path comes back as it is.
    if (!path.empty() && path[0] == u'/')
        return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        return path;
    std::u16string base = fromNativePath(cwd);
    if (base.empty() || base.back() != u'/')
        base.push_back(u'/');
    return base + path;
}

std::u16string tempFolder()
{
    const char* env = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to "/tmp"; the result always ends with '/'.
    std::string dir = (env && *env) ? env : "/tmp";
    if (dir.back() != '/')
        dir.push_back('/');
    return fromNativePath(dir);
}

std::u16string journalStateFolder()
{
    // Example: XDG_STATE_HOME "/s/" gives "/s/liedwerk"; with it unset and HOME "/h",
    // "/h/.local/state/liedwerk"; with HOME unset or relative, an empty string.
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string folder;
    // A relative value is not to be used, by the base directory rules.
    if (state != nullptr && state[0] == '/') {
        folder = state;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/')
            return {};
        folder = std::string(home) + "/.local/state";
    }
    return fromNativePath(withoutTrailingDelimiters(std::move(folder)) + "/liedwerk");
}

std::string openFilePath(NativeFile handle)
{
    char buf[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(handle);
    // readlink does not end the text with a null byte, so the length n is used.
    const ssize_t n = ::readlink(self.c_str(), buf, sizeof buf - 1);
    // Descriptors that are not files on a path, such as pipes and sockets, read as non-absolute
    // targets and give an empty string.
    if (n <= 0 || buf[0] != '/')
        return {};
    std::string path(buf, static_cast<std::size_t>(n));
    // A file without a name any more reads "/path (deleted)".
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        return {};
    return path;
}

std::int64_t clusterSize(const std::u16string& path)
{
    std::string native = toNativePath(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
        // A file that does not exist yet: ask its folder.
        native = folderOf(native);
        if (::stat(native.c_str(), &st) != 0)
            return 0;
    }
    return st.st_blksize > 0 ? static_cast<std::int64_t>(st.st_blksize) : 0;
}

// ---- special folders ------------------------------------------------------------------------

std::u16string homeFolder()
{
    const char* home = std::getenv("HOME");
    return (home && *home) ? fromNativePath(home) : std::u16string();
}

namespace {

// Reads XDG_MUSIC_DIR from the user's user-dirs.dirs ("$HOME/Music" style values).
std::string xdgMusicDir(const std::string& home)
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // An unset or empty XDG_CONFIG_HOME falls back to $HOME/.config.
    const std::string config =
        (configHome && *configHome) ? std::string(configHome) : home + "/.config";
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen((config + "/user-dirs.dirs").c_str(), "r"),
                                           std::fclose);
    if (!f)
        return {};
    char line[4096];
    while (std::fgets(line, sizeof line, f.get())) {
        std::string_view l(line);
        constexpr std::string_view key = "XDG_MUSIC_DIR=\"";
        // Only a line that starts exactly with the key counts, and the first such line decides.
        if (l.substr(0, key.size()) != key)
            continue;
        l.remove_prefix(key.size());
        const auto end = l.find('"');
        if (end == std::string_view::npos)
            return {};
        std::string value(l.substr(0, end));
        // rfind at position 0 is a prefix test: "$HOME/Musik" becomes home + "/Musik".
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        // Values that are still not absolute after substitution are refused.
        if (value.empty() || value[0] != '/')
            return {};
        return value;
    }
    return {};
}

} // namespace

std::u16string specialFolder(int csidl)
{
    // Only the music folder is supported; any other code gives an empty string.
    if (csidl != CSIDL_MYMUSIC)
        return {};
    const char* homeEnv = std::getenv("HOME");
    const std::string home = (homeEnv && *homeEnv) ? homeEnv : "";
    if (home.empty())
        return {};
    std::string music = xdgMusicDir(home);
    // With no usable XDG entry the folder is $HOME/Music, whether it exists or not.
    if (music.empty())
        music = home + "/Music";
    // Trailing slashes are trimmed, but a lone "/" stays.
    while (music.size() > 1 && music.back() == '/')
        music.pop_back();
    return fromNativePath(music);
}

std::u16string programFilePath()
{
    char buf[PATH_MAX];
    // /proc/self/exe names the running program's file; a failed or empty read gives an empty
    // string.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return fromNativePath(std::string_view(buf, static_cast<std::size_t>(n)));
}

} // namespace platform

// The other half of the rollback journals: finding a journal whose writer has gone, when a file
// is opened or its folder listed, and giving the file its old bytes back from it.
#include "platform/RollbackJournal.h"

#include "platform/EditLock.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/JournalFormat.h"
#include "platform/Notice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace platform {

using namespace journalformat;

namespace {

constexpr char NoticeCaption[] = "Liedwerk";

// ---- what this process has said, listed and seen -----------------------------------------

std::mutex g_mutex;
std::set<std::string> g_reported;                        // journals reported once already
std::unordered_map<std::string, std::int64_t> g_listed;  // folder -> when a listing began
constexpr std::size_t MaxListedFolders = 1 << 16;

// A file that changed this little before a listing is looked at by itself after all: the
// times of a file system and the clock read here are not exact to the nanosecond.
constexpr std::int64_t TimeSlackNs = 2'000'000'000;

// The user's journal folder as last read: the inodes that have a journal there.
struct StateIndex {
    bool read = false;
    std::int64_t readNs = 0;
    std::vector<std::pair<std::uint64_t, std::string>> journals;  // inode, name
};
StateIndex g_state;

// A journal that stays is reported once, not at every open of its file.
void sayOnce(const std::string& journal, const std::string& file, const std::string& message)
{
    struct stat st {};
    const std::string key = ::lstat(journal.c_str(), &st) == 0
                                ? journal + "\n" + std::to_string(st.st_ino) + "\n" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec)
                                : journal;
    {
        const std::lock_guard lock(g_mutex);
        if (!g_reported.insert(key).second)
            return;
    }
    showNotice(NoticeCaption, message, NoticeFacts{NoticeKind::JournalKept, file, journal});
}

void noteListed(const std::string& folder, std::int64_t listedNs)
{
    const std::lock_guard lock(g_mutex);
    if (g_listed.size() >= MaxListedFolders)
        g_listed.clear();
    g_listed[folder] = listedNs;
}

bool listedAfter(const std::string& folder, std::int64_t changedNs)
{
    const std::lock_guard lock(g_mutex);
    const auto it = g_listed.find(folder);
    return it != g_listed.end() && changedNs < it->second - TimeSlackNs;
}

void readStateFolder()
{
    g_state.read = true;
    g_state.readNs = journals::nowNs();
    g_state.journals.clear();
    const std::string folder = stateFolderNative();
    if (folder.empty())
        return;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name.substr(0, std::strlen(StatePrefix)) != StatePrefix)
            continue;
        const std::string_view rest = name.substr(std::strlen(StatePrefix));
        const auto dash = rest.find('-');
        if (dash == std::string_view::npos || !isHexName(rest.substr(0, dash)) || !isHexName(rest.substr(dash + 1)))
            continue;
        g_state.journals.emplace_back(fromHex(rest.substr(0, dash)), std::string(name));
    }
    ::closedir(dir);
}

// ---- recovery -----------------------------------------------------------------------------

// A descriptor of the file open as handle that may write, or -1.
int writableHandle(int handle)
{
    if ((::fcntl(handle, F_GETFL) & O_ACCMODE) == O_RDWR)
        return ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    // The same file again, whatever its name is now; the permissions are checked anew.
    const std::string self = "/proc/self/fd/" + std::to_string(handle);
    return ::open(self.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
}

bool recoverFrom(int handle, const std::string& path, const std::string& journalPath, bool inStateFolder)
{
    const int journal = ::open(journalPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (journal < 0)
        return false;  // gone meanwhile: its writer finished
    struct JournalCloser {
        int fd;
        ~JournalCloser() { ::close(fd); }
    } closer{journal};

    Header header;
    std::string recordedPath;
    if (!readJournal(journal, header, recordedPath)) {
        sayOnce(journalPath, path, "the journal \"" + journalPath + "\" of an interrupted write of \"" + path +
                                 "\" is damaged; it is kept and was not applied");
        return false;
    }
    struct stat st {};
    if (::fstat(handle, &st) != 0)
        return false;
    if (header.inode != static_cast<std::uint64_t>(st.st_ino) ||
        (inStateFolder && header.device != static_cast<std::uint64_t>(st.st_dev))) {
        sayOnce(journalPath, path, "the journal \"" + journalPath + "\" of an interrupted write of \"" + recordedPath +
                                 "\" does not belong to \"" + path + "\"; it is kept and was not applied");
        return false;
    }
    const FileState state = inspect(handle, journal, header, st.st_size);
    if (state == FileState::Foreign) {
        sayOnce(journalPath, path, "the journal \"" + journalPath + "\" of an interrupted write does not match \"" + path +
                                 "\", which has changed since; it is kept and was not applied");
        return false;
    }
    bool changed = false;
    if (state == FileState::Mixed || state == FileState::Complete) {
        const int writable = writableHandle(handle);
        if (writable < 0) {
            const int err = errno;
            sayOnce(journalPath, path, "\"" + path + "\" was left half written by an interrupted write and cannot be restored (" +
                                     faultText(faultOf(err)) + "); its old bytes are kept in \"" + journalPath + "\"");
            return false;
        }
        // A finished rewrite only needs to reach the disk before its journal goes.
        const bool done = state == FileState::Complete ? ::fsync(writable) == 0 : restore(writable, journal, header);
        const int err = errno;
        ::close(writable);
        if (!done) {
            sayOnce(journalPath, path, "\"" + path + "\" was left half written by an interrupted write and could not be restored (" +
                                     std::error_code(err, std::generic_category()).message() +
                                     "); its old bytes are kept in \"" + journalPath + "\"");
            return false;
        }
        changed = state == FileState::Mixed;
    }
    ::unlink(journalPath.c_str());
    dropPointer(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), journalPath);
    if (changed)
        showNotice(NoticeCaption, "restored after an interrupted write: " + path,
                   NoticeFacts{NoticeKind::Restored, path, {}});
    return changed;
}

// Removes a scratch file that a killed writer left, once nobody holds its lock.
void removeLeftover(int dirHandle, const std::string& name)
{
    const int fd = ::openat(dirHandle, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    struct stat named {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirHandle, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == st.st_ino &&
        named.st_dev == st.st_dev)
        ::unlinkat(dirHandle, name.c_str(), 0);
    ::close(fd);
}

// Whether a file system's times come from this machine's clock.
bool localTimes(int dirHandle)
{
    struct statfs fs {};
    if (::fstatfs(dirHandle, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case 0x5346544E:  // NTFS
    case 0x7366746E:  // NTFS3
    case 0x2FC12FC1:  // ZFS
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- the checks of opens and listings ------------------------------------------------------

namespace journals {

std::int64_t nowNs()
{
    // The coarse clock is the one the kernel stamps files with.
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::string find(NativeFile handle, const std::string& path, bool viaLink, std::uint64_t device, std::uint64_t inode,
                 std::int64_t changedNs)
{
    std::string folder;
    if (viaLink) {
        const std::string real = openFilePath(handle);
        folder = folderOf(real.empty() ? path : real);
    } else {
        folder = folderOf(path);
    }
    if (!listedAfter(folder, changedNs)) {
        const std::string beside = folder + "/" + besideName(inode);
        struct stat st {};
        if (::lstat(beside.c_str(), &st) == 0)
            return beside;
    }
    // A journal in the user's folder was made before its file last changed; a reading of the
    // folder after that change has seen it.
    const std::lock_guard lock(g_mutex);
    if (!g_state.read || changedNs >= g_state.readNs - TimeSlackNs)
        readStateFolder();
    const std::string name = stateName(device, inode);
    for (const auto& [ino, journal] : g_state.journals) {
        if (ino != inode || journal != name)
            continue;
        const std::string inState = stateFolderNative() + "/" + journal;
        char target[4096];
        const ssize_t n = ::readlink(inState.c_str(), target, sizeof target);
        if (n < 0)
            return inState;  // the journal itself
        // A pointer to the journal beside the file, under another of its names.
        const std::string beside(target, static_cast<std::size_t>(n));
        struct stat st {};
        if (::lstat(beside.c_str(), &st) == 0)
            return beside;
        ::unlink(inState.c_str());  // its journal went, and its writer with it
        g_state.read = false;
        return {};
    }
    return {};
}

bool recover(NativeFile handle, const std::string& path, const std::string& journal)
{
    const std::string stateFolder = stateFolderNative();
    const bool inState = !stateFolder.empty() && journal.rfind(stateFolder + "/", 0) == 0 &&
                         journal.find("/" + std::string(BesidePrefix)) == std::string::npos;
    const bool changed = recoverFrom(handle, path, journal, inState);
    if (inState) {
        // Read again when next asked: the folder has changed.
        const std::lock_guard lock(g_mutex);
        g_state.read = false;
    }
    return changed;
}

void folderListed(const std::string& folderPath, NativeFile dirHandle, std::int64_t listedNs,
                  const std::vector<std::string>& hiddenNames)
{
    const std::string folder = withoutTrailingDelimiters(folderPath);
    for (const std::string& name : hiddenNames) {
        std::uint64_t inode = 0;
        if (!isBesideName(name, inode)) {
            // A scratch file (a journal being written included) whose writer is gone.
            removeLeftover(dirHandle, name);
            continue;
        }
        const std::string journal = folder + "/" + name;
        // The file is the folder's entry with the journal's inode, under the name it was
        // written by when that still holds, else under any other.
        std::string file;
        {
            const int fd = ::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            Header header;
            std::string recorded;
            if (fd >= 0 && readJournal(fd, header, recorded)) {
                struct stat st {};
                const std::string candidate = folder + "/" + recorded.substr(recorded.find_last_of('/') + 1);
                if (::lstat(candidate.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_ino) == inode)
                    file = candidate;
            }
            if (fd >= 0)
                ::close(fd);
        }
        if (file.empty()) {
            if (DIR* dir = ::opendir(folder.c_str())) {
                while (const dirent* e = ::readdir(dir)) {
                    if (static_cast<std::uint64_t>(e->d_ino) == inode && std::strcmp(e->d_name, name.c_str()) != 0) {
                        file = folder + "/" + e->d_name;
                        break;
                    }
                }
                ::closedir(dir);
            }
        }
        if (file.empty()) {
            sayOnce(journal, "", "the journal \"" + journal + "\" of an interrupted write has no file in its folder any "
                             "more; it is kept and was not applied");
            continue;
        }
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        const bool held = regular && editlocks::heldHere(static_cast<std::uint64_t>(st.st_dev),
                                                         static_cast<std::uint64_t>(st.st_ino));
        // A writer at work holds the lock: its journal is no leftover. Whoever opens the file
        // next waits for that writer and looks again.
        if (regular && (held || ::flock(fd, LOCK_EX | LOCK_NB) == 0)) {
            struct stat still {};
            if (::lstat(journal.c_str(), &still) == 0)
                recoverFrom(fd, file, journal, false);
        }
        ::close(fd);
    }
    // A journal that stays (its writer at work, or one that was not applied) leaves the files
    // of the folder to be looked at one by one.
    const bool journalStays = std::any_of(hiddenNames.begin(), hiddenNames.end(), [&](const std::string& name) {
        struct stat st {};
        std::uint64_t inode = 0;
        return isBesideName(name, inode) && ::fstatat(dirHandle, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    });
    if (journalStays) {
        const std::lock_guard lock(g_mutex);
        g_listed.erase(folder);
    } else if (localTimes(dirHandle)) {
        noteListed(folder, listedNs);
    }
}

} // namespace journals

} // namespace platform

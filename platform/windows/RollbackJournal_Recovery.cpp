// The other half of the rollback journals: finding a journal whose writer has gone, when a file
// is opened or its folder listed, and giving the file its old bytes back from it.
#include "platform/RollbackJournal.h"

#include "platform/EditLock.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/JournalFormat.h"
#include "platform/Notice.h"
#include "platform/windows/Win32.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

namespace platform {

using namespace journalformat;
using win32::handleOf;
using win32::widePath;

namespace {

constexpr char NoticeCaption[] = "Liedwerk";
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

std::string inFolder(const std::string& folder, const std::string& name)
{
    return folder + (folder.empty() || folder.back() == '\\' || folder.back() == '/' ? "" : "\\") + name;
}

bool exists(const std::string& path)
{
    return ::GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A journal that stays is reported once, not at every open of its file.
void sayOnce(const std::string& journal, const std::string& file, const std::string& message)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const std::string key = ::GetFileAttributesExW(widePath(journal).c_str(), GetFileExInfoStandard, &data)
                                ? journal + "\n" + std::to_string(data.ftLastWriteTime.dwHighDateTime) + "." +
                                      std::to_string(data.ftLastWriteTime.dwLowDateTime)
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
    WIN32_FIND_DATAW data{};
    const HANDLE find = ::FindFirstFileExW(widePath(inFolder(folder, std::string(StatePrefix) + "*")).c_str(),
                                           FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = toNativePath(win32::fromWide(data.cFileName));
        const std::string_view rest = std::string_view(name).substr(std::strlen(StatePrefix));
        const auto dash = rest.find('-');
        if (dash == std::string_view::npos || !isHexName(rest.substr(0, dash)) || !isHexName(rest.substr(dash + 1)))
            continue;
        g_state.journals.emplace_back(fromHex(rest.substr(0, dash)), name);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
}

// ---- recovery -----------------------------------------------------------------------------

struct HandleCloser {
    HANDLE h;
    ~HandleCloser()
    {
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    }
};

// A handle of the file open as handle that may write, or INVALID_HANDLE_VALUE.
HANDLE writableHandle(HANDLE handle)
{
    const HANDLE again = ::ReOpenFile(handle, GENERIC_READ | GENERIC_WRITE, ShareAll, 0);
    if (again != INVALID_HANDLE_VALUE)
        return again;
    // A writer's own handle shares no writing, and may write already.
    HANDLE copy = INVALID_HANDLE_VALUE;
    const HANDLE self = ::GetCurrentProcess();
    if (!::DuplicateHandle(self, handle, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return INVALID_HANDLE_VALUE;
    return copy;
}

bool recoverFrom(HANDLE handle, const std::string& path, const std::string& journalPath, bool inStateFolder)
{
    const HANDLE journal = ::CreateFileW(widePath(journalPath).c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (journal == INVALID_HANDLE_VALUE)
        return false;  // gone meanwhile: its writer finished
    const HandleCloser closer{journal};

    Header header;
    std::string recordedPath;
    if (!readJournal(win32::nativeOf(journal), header, recordedPath)) {
        sayOnce(journalPath, path, "the journal \"" + journalPath + "\" of an interrupted write of \"" + path +
                                 "\" is damaged; it is kept and was not applied");
        return false;
    }
    win32::Identity id;
    if (!win32::identify(handle, id))
        return false;
    if (header.inode != id.inode || (inStateFolder && header.device != id.device)) {
        sayOnce(journalPath, path, "the journal \"" + journalPath + "\" of an interrupted write of \"" + recordedPath +
                                 "\" does not belong to \"" + path + "\"; it is kept and was not applied");
        return false;
    }
    const FileState state = inspect(win32::nativeOf(handle), win32::nativeOf(journal), header, id.size);
    if (state == FileState::Foreign) {
        sayOnce(journalPath, path, "the journal \"" + journalPath + "\" of an interrupted write does not match \"" + path +
                                 "\", which has changed since; it is kept and was not applied");
        return false;
    }
    bool changed = false;
    if (state == FileState::Mixed || state == FileState::Complete) {
        const HANDLE writable = writableHandle(handle);
        if (writable == INVALID_HANDLE_VALUE) {
            const int err = win32::errnoOf(::GetLastError());
            sayOnce(journalPath, path, "\"" + path + "\" was left half written by an interrupted write and cannot be restored (" +
                                     faultText(faultOf(err)) + "); its old bytes are kept in \"" + journalPath + "\"");
            return false;
        }
        // A finished rewrite only needs to reach the disk before its journal goes.
        const NativeFile file = win32::nativeOf(writable);
        const bool done = state == FileState::Complete ? nativefile::sync(file)
                                                       : restore(file, win32::nativeOf(journal), header);
        const int err = win32::errnoOf(::GetLastError());
        ::CloseHandle(writable);
        if (!done) {
            sayOnce(journalPath, path, "\"" + path + "\" was left half written by an interrupted write and could not be restored (" +
                                     std::error_code(err, std::generic_category()).message() +
                                     "); its old bytes are kept in \"" + journalPath + "\"");
            return false;
        }
        changed = state == FileState::Mixed;
    }
    ::DeleteFileW(widePath(journalPath).c_str());
    if (changed)
        showNotice(NoticeCaption, "restored after an interrupted write: " + path,
                   NoticeFacts{NoticeKind::Restored, path, {}});
    return changed;
}

// Removes a scratch file that a killed writer left, once nobody holds its lock: it goes when
// this handle closes.
void removeLeftover(const std::string& path)
{
    const HANDLE h = ::CreateFileW(widePath(path).c_str(), GENERIC_READ | DELETE, ShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    win32::Identity id;
    if (win32::identify(h, id) && (id.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        win32::tryLock(h, true)) {
        FILE_DISPOSITION_INFO dispose{};
        dispose.DeleteFile = TRUE;
        ::SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose);
    }
    ::CloseHandle(h);
}

// Whether a file system's times come from this machine's clock: those of its own drives do, a
// network share's come from the server.
bool localTimes(const std::string& folder)
{
    wchar_t root[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(widePath(folder).c_str(), root, MAX_PATH + 1))
        return false;
    const UINT type = ::GetDriveTypeW(root);
    return type == DRIVE_FIXED || type == DRIVE_REMOVABLE || type == DRIVE_RAMDISK;
}

// The identity of the file named path, without opening it for more than its attributes.
bool identifyName(const std::string& path, win32::Identity& id)
{
    const HANDLE h = ::CreateFileW(widePath(path).c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool known = win32::identify(h, id);
    ::CloseHandle(h);
    return known;
}

} // namespace

// ---- the checks of opens and listings ------------------------------------------------------

namespace journals {

std::int64_t nowNs()
{
    return win32::nowNs();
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
        const std::string beside = inFolder(folder, besideName(inode));
        if (exists(beside))
            return beside;
    }
    // A journal in the user's folder was made before its file last changed; a reading of the
    // folder after that change has seen it.
    const std::lock_guard lock(g_mutex);
    if (!g_state.read || changedNs >= g_state.readNs - TimeSlackNs)
        readStateFolder();
    const std::string name = stateName(device, inode);
    for (const auto& [ino, journal] : g_state.journals) {
        if (ino == inode && journal == name)
            return inFolder(stateFolderNative(), journal);
    }
    return {};
}

bool recover(NativeFile handle, const std::string& path, const std::string& journal)
{
    const std::string stateFolder = stateFolderNative();
    const bool inState = !stateFolder.empty() && folderOf(journal) == stateFolder;
    const bool changed = recoverFrom(handleOf(handle), path, journal, inState);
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
    (void)dirHandle;  // Windows lists a folder by its name
    const std::string folder = withoutTrailingDelimiters(folderPath);
    for (const std::string& name : hiddenNames) {
        std::uint64_t inode = 0;
        if (!isBesideName(name, inode)) {
            // A scratch file (a journal being written included) whose writer is gone.
            removeLeftover(inFolder(folder, name));
            continue;
        }
        const std::string journal = inFolder(folder, name);
        // The file is the folder's entry with the journal's file index, under the name it was
        // written by.
        std::string file;
        {
            const HANDLE h = ::CreateFileW(widePath(journal).c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            Header header;
            std::string recorded;
            if (h != INVALID_HANDLE_VALUE && readJournal(win32::nativeOf(h), header, recorded)) {
                const std::string candidate = inFolder(folder, recorded.substr(recorded.find_last_of("\\/") + 1));
                win32::Identity id;
                if (identifyName(candidate, id) && id.inode == inode)
                    file = candidate;
            }
            if (h != INVALID_HANDLE_VALUE)
                ::CloseHandle(h);
        }
        if (file.empty()) {
            sayOnce(journal, "", "the journal \"" + journal + "\" of an interrupted write has no file in its folder any "
                             "more; it is kept and was not applied");
            continue;
        }
        const HANDLE h = ::CreateFileW(widePath(file).c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            continue;
        win32::Identity id;
        const bool regular = win32::identify(h, id) && (id.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        const bool held = regular && editlocks::heldHere(id.device, id.inode);
        // A writer at work holds the lock: its journal is no leftover. Whoever opens the file
        // next waits for that writer and looks again.
        if (regular && (held || win32::tryLock(h, true)) && exists(journal))
            recoverFrom(h, file, journal, false);
        ::CloseHandle(h);
    }
    // A journal that stays (its writer at work, or one that was not applied) leaves the files
    // of the folder to be looked at one by one.
    const bool journalStays = std::any_of(hiddenNames.begin(), hiddenNames.end(), [&](const std::string& name) {
        std::uint64_t inode = 0;
        return isBesideName(name, inode) && exists(inFolder(folder, name));
    });
    if (journalStays) {
        const std::lock_guard lock(g_mutex);
        g_listed.erase(folder);
    } else if (localTimes(folder)) {
        noteListed(folder, listedNs);
    }
}

} // namespace journals

} // namespace platform

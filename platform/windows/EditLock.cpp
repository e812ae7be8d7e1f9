#include "platform/EditLock.h"

#include "platform/Errors.h"
#include "platform/Stream.h"

#include "platform/windows/Win32.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

// One file held by EditLocks of one thread. A lock belongs to a handle's file object, so a second
// open of the same file would wait for the first; the thread's own opens therefore pass by the
// lock, which this entry's handle (a duplicate of the locking one) keeps.
struct Held {
    std::uint64_t id = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::thread::id owner;
    HANDLE handle = INVALID_HANDLE_VALUE;  // holds the exclusive lock
    int count = 0;    // EditLocks of the owner on this file
};

std::mutex g_mutex;
std::vector<Held> g_held;
std::atomic<int> g_heldCount{0};
std::uint64_t g_lastId = 0;
// The thread is taking an EditLock: its open must already share writing with the thread.
thread_local bool t_taking = false;

HANDLE duplicate(HANDLE h)
{
    HANDLE copy = INVALID_HANDLE_VALUE;
    const HANDLE self = ::GetCurrentProcess();
    return ::DuplicateHandle(self, h, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) ? copy : INVALID_HANDLE_VALUE;
}

Held* find(std::uint64_t device, std::uint64_t inode)
{
    for (Held& h : g_held) {
        if (h.device == device && h.inode == inode && h.owner == std::this_thread::get_id())
            return &h;
    }
    return nullptr;
}

} // namespace

EditLock::EditLock(const std::u16string& path)
{
    // A writer's open: it waits for other writers and readers, checks that the name still
    // names the file it locked, and passes by a lock that this thread holds already.
    struct Taking {
        Taking() { t_taking = true; }
        ~Taking() { t_taking = false; }
    } taking;
    FileStream file(path, FileStream::Mode::ReadWrite);
    win32::Identity id;
    if (!win32::identify(win32::handleOf(file.handle()), id)) {
        const int err = win32::errnoOf(::GetLastError());
        throw FileOpenError("Cannot open file \"" + file.name() + "\". " + std::error_code(err, std::generic_category()).message(),
                            err, file.name());
    }
    const std::lock_guard lock(g_mutex);
    if (Held* h = find(id.device, id.inode)) {
        ++h->count;
        m_entry = h->id;
        return;
    }
    // The stream's handle closes with it; a duplicate shares its file object, and so its lock.
    const HANDLE handle = duplicate(win32::handleOf(file.handle()));
    if (handle == INVALID_HANDLE_VALUE) {
        const int err = win32::errnoOf(::GetLastError());
        throw FileOpenError("Cannot lock file \"" + file.name() + "\". " + std::error_code(err, std::generic_category()).message(),
                            err, file.name());
    }
    m_entry = ++g_lastId;
    g_held.push_back(Held{m_entry, id.device, id.inode, std::this_thread::get_id(), handle, 1});
    g_heldCount.fetch_add(1);
}

EditLock::~EditLock()
{
    const std::lock_guard lock(g_mutex);
    for (auto it = g_held.begin(); it != g_held.end(); ++it) {
        if (it->id != m_entry)
            continue;
        if (--it->count == 0) {
            ::CloseHandle(it->handle);
            g_held.erase(it);
            g_heldCount.fetch_sub(1);
        }
        return;
    }
}

namespace editlocks {

bool anyHeld()
{
    return g_heldCount.load() != 0;
}

bool sharesWriting()
{
    return t_taking || anyHeld();
}

bool heldHere(std::uint64_t device, std::uint64_t inode)
{
    if (g_heldCount.load() == 0)
        return false;
    const std::lock_guard lock(g_mutex);
    return find(device, inode) != nullptr;
}

void followReplacement(std::uint64_t device, std::uint64_t inode, NativeFile handle)
{
    if (g_heldCount.load() == 0)
        return;
    win32::Identity id;
    if (!win32::identify(win32::handleOf(handle), id))
        return;
    const std::lock_guard lock(g_mutex);
    Held* h = find(device, inode);
    if (h == nullptr)
        return;
    // The new file was locked by its creator, so nobody can hold it; its duplicate keeps the
    // lock after the writer closes it. Only then is the old file let go.
    const HANDLE newHandle = duplicate(win32::handleOf(handle));
    if (newHandle == INVALID_HANDLE_VALUE)
        return;
    ::CloseHandle(h->handle);
    h->handle = newHandle;
    h->device = id.device;
    h->inode = id.inode;
}

} // namespace editlocks

} // namespace platform

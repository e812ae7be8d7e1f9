#include "platform/EditLock.h"

#include "platform/Errors.h"
#include "platform/Stream.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// One file held by EditLocks of one thread. flock belongs to an open file description, so a
// second open of the same file would wait for the first; the thread's own opens therefore
// pass by the lock, which this entry's descriptor keeps.
struct Held {
    std::uint64_t id = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::thread::id owner;
    int handle = -1;  // holds the exclusive lock
    int count = 0;    // EditLocks of the owner on this file
};

std::mutex g_mutex;
std::vector<Held> g_held;
std::atomic<int> g_heldCount{0};
std::uint64_t g_lastId = 0;

// A child made by fork starts with a copy of the table and of its descriptors, and the same
// thread identity: it holds nothing, and its copies must not keep the parent's locks alive.
void forgetAfterFork()
{
    for (const Held& h : g_held)
        ::close(h.handle);
    g_held.clear();
    g_heldCount.store(0);
}

void watchForks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ::pthread_atfork([] { g_mutex.lock(); }, [] { g_mutex.unlock(); },
                         [] {
                             forgetAfterFork();
                             g_mutex.unlock();
                         });
    });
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
    watchForks();
    FileStream file(path, FileStream::Mode::ReadWrite);
    struct stat st {};
    if (::fstat(file.handle(), &st) != 0) {
        const int err = errno;
        throw FileOpenError("Cannot open file \"" + file.name() + "\". " + std::error_code(err, std::generic_category()).message(),
                            err, file.name());
    }
    const auto device = static_cast<std::uint64_t>(st.st_dev);
    const auto inode = static_cast<std::uint64_t>(st.st_ino);
    const std::lock_guard lock(g_mutex);
    if (Held* h = find(device, inode)) {
        ++h->count;
        m_entry = h->id;
        return;
    }
    // The stream's descriptor closes with it; a duplicate shares its lock and keeps it.
    const int handle = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    if (handle < 0) {
        const int err = errno;
        throw FileOpenError("Cannot lock file \"" + file.name() + "\". " + std::error_code(err, std::generic_category()).message(),
                            err, file.name());
    }
    m_entry = ++g_lastId;
    g_held.push_back(Held{m_entry, device, inode, std::this_thread::get_id(), handle, 1});
    g_heldCount.fetch_add(1);
}

EditLock::~EditLock()
{
    const std::lock_guard lock(g_mutex);
    for (auto it = g_held.begin(); it != g_held.end(); ++it) {
        if (it->id != m_entry)
            continue;
        if (--it->count == 0) {
            ::close(it->handle);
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
    return anyHeld();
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
    struct stat st {};
    if (::fstat(static_cast<int>(handle), &st) != 0)
        return;
    const std::lock_guard lock(g_mutex);
    Held* h = find(device, inode);
    if (h == nullptr)
        return;
    // The new file was locked while it had no name, so nobody can hold it; its duplicate
    // keeps the lock after the writer closes it. Only then is the old file let go.
    const int newHandle = ::fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 0);
    if (newHandle < 0)
        return;
    ::close(h->handle);
    h->handle = newHandle;
    h->device = static_cast<std::uint64_t>(st.st_dev);
    h->inode = static_cast<std::uint64_t>(st.st_ino);
}

} // namespace editlocks

} // namespace platform

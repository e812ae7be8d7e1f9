#pragma once
// The writers' lock on one file, held from the read of its old tags to the end of their write,
// so that a second writer waits and then works on the first one's result instead of writing
// its own edit over it.
//
//   platform::EditLock lock(path);   // waits as writers wait, or raises FileOpenError
//   tag.ReadFromFile(path); ... tag.WriteToFile(path);
//
// While it lives, every open of that file by the library on the same thread works under it
// instead of waiting for it; other threads and other processes wait. When a write replaces the
// file by a new one renamed over its name, the lock goes over to the new file, so that nobody
// slips in between.
#include "platform/NativeFile.h"

#include <cstdint>
#include <string>

namespace platform {

class EditLock {
public:
    // Waits as writers wait (FileStream::lockWaitMilliseconds), then raises FileOpenError with
    // fault InUse; raises FileOpenError with NotFound / PermissionDenied / NotRegularFile as a
    // FileStream for writing would.
    explicit EditLock(const std::u16string& path);
    ~EditLock();
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;

private:
    std::uint64_t m_entry = 0;  // the thread's hold on the file, shared by nested EditLocks
};

// For the platform's own file services.
namespace editlocks {

// Whether any EditLock lives in the process.
bool anyHeld();
// Whether an open of the calling thread must let its own other handles of the file write (on
// Windows, where the system itself keeps writers apart): an EditLock of the thread lives or is
// being taken. Costs nothing while no EditLock lives.
bool sharesWriting();
// Whether an EditLock of the calling thread holds the file (device, inode). Costs nothing
// while no EditLock lives.
bool heldHere(std::uint64_t device, std::uint64_t inode);
// The file (device, inode), held here, has been replaced by the new file open as handle: the
// lock moves over to the new file. Nothing happens for a file that is not held here.
void followReplacement(std::uint64_t device, std::uint64_t inode, NativeFile handle);

} // namespace editlocks

} // namespace platform

#include "platform/Stream.h"

#include "platform/EditLock.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/RollbackJournal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

std::string describe(const std::string& what, const std::string& name)
{
    return what + " \"" + name + "\"";
}

std::string errnoText(int err)
{
    return std::strerror(err);
}

using Clock = std::chrono::steady_clock;

// Takes the lock, trying again every few milliseconds until the deadline. False when another
// process (or another thread's open) still holds a conflicting lock then.
bool takeLock(int fd, int operation, Clock::time_point deadline, bool& waited)
{
    if (::flock(fd, operation | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK && errno != EINTR)
        return true;  // a file system without locks: nothing to wait for
    waited = true;
    for (;;) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (::flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return true;
    }
}

} // namespace

FileStream::FileStream(const std::string& path, Mode mode) : m_path(path)
{
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    // Emptied only once the lock is ours: a file that another writer holds keeps its bytes.
    case Mode::Create: flags |= O_RDWR | O_CREAT; break;
    }
    const auto fail = [&](int err, FileFault fault, const std::string& why) -> void {
        if (m_file >= 0)
            ::close(m_file);
        m_file = -1;
        const std::string text = describe(mode == Mode::Create ? "Cannot create file" : "Cannot open file", path) +
                                 ". " + why;
        const std::error_code code(err, std::generic_category());
        if (mode == Mode::Create)
            throw FileCreateError(text, fault, code, path);
        throw FileOpenError(text, fault, code, path);
    };
    const auto failSystem = [&](int err) { fail(err, faultOf(err), errnoText(err)); };
    const auto failInUse = [&] { fail(EWOULDBLOCK, FileFault::InUse, "The file is in use by another program."); };
    // A writer that waited for a lock may find that the name has meanwhile been given to a
    // new file (a tag written by renaming a new file over the old one); it then opens the
    // name again, so that it never writes into a file that nobody can reach any more. A reader
    // that waited does the same, so that it reads what the writer left under the name.
    const auto deadline = Clock::now() + std::chrono::milliseconds(lockWaitMilliseconds());
    struct stat st {};
    bool viaLink = false;  // the name is a symbolic link: the file's journal lies in the real folder
    bool held = false;     // an EditLock of this thread holds the file
    for (;;) {
        // Non-blocking open, so that a FIFO without a writer cannot hang the caller; it is
        // then refused below with folders and sockets. An existing file is opened without
        // following a symbolic link first, which tells a link apart at no cost for the rest.
        const int noFollow = mode == Mode::Create ? 0 : O_NOFOLLOW;
        m_file = ::open(path.c_str(), flags | O_NONBLOCK | noFollow, 0666);
        viaLink = m_file < 0 && errno == ELOOP && noFollow != 0;
        if (viaLink)
            m_file = ::open(path.c_str(), flags | O_NONBLOCK, 0666);
        if (m_file < 0)
            failSystem(errno);
        if (::fstat(m_file, &st) != 0)
            failSystem(errno);
        if (S_ISDIR(st.st_mode))
            fail(EISDIR, FileFault::NotRegularFile, "It is a folder, not a file.");
        // Only files and devices are streams; a writer takes regular files alone, so that a
        // name planted in a folder cannot make it write into a device.
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || (mode != Mode::Read && !S_ISREG(st.st_mode)))
            fail(EINVAL, FileFault::NotRegularFile, "It is not a regular file.");
        if (!S_ISREG(st.st_mode)) {
            // O_NONBLOCK does nothing for regular files; devices get blocking reads back.
            ::fcntl(m_file, F_SETFL, ::fcntl(m_file, F_GETFL) & ~O_NONBLOCK);
        }
        // An EditLock of this thread holds the file already: waiting for it would wait forever.
        held = editlocks::heldHere(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
        bool waited = false;
        if (!held && !takeLock(m_file, mode == Mode::Read ? LOCK_SH : LOCK_EX, deadline, waited))
            failInUse();
        if (waited && ::fstat(m_file, &st) != 0)
            failSystem(errno);
        if (mode == Mode::Read && !waited)
            break;
        struct stat now {};
        if (::stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            break;
        ::close(m_file);
        m_file = -1;
        if (Clock::now() >= deadline)
            failInUse();
    }
    if (mode == Mode::Create && st.st_size != 0 && ::ftruncate(static_cast<int>(m_file), 0) != 0)
        failSystem(errno);
    if (mode != Mode::Create && S_ISREG(st.st_mode)) {
        try {
            // A rewrite in place that was interrupted left its journal: the file gets its old
            // bytes back before anybody reads or writes it.
            const std::string journal =
                journals::find(m_file, path, viaLink, static_cast<std::uint64_t>(st.st_dev),
                               static_cast<std::uint64_t>(st.st_ino),
                               static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec);
            if (!journal.empty()) {
                const bool alone = held || mode != Mode::Read;
                bool waited = false;
                const auto wait = Clock::now() + std::chrono::milliseconds(lockWaitMilliseconds());
                if (!alone && !takeLock(m_file, LOCK_EX, wait, waited))
                    failInUse();
                const bool changed = journals::recover(m_file, path, journal);
                if (!alone && !takeLock(m_file, LOCK_SH, wait, waited))
                    failInUse();
                if (changed && ::fstat(m_file, &st) != 0)
                    failSystem(errno);
            }
        } catch (...) {
            // The destructor of a stream that was never made does not run.
            if (m_file >= 0)
                ::close(m_file);
            m_file = -1;
            throw;
        }
    }
    // Readers ask for the size again and again (every tag reader, the MPEG scan); a file
    // opened for reading is taken as it is under the lock, without a system call each time.
    if (mode == Mode::Read && S_ISREG(st.st_mode))
        m_size = st.st_size;
}

std::size_t FileStream::readHead(const std::u16string& path, void* buffer, std::size_t count)
{
    const std::string native = toNativePath(path);
    // No stat: a folder or a FIFO (opened without blocking) shows itself in the read, and is
    // then refused as the stream's constructor refuses it.
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const std::string cannotOpen = describe("Cannot open file", native) + ". ";
    if (fd < 0) {
        const int err = errno;
        throw FileOpenError(cannotOpen + errnoText(err), faultOf(err), std::error_code(err, std::generic_category()),
                            native);
    }
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(done));
        if (n < 0) {
            const int err = errno;
            if (err == EINTR)
                continue;
            ::close(fd);
            if (err == EISDIR)
                throw FileOpenError(cannotOpen + "It is a folder, not a file.", FileFault::NotRegularFile,
                                    std::error_code(EISDIR, std::generic_category()), native);
            if (err == ESPIPE)
                throw FileOpenError(cannotOpen + "It is not a regular file.", FileFault::NotRegularFile,
                                    std::error_code(EINVAL, std::generic_category()), native);
            throw ReadError(describe("Stream read error in", native) + ". " + errnoText(err), err, native);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done;
}

FileStream::FileStream(NativeFile file, const std::string& path) : m_file(file), m_path(path)
{
}

std::size_t FileStream::readAt(void* buffer, std::size_t count, std::int64_t at)
{
    for (;;) {
        const ssize_t n = ::pread(static_cast<int>(m_file), buffer, count, at);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR) {
            const int err = errno;
            throw ReadError(describe("Stream read error in", m_path) + ". " + errnoText(err), err, m_path);
        }
    }
}

FileStream::~FileStream()
{
    if (m_file >= 0)
        ::close(m_file);
}

std::size_t FileStream::write(const void* buffer, std::size_t count)
{
    dropBuffer();
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(m_file, in + done, count - done, m_pos);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (done == 0) {
                const int err = errno;
                throw WriteError(describe("Stream write error in", m_path) + ". " + errnoText(err), err, m_path);
            }
            break;  // report the bytes written; the next call raises the error
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
        m_pos += n;
    }
    return done;
}

std::int64_t FileStream::size()
{
    if (m_size >= 0)
        return m_size;
    struct stat st {};
    if (::fstat(m_file, &st) != 0)
        throw StreamError(describe("Cannot get the size of", m_path) + ". " + errnoText(errno));
    return st.st_size;
}

void FileStream::setSize(std::int64_t newSize)
{
    if (newSize < 0)
        throw RangeError("negative size for " + m_path);
    dropBuffer();
    if (::ftruncate(m_file, newSize) != 0) {
        const int err = errno;
        throw WriteError(describe("Cannot set the size of", m_path) + ". " + errnoText(err), err, m_path);
    }
}

void FileStream::sync()
{
    if (::fsync(m_file) != 0) {
        const int err = errno;
        // Devices and pipes cannot be synced; they are not what this is for.
        if (err == EINVAL || err == EROFS)
            return;
        throw WriteError(describe("Cannot write to the disk:", m_path) + ". " + errnoText(err), err, m_path);
    }
}

std::int64_t FileStream::spaceLeft()
{
    struct statvfs fs {};
    if (::fstatvfs(m_file, &fs) != 0)
        return -1;
    // The blocks kept for the superuser are only the superuser's.
    const auto blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
    return static_cast<std::int64_t>(blocks) * static_cast<std::int64_t>(fs.f_frsize);
}

} // namespace platform

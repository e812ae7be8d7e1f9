#include "platform/Stream.h"

#include "platform/EditLock.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/RollbackJournal.h"
#include "platform/windows/Win32.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace platform {

using win32::handleOf;
using win32::nativeOf;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t MaxTransfer = 1u << 30;

std::string describe(const std::string& what, const std::string& name)
{
    return what + " \"" + name + "\"";
}

std::string errnoText(int err)
{
    return std::strerror(err);
}

bool isBusy(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Takes our lock byte, trying again every few milliseconds until the deadline. False when
// another process (or another handle of this one) still holds a conflicting lock then.
bool takeLock(HANDLE file, bool exclusive, Clock::time_point deadline, bool& waited)
{
    if (win32::tryLock(file, exclusive))
        return true;
    waited = true;
    for (;;) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (win32::tryLock(file, exclusive))
            return true;
    }
}

// Whether the name path still names the file (device, inode).
bool namesFile(const std::wstring& path, const win32::Identity& file)
{
    const HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    win32::Identity now;
    const bool same = win32::identify(h, now) && now.device == file.device && now.inode == file.inode;
    ::CloseHandle(h);
    return same;
}

} // namespace

FileStream::FileStream(const std::string& path, Mode mode) : m_path(path)
{
    const std::wstring wide = win32::widePath(path);
    const bool writer = mode != Mode::Read;
    const DWORD access = writer ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    // Others may read a file we write, and nobody else write it; a reader lets others open it
    // for writing, since our own writers keep off through the lock byte as on Linux. Renaming
    // and deleting the name stay open to all: a tag written into a new file is renamed over
    // the old one while readers still have it open.
    DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    if (!writer || editlocks::sharesWriting())
        share |= FILE_SHARE_WRITE;
    // A file to create is emptied only once the lock is ours: one that another writer holds
    // keeps its bytes.
    const DWORD disposition = mode == Mode::Create ? OPEN_ALWAYS : OPEN_EXISTING;
    const auto fail = [&](int err, FileFault fault, const std::string& why) -> void {
        if (m_file != NoNativeFile)
            ::CloseHandle(handleOf(m_file));
        m_file = NoNativeFile;
        const std::string text = describe(mode == Mode::Create ? "Cannot create file" : "Cannot open file", path) +
                                 ". " + why;
        const std::error_code code(err, std::generic_category());
        if (mode == Mode::Create)
            throw FileCreateError(text, fault, code, path);
        throw FileOpenError(text, fault, code, path);
    };
    const auto failSystem = [&](DWORD error) {
        const int err = win32::errnoOf(error);
        fail(err, faultOf(err), errnoText(err));
    };
    const auto failInUse = [&] { fail(EWOULDBLOCK, FileFault::InUse, "The file is in use by another program."); };
    const auto failReadOnly = [&] { fail(EACCES, FileFault::PermissionDenied, "The file is read-only."); };
    const auto deadline = Clock::now() + std::chrono::milliseconds(lockWaitMilliseconds());
    win32::Identity id;
    bool viaLink = false;
    bool held = false;
    for (;;) {
        const HANDLE h = ::CreateFileW(wide.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            // Another program holds the file without sharing it: wait as for a lock.
            if (isBusy(error)) {
                if (Clock::now() >= deadline)
                    failInUse();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (error == ERROR_ACCESS_DENIED) {
                const DWORD attributes = ::GetFileAttributesW(wide.c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                    fail(EISDIR, FileFault::NotRegularFile, "It is a folder, not a file.");
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 && writer)
                    failReadOnly();
            }
            failSystem(error);
        }
        m_file = nativeOf(h);
        // Only files on a disk are streams: a console, a printer port or a pipe is none.
        if (::GetFileType(h) != FILE_TYPE_DISK)
            fail(EINVAL, FileFault::NotRegularFile, "It is not a regular file.");
        if (!win32::identify(h, id))
            failSystem(::GetLastError());
        // The system refuses to write a read-only file, but not to every user (wine's root, for
        // one): the attribute is asked for here as well.
        if (writer && (id.attributes & FILE_ATTRIBUTE_READONLY) != 0)
            failReadOnly();
        if (mode != Mode::Create) {
            const DWORD named = ::GetFileAttributesW(wide.c_str());
            viaLink = named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        }
        // An EditLock of this thread holds the file already: waiting for it would wait forever.
        held = editlocks::heldHere(id.device, id.inode);
        bool waited = false;
        if (!held && !takeLock(h, writer, deadline, waited))
            failInUse();
        if (waited && !win32::identify(h, id))
            failSystem(::GetLastError());
        if (mode == Mode::Read && !waited)
            break;
        // A writer that waited may find the name given to a new file meanwhile: it opens the
        // name again, so that it never writes into a file that nobody can reach any more.
        if (namesFile(wide, id))
            break;
        ::CloseHandle(h);
        m_file = NoNativeFile;
        if (Clock::now() >= deadline)
            failInUse();
    }
    if (mode == Mode::Create && id.size != 0) {
        FILE_END_OF_FILE_INFO empty{};
        if (!::SetFileInformationByHandle(handleOf(m_file), FileEndOfFileInfo, &empty, sizeof empty))
            failSystem(::GetLastError());
    }
    if (mode != Mode::Create) {
        try {
            // A rewrite in place that was interrupted left its journal: the file gets its old
            // bytes back before anybody reads or writes it.
            const std::string journal = journals::find(m_file, path, viaLink, id.device, id.inode, id.changedNs);
            if (!journal.empty()) {
                const HANDLE h = handleOf(m_file);
                const bool alone = held || writer;
                bool waited = false;
                const auto wait = Clock::now() + std::chrono::milliseconds(lockWaitMilliseconds());
                // A handle's shared lock does not turn into an exclusive one: it goes first.
                if (!alone)
                    win32::unlock(h);
                if (!alone && !takeLock(h, true, wait, waited))
                    failInUse();
                const bool changed = journals::recover(m_file, path, journal);
                if (!alone)
                    win32::unlock(h);
                if (!alone && !takeLock(h, false, wait, waited))
                    failInUse();
                if (changed && !win32::identify(h, id))
                    failSystem(::GetLastError());
            }
        } catch (...) {
            // The destructor of a stream that was never made does not run.
            if (m_file != NoNativeFile)
                ::CloseHandle(handleOf(m_file));
            m_file = NoNativeFile;
            throw;
        }
    }
    // Readers ask for the size again and again; a file opened for reading is taken as it is
    // under the lock, without a system call each time.
    if (mode == Mode::Read)
        m_size = id.size;
}

std::size_t FileStream::readHead(const std::u16string& path, void* buffer, std::size_t count)
{
    const std::string native = toNativePath(path);
    const std::wstring wide = win32::widePath(path);
    const std::string cannotOpen = describe("Cannot open file", native) + ". ";
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            throw FileOpenError(cannotOpen + "It is a folder, not a file.", FileFault::NotRegularFile,
                                std::error_code(EISDIR, std::generic_category()), native);
        const int err = win32::errnoOf(error);
        throw FileOpenError(cannotOpen + errnoText(err), faultOf(err), std::error_code(err, std::generic_category()),
                            native);
    }
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        throw FileOpenError(cannotOpen + "It is not a regular file.", FileFault::NotRegularFile,
                            std::error_code(EINVAL, std::generic_category()), native);
    }
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED o = win32::overlappedAt(static_cast<std::int64_t>(done));
        DWORD got = 0;
        if (!::ReadFile(h, out + done, static_cast<DWORD>(std::min(count - done, MaxTransfer)), &got, &o)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF)
                break;
            ::CloseHandle(h);
            const int err = win32::errnoOf(error);
            throw ReadError(describe("Stream read error in", native) + ". " + errnoText(err), err, native);
        }
        if (got == 0)
            break;
        done += got;
    }
    ::CloseHandle(h);
    return done;
}

FileStream::FileStream(NativeFile file, const std::string& path) : m_file(file), m_path(path)
{
}

FileStream::~FileStream()
{
    if (m_file != NoNativeFile)
        ::CloseHandle(handleOf(m_file));
}

std::size_t FileStream::readAt(void* buffer, std::size_t count, std::int64_t offset)
{
    OVERLAPPED o = win32::overlappedAt(offset);
    DWORD got = 0;
    if (::ReadFile(handleOf(m_file), buffer, static_cast<DWORD>(std::min(count, MaxTransfer)), &got, &o))
        return got;
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF)
        return 0;
    const int err = win32::errnoOf(error);
    throw ReadError(describe("Stream read error in", m_path) + ". " + errnoText(err), err, m_path);
}

std::size_t FileStream::write(const void* buffer, std::size_t count)
{
    dropBuffer();
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED o = win32::overlappedAt(m_pos);
        DWORD put = 0;
        if (!::WriteFile(handleOf(m_file), in + done, static_cast<DWORD>(std::min(count - done, MaxTransfer)), &put, &o)) {
            if (done == 0) {
                const int err = win32::errnoOf(::GetLastError());
                throw WriteError(describe("Stream write error in", m_path) + ". " + errnoText(err), err, m_path);
            }
            break;  // report the bytes written; the next call raises the error
        }
        if (put == 0)
            break;
        done += put;
        m_pos += put;
    }
    return done;
}

std::int64_t FileStream::size()
{
    if (m_size >= 0)
        return m_size;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handleOf(m_file), &size))
        throw StreamError(describe("Cannot get the size of", m_path) + ". " + errnoText(win32::errnoOf(::GetLastError())));
    return size.QuadPart;
}

void FileStream::setSize(std::int64_t newSize)
{
    if (newSize < 0)
        throw RangeError("negative size for " + m_path);
    dropBuffer();
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = newSize;
    if (!::SetFileInformationByHandle(handleOf(m_file), FileEndOfFileInfo, &end, sizeof end)) {
        const int err = win32::errnoOf(::GetLastError());
        throw WriteError(describe("Cannot set the size of", m_path) + ". " + errnoText(err), err, m_path);
    }
}

void FileStream::sync()
{
    if (!::FlushFileBuffers(handleOf(m_file))) {
        const DWORD error = ::GetLastError();
        // A stream opened for reading only has nothing of ours to flush.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_HANDLE)
            return;
        const int err = win32::errnoOf(error);
        throw WriteError(describe("Cannot write to the disk:", m_path) + ". " + errnoText(err), err, m_path);
    }
}

std::int64_t FileStream::spaceLeft()
{
    // The space the user may still take, quotas included.
    ULARGE_INTEGER available{};
    std::string real = openFilePath(m_file);
    if (real.empty())
        real = m_path;
    std::wstring folder = win32::widePath(folderOf(real));
    if (folder.empty() || folder.back() != L'\\')
        folder.push_back(L'\\');
    if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
        return -1;
    return static_cast<std::int64_t>(available.QuadPart);
}

} // namespace platform

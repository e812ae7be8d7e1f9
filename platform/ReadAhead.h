#pragma once
// Reading files ahead of their reader, on threads that leave the process as they found it.
//
// A thread that allocates memory gets a heap of its own from the C library, which reserves
// address space for it and keeps it after the thread is gone; a thread's stack may be kept
// for the next thread as well. Under a limit on the process's memory that alone can make a
// later read fail that would have worked without the threads. The threads here run on a
// stack that their owner maps and unmaps, and run functions that allocate nothing, so that
// once they are joined the process holds what it would hold had they never run.
#include "platform/NativeFile.h"

#include <cstddef>
#include <cstdint>

namespace platform {

class ReadAheadThread {
public:
    // Runs on the new thread; it must allocate no memory and raise nothing.
    using Body = void (*)(void* context) noexcept;

    ReadAheadThread() = default;
    ~ReadAheadThread() { join(); }
    ReadAheadThread(const ReadAheadThread&) = delete;
    ReadAheadThread& operator=(const ReadAheadThread&) = delete;

    // Starts body(context) on a thread of its own; false when the system has no room for one
    // (no memory for its stack, no more threads allowed).
    bool start(Body body, void* context) noexcept;
    // Waits for the thread to end and gives its stack back. Nothing when none was started.
    void join() noexcept;

    // Enough for opening a file and reading it into a buffer on the stack of up to half
    // this size.
    static constexpr std::size_t StackSize = 128 * 1024;

private:
    std::uintptr_t m_thread = 0;
    void* m_stack = nullptr;     // the mapping of the stack, its guard page and start record
    std::size_t m_stackSize = 0;
    bool m_running = false;
};

// A file opened only to read parts of it into the system's cache, so that its reader finds
// them there. It takes no lock and never waits for one, and refuses what is not a regular
// file (a FIFO would block). It allocates nothing.
class ReadAheadFile {
public:
    explicit ReadAheadFile(const char* nativePath) noexcept;
    ~ReadAheadFile();
    ReadAheadFile(const ReadAheadFile&) = delete;
    ReadAheadFile& operator=(const ReadAheadFile&) = delete;

    bool isOpen() const noexcept { return m_file != NoNativeFile; }
    // The file's size when it was opened (0 when it is not open).
    std::int64_t size() const noexcept { return m_size; }
    // Reads count bytes from offset on (fewer where the file ends), a buffer at a time;
    // returns how many bytes the first buffer got, which stay in it. Errors end the reading.
    std::size_t read(std::int64_t offset, std::int64_t count, unsigned char* buffer, std::size_t bufferSize) noexcept;

private:
    NativeFile m_file = NoNativeFile;
    std::int64_t m_size = 0;
};

} // namespace platform

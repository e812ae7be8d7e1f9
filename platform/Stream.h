#pragma once
// The seekable byte stream that every reader and writer of the library works on: an abstract
// stream with a buffered file implementation and a memory implementation, so that every
// reader can be tested and fuzzed in memory.
#include "platform/NativeFile.h"
#include "platform/ScratchBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class SeekOrigin { Begin, Current, End };

class Stream {
public:
    virtual ~Stream() = default;
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Moves up to count bytes; returns how many moved (0 at the end). Never throws for a
    // short count; throws StreamError only for an I/O failure of the device.
    virtual std::size_t read(void* buffer, std::size_t count) = 0;
    virtual std::size_t write(const void* buffer, std::size_t count) = 0;
    // Returns the new position. A position beyond the end is allowed (as with files).
    virtual std::int64_t seek(std::int64_t offset, SeekOrigin origin) = 0;
    virtual std::int64_t size() = 0;
    // Grows (zero-filled) or cuts the stream. The position is left where it was.
    virtual void setSize(std::int64_t newSize) = 0;
    // Whether setSize really changes the stream (file and memory streams do).
    virtual bool canSetSize() const { return true; }
    // A name for messages: the file name, or a short description.
    virtual std::string name() const = 0;
    // Makes every byte written so far durable (fsync for a file); raises WriteError when the
    // device cannot. Streams that live in memory have nothing to do.
    virtual void sync() {}
    // How many bytes the stream can still grow by before its device is full; -1 when unknown.
    virtual std::int64_t spaceLeft() { return -1; }

    std::int64_t position() { return seek(0, SeekOrigin::Current); }
    void setPosition(std::int64_t pos) { seek(pos, SeekOrigin::Begin); }

    // Reads until count bytes have moved or the stream ends; returns how many moved.
    std::size_t readUpTo(void* buffer, std::size_t count);
    // Fixed-count transfers: raise ReadError / WriteError when fewer bytes move.
    void readBuffer(void* buffer, std::size_t count);
    void writeBuffer(const void* buffer, std::size_t count);
    // Copies exactly count bytes from source's current position to this stream's position;
    // raises ReadError or WriteError when fewer move. Returns count.
    std::int64_t copyFrom(Stream& source, std::int64_t count);
};

// A file on disk, with a read buffer so that small reads cost no system call. The buffer comes
// from the thread's pool (one per open stream, not one per file of a run) and is filled with
// what the reader asks for, not with whole 64 KiB blocks: 4 KiB, doubling while the reads go on
// where the last one ended, and near the end of the file the last bytes (the ID3v1 record and
// the tags before it) in one small read. A stream opened for reading takes the file's size
// once, when it opens.
class FileStream final : public Stream {
public:
    enum class Mode {
        Read,       // existing file, read only; others may read too
        ReadWrite,  // existing regular file, read and write; nobody else may read or write
        Create      // new or emptied file, read and write
    };
    // path is the native (UTF-8) file name. Raises FileOpenError (Read, ReadWrite) or
    // FileCreateError (Create) when the file cannot be opened; its fault() names the cause.
    //
    // Readers take a shared lock and writers an exclusive one (advisory, between Liedwerk
    // processes), so that no reader sees a tag half written. Neither waits for long: after
    // lockWaitMilliseconds() the file counts as in use (FileFault::InUse).
    FileStream(const std::string& path, Mode mode);
    FileStream(const std::u16string& path, Mode mode);
    // Takes over an open file (closed by the destructor).
    FileStream(NativeFile file, const std::string& path);
    ~FileStream() override;

    std::size_t read(void* buffer, std::size_t count) override;
    // As read, but past the read buffer: for a probe of a few bytes, which the buffer would
    // turn into a 64 KiB read.
    std::size_t readDirect(void* buffer, std::size_t count);
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t size() override;
    void setSize(std::int64_t newSize) override;
    std::string name() const override { return m_path; }
    void sync() override;
    std::int64_t spaceLeft() override;

    NativeFile handle() const { return m_file; }

    // How long an open waits for another process's lock (by default 2 seconds). Returns the
    // previous value.
    static int setLockWaitMilliseconds(int ms);
    static int lockWaitMilliseconds();

    // Reads up to count bytes from the start of the file at path into buffer and returns how
    // many there were: the probe of a scan over thousands of files, with one open, one read
    // and one close, and no stream set up around them. Raises FileOpenError where a stream
    // for reading would (no such file, no permission, a folder, a FIFO or a socket) and
    // ReadError for a failed read.
    static std::size_t readHead(const std::u16string& path, void* buffer, std::size_t count);

    // Largest read the buffer serves; larger ones, and those its next fill would not go
    // beyond, go straight to the caller's memory.
    static constexpr std::size_t ReadBufferSize = 64 * 1024;
    // The first fill of the buffer, and each one after a jump.
    static constexpr std::size_t FirstFillSize = 4 * 1024;
    // A read within this many bytes of the end fills the buffer with the file's last bytes.
    static constexpr std::size_t TailFillSize = 512;

private:
    void dropBuffer();
    // How many bytes the next fill of the buffer reads at m_pos, at least.
    std::size_t nextFillSize() const;
    // Fills the buffer for a read of want bytes at m_pos; false at the end of the file.
    bool fillBuffer(std::size_t want);
    // One read of the system of up to count bytes at offset at: how many came, 0 at the end of
    // the file. Raises ReadError.
    std::size_t readAt(void* buffer, std::size_t count, std::int64_t at);

    NativeFile m_file = NoNativeFile;
    std::string m_path;
    std::int64_t m_pos = 0;                // logical position
    std::int64_t m_size = -1;              // the size taken at opening for reading, else -1
    ScratchBuffer m_buf;                   // read buffer
    std::int64_t m_bufStart = 0;           // file offset of m_buf.data()[0]
    std::size_t m_bufLen = 0;              // valid bytes in m_buf
    std::size_t m_fill = FirstFillSize;    // bytes the next fill reads
};

// A growable stream in memory.
class MemoryStream final : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<unsigned char> data) : m_data(std::move(data)) {}
    MemoryStream(const void* data, std::size_t size);

    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t size() override { return static_cast<std::int64_t>(m_data.size()); }
    void setSize(std::int64_t newSize) override;
    std::string name() const override { return "memory stream"; }

    const std::vector<unsigned char>& data() const { return m_data; }
    std::vector<unsigned char>& data() { return m_data; }

private:
    std::vector<unsigned char> m_data;
    std::int64_t m_pos = 0;
};

} // namespace platform

/*
 * Turns single-call reads and writes into whole-buffer ones and copies, and implements a file
 * stream and a memory stream. FileStream reads by position through readAt, keeping m_pos and a
 * window of the file in m_buf at [m_bufStart, m_bufStart + m_bufLen). Reads inside the window are
 * copied from it, and small reads past it refill it, with larger fills while reading onward. Reads
 * as large as a fill go straight to the caller. Seeking only moves m_pos, since the window is
 * keyed by file offset. MemoryStream keeps its bytes in a container that writes grow.
 */
#include "platform/Stream.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace platform {

namespace {

// The largest chunk copyFrom allocates, whatever the count.
constexpr std::size_t CopyChunkSize = 256 * 1024;

std::string describe(const std::string& what, const std::string& name)
{
    return what + " \"" + name + "\"";
}

// Process-wide and atomic, so any thread may change it; the default is 2000 milliseconds.
std::atomic<int> g_lockWaitMs{2000};

} // namespace

// ---- Stream ---------------------------------------------------------------------------------

std::size_t Stream::readUpTo(void* buffer, std::size_t count)
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t n = read(out + done, count - done);
        // A read that returns nothing is taken as the end of the data.
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void Stream::readBuffer(void* buffer, std::size_t count)
{
    // A short read is an error here; readUpTo is the form that accepts one.
    if (readUpTo(buffer, count) < count)
        throw ReadError(describe("Stream read error in", name()));
}

void Stream::writeBuffer(const void* buffer, std::size_t count)
{
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t n = write(in + done, count - done);
        // Partial writes are retried until all bytes are out; a write that takes nothing raises.
        if (n == 0)
            throw WriteError(describe("Stream write error in", name()));
        done += n;
    }
}

std::int64_t Stream::copyFrom(Stream& source, std::int64_t count)
{
    if (count < 0)
        throw RangeError("negative copy count for " + name());
    // A small copy allocates only its own size; a count of 0 allocates nothing, and the loop does
    // not run.
    std::vector<unsigned char> chunk(static_cast<std::size_t>(
        std::min<std::int64_t>(count, static_cast<std::int64_t>(CopyChunkSize))));
    std::int64_t left = count;
    while (left > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, chunk.size()));
        // A short source raises ReadError; chunks already written stay written.
        source.readBuffer(chunk.data(), n);
        writeBuffer(chunk.data(), n);
        left -= static_cast<std::int64_t>(n);
    }
    return count;
}

// ---- FileStream -----------------------------------------------------------------------------

FileStream::FileStream(const std::u16string& path, Mode mode)
    : FileStream(toNativePath(path), mode)
{
}

int FileStream::setLockWaitMilliseconds(int ms)
{
    return g_lockWaitMs.exchange(ms);
}

int FileStream::lockWaitMilliseconds()
{
    return g_lockWaitMs.load();
}

void FileStream::dropBuffer()
{
    // The window becomes empty, so the next read refills it or goes direct.
    m_bufLen = 0;
    m_bufStart = 0;
}

std::size_t FileStream::read(void* buffer, std::size_t count)
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // Serve from the buffer when the position lies inside it.
        if (m_bufLen > 0 && m_pos >= m_bufStart &&
            m_pos < m_bufStart + static_cast<std::int64_t>(m_bufLen)) {
            const auto offset = static_cast<std::size_t>(m_pos - m_bufStart);
            // For example, a window of 4096 bytes at 8192 and a position of 12000 leave 288 bytes
            // to serve.
            const std::size_t n = std::min(count - done, m_bufLen - offset);
            std::memcpy(out + done, m_buf.data() + offset, n);
            done += n;
            m_pos += static_cast<std::int64_t>(n);
            continue;
        }
        const std::size_t want = count - done;
        if (want >= ReadBufferSize || want >= nextFillSize()) {
            // A read that the next fill would not go beyond gains nothing from the buffer but
            // a second copy: it goes straight to the caller's memory.
            done += readDirect(out + done, want);
            break;
        }
        // False only at the end of the file; the bytes read so far are returned.
        if (!fillBuffer(want))
            break;
    }
    return done;
}

std::size_t FileStream::nextFillSize() const
{
    // Reading on where the last fill ended doubles the fill; a jump starts small again.
    const bool onwards = m_bufLen > 0 && m_pos == m_bufStart + static_cast<std::int64_t>(m_bufLen);
    // A read onward from a fill of F gets 2F, up to ReadBufferSize; any other position starts
    // again at FirstFillSize.
    return onwards ? std::min(m_fill * 2, ReadBufferSize) : FirstFillSize;
}

bool FileStream::fillBuffer(std::size_t want)
{
    // Stored before the read, so the next fill doubles from it.
    m_fill = nextFillSize();
    std::int64_t start = m_pos;
    std::size_t length = std::max(want, m_fill);
    // An unknown size (negative), or a position at or past the end, skips the tail rule.
    if (m_size >= 0 && m_pos < m_size && m_pos + static_cast<std::int64_t>(length) > m_size) {
        // Near the end: the rest of the file, and at least its last TailFillSize bytes, since
        // the readers of the end look at a few records there, from the last one backwards.
        start = std::max<std::int64_t>(0, std::min<std::int64_t>(m_pos, m_size - static_cast<std::int64_t>(TailFillSize)));
        length = static_cast<std::size_t>(m_size - start);
    }
    // Allocated on the first fill at full size, so every later fill fits.
    if (m_buf.empty())
        m_buf.resize(ReadBufferSize);
    std::size_t n = 0;
    try {
        n = readAt(m_buf.data(), length, start);
    } catch (const StreamError&) {
        // The window may be partly overwritten, so it is dropped before the error goes on.
        dropBuffer();
        throw;
    }
    // For example, start 5904, n 4096 and m_pos 10000 give 10000 <= 10000: the window would not
    // hold the position.
    if (static_cast<std::int64_t>(n) + start <= m_pos) {
        // Nothing at the position (the file ends before it).
        dropBuffer();
        return false;
    }
    m_bufStart = start;
    m_bufLen = n;
    return true;
}

std::size_t FileStream::readDirect(void* buffer, std::size_t count)
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // Advances m_pos by what arrived; a read of 0 bytes at the end stops the loop.
        const std::size_t n = readAt(out + done, count - done, m_pos);
        if (n == 0)
            break;
        done += n;
        m_pos += static_cast<std::int64_t>(n);
    }
    return done;
}

std::int64_t FileStream::seek(std::int64_t offset, SeekOrigin origin)
{
    std::int64_t base = 0;
    switch (origin) {
    case SeekOrigin::Begin: base = 0; break;
    case SeekOrigin::Current: base = m_pos; break;
    // The end is whatever size() reports at the time of the seek.
    case SeekOrigin::End: base = size(); break;
    }
    const std::int64_t target = base + offset;
    // Only a negative target is refused; a position past the end is kept, and reads there return
    // 0.
    if (target < 0)
        throw StreamError(describe("Seek before the start of", m_path));
    m_pos = target;
    return m_pos;
}

// ---- MemoryStream ---------------------------------------------------------------------------

MemoryStream::MemoryStream(const void* data, std::size_t size)
    : m_data(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size)
{
}

std::size_t MemoryStream::read(void* buffer, std::size_t count)
{
    const auto total = static_cast<std::int64_t>(m_data.size());
    // A position at or past the end reads nothing.
    if (m_pos >= total || count == 0)
        return 0;
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(total - m_pos, count));
    std::memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += static_cast<std::int64_t>(n);
    return n;
}

std::size_t MemoryStream::write(const void* buffer, std::size_t count)
{
    if (count == 0)
        return 0;
    const auto end = static_cast<std::size_t>(m_pos) + count;
    // A write at or past the end grows the data, so the bytes land at m_pos.
    if (end > m_data.size())
        m_data.resize(end);
    std::memcpy(m_data.data() + m_pos, buffer, count);
    m_pos += static_cast<std::int64_t>(count);
    return count;
}

std::int64_t MemoryStream::seek(std::int64_t offset, SeekOrigin origin)
{
    std::int64_t base = 0;
    switch (origin) {
    case SeekOrigin::Begin: base = 0; break;
    case SeekOrigin::Current: base = m_pos; break;
    case SeekOrigin::End: base = static_cast<std::int64_t>(m_data.size()); break;
    }
    const std::int64_t target = base + offset;
    if (target < 0)
        throw StreamError("Seek before the start of a memory stream");
    m_pos = target;
    return m_pos;
}

void MemoryStream::setSize(std::int64_t newSize)
{
    if (newSize < 0)
        throw RangeError("negative size for a memory stream");
    // m_pos is left as it is; after a shrink it may lie past the end, where reads return 0.
    m_data.resize(static_cast<std::size_t>(newSize));
}

} // namespace platform

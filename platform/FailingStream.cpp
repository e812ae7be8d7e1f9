/*
 * Wraps another Stream and makes it fail on purpose: reads and writes beyond a byte budget, and
 * setSize or sync when their flags are set. Each failure sets m_failed and throws a ReadError or
 * WriteError with EIO or ENOSPC, whose constructor records the thread's last file fault under the
 * stream's name. The counters m_read and m_written add up bytes the inner stream really moved,
 * plus the growth granted to setSize. A budget therefore covers the wrapper's whole life, not each
 * call. seek and size pass straight through.
 */
#include "platform/FailingStream.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cerrno>

namespace platform {

FailingStream::FailingStream(Stream& inner, std::int64_t writeLimit, std::int64_t readLimit,
                             WriteFailure style)
    : m_inner(inner), m_writeLimit(writeLimit), m_readLimit(readLimit), m_style(style)
{
}

std::size_t FailingStream::read(void* buffer, std::size_t count)
{
    // Cheap first test: a read whose full count stays within the budget needs no look at the inner
    // stream.
    if (m_readLimit != NoLimit && m_read + static_cast<std::int64_t>(count) > m_readLimit) {
        // Only a read that would really deliver bytes fails; asking at the end is no I/O.
        const std::int64_t available = std::max<std::int64_t>(0, m_inner.size() - m_inner.position());
        // Example: limit 100, 90 read, 20 asked with 5 bytes left: min(20, 5) + 90 = 95, so the
        // read goes on and returns 5.
        if (std::min<std::int64_t>(static_cast<std::int64_t>(count), available) + m_read > m_readLimit) {
            m_failed = true;
            throw ReadError("Stream read error in \"" + name() + "\". Input/output error", EIO, name());
        }
    }
    const std::size_t n = m_inner.read(buffer, count);
    // The budget is charged with the bytes returned, not those asked for.
    m_read += static_cast<std::int64_t>(n);
    return n;
}

std::size_t FailingStream::write(const void* buffer, std::size_t count)
{
    std::size_t allowed = count;
    // Example: limit 1000, 990 written, 30 asked gives allowed 10; a budget already overrun clamps
    // the remainder to 0.
    if (m_writeLimit != NoLimit)
        allowed = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(count), std::max<std::int64_t>(0, m_writeLimit - m_written)));
    if (allowed < count) {
        m_failed = true;
        // A partial write is not thrown but returns the short count; with Raise only a write that
        // can move no byte at all throws, otherwise 0 is returned.
        if (allowed == 0 && m_style == WriteFailure::Raise)
            throw WriteError("Stream write error in \"" + name() + "\". No space left on device", ENOSPC, name());
    }
    // With nothing allowed the inner stream is not called.
    const std::size_t n = allowed > 0 ? m_inner.write(buffer, allowed) : 0;
    m_written += static_cast<std::int64_t>(n);
    return n;
}

std::int64_t FailingStream::seek(std::int64_t offset, SeekOrigin origin)
{
    return m_inner.seek(offset, origin);
}

std::int64_t FailingStream::size()
{
    return m_inner.size();
}

void FailingStream::setSize(std::int64_t newSize)
{
    if (m_failSetSize) {
        m_failed = true;
        throw WriteError("Cannot set the size of \"" + name() + "\". Input/output error", EIO, name());
    }
    // Only growth is charged; shrinking is free and does not give budget back.
    const std::int64_t growth = newSize - m_inner.size();
    if (growth > 0 && m_writeLimit != NoLimit) {
        // The test comes before the inner setSize, so a throw leaves the size unchanged.
        if (m_written + growth > m_writeLimit) {
            m_failed = true;
            throw WriteError("Cannot set the size of \"" + name() + "\". No space left on device", ENOSPC, name());
        }
        m_written += growth;
    }
    m_inner.setSize(newSize);
}

} // namespace platform

namespace platform {

void FailingStream::sync()
{
    if (m_failSync) {
        m_failed = true;
        throw WriteError("Cannot write to the disk: \"" + name() + "\". Input/output error", EIO, name());
    }
    m_inner.sync();
    // m_syncs counts only syncs that got through.
    ++m_syncs;
}

} // namespace platform

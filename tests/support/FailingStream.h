#pragma once
// A stream for tests that stops working part way: it passes reads and writes through to
// another stream until a budget of bytes is spent, and then fails the way a file does when
// its disk fills up or its device breaks. With no budget it only counts, which tells a test
// how many bytes an operation moves, so that it can sweep every point of failure.
#include "platform/Errors.h"
#include "platform/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

namespace testsupport {

class FailingStream final : public platform::Stream {
public:
    static constexpr std::int64_t NoLimit = -1;

    // How a write that meets the end of the budget ends.
    enum class WriteFailure {
        Raise,      // as a file on a full disk: the bytes that fit go through and the call
                    // returns their count; a call that can move nothing raises WriteError
        ShortCount  // the bytes that fit go through, then every call returns 0
    };

    // inner must outlive this stream. A limit is the number of bytes that still move; reads
    // beyond the read limit raise ReadError without moving anything, as a failing device does.
    explicit FailingStream(platform::Stream& inner, std::int64_t writeLimit = NoLimit,
                           std::int64_t readLimit = NoLimit, WriteFailure style = WriteFailure::Raise);

    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t seek(std::int64_t offset, platform::SeekOrigin origin) override;
    std::int64_t size() override;
    // Growing counts against the write budget; cutting always works unless failSetSize is on.
    void setSize(std::int64_t newSize) override;
    bool canSetSize() const override { return m_inner.canSetSize(); }
    std::string name() const override { return "failing stream over " + m_inner.name(); }

    // Every later setSize raises WriteError and changes nothing.
    void failSetSize(bool on) { m_failSetSize = on; }
    // Every later sync raises WriteError, as fsync does when the device lost written data.
    void failSync(bool on) { m_failSync = on; }
    void sync() override;
    // The room the stream reports (as its device's free space); by default the inner stream's.
    void setSpaceLeft(std::int64_t bytes) { m_spaceLeft = bytes; }
    std::int64_t spaceLeft() override { return m_spaceLeft == NoLimit ? m_inner.spaceLeft() : m_spaceLeft; }
    int syncs() const { return m_syncs; }

    std::int64_t bytesWritten() const { return m_written; }
    std::int64_t bytesRead() const { return m_read; }
    // Whether a read or write was refused or cut short, or a setSize raised.
    bool failed() const { return m_failed; }

private:
    platform::Stream& m_inner;
    std::int64_t m_writeLimit;
    std::int64_t m_readLimit;
    WriteFailure m_style;
    bool m_failSetSize = false;
    bool m_failSync = false;
    std::int64_t m_spaceLeft = NoLimit;
    int m_syncs = 0;
    std::int64_t m_written = 0;
    std::int64_t m_read = 0;
    bool m_failed = false;
};

inline FailingStream::FailingStream(platform::Stream& inner, std::int64_t writeLimit, std::int64_t readLimit,
                             WriteFailure style)
    : m_inner(inner), m_writeLimit(writeLimit), m_readLimit(readLimit), m_style(style)
{
}

inline std::size_t FailingStream::read(void* buffer, std::size_t count)
{
    if (m_readLimit != NoLimit && m_read + static_cast<std::int64_t>(count) > m_readLimit) {
        // Only a read that would really deliver bytes fails; asking at the end is no I/O.
        const std::int64_t available = std::max<std::int64_t>(0, m_inner.size() - m_inner.position());
        if (std::min<std::int64_t>(static_cast<std::int64_t>(count), available) + m_read > m_readLimit) {
            m_failed = true;
            throw platform::ReadError("Stream read error in \"" + name() + "\". Input/output error", EIO, name());
        }
    }
    const std::size_t n = m_inner.read(buffer, count);
    m_read += static_cast<std::int64_t>(n);
    return n;
}

inline std::size_t FailingStream::write(const void* buffer, std::size_t count)
{
    std::size_t allowed = count;
    if (m_writeLimit != NoLimit)
        allowed = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(count), std::max<std::int64_t>(0, m_writeLimit - m_written)));
    if (allowed < count) {
        m_failed = true;
        if (allowed == 0 && m_style == WriteFailure::Raise)
            throw platform::WriteError("Stream write error in \"" + name() + "\". No space left on device", ENOSPC, name());
    }
    const std::size_t n = allowed > 0 ? m_inner.write(buffer, allowed) : 0;
    m_written += static_cast<std::int64_t>(n);
    return n;
}

inline std::int64_t FailingStream::seek(std::int64_t offset, platform::SeekOrigin origin)
{
    return m_inner.seek(offset, origin);
}

inline std::int64_t FailingStream::size()
{
    return m_inner.size();
}

inline void FailingStream::setSize(std::int64_t newSize)
{
    if (m_failSetSize) {
        m_failed = true;
        throw platform::WriteError("Cannot set the size of \"" + name() + "\". Input/output error", EIO, name());
    }
    const std::int64_t growth = newSize - m_inner.size();
    if (growth > 0 && m_writeLimit != NoLimit) {
        if (m_written + growth > m_writeLimit) {
            m_failed = true;
            throw platform::WriteError("Cannot set the size of \"" + name() + "\". No space left on device", ENOSPC, name());
        }
        m_written += growth;
    }
    m_inner.setSize(newSize);
}

inline void FailingStream::sync()
{
    if (m_failSync) {
        m_failed = true;
        throw platform::WriteError("Cannot write to the disk: \"" + name() + "\". Input/output error", EIO, name());
    }
    m_inner.sync();
    ++m_syncs;
}

} // namespace testsupport

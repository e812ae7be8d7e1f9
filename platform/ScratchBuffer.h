#pragma once
// Byte buffers for the bytes of one file at a time (a stream's read buffer, a tag body), taken
// from a small pool of the calling thread and given back when they go out of scope, so that a
// run over thousands of files does not allocate, zero-fill and free the same memory for each
// of them. The contents of a new buffer are undefined.
#include <cstddef>
#include <memory>

namespace platform {

class ScratchBuffer {
public:
    ScratchBuffer() = default;
    explicit ScratchBuffer(std::size_t size) { resize(size); }
    ~ScratchBuffer() { release(); }
    ScratchBuffer(ScratchBuffer&& other) noexcept;
    ScratchBuffer& operator=(ScratchBuffer&& other) noexcept;
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    // At least size bytes; what the buffer held before is not kept.
    void resize(std::size_t size);
    // Gives the memory back to the thread's pool.
    void release();

    unsigned char* data() { return m_block.get(); }
    const unsigned char* data() const { return m_block.get(); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // Buffers up to this size go back to the pool; larger ones are freed.
    static constexpr std::size_t KeptSize = 1024 * 1024;
    // Buffers the pool of one thread keeps at most.
    static constexpr std::size_t KeptBuffers = 4;

private:
    std::unique_ptr<unsigned char[]> m_block;
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
};

} // namespace platform

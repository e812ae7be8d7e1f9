#include "platform/ScratchBuffer.h"

#include <utility>
#include <vector>

namespace platform {

namespace {

struct Block {
    std::unique_ptr<unsigned char[]> memory;
    std::size_t capacity = 0;
};

// Set when the thread's pool is gone (at thread exit), so that a buffer released later, by an
// object destroyed after it, is simply freed.
thread_local bool poolGone = false;

struct Pool {
    std::vector<Block> blocks;
    ~Pool() { poolGone = true; }
};

std::vector<Block>& pool()
{
    thread_local Pool p;
    return p.blocks;
}

} // namespace

ScratchBuffer::ScratchBuffer(ScratchBuffer&& other) noexcept
    : m_block(std::move(other.m_block)),
      m_capacity(std::exchange(other.m_capacity, 0)),
      m_size(std::exchange(other.m_size, 0))
{
}

ScratchBuffer& ScratchBuffer::operator=(ScratchBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        m_block = std::move(other.m_block);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void ScratchBuffer::resize(std::size_t size)
{
    if (size <= m_capacity) {
        m_size = size;
        return;
    }
    release();
    // The smallest pooled block that is large enough.
    if (!poolGone) {
        std::vector<Block>& blocks = pool();
        auto best = blocks.end();
        for (auto it = blocks.begin(); it != blocks.end(); ++it) {
            if (it->capacity >= size && (best == blocks.end() || it->capacity < best->capacity))
                best = it;
        }
        if (best != blocks.end()) {
            m_block = std::move(best->memory);
            m_capacity = best->capacity;
            blocks.erase(best);
            m_size = size;
            return;
        }
    }
    {
        // Default-initialised: no zero fill, the pages are touched only where bytes land.
        m_block.reset(new unsigned char[size]);
        m_capacity = size;
    }
    m_size = size;
}

void ScratchBuffer::release()
{
    if (!m_block)
        return;
    if (m_capacity <= KeptSize && !poolGone) {
        std::vector<Block>& blocks = pool();
        if (blocks.size() == KeptBuffers) {
            // Keep the larger ones: a small buffer is cheap to make again.
            auto smallest = blocks.begin();
            for (auto it = blocks.begin(); it != blocks.end(); ++it)
                if (it->capacity < smallest->capacity)
                    smallest = it;
            if (smallest->capacity < m_capacity)
                *smallest = Block{std::move(m_block), m_capacity};
        } else {
            blocks.push_back(Block{std::move(m_block), m_capacity});
        }
    }
    m_block.reset();
    m_capacity = 0;
    m_size = 0;
}

} // namespace platform

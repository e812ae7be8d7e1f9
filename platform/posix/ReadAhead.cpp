#include "platform/ReadAhead.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// ---- threads ----------------------------------------------------------------------------------

namespace {

struct Start {
    ReadAheadThread::Body body;
    void* context;
};
constexpr std::size_t StartRecordSize = 64;
static_assert(sizeof(Start) <= StartRecordSize);

void* runBody(void* start) noexcept
{
    const Start s = *static_cast<Start*>(start);
    s.body(s.context);
    return nullptr;
}

} // namespace

bool ReadAheadThread::start(Body body, void* context) noexcept
{
    if (m_running)
        return false;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t usable = std::max<std::size_t>(StackSize, PTHREAD_STACK_MIN);
    // A page below the stack that nobody may touch stops a thread that runs over its stack,
    // as the system's own stacks do.
    const std::size_t mapped = page + usable + StartRecordSize;
    void* area = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED)
        return false;
    auto* bottom = static_cast<unsigned char*>(area);
    pthread_attr_t attr;
    if (::mprotect(bottom, page, PROT_NONE) != 0 || ::pthread_attr_init(&attr) != 0) {
        ::munmap(area, mapped);
        return false;
    }
    // The start record lies above the stack: the thread reads it before it uses its stack,
    // and nothing is allocated for it.
    auto* record = static_cast<Start*>(static_cast<void*>(bottom + page + usable));
    *record = Start{body, context};
    pthread_t thread{};
    const bool started = ::pthread_attr_setstack(&attr, bottom + page, usable) == 0 &&
                         ::pthread_create(&thread, &attr, runBody, record) == 0;
    ::pthread_attr_destroy(&attr);
    if (!started) {
        ::munmap(area, mapped);
        return false;
    }
    m_thread = static_cast<std::uintptr_t>(thread);
    m_stack = area;
    m_stackSize = mapped;
    m_running = true;
    return true;
}

void ReadAheadThread::join() noexcept
{
    if (!m_running)
        return;
    ::pthread_join(static_cast<pthread_t>(m_thread), nullptr);
    ::munmap(m_stack, m_stackSize);
    m_stack = nullptr;
    m_running = false;
}

// ---- files ------------------------------------------------------------------------------------

ReadAheadFile::ReadAheadFile(const char* nativePath) noexcept
{
    const int fd = ::open(nativePath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    // Only the bytes asked for: the system's own read-ahead would fetch what the reader will
    // never want, beside what it will.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    m_file = fd;
    m_size = st.st_size;
}

ReadAheadFile::~ReadAheadFile()
{
    if (m_file >= 0)
        ::close(static_cast<int>(m_file));
}

std::size_t ReadAheadFile::read(std::int64_t offset, std::int64_t count, unsigned char* buffer,
                                std::size_t bufferSize) noexcept
{
    std::size_t first = 0;
    bool isFirst = true;
    while (m_file != NoNativeFile && count > 0 && offset < m_size) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(bufferSize)));
        const ssize_t n = ::pread(static_cast<int>(m_file), buffer, want, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (isFirst)
            first = static_cast<std::size_t>(n);
        isFirst = false;
        offset += n;
        count -= n;
    }
    return first;
}

} // namespace platform

/*
 * Provides a Windows read-ahead thread and a file read at explicit offsets. ReadAheadThread::start
 * puts body and context into a heap record that the new thread copies and runs. join waits for
 * that thread, closes its handle and frees the record, and start refuses while a thread is
 * running. ReadAheadFile opens a disk file for reading and records its size, which bounds read.
 */
#include "platform/ReadAhead.h"

#include "platform/windows/Win32.h"

#include <algorithm>

namespace platform {

using win32::handleOf;

// ---- threads ----------------------------------------------------------------------------------

namespace {

struct Start {
    ReadAheadThread::Body body;
    void* context;
};

DWORD WINAPI runBody(void* start) noexcept
{
    // The record is copied at once, and join frees it only after this thread has ended.
    const Start s = *static_cast<Start*>(start);
    s.body(s.context);
    return 0;
}

} // namespace

bool ReadAheadThread::start(Body body, void* context) noexcept
{
    if (m_running)
        return false;
    // The start record lives until join, beside the thread's handle; the system gives the
    // thread's stack back when the thread ends.
    auto* record = static_cast<Start*>(::HeapAlloc(::GetProcessHeap(), 0, sizeof(Start)));
    if (record == nullptr)
        return false;
    *record = Start{body, context};
    // StackSize is only reserved, not committed; pages are committed as the thread uses them.
    const HANDLE thread = ::CreateThread(nullptr, StackSize, runBody, record, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        ::HeapFree(::GetProcessHeap(), 0, record);
        return false;
    }
    m_thread = reinterpret_cast<std::uintptr_t>(thread);
    m_stack = record;
    m_stackSize = sizeof(Start);
    m_running = true;
    return true;
}

void ReadAheadThread::join() noexcept
{
    if (!m_running)
        return;
    const HANDLE thread = reinterpret_cast<HANDLE>(m_thread);
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    ::HeapFree(::GetProcessHeap(), 0, m_stack);
    m_stack = nullptr;
    m_running = false;
}

// ---- files ------------------------------------------------------------------------------------

ReadAheadFile::ReadAheadFile(const char* nativePath) noexcept
{
    // The wide name on the stack: this runs where nothing may be allocated.
    constexpr int Room = 2048;
    wchar_t wide[Room + 8] = L"\\\\?\\";
    // A name that needs more than Room wide characters fails to convert, and the constructor then
    // returns without opening anything.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, nativePath, -1, wide + 4, Room);
    if (length <= 0)
        return;
    // Long absolute paths in the "\\?\" form, which takes backslashes only.
    const wchar_t* name = wide + 4;
    // length counts the terminator. For "C:/music/..." wide[4] is 'C' and wide[5] is ':', so only
    // drive-letter paths of over 240 characters take the prefix.
    if (length > 240 && wide[5] == L':') {
        for (wchar_t* c = wide + 4; *c != L'\0'; ++c)
            if (*c == L'/')
                *c = L'\\';
        name = wide;
    }
    const HANDLE h = ::CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER size{};
    // Pipes, consoles and other handles that are not disk files are closed and left unread.
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &size)) {
        ::CloseHandle(h);
        return;
    }
    m_file = win32::nativeOf(h);
    m_size = size.QuadPart;
}

ReadAheadFile::~ReadAheadFile()
{
    if (m_file != NoNativeFile)
        ::CloseHandle(handleOf(m_file));
}

std::size_t ReadAheadFile::read(std::int64_t offset, std::int64_t count, unsigned char* buffer,
                                std::size_t bufferSize) noexcept
{
    std::size_t first = 0;
    bool isFirst = true;
    // Each pass reads at most bufferSize bytes into the start of buffer. With count 10000 and
    // bufferSize 4096 on a long file, it reads 4096, 4096 and 1808 bytes and returns 4096, the
    // first read's length.
    while (m_file != NoNativeFile && count > 0 && offset < m_size) {
        const auto want = static_cast<DWORD>(std::min<std::int64_t>(count, static_cast<std::int64_t>(bufferSize)));
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        DWORD got = 0;
        if (!::ReadFile(handleOf(m_file), buffer, want, &got, &at) || got == 0)
            break;
        if (isFirst)
            first = got;
        isFirst = false;
        offset += got;
        count -= got;
    }
    return first;
}

} // namespace platform

#pragma once
// An open file of the operating system as the platform's units hand it to each other: a file
// descriptor on POSIX systems, a HANDLE on Windows. Naming one needs no system header.
#include <cstddef>
#include <cstdint>

namespace platform {

using NativeFile = std::intptr_t;
// -1 is also the value of Windows' INVALID_HANDLE_VALUE.
inline constexpr NativeFile NoNativeFile = -1;

// The few operations on an open file that the platform's shared code needs, on each system.
namespace nativefile {

// Moves exactly count bytes at offset at; false when fewer move (the end of the file, an error).
bool readAt(NativeFile file, void* buffer, std::size_t count, std::int64_t at);
bool writeAt(NativeFile file, const void* buffer, std::size_t count, std::int64_t at);
// The file's size; -1 when it cannot be told.
std::int64_t size(NativeFile file);
// Cuts or grows the file to size and makes it durable.
bool cutAndSync(NativeFile file, std::int64_t size);
bool sync(NativeFile file);
void close(NativeFile file);

} // namespace nativefile

} // namespace platform

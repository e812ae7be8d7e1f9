#pragma once
// Replacing a whole small file (a playlist, a picture saved from a tag) so that a crash or a
// full disk leaves the old file or the new one, never a part.
#include <cstddef>
#include <string>

// Writes count bytes as the file target: into a new file in target's folder (a hidden one
// named scratchPrefix + a number where the file system has no files without a name), synced
// and renamed over target, and the folder synced. Raises platform::FileCreateError or another
// StreamError when that cannot be done; target then stays as it was.
void replaceFileWith(const std::u16string& target, const void* bytes, std::size_t count,
                     const std::u16string& scratchPrefix);

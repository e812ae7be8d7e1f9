#pragma once
// Replacing a whole file (a playlist, a picture saved from a tag, an MP3 file whose tags undo
// puts back) so that a crash or a full disk leaves the old file or the new one, never a part.
#include <cstddef>
#include <functional>
#include <string>

namespace platform { class Stream; }

// Writes count bytes as the file target: into a new file in target's folder (a hidden one
// named scratchPrefix + a number where the file system has no files without a name), synced
// and renamed over target, and the folder synced. Raises platform::FileCreateError or another
// StreamError when that cannot be done; target then stays as it was.
void replaceFileWith(const std::u16string& target, const void* bytes, std::size_t count,
                     const std::u16string& scratchPrefix);

// The same with the content written by write into the new file; with original (the file open
// on target) the new file gets its mode, owner and extended attributes. False, with nothing
// changed, when no new file can be made beside target (the last file fault says why); raises
// what write or the rename raise, target then as it was.
bool replaceFileWith(const std::u16string& target, platform::Stream* original, const std::u16string& scratchPrefix,
                     const std::function<void(platform::Stream& file)>& write);

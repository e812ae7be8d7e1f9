#pragma once
// Exclusive creation of scratch files in a shared folder. A scratch file is created in one
// atomic step that fails when anything at all carries the name already (a file, a folder,
// a symbolic link even when it points nowhere), so another user of the machine cannot plant
// a file or a link there and have us write through it.
#include "platform/Stream.h"

#include <memory>
#include <string>

namespace platform {

enum class ExclusiveCreate {
    Created,    // the file is new, empty, readable and writable by its owner only
    NameTaken,  // something already carries the name; try another one
    Failed      // the folder is missing, not writable, full, ...
};

// Creates path with O_CREAT | O_EXCL | O_NOFOLLOW and mode 0600 and hands back the open file
// (read and write, others denied writing as with FileStream::Mode::ReadWrite). file is null
// unless the result is Created.
ExclusiveCreate createExclusiveFile(const std::u16string& path, std::unique_ptr<FileStream>& file);

} // namespace platform

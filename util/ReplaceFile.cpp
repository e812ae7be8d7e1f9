/*
 * Replaces a file as a whole: the content goes into a new scratch file created beside the target,
 * which is synced and renamed over the target, and then the target's folder is synced. The
 * callback form does the work and reports a failed create by returning false. The byte-buffer form
 * wraps it with a writer of one buffer and turns that false into a thrown FileCreateError built
 * from the last file fault.
 */
#include "util/ReplaceFile.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/TempFile.h"

bool replaceFileWith(const std::u16string& target, platform::Stream* original, const std::u16string& scratchPrefix,
                     const std::function<void(platform::Stream& file)>& write)
{
    std::u16string created;
    auto file = platform::fileOps().createBeside(target, original, scratchPrefix, created);
    if (!file)
        return false;
    try {
        write(*file);
        file->sync();
        platform::fileOps().replace(*file, created, target);
    } catch (...) {
        // The new file is closed before it is removed by name, and created is checked first
        // because createBeside may not have set a name. The exception is then rethrown unchanged.
        file.reset();
        if (!created.empty())
            platform::fileOps().remove(created);
        throw;
    }
    file.reset();
    platform::fileOps().syncFolder(target);
    return true;
}

void replaceFileWith(const std::u16string& target, const void* bytes, std::size_t count,
                     const std::u16string& scratchPrefix)
{
    const bool replaced = replaceFileWith(target, nullptr, scratchPrefix,
                                          [&](platform::Stream& file) { file.writeBuffer(bytes, count); });
    if (!replaced) {
        const platform::FileFaultInfo fault = platform::lastFileFault();
        throw platform::FileCreateError("Cannot create file \"" + platform::toNativePath(target) + "\". " +
                                            fault.code.message(),
                                        fault.fault, fault.code, platform::toNativePath(target));
    }
}

#include "util/ReplaceFile.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/TempFile.h"

void replaceFileWith(const std::u16string& target, const void* bytes, std::size_t count,
                     const std::u16string& scratchPrefix)
{
    std::u16string created;
    auto file = platform::fileOps().createBeside(target, nullptr, scratchPrefix, created);
    if (!file) {
        const platform::FileFaultInfo fault = platform::lastFileFault();
        throw platform::FileCreateError("Cannot create file \"" + platform::toNativePath(target) + "\". " +
                                            fault.code.message(),
                                        fault.fault, fault.code, platform::toNativePath(target));
    }
    try {
        file->writeBuffer(bytes, count);
        file->sync();
        platform::fileOps().replace(*file, created, target);
    } catch (...) {
        file.reset();
        if (!created.empty())
            platform::fileOps().remove(created);
        throw;
    }
    file.reset();
    platform::fileOps().syncFolder(target);
}

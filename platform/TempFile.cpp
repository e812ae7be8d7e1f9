#include "platform/TempFile.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"

#include <cerrno>

namespace platform {

namespace {

// Names tried before a temporary folder full of scratch files counts as taking no new one.
constexpr unsigned MaxTempFileNumber = 0xFFFFF;

std::unique_ptr<FileOps>& installedOps()
{
    static std::unique_ptr<FileOps> ops = std::make_unique<FileOps>();
    return ops;
}

} // namespace

namespace tempfiles {

std::string hexNumber(unsigned value)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), Digits[value % 16]);
        value /= 16;
    } while (value != 0);
    if (text.size() < 2)
        text.insert(text.begin(), '0');
    return text;
}

} // namespace tempfiles

std::u16string createNumberedTempFile(const std::u16string& folder, std::unique_ptr<FileStream>& file)
{
    // The name is only ours once the file is created under it, exclusively: a name that
    // exists, as a file or as a symbolic link, is skipped and never opened.
    for (unsigned i = 0; i <= MaxTempFileNumber; ++i) {
        const std::u16string candidate = folder + u"TagTemp.t" + fromNativePath(tempfiles::hexNumber(i));
        switch (createExclusiveFile(candidate, file)) {
        case ExclusiveCreate::Created: return candidate;
        case ExclusiveCreate::NameTaken: continue;
        case ExclusiveCreate::Failed: return {};
        }
    }
    return {};
}

std::u16string nameNumberedTempFile(Stream& file, const std::u16string& folder)
{
    for (unsigned i = 0; i <= MaxTempFileNumber; ++i) {
        const std::u16string candidate = folder + u"TagTemp.t" + fromNativePath(tempfiles::hexNumber(i));
        try {
            fileOps().publish(file, {}, candidate);
            return candidate;
        } catch (const StreamError& e) {
            if (e.systemError() != EEXIST)
                return {};
        }
    }
    return {};
}

FileOps& fileOps()
{
    return *installedOps();
}

std::unique_ptr<FileOps> setFileOps(std::unique_ptr<FileOps> ops)
{
    auto previous = std::move(installedOps());
    installedOps() = ops ? std::move(ops) : std::make_unique<FileOps>();
    return previous;
}

} // namespace platform

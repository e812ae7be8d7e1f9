#include "platform/TempFile.h"

#include "platform/EditLock.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/windows/Win32.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

using win32::handleOf;
using win32::widePath;

namespace {

constexpr unsigned MaxHiddenNumber = 0xFFFF;

// A new file, made in one step that fails when anything at all carries the name (a link to
// nowhere too, since the name itself is what counts), hidden from Explorer while it is ours.
// Others may read it, and it can be renamed while open. INVALID_HANDLE_VALUE with GetLastError
// set when it cannot be made.
HANDLE createNewFile(const std::wstring& path, bool hidden)
{
    return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, (hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL) | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
}

// Renames the file open as file over target in one step, with POSIX semantics: a target that
// others (our own readers, an EditLock) still hold open is replaced all the same, and they keep
// the old file. Needs Windows 10 on NTFS; false elsewhere, with GetLastError set.
bool renameOver(HANDLE file, const std::wstring& target)
{
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    // The flags share the first field with ReplaceIfExists, which older headers alone know.
    const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    std::memcpy(buffer.data(), &flags, sizeof flags);
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, target.data(), info->FileNameLength);
    // FileRenameInfoEx, which the compiler's headers offer only to newer targets.
    constexpr auto RenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    return ::SetFileInformationByHandle(file, RenameInfoEx, info, static_cast<DWORD>(buffer.size())) &&
           ::FlushFileBuffers(file);
}

bool nameTaken(DWORD error)
{
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// Opens a new hidden file folder\prefix<n>; null (fault recorded) when the folder takes none.
std::unique_ptr<FileStream> createHidden(const std::string& folder, const std::string& prefix, std::string& created)
{
    const std::string base = withoutTrailingDelimiters(folder);
    const std::string separator = base.back() == '\\' || base.back() == '/' ? "" : "\\";
    for (unsigned i = 0; i <= MaxHiddenNumber; ++i) {
        const std::string candidate = base + separator + prefix + tempfiles::hexNumber(i);
        const HANDLE h = createNewFile(widePath(candidate), true);
        if (h != INVALID_HANDLE_VALUE) {
            // The creator's lock tells a later run that the file is still being written.
            (void)win32::tryLock(h, true);
            created = candidate;
            return std::make_unique<FileStream>(win32::nativeOf(h), candidate);
        }
        if (!nameTaken(::GetLastError())) {
            win32::recordLastError(candidate);
            return nullptr;
        }
    }
    recordFileFault(EEXIST, folder);
    return nullptr;
}

} // namespace

ExclusiveCreate createExclusiveFile(const std::u16string& path, std::unique_ptr<FileStream>& file)
{
    file.reset();
    const HANDLE h = createNewFile(widePath(path), false);
    if (h == INVALID_HANDLE_VALUE) {
        if (nameTaken(::GetLastError()))
            return ExclusiveCreate::NameTaken;
        win32::recordLastError(toNativePath(path));
        return ExclusiveCreate::Failed;
    }
    (void)win32::tryLock(h, true);
    file = std::make_unique<FileStream>(win32::nativeOf(h), toNativePath(path));
    return ExclusiveCreate::Created;
}

// ---- FileOps ------------------------------------------------------------------------------

std::unique_ptr<Stream> FileOps::openForUpdate(const std::u16string& path)
{
    return std::make_unique<FileStream>(path, FileStream::Mode::ReadWrite);
}

bool FileOps::canReplace(const std::u16string& path, Stream& original)
{
    auto* file = dynamic_cast<FileStream*>(&original);
    win32::Identity id;
    if (file == nullptr || !win32::identify(handleOf(file->handle()), id))
        return false;
    // The name itself must be that file: a link would be replaced by a file, and the file it
    // points to would keep the old content. A file with a second name keeps it only in place.
    const DWORD named = ::GetFileAttributesW(widePath(path).c_str());
    return named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && id.links == 1;
}

std::unique_ptr<Stream> FileOps::createBeside(const std::u16string& path, Stream* original,
                                              const std::u16string& prefix, std::u16string& created)
{
    created.clear();
    if (original != nullptr && dynamic_cast<FileStream*>(original) == nullptr)
        return nullptr;
    std::string name;
    auto file = createHidden(folderOf(toNativePath(path)), toNativePath(prefix), name);
    if (file)
        created = fromNativePath(name);
    return file;
}

std::unique_ptr<Stream> FileOps::createPrivate(const std::u16string& folder, const std::u16string& prefix,
                                               std::u16string& created)
{
    created.clear();
    std::string name;
    auto file = createHidden(toNativePath(folder), toNativePath(prefix), name);
    if (file)
        created = fromNativePath(name);
    return file;
}

void FileOps::publish(Stream& file, const std::u16string& created, const std::u16string& target)
{
    (void)file;
    const std::string to = toNativePath(target);
    const auto fail = [&](int err) {
        throw WriteError("Cannot create file \"" + to + "\". " + std::strerror(err), err, to);
    };
    // Every new file has a name here: Windows makes no file without one.
    if (created.empty())
        fail(EINVAL);
    if (!::MoveFileExW(widePath(created).c_str(), widePath(target).c_str(), MOVEFILE_WRITE_THROUGH))
        fail(win32::errnoOf(::GetLastError()));
    // The name is now what the file is: no longer hidden.
    ::SetFileAttributesW(widePath(target).c_str(), FILE_ATTRIBUTE_NORMAL);
}

bool FileOps::stamp(Stream& file, FileStamp& stamp)
{
    auto* stream = dynamic_cast<FileStream*>(&file);
    win32::Identity id;
    if (stream == nullptr || !win32::identify(handleOf(stream->handle()), id) ||
        (id.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    stamp.device = id.device;
    stamp.inode = id.inode;
    stamp.size = id.size;
    stamp.modifiedNs = id.modifiedNs;
    stamp.changedNs = id.changedNs;
    stamp.links = id.links;
    return true;
}

std::vector<std::u16string> FileOps::journalFolders(const std::u16string& path, Stream& file)
{
    std::vector<std::u16string> folders;
    std::string real;
    if (auto* stream = dynamic_cast<FileStream*>(&file))
        real = openFilePath(stream->handle());
    if (real.empty())
        real = toNativePath(path);
    folders.push_back(fromNativePath(folderOf(real)));
    const std::u16string state = journalStateFolder();
    if (!state.empty())
        folders.push_back(state);
    return folders;
}

void FileOps::replace(Stream& file, const std::u16string& created, const std::u16string& target)
{
    const std::string to = toNativePath(target);
    const auto fail = [&](int err) {
        throw WriteError("Cannot replace \"" + to + "\". " + std::strerror(err), err, to);
    };
    auto* replacement = dynamic_cast<FileStream*>(&file);
    if (created.empty() || replacement == nullptr)
        fail(EINVAL);
    const std::wstring wideTarget = widePath(target);
    // The new file takes the old one's attributes (archive, system, not indexed), and stops
    // being hidden unless the old one was.
    DWORD attributes = ::GetFileAttributesW(wideTarget.c_str());
    attributes = attributes == INVALID_FILE_ATTRIBUTES
                     ? 0
                     : attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(handleOf(replacement->handle()), FileBasicInfo, &basic, sizeof basic))
        fail(win32::errnoOf(::GetLastError()));
    // A file held by an EditLock of this thread stays held: the lock goes over to the new file.
    win32::Identity old;
    bool follow = false;
    if (editlocks::anyHeld()) {
        const HANDLE h = ::CreateFileW(wideTarget.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            follow = win32::identify(h, old);
            ::CloseHandle(h);
        }
    }
    if (!renameOver(handleOf(replacement->handle()), wideTarget) &&
        !::MoveFileExW(widePath(created).c_str(), wideTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const int err = win32::errnoOf(::GetLastError());
        // The new file stays hidden under its own name; its creator removes it.
        basic.FileAttributes = FILE_ATTRIBUTE_HIDDEN;
        ::SetFileInformationByHandle(handleOf(replacement->handle()), FileBasicInfo, &basic, sizeof basic);
        fail(err);
    }
    if (follow)
        editlocks::followReplacement(old.device, old.inode, replacement->handle());
}

void FileOps::syncFolder(const std::u16string& path)
{
    // Windows makes a folder's entries durable with the rename itself (MOVEFILE_WRITE_THROUGH)
    // and offers no flush of a folder to programs without backup rights.
    (void)path;
}

bool FileOps::remove(const std::u16string& path)
{
    return ::DeleteFileW(widePath(path).c_str()) != 0;
}

} // namespace platform

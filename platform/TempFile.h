#pragma once
// Exclusive creation of scratch files in a shared folder. A scratch file is created in one
// atomic step that fails when anything at all carries the name already (a file, a folder,
// a symbolic link even when it points nowhere), so another user of the machine cannot plant
// a file or a link there and have us write through it.
#include "platform/FileSystem.h"
#include "platform/Stream.h"

#include <memory>
#include <string>
#include <vector>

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

// Creates "TagTemp.t<n>" in folder (which ends in a path delimiter), n the lowest hexadecimal
// number whose name is free, as createExclusiveFile creates it. Returns its path, or "" when
// the folder takes no new file or every name up to "TagTemp.tFFFFF" is taken.
std::u16string createNumberedTempFile(const std::u16string& folder, std::unique_ptr<FileStream>& file);
// Gives file, made without a name by FileOps::createPrivate in folder, the first free name
// "TagTemp.t<n>" there. Returns its path, or "" when it cannot be named.
std::u16string nameNumberedTempFile(Stream& file, const std::u16string& folder);

namespace tempfiles {
// value in upper-case hexadecimal, at least two digits: the numbers of scratch files' names.
std::string hexNumber(unsigned value);
} // namespace tempfiles

} // namespace platform

namespace platform {

// The file services with which the library replaces a file's content so that a power cut,
// a full disk or a crash at any moment leaves either the old content or the new one: a new
// file beside the old one, synced, renamed over it, and the folder synced. Everything goes
// through this one seam, so that a test can stand a simulated file system in its place and
// cut the power after any write, sync or rename.
class FileOps {
public:
    virtual ~FileOps() = default;

    // Opens an existing regular file for reading and writing, locked as FileStream locks
    // writers. Raises FileOpenError (with its fault) when it cannot.
    virtual std::unique_ptr<Stream> openForUpdate(const std::u16string& path);
    // Whether a new file renamed over path takes its place without loss: path is the only
    // name of the file that original (open on path) reads, and its folder takes new files.
    virtual bool canReplace(const std::u16string& path, Stream& original);
    // Creates a new file on the file system and in the folder of path: a file without a name
    // where the file system has them (created is then ""), so that a crash leaves nothing
    // behind, else a hidden file (prefix + a number), made exclusively and never through a
    // symbolic link. With an original it gets the original's mode, owner and extended
    // attributes; without one, mode 0666 less the umask. Returns null when no such file can be
    // made; the last file fault then says why.
    virtual std::unique_ptr<Stream> createBeside(const std::u16string& path, Stream* original,
                                                 const std::u16string& prefix, std::u16string& created);
    // A private new file (mode 0600, locked as a writer locks) in folder, without a name where
    // the file system has such files (created is then ""), else a hidden file (prefix + a
    // number), made exclusively and never through a symbolic link. Null when folder takes no
    // new file; the last file fault then says why.
    virtual std::unique_ptr<Stream> createPrivate(const std::u16string& folder, const std::u16string& prefix,
                                                  std::u16string& created);
    // Gives file (made by createPrivate, as created) the name target, which must be free, in
    // one step. Raises StreamError (with its fault); nothing then carries the name.
    virtual void publish(Stream& file, const std::u16string& created, const std::u16string& target);
    // The identity and size of the file that stream is open on, as the file system has it;
    // false for a stream that is not a file on disk.
    virtual bool stamp(Stream& file, FileStamp& stamp);
    // The folders for the rollback journal of the file open as stream under path, in the order
    // to try them: the folder of the real file (behind a symbolic link), then the user's
    // journal folder when it lies on persistent storage.
    virtual std::vector<std::u16string> journalFolders(const std::u16string& path, Stream& file);
    // Puts file (made by createBeside, as created) in place of target, replacing what carried
    // the name, in one step. Raises StreamError; target is then as it was.
    virtual void replace(Stream& file, const std::u16string& created, const std::u16string& target);
    // Makes the folder holding path durable (its new and renamed names). Raises WriteError.
    virtual void syncFolder(const std::u16string& path);
    virtual bool remove(const std::u16string& path);
};

// The file services in use.
FileOps& fileOps();
// Installs other file services (null restores the system's) and returns the previous ones.
std::unique_ptr<FileOps> setFileOps(std::unique_ptr<FileOps> ops);

} // namespace platform

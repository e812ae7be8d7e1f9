#pragma once
// The errors that the platform layer raises. Streams throw them where a fixed count of bytes
// does not move or a file cannot be opened; the tag library turns them into result codes
// where its failure rules say so.
//
// The result codes say which step failed, not why. The cause (a folder the user may not
// write, a file another program is writing, a FIFO where a file was expected, a full disk)
// travels beside them: every error raised here carries the system's error code, and the
// last file fault of the thread can be asked for after an operation has failed.
#include <stdexcept>
#include <string>
#include <system_error>

namespace platform {

// Why a file operation failed, in the terms a user acts on.
enum class FileFault {
    None,
    NotFound,          // no such file or folder
    PermissionDenied,  // the user may not read or write it (or its folder)
    InUse,             // another program holds it for writing (or, for a writer, reading)
    NotRegularFile,    // a folder, FIFO, device, socket or symbolic link where a file belongs
    NoSpace,           // the file system (or the user's quota) is full
    ReadOnlyFileSystem,
    NameTooLong,       // the path or one of its names is longer than the system allows
    TooLarge,          // the file is larger than the system, the file system or a limit allows
    OutOfMemory,       // the system or the program ran out of memory
    Other              // any other input/output error
};

// The cause of a failure: the fault, the system's error code behind it and the file.
struct FileFaultInfo {
    FileFault fault = FileFault::None;
    std::error_code code;
    std::string path;  // UTF-8
};

// The fault that errno value err stands for.
FileFault faultOf(int err);
// A short English text for the fault ("permission denied", ...); "" for None.
const char* faultText(FileFault fault);

// The last file fault raised or recorded on this thread. The tag library clears it when a
// file operation starts and leaves it set when the operation fails, so that a caller can
// tell a user why after it has seen a result code other than MP3ERR_None.
const FileFaultInfo& lastFileFault();
void clearLastFileFault();
void recordFileFault(FileFault fault, std::error_code code, const std::string& path);
inline void recordFileFault(int err, const std::string& path)
{
    recordFileFault(faultOf(err), std::error_code(err, std::generic_category()), path);
}

// Base of every error raised by a stream or a file service. what() is UTF-8 and names the file.
// Raising one with a fault records it as the thread's last file fault.
class StreamError : public std::runtime_error {
public:
    explicit StreamError(const std::string& what) : std::runtime_error(what) {}
    StreamError(const std::string& what, FileFault fault, std::error_code code, const std::string& path)
        : std::runtime_error(what), m_fault(fault), m_code(code)
    {
        recordFileFault(fault, code, path);
    }
    StreamError(const std::string& what, int err, const std::string& path)
        : StreamError(what, faultOf(err), std::error_code(err, std::generic_category()), path)
    {
    }
    FileFault fault() const { return m_fault; }
    std::error_code code() const { return m_code; }
    // The operating system's error number behind it, 0 when there is none (a short read at
    // the end of a file, for example), so that a caller can word it in its language.
    int systemError() const { return m_code.value(); }

private:
    FileFault m_fault = FileFault::Other;
    std::error_code m_code;
};

class ReadError : public StreamError {        // fewer bytes read than asked for
public:
    using StreamError::StreamError;
};

class WriteError : public StreamError {       // fewer bytes written than asked for
public:
    using StreamError::StreamError;
};

class FileOpenError : public StreamError {    // an existing file could not be opened
public:
    using StreamError::StreamError;
};

class FileCreateError : public StreamError {  // a new file could not be created
public:
    using StreamError::StreamError;
};

// A size or count out of its range (a negative frame data length, for example).
class RangeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace platform

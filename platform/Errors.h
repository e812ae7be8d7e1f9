#pragma once
// The errors that the platform layer raises. Streams throw them where a fixed count of bytes
// does not move or a file cannot be opened; the tag library turns them into result codes
// where its failure rules say so.
#include <stdexcept>
#include <string>

namespace platform {

// Base of every error raised by a stream or a file service. what() is UTF-8 and names the file.
// systemError() is the operating system's error number behind it, 0 when there is none (a
// short read at the end of a file, for example), so that a caller can word it in its language.
class StreamError : public std::runtime_error {
public:
    explicit StreamError(const std::string& what, int systemError = 0)
        : std::runtime_error(what), m_systemError(systemError)
    {
    }
    int systemError() const { return m_systemError; }

private:
    int m_systemError = 0;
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

#pragma once
// The commands of liedtags. Each takes the arguments after its name and returns the exit
// status: 0 when every file was handled, 1 when any failed, 2 for a usage error.
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using Args = std::vector<std::string>;

int runInfo(const Args& args);
int runPlaylists(const Args& args);
int runSet(const Args& args);
int runRemove(const Args& args);
int runCopy(const Args& args);

// Prints "liedtags: <message>" to standard error and returns 2.
int usageError(const std::string& message);
// One line on standard error naming the file; control characters in either are escaped.
void reportFileError(const std::string& file, const std::string& message);
// Whether a notice of the tag library tells of an error (caption "Error" or "Error Error"),
// which fails the file it came with; other notices only inform (a file restored after an
// interrupted write) and go out as they are with reportNote.
bool isErrorNotice(const std::string& caption);
// "liedtags: <message>" on standard error, control characters escaped.
void reportNote(const std::string& message);
// Text with its control characters escaped (\n, \t, \x1b, \u0085), so that a file name
// cannot break a line of output or steer the terminal.
std::string printableText(std::string_view text);
// The message for an error raised while a file was handled ("out of memory ..." for
// std::bad_alloc, else what()).
std::string exceptionText(const std::exception& e);
// Writes text to standard output, every byte of it. Throws StandardOutputError when the output
// takes no more (a full disk, a closed pipe): the run ends there, with exit status 1.
void writeOut(std::string_view text);
// Writes what standard output still holds in its buffer; throws as writeOut does.
void flushOut();
struct StandardOutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

#pragma once
// The commands of liedtags. Each takes the arguments after its name and returns the exit
// status: 0 when every file was handled, 1 when any failed, 2 for a usage error.
#include <exception>
#include <string>
#include <string_view>
#include <vector>

using Args = std::vector<std::string>;

int runInfo(const Args& args);
int runPlaylists(const Args& args);
int runSet(const Args& args);
int runRemove(const Args& args);

// Prints "liedtags: <message>" to standard error and returns 2.
int usageError(const std::string& message);
// One line on standard error naming the file; control characters in either are escaped.
void reportFileError(const std::string& file, const std::string& message);
// Text with its control characters escaped (\n, \t, \x1b, \u0085), so that a file name
// cannot break a line of output or steer the terminal.
std::string printableText(std::string_view text);
// The message for an error raised while a file was handled ("out of memory ..." for
// std::bad_alloc, else what()).
std::string exceptionText(const std::exception& e);

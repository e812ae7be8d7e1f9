#pragma once
// The commands of liedtags. Each takes the arguments after its name and returns the exit
// status: 0 when every file was handled, 1 when any failed, 2 for a usage error.
#include <exception>
#include <string>
#include <vector>

using Args = std::vector<std::string>;

int runInfo(const Args& args);
int runPlaylists(const Args& args);
int runSet(const Args& args);
int runRemove(const Args& args);

// Prints "liedtags: <message>" to standard error and returns 2.
int usageError(const std::string& message);
// One line on standard error naming the file.
void reportFileError(const std::string& file, const std::string& message);
// The message for an error raised while a file was handled ("out of memory ..." for
// std::bad_alloc, else what()).
std::string exceptionText(const std::exception& e);

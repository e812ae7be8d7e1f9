#pragma once
// What a console program gets from the system and gives back to it as text: its arguments as
// native strings, and a console that shows UTF-8.
#include <string>
#include <vector>

namespace platform {

// The program's arguments after its name, as native strings: file names open the files they
// name when handed to fromNativePath, and other text is UTF-8. On Windows they come from the
// wide command line, so any name of the file system arrives whole whatever the code page is;
// elsewhere they are argv as it is.
std::vector<std::string> programArguments(int argc, char** argv);

// Makes standard output and standard error take UTF-8 bytes as they are: a console shows
// them as UTF-8, and a file or pipe gets exactly the bytes written (no CR LF for LF).
void useUtf8StandardStreams();

} // namespace platform

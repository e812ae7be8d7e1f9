#pragma once
// String helpers on UTF-16 paths and labels. A "character" is one UTF-16 code unit; positions
// count from 1, and 0 means "not found". Only the given delimiter separates path parts.
#include "platform/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Position of the last occurrence of part in all (overlapping occurrences count), or 0.
std::size_t Pos_(std::u16string_view part, std::u16string_view all);

// Dir with one delimiter appended, unless it is empty or already ends in one. The delimiter
// is a parameter so the Windows form stays usable: BackSlash(u"C:", u'\\') is "C:\".
std::u16string BackSlash(std::u16string_view Dir,
                         char16_t delimiter = platform::NativePathDelimiter);

// The text of src behind the last occurrence of kennStr (marker), or "" when it does not occur.
std::u16string CopyFromLast(std::u16string_view kennStr, std::u16string_view src);

// The text of src from one character behind the start of the last occurrence of kennStr, or
// src unchanged when it does not occur. Unlike CopyFromLast it steps over one character only,
// whatever the marker's length; with a one-character marker both give the same text.
std::u16string CutUpFromLast(std::u16string_view kennStr, std::u16string_view src);

// A path cut behind its last delimiter: the folder with that delimiter ("" for a bare name) and
// the name behind it.
struct PathParts {
    std::u16string_view folder;
    std::u16string_view name;
};
PathParts SplitPath(std::u16string_view path, char16_t delimiter = platform::NativePathDelimiter);

// A whole number in decimal digits, with a "-" in front when it is negative.
std::u16string DecimalText(std::int64_t value);

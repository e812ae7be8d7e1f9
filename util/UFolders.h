#pragma once
// Folder helpers: the user's special folders, and the recognition of sound files among the
// entries of a folder, which the window's scan, its track panel and the playlist writer share.
#include "platform/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The shell's identifier of the user's music folder.
constexpr std::int32_t CSIDL_MYMUSIC = platform::CSIDL_MYMUSIC;

// The path of a special folder (on Linux: the user's XDG folder), as a rule without a trailing
// delimiter; "" when the system knows no path for FolderID.
std::u16string GetSpecialFolder2(std::int32_t FolderID);

// The user's music folder, ending in the delimiter ("" when there is none).
std::u16string GetMyMusic(char16_t delimiter = platform::NativePathDelimiter);

// ---- sound files --------------------------------------------------------------------------

// The extension of the file name in fname, upper-cased (ASCII letters): the part from the last
// "." of the name on, the "." included; "" when the name (behind the last delimiter) has none.
std::u16string UpperFileExt(std::u16string_view fname,
                            char16_t delimiter = platform::NativePathDelimiter);

// An MP3 file: extension ".MP3" in any letter case, and the file begins with "ID3" (an ID3v2
// tag) or with a 4-byte MPEG audio frame header that TMpegInfo::GetValidatedHeader accepts.
// Files of other extensions are not opened. Raises platform::FileOpenError when the file
// cannot be opened and platform::ReadError when it holds fewer than 3 bytes; a file of exactly
// 3 bytes that are not "ID3" is no MP3 file.
bool IsMp3File(const std::u16string& fname);
// Whether the first bytes of a file (count of them, at least 3) open an MP3 file: "ID3" (an
// ID3v2 tag), or 4 bytes that TMpegInfo::GetValidatedHeader accepts as a frame header. The
// one rule behind IsMp3File and the playlist writer's test of an open stream.
bool IsMp3Head(const std::uint8_t* head, std::size_t count);
// Extension ".WMA" / ".OGG" in any letter case; the file is not opened.
bool IsWmaFile(std::u16string_view fname);
bool IsOggFile(std::u16string_view fname);

#pragma once
// Code-page conversion of the operating system: MultiByteToWideChar and WideCharToMultiByte on
// Windows, iconv of the C library on Linux, with the same results:
//   MultiByteToWideChar(cp, MB_PRECOMPOSED) -> codePageToUtf16
//   WideCharToMultiByte(CP_ACP, default "?") -> utf16ToDefaultCodePage
//   MultiByteToWideChar(CP_UTF8)            -> utf8ToUtf16 (never fails)
// Code page 0 is the system's default 8-bit code page: the ANSI code page (GetACP) on Windows,
// Windows-1252 on Linux.
#include <string>
#include <string_view>

namespace platform {

// The code page of an ID3v1 record's text, and the default where the system has none.
constexpr int DefaultCodePageNumber = 1252;
// What code page 0 stands for on this system.
int defaultCodePage();

// Bytes of a numbered 8-bit or multi-byte code page (0 = defaultCodePage()) to
// UTF-16, precomposed. Empty when the code page is unknown or the bytes do not convert.
std::u16string codePageToUtf16(int codePage, std::string_view bytes);
// UTF-16 to the default code page; what it cannot hold becomes "?".
std::string utf16ToDefaultCodePage(std::u16string_view text);
// UTF-16 to the given code page ("?" for what it cannot hold); empty for an unknown one.
std::string utf16ToCodePage(int codePage, std::u16string_view text);
// Whether the system knows the code page.
bool codePageKnown(int codePage);

// UTF-8 to UTF-16; invalid sequences become U+FFFD, never an error.
std::u16string utf8ToUtf16(std::string_view bytes);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

// What the conversions of every system share.
namespace codepages {
std::u16string windows1252ToUtf16(std::string_view bytes);
// What Windows-1252 cannot hold becomes "?", a surrogate pair one "?".
std::string utf16ToWindows1252(std::u16string_view text);
// Code pages in which a character may take several bytes.
bool isMultiByte(int codePage);
// Where the zero bytes begin behind the start of a character cut off at at, or npos when the
// bytes from at on are not one cut character followed only by zero bytes.
std::size_t cutCharacterEnd(int codePage, std::string_view bytes, std::size_t at);
} // namespace codepages

} // namespace platform

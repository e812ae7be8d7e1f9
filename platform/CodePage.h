#pragma once
// Code-page conversion of the operating system, for Linux (iconv of the C library):
//   MultiByteToWideChar(cp, MB_PRECOMPOSED) -> codePageToUtf16
//   WideCharToMultiByte(CP_ACP, default "?") -> utf16ToDefaultCodePage
//   MultiByteToWideChar(CP_UTF8)            -> utf8ToUtf16 (never fails)
// Code page 0 is the system's default 8-bit code page, which is Windows-1252 here.
#include <string>
#include <string_view>

namespace platform {

constexpr int DefaultCodePageNumber = 1252;

// Bytes of a numbered 8-bit or multi-byte code page (0 = the default, Windows-1252) to
// UTF-16, precomposed. Empty when the code page is unknown or the bytes do not convert.
std::u16string codePageToUtf16(int codePage, std::string_view bytes);
// UTF-16 to the default code page; what it cannot hold becomes "?".
std::string utf16ToDefaultCodePage(std::u16string_view text);
// UTF-16 to the given code page ("?" for what it cannot hold); empty for an unknown one.
std::string utf16ToCodePage(int codePage, std::u16string_view text);
// Whether iconv knows the code page.
bool codePageKnown(int codePage);

// UTF-8 to UTF-16; invalid sequences become U+FFFD, never an error.
std::u16string utf8ToUtf16(std::string_view bytes);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

} // namespace platform

#pragma once
// Text encodings of ID3v2 and the code-page record with which 8-bit tag text written in a
// code page other than the system's can be read correctly.
#include <cstdint>
#include <string>
#include <string_view>

// The encoding byte in front of ID3v2 text.
enum TTextEncoding : std::uint8_t {
    TE_Ansi = 0,     // 8-bit characters in the default or the configured code page
    TE_UTF16 = 1,    // UTF-16 with a byte-order mark
    TE_UTF16BE = 2,  // UTF-16 big-endian, no byte-order mark
    UTF8 = 3         // UTF-8
};
static_assert(UTF8 == 3);

// An undefined encoding byte (4 to 255) reads as 8-bit text.
TTextEncoding ByteToTextEncoding(std::uint8_t Value);

// A code page for 8-bit text. Plain value, copied on assignment.
struct TCodePage {
    std::u16string Description;  // human-readable name
    std::uint32_t CodePage = 0;  // Windows code-page number; 0 = the system's default
    std::int32_t Index = 0;      // position in a caller's list of code pages

    friend bool operator==(const TCodePage&, const TCodePage&) = default;
};

// "System default", code page 0, index 0: what every frame and tag starts with.
extern const TCodePage DefaultCharCode;

// A caller's code-page choices per script. No frame or tag operation takes it; it is kept
// for programs that offer these choices to their users.
struct TConvertOptions {
    TCodePage Greek;
    TCodePage Cyrillic;
    TCodePage Hebrew;
    TCodePage Arabic;
    TCodePage Thai;
    TCodePage Korean;
    TCodePage Chinese;
    TCodePage Japanese;
    bool AlwaysWriteUnicode = false;
    bool AutoDetectCodePage = false;
};

// 8-bit text to UTF-16. With autoCorrect the bytes are read in codePage (precomposed), and
// when that yields nothing (an unknown number, say) in the default code page; without it
// always in the default code page. Shared by the ID3v1 and ID3v2 readers.
std::u16string AnsiToUnicode(std::string_view bytes, std::uint32_t codePage, bool autoCorrect);

// UTF-16 to 8-bit text in the default code page; a character it cannot hold becomes "?".
std::string UnicodeToAnsi(std::u16string_view text);

// Whether any UTF-16 code unit lies above 0xFF, so that 8-bit text cannot hold the string.
bool IsUnicodeNeeded(std::u16string_view aString);

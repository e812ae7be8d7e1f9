/*
 * Maps ID3v2 encoding bytes to TTextEncoding and converts 8-bit tag text to and from UTF-16
 * through the platform's code-page routines. The functions share no state, so they may be called
 * in any order.
 */
#include "tags/U_CharCode.h"

#include "platform/CodePage.h"

const TCodePage DefaultCharCode{u"System default", 0, 0};


TTextEncoding ByteToTextEncoding(std::uint8_t Value)
{
    switch (Value) {
    case 1: return TE_UTF16;
    case 2: return TE_UTF16BE;
    case 3: return UTF8;
    default: return TE_Ansi;
    }
}

std::u16string AnsiToUnicode(std::string_view bytes, std::uint32_t codePage, bool autoCorrect)
{
    if (bytes.empty())
        return {};
    if (autoCorrect && codePage != 0) {
        // Numbers beyond int cannot name a code page; treat them as unknown.
        if (codePage <= 0x7FFFFFFFu) {
            std::u16string text = platform::codePageToUtf16(static_cast<int>(codePage), bytes);
            // An empty result for non-empty bytes means the code page gave nothing, so the default
            // code page below is used instead.
            if (!text.empty())
                return text;
        }
    }
    return platform::codePageToUtf16(0, bytes);
}

std::string UnicodeToAnsi(std::u16string_view text)
{
    return platform::utf16ToDefaultCodePage(text);
}

bool IsUnicodeNeeded(std::u16string_view aString)
{
    for (char16_t c : aString)
        if (c > 0xFF)
            return true;
    return false;
}

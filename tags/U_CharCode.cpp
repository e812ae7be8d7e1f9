#include "tags/U_CharCode.h"

#include "platform/CodePage.h"

const TCodePage DefaultCharCode{u"System default", 0, 0};

namespace {

// Windows-1252, the default code page here, from 0x80 to 0x9F; the rest is Latin-1. The five
// bytes the code page leaves undefined keep their own value, as the system converter does.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

std::u16string defaultCodePageToUnicode(std::string_view bytes)
{
    std::u16string text(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        text[i] = (b >= 0x80 && b <= 0x9F) ? Cp1252High[b - 0x80] : static_cast<char16_t>(b);
    }
    return text;
}

// The byte of the default code page for a character, or 0 when it has none (U+0000 itself
// is handled by the caller).
std::uint8_t defaultCodePageByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<std::uint8_t>(c);
    for (std::uint8_t i = 0; i < 32; ++i)
        if (Cp1252High[i] == c)
            return static_cast<std::uint8_t>(0x80 + i);
    return 0;
}

} // namespace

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
            if (!text.empty())
                return text;
        }
    }
    return defaultCodePageToUnicode(bytes);
}

std::string UnicodeToAnsi(std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == 0) {
            bytes.push_back('\0');
            continue;
        }
        const std::uint8_t b = defaultCodePageByte(c);
        if (b != 0) {
            bytes.push_back(static_cast<char>(b));
            continue;
        }
        // A surrogate pair is one character and becomes one "?".
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            ++i;
        bytes.push_back('?');
    }
    return bytes;
}

bool IsUnicodeNeeded(std::u16string_view aString)
{
    for (char16_t c : aString)
        if (c > 0xFF)
            return true;
    return false;
}

#include "platform/CodePage.h"

#include "platform/Utf8.h"

#include <iterator>

namespace platform {

namespace codepages {

// Windows-1252 from 0x80 to 0x9F; the rest of the code page is Latin-1. The five bytes it
// leaves undefined stand for themselves, as with the Windows converter, so that such a byte
// survives being read and written again.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

std::u16string windows1252ToUtf16(std::string_view bytes)
{
    std::u16string text(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        text[i] = (b >= 0x80 && b <= 0x9F) ? Cp1252High[b - 0x80] : static_cast<char16_t>(b);
    }
    return text;
}

std::string utf16ToWindows1252(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char byte = '?';
        for (std::size_t k = 0; k < std::size(Cp1252High); ++k)
            if (Cp1252High[k] == c)
                byte = static_cast<char>(0x80 + k);
        // A surrogate pair is one character and becomes one "?".
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            ++i;
        out.push_back(byte);
    }
    return out;
}

// Code pages in which a character may take several bytes.
bool isMultiByte(int codePage)
{
    switch (codePage) {
    case 932: case 936: case 949: case 950: case 65001:
        return true;
    default:
        return false;
    }
}

// Where the zero bytes begin behind the start of a character cut off at at, or npos when the
// bytes from at on are not one cut character followed only by zero bytes.
std::size_t cutCharacterEnd(int codePage, std::string_view bytes, std::size_t at)
{
    const std::size_t longest = codePage == 65001 ? 4 : 2;
    const std::size_t zeros = bytes.find('\0', at);
    if (zeros == std::string_view::npos || zeros == at || zeros - at >= longest)
        return std::string_view::npos;
    if (bytes.find_first_not_of('\0', zeros) != std::string_view::npos)
        return std::string_view::npos;
    return zeros;
}

} // namespace codepages

std::string utf16ToDefaultCodePage(std::u16string_view text)
{
    return utf16ToCodePage(0, text);
}

std::u16string utf8ToUtf16(std::string_view bytes)
{
    return utf8::decode(bytes, utf8::Invalid::Replace);
}

std::string utf16ToUtf8(std::u16string_view text)
{
    return utf8::encode(text, utf8::Invalid::Replace);
}

} // namespace platform

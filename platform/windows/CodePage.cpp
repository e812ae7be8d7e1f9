#include "platform/CodePage.h"

#include "platform/windows/Win32.h"

#include <algorithm>
#include <string>

namespace platform {

namespace {

using namespace codepages;

constexpr char16_t ReplacementCharacter = 0xFFFD;

int resolve(int codePage)
{
    return codePage == 0 ? defaultCodePage() : codePage;
}

// Conversions that fail instead of guessing, so that a byte or character without a place in
// the code page is handled here, the same on every system. UTF-8 takes no other flag.
DWORD toUtf16Flags(int codePage)
{
    return codePage == 65001 ? MB_ERR_INVALID_CHARS : MB_PRECOMPOSED | MB_ERR_INVALID_CHARS;
}

// Windows gives the bytes that its 125x code pages leave undefined a character of their own (the
// C1 control of the same number, or one for private use); the C library knows them as undefined.
// Windows-1252 keeps them, as on Linux, and has a table of its own.
bool isWindowsAnsi(int codePage)
{
    return codePage >= 1250 && codePage <= 1258;
}

bool standsForUndefined(char16_t c)
{
    return (c >= 0x80 && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF);
}

// The UTF-16 form of bytes, or false when the code page has none for them.
bool convert(int codePage, std::string_view bytes, std::u16string& out)
{
    out.clear();
    if (bytes.empty())
        return true;
    const int length = static_cast<int>(bytes.size());
    const int need = ::MultiByteToWideChar(static_cast<UINT>(codePage), toUtf16Flags(codePage), bytes.data(), length,
                                           nullptr, 0);
    if (need <= 0)
        return false;
    std::wstring wide(static_cast<std::size_t>(need), L'\0');
    if (::MultiByteToWideChar(static_cast<UINT>(codePage), toUtf16Flags(codePage), bytes.data(), length, wide.data(),
                              need) != need)
        return false;
    out = win32::fromWide(wide);
    return true;
}

// How many bytes the character starting at bytes[at] takes in a multi-byte code page.
std::size_t characterLength(int codePage, std::string_view bytes, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (codePage == 65001)
        return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return ::IsDBCSLeadByteEx(static_cast<UINT>(codePage), lead) ? 2 : 1;
}

} // namespace

int defaultCodePage()
{
    return static_cast<int>(::GetACP());
}

bool codePageKnown(int codePage)
{
    CPINFO info{};
    return ::GetCPInfo(static_cast<UINT>(resolve(codePage)), &info) != 0;
}

std::u16string codePageToUtf16(int codePage, std::string_view bytes)
{
    codePage = resolve(codePage);
    if (codePage == DefaultCodePageNumber)
        return windows1252ToUtf16(bytes);
    std::u16string out;
    if (!codePageKnown(codePage))
        return out;
    if (convert(codePage, bytes, out)) {
        // A single-byte code page gives one unit per byte.
        if (isWindowsAnsi(codePage) && out.size() == bytes.size())
            std::replace_if(out.begin(), out.end(), standsForUndefined, ReplacementCharacter);
        return out;
    }
    // Something did not convert: character by character, as the C library's converter goes.
    out.clear();
    std::u16string one;
    for (std::size_t at = 0; at < bytes.size();) {
        if (!isMultiByte(codePage)) {
            // A byte that a single-byte code page leaves undefined spoils only itself.
            const bool known = convert(codePage, bytes.substr(at, 1), one) && one.size() == 1 &&
                               !(isWindowsAnsi(codePage) && standsForUndefined(one[0]));
            out += known ? one : std::u16string(1, ReplacementCharacter);
            ++at;
            continue;
        }
        const std::size_t length = characterLength(codePage, bytes, at);
        // A character cut off by the end of a fixed-length field: what is complete stays.
        if (at + length > bytes.size())
            break;
        if (convert(codePage, bytes.substr(at, length), one)) {
            out += one;
            at += length;
            continue;
        }
        // The same cut, with the field's zero bytes behind it: those stay, as the zero padding
        // of any other text; other bytes that are no text of the code page: the caller falls back.
        const std::size_t zeros = cutCharacterEnd(codePage, bytes, at);
        if (zeros == std::string_view::npos)
            return {};
        out.append(bytes.size() - zeros, u'\0');
        break;
    }
    return out;
}

std::string utf16ToCodePage(int codePage, std::u16string_view text)
{
    codePage = resolve(codePage);
    if (codePage == DefaultCodePageNumber)
        return utf16ToWindows1252(text);
    std::string out;
    if (text.empty() || !codePageKnown(codePage))
        return out;
    out.reserve(text.size());
    const bool utf8 = codePage == 65001;
    // No "best fit" ("a" for "ā"): what the code page cannot hold becomes "?".
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    char buffer[16];
    for (std::size_t i = 0; i < text.size();) {
        // One character (one unit, or a surrogate pair) at a time, so that a character the
        // code page cannot hold becomes a single "?".
        std::size_t units = 1;
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            units = 2;
        if (isWindowsAnsi(codePage) && standsForUndefined(text[i])) {
            out.push_back('?');
            ++i;
            continue;
        }
        BOOL usedDefault = FALSE;
        const int n = ::WideCharToMultiByte(static_cast<UINT>(codePage), flags,
                                            reinterpret_cast<const wchar_t*>(text.data() + i), static_cast<int>(units),
                                            buffer, sizeof buffer, nullptr, utf8 ? nullptr : &usedDefault);
        if (n <= 0 || usedDefault)
            out.push_back('?');
        else
            out.append(buffer, static_cast<std::size_t>(n));
        i += units;
    }
    return out;
}

} // namespace platform

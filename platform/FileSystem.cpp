#include "platform/FileSystem.h"

#include "platform/Utf8.h"

#include <algorithm>

namespace platform {

// ---- file names -----------------------------------------------------------------------------

std::u16string fromNativePath(std::string_view bytes)
{
    return utf8::decode(bytes, utf8::Invalid::Escape);
}

std::string toNativePath(std::u16string_view path)
{
    return utf8::encode(path, utf8::Invalid::Escape);
}

// ---- listing --------------------------------------------------------------------------------

namespace {

// Upper case of one UTF-16 unit for the ordering of listings: ASCII and Latin-1 letters, as
// the file systems the program was designed for fold them; other units stay as they are.
char16_t upperUnit(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - 32);
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return static_cast<char16_t>(c - 32);
    if (c == 0xFF)
        return 0x178;
    return c;
}

} // namespace

int compareUpperOrdinal(std::u16string_view a, std::u16string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t ua = upperUnit(a[i]);
        const char16_t ub = upperUnit(b[i]);
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

} // namespace platform

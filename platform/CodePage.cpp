#include "platform/CodePage.h"

#include "platform/Utf8.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

// iconv names to try for a Windows code-page number.
std::vector<std::string> iconvNames(int codePage)
{
    if (codePage == 0)
        codePage = DefaultCodePageNumber;
    const std::string n = std::to_string(codePage);
    std::vector<std::string> names;
    switch (codePage) {
    case 932: names = {"CP932", "SHIFT_JIS"}; break;
    case 936: names = {"CP936", "GBK"}; break;
    case 949: names = {"CP949", "EUC-KR"}; break;
    case 950: names = {"CP950", "BIG5"}; break;
    case 20127: names = {"ASCII"}; break;
    case 20866: names = {"KOI8-R"}; break;
    case 21866: names = {"KOI8-U"}; break;
    case 65001: names = {"UTF-8"}; break;
    default:
        if (codePage >= 28591 && codePage <= 28606)
            names = {"ISO-8859-" + std::to_string(codePage - 28590)};
        break;
    }
    names.push_back("CP" + n);
    names.push_back("WINDOWS-" + n);
    names.push_back("IBM" + n);
    return names;
}

// Opens a converter between a code page and UTF-16LE in the given direction; returns
// (iconv_t)-1 when no name of the code page is known.
iconv_t openConverter(int codePage, bool toUtf16)
{
    for (const auto& name : iconvNames(codePage)) {
        const iconv_t cd = toUtf16 ? iconv_open("UTF-16LE", name.c_str())
                                   : iconv_open(name.c_str(), "UTF-16LE");
        if (cd != reinterpret_cast<iconv_t>(-1))
            return cd;
    }
    return reinterpret_cast<iconv_t>(-1);
}

struct ConverterGuard {
    iconv_t cd;
    ~ConverterGuard()
    {
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
};

} // namespace

bool codePageKnown(int codePage)
{
    static std::mutex mutex;
    static std::unordered_map<int, bool> known;
    std::lock_guard lock(mutex);
    auto it = known.find(codePage);
    if (it != known.end())
        return it->second;
    ConverterGuard g{openConverter(codePage, true)};
    const bool ok = g.cd != reinterpret_cast<iconv_t>(-1);
    known.emplace(codePage, ok);
    return ok;
}

std::u16string codePageToUtf16(int codePage, std::string_view bytes)
{
    if (bytes.empty() || !codePageKnown(codePage))
        return {};
    ConverterGuard g{openConverter(codePage, true)};
    if (g.cd == reinterpret_cast<iconv_t>(-1))
        return {};
    // Every code page here yields at most one UTF-16 pair per input byte.
    std::u16string out(bytes.size() * 2 + 2, u'\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* outp = reinterpret_cast<char*>(out.data());
    std::size_t outLeft = out.size() * sizeof(char16_t);
    while (inLeft > 0) {
        const std::size_t r = iconv(g.cd, &in, &inLeft, &outp, &outLeft);
        if (r != static_cast<std::size_t>(-1))
            break;
        if (errno == EILSEQ || errno == EINVAL) {
            // A byte the code page does not define: the system converter fails as a whole.
            return {};
        }
        return {};  // E2BIG cannot happen with the size above
    }
    out.resize(out.size() - outLeft / sizeof(char16_t));
    return out;
}

std::string utf16ToCodePage(int codePage, std::u16string_view text)
{
    if (text.empty())
        return {};
    ConverterGuard g{openConverter(codePage, false)};
    if (g.cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string out;
    out.reserve(text.size());
    char buf[256];
    std::size_t i = 0;
    while (i < text.size()) {
        // Convert one character (one unit, or a surrogate pair) at a time, so that a
        // character the code page cannot hold becomes a single "?".
        std::size_t units = 1;
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
            text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            units = 2;
        char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data() + i));
        std::size_t inLeft = units * sizeof(char16_t);
        char* outp = buf;
        std::size_t outLeft = sizeof buf;
        if (iconv(g.cd, &in, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1)) {
            iconv(g.cd, nullptr, nullptr, nullptr, nullptr);
            out.push_back('?');
        } else {
            out.append(buf, static_cast<std::size_t>(outp - buf));
        }
        i += units;
    }
    return out;
}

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

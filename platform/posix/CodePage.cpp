#include "platform/CodePage.h"

#include "platform/Utf8.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <mutex>
#include <string>
#include <map>
#include <utility>
#include <vector>

namespace platform {

namespace {

using namespace codepages;

bool isWindows1252(int codePage)
{
    return codePage == 0 || codePage == DefaultCodePageNumber;
}

const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);
constexpr char16_t ReplacementCharacter = 0xFFFD;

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
// NoConverter when no name of the code page is known.
iconv_t openConverter(int codePage, bool toUtf16)
{
    for (const auto& name : iconvNames(codePage)) {
        const iconv_t cd = toUtf16 ? iconv_open("UTF-16LE", name.c_str())
                                   : iconv_open(name.c_str(), "UTF-16LE");
        if (cd != NoConverter)
            return cd;
    }
    return NoConverter;
}

// Opening an iconv converter costs far more than converting a short tag text, so each one is
// opened once and kept. The lock also serialises use, since a converter carries state.
class ConverterCache {
public:
    ~ConverterCache()
    {
        for (auto& [key, cd] : m_converters)
            if (cd != NoConverter)
                iconv_close(cd);
    }

    // Runs use(cd) with the converter for the code page and direction under the lock;
    // returns false without calling it when the code page is unknown.
    template <typename Use>
    bool with(int codePage, bool toUtf16, Use use)
    {
        std::lock_guard lock(m_mutex);
        const auto key = std::make_pair(codePage, toUtf16);
        auto it = m_converters.find(key);
        if (it == m_converters.end())
            it = m_converters.emplace(key, openConverter(codePage, toUtf16)).first;
        if (it->second == NoConverter)
            return false;
        iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        use(it->second);
        return true;
    }

private:
    std::mutex m_mutex;
    std::map<std::pair<int, bool>, iconv_t> m_converters;
};

ConverterCache& converters()
{
    static ConverterCache cache;
    return cache;
}

} // namespace

bool codePageKnown(int codePage)
{
    return isWindows1252(codePage) || converters().with(codePage, true, [](iconv_t) {});
}

int defaultCodePage()
{
    return DefaultCodePageNumber;
}

std::u16string codePageToUtf16(int codePage, std::string_view bytes)
{
    if (isWindows1252(codePage))
        return windows1252ToUtf16(bytes);
    std::u16string out;
    if (bytes.empty())
        return out;
    converters().with(codePage, true, [&](iconv_t cd) {
        // Every code page here yields at most one UTF-16 pair per input byte.
        out.assign(bytes.size() * 2 + 2, u'\0');
        char* const begin = const_cast<char*>(bytes.data());
        char* in = begin;
        std::size_t inLeft = bytes.size();
        char* outp = reinterpret_cast<char*>(out.data());
        std::size_t outLeft = out.size() * sizeof(char16_t);
        while (iconv(cd, &in, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1)) {
            // A character cut off by the end of a fixed-length field: what is complete stays.
            if (errno == EINVAL)
                break;
            const auto at = static_cast<std::size_t>(in - begin);
            if (errno == EILSEQ && isMultiByte(codePage)) {
                // The same cut, with the field's zero bytes behind it: those stay, as the
                // zero padding of any other text.
                const std::size_t zeros = cutCharacterEnd(codePage, bytes, at);
                if (zeros == std::string_view::npos) {
                    // Bytes that are no text of this code page: the caller falls back.
                    out.clear();
                    return;
                }
                in = begin + zeros;
                inLeft = bytes.size() - zeros;
            } else if (errno == EILSEQ) {
                // A byte that a single-byte code page leaves undefined spoils only itself.
                std::memcpy(outp, &ReplacementCharacter, sizeof(char16_t));
                outp += sizeof(char16_t);
                outLeft -= sizeof(char16_t);
                ++in;
                --inLeft;
            } else {
                out.clear();
                return;
            }
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        out.resize(out.size() - outLeft / sizeof(char16_t));
    });
    return out;
}

std::string utf16ToCodePage(int codePage, std::u16string_view text)
{
    if (isWindows1252(codePage))
        return utf16ToWindows1252(text);
    std::string out;
    if (text.empty())
        return out;
    converters().with(codePage, false, [&](iconv_t cd) {
        out.reserve(text.size());
        char buf[256];
        std::size_t i = 0;
        while (i < text.size()) {
            // One character (one unit, or a surrogate pair) at a time, so that a character
            // the code page cannot hold becomes a single "?".
            std::size_t units = 1;
            if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
                text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
                units = 2;
            char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data() + i));
            std::size_t inLeft = units * sizeof(char16_t);
            char* outp = buf;
            std::size_t outLeft = sizeof buf;
            if (iconv(cd, &in, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1)) {
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                out.push_back('?');
            } else {
                out.append(buf, static_cast<std::size_t>(outp - buf));
            }
            i += units;
        }
    });
    return out;
}

} // namespace platform

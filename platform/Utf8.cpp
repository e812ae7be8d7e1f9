/*
 * Converts between UTF-8 bytes and UTF-16 text, with two local helpers that each append one code
 * point in one encoding. decode copies ASCII runs straight across and checks every longer
 * sequence; a byte that starts no valid sequence becomes U+FFFD or, with Escape, the lone unit
 * U+DC00 + byte. encode joins surrogate pairs back into code points and, with Escape, turns
 * U+DC80..U+DCFF back into the one byte, so escaped bytes survive the round trip.
 */
#include "platform/Utf8.h"

namespace platform::utf8 {

namespace {

void appendUtf16(std::u16string& out, char32_t cp)
{
    // Example: U+1F600 less 0x10000 is 0xF600; its high ten bits 0x3D give 0xD83D and its low ten
    // bits 0x200 give 0xDE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

void appendUtf8(std::string& out, char32_t cp)
{
    // The lead byte's high bits give the length; for example U+00E9 becomes 0xC3 0xA9.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

std::u16string decode(std::string_view bytes, Invalid invalid)
{
    std::u16string out;
    // No byte yields more than one unit, since four bytes make at most two units, so this is
    // enough.
    out.reserve(bytes.size());
    const std::size_t n = bytes.size();
    auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    // The bound check makes a sequence cut off by the end fail instead of reading past it.
    auto isCont = [&](std::size_t k) { return k < n && (byteAt(k) & 0xC0) == 0x80; };
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = byteAt(i);
        if (b < 0x80) {
            // A run of ASCII in one go.
            std::size_t end = i + 1;
            while (end < n && byteAt(end) < 0x80)
                ++end;
            const std::size_t at = out.size();
            out.resize(at + (end - i));
            for (std::size_t k = i; k < end; ++k)
                out[at + (k - i)] = static_cast<char16_t>(byteAt(k));
            i = end;
            continue;
        }
        char32_t cp = 0;
        std::size_t len = 0;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if (b >= 0xC2 && b <= 0xDF && isCont(i + 1)) {
            cp = (char32_t(b & 0x1F) << 6) | (byteAt(i + 1) & 0x3F);
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF && isCont(i + 1) && isCont(i + 2)) {
            cp = (char32_t(b & 0x0F) << 12) | (char32_t(byteAt(i + 1) & 0x3F) << 6) |
                 (byteAt(i + 2) & 0x3F);
            // Overlong forms and encoded surrogates are invalid.
            len = (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) ? 3 : 0;
        } else if (b >= 0xF0 && b <= 0xF4 && isCont(i + 1) && isCont(i + 2) && isCont(i + 3)) {
            cp = (char32_t(b & 0x07) << 18) | (char32_t(byteAt(i + 1) & 0x3F) << 12) |
                 (char32_t(byteAt(i + 2) & 0x3F) << 6) | (byteAt(i + 3) & 0x3F);
            // Rejects overlong forms below 0x10000 and leads such as 0xF4 0x90 that go past
            // U+10FFFF.
            len = (cp >= 0x10000 && cp <= 0x10FFFF) ? 4 : 0;
        }
        // Only the lead byte is consumed, so its continuation bytes are looked at again, and each
        // becomes a unit of its own: a cut-off 0xE2 0x82 gives two.
        if (len == 0) {
            out.push_back(invalid == Invalid::Escape ? static_cast<char16_t>(0xDC00 + b) : u'\uFFFD');
            ++i;
            continue;
        }
        appendUtf16(out, cp);
        i += len;
    }
    return out;
}

std::string encode(std::u16string_view text, Invalid invalid)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp < 0x80) {
            // A run of ASCII, as most of a path is, in one go.
            std::size_t end = i + 1;
            while (end < text.size() && text[end] < 0x80)
                ++end;
            const std::size_t at = out.size();
            out.resize(at + (end - i));
            for (std::size_t k = i; k < end; ++k)
                out[at + (k - i)] = static_cast<char>(text[k]);
            // The loop's ++i then lands on end.
            i = end - 1;
            continue;
        }
        // Example: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (invalid == Invalid::Escape && cp >= 0xDC80 && cp <= 0xDCFF) {
            out.push_back(static_cast<char>(cp - 0xDC00));
            continue;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

} // namespace platform::utf8

/*
 * Provides 1-based search and cut helpers, path splitting and decimal text on UTF-16 strings. Pos_
 * is the shared search, and both cut helpers turn its position back into an index.
 */
#include "util/UStrHelp.h"

#include <string>

std::size_t Pos_(std::u16string_view part, std::u16string_view all)
{
    if (part.empty() || all.empty() || all.size() < part.size())
        return 0;
    // rfind looks for the last start at or before the end, overlapping matches included.
    const std::size_t found = all.rfind(part);
    // Turns the index into a 1-based position: "/" in "a/b/c" is found at index 3 and returned as
    // 4.
    return found == std::u16string_view::npos ? 0 : found + 1;
}

std::u16string BackSlash(std::u16string_view Dir, char16_t delimiter)
{
    std::u16string result(Dir);
    if (!result.empty() && result.back() != delimiter)
        result.push_back(delimiter);
    return result;
}

std::u16string CopyFromLast(std::u16string_view kennStr, std::u16string_view src)
{
    const std::size_t p = Pos_(kennStr, src);
    if (p == 0)
        return {};
    // "ab--cd" with "--" gives p 3, and 3 - 1 + 2 = 4, so the result is "cd".
    return std::u16string(src.substr(p - 1 + kennStr.size()));
}

std::u16string CutUpFromLast(std::u16string_view kennStr, std::u16string_view src)
{
    const std::size_t p = Pos_(kennStr, src);
    if (p == 0)
        return std::u16string(src);
    // substr(p) starts one unit past the match, so the same input gives "-cd".
    return std::u16string(src.substr(p));
}

PathParts SplitPath(std::u16string_view path, char16_t delimiter)
{
    const std::size_t cut = path.rfind(delimiter);
    if (cut == std::u16string_view::npos)
        return {{}, path};
    return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

std::u16string DecimalText(std::int64_t value)
{
    // to_string yields only ASCII digits and '-', so widening each char is exact.
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

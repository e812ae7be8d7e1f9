#pragma once
// The shared tables of the tag library: the numbered music genres, the ISO 639-2 language
// codes with their English names, and the default description of new rating frames.
//
// The lists are constant data, complete before any code of the program runs and never changed
// afterwards, so they need no start-up or shut-down step and may be read from anywhere.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Case-insensitive equality of two names. Letters are folded in ASCII and in the Latin-1 range
// (U+00C0..U+00DE against U+00E0..U+00FE, U+0178 against U+00FF); every other code unit must
// match exactly. That covers every name of the tables below.
bool SameTextIgnoringCase(std::u16string_view a, std::u16string_view b);

// A fixed, ordered list of UTF-16 names. Entries keep their order, duplicates are kept, and a
// lookup gives the first entry that equals the text case-insensitively.
class TagNameList {
public:
    constexpr explicit TagNameList(std::span<const std::u16string_view> entries)
        : m_entries(entries)
    {
    }

    int count() const { return static_cast<int>(m_entries.size()); }
    // The entry at index, or an empty text for an index outside the list.
    std::u16string_view operator[](int index) const
    {
        return index >= 0 && index < count() ? m_entries[static_cast<std::size_t>(index)]
                                             : std::u16string_view{};
    }
    // Index of the first entry equal to text (SameTextIgnoringCase), or -1.
    int indexOf(std::u16string_view text) const;
    // Appends every entry, in list order, to target (to fill a selection box, say).
    void copyTo(std::vector<std::u16string>& target) const;

    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

private:
    std::span<const std::u16string_view> m_entries;
};

// Genre names; the index of a name is its genre number. 0..79 are the genres of the ID3v1
// definition, 80..147 the widely used extension, 148..191 the later one that the common
// taggers name too.
extern const TagNameList Genres;
inline constexpr int GenreCount = 192;

// ISO 639-2 codes (three lower-case letters, ascending) and, at the same index, the English
// name of the language. Some codes and some names occur twice; lookups find the first row.
extern const TagNameList LanguageCodes;
extern const TagNameList LanguageNames;
inline constexpr int LanguageCount = 427;

// Windows-1252 text that a new rating frame receives as its e-mail field when it is asked for
// with the wildcard description "*".
extern const std::string_view DefaultRatingDescription;

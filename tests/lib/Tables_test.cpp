/*
 * Checks the fixed tag tables: the genre list, the two parallel language lists (codes and names
 * sharing one row index), the case folding they use, and the default rating description. indexOf
 * is checked for case-insensitive lookup, for returning the first matching row, and for returning
 * -1 when nothing matches. The index operator returns empty text outside the list, copyTo appends
 * a list to a vector, and narrow only makes failure messages readable.
 */
#include "tags/LiedTags_Tables.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

std::string narrow(std::u16string_view text)
{
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

} // namespace

TEST(Genres, SizeAndLandmarks)
{
    // With 192 names the valid indices run from 0 to 191, so 192 below is the first index past the
    // end.
    ASSERT_EQ(Genres.count(), 192);
    EXPECT_EQ(Genres[0], u"Blues");
    EXPECT_EQ(Genres[17], u"Rock");
    EXPECT_EQ(Genres[79], u"Hard Rock");    // last genre of the ID3v1 definition
    EXPECT_EQ(Genres[80], u"Folk");
    EXPECT_EQ(Genres[125], u"Dance Hall");
    EXPECT_EQ(Genres[126], u"Goa");
    EXPECT_EQ(Genres[147], u"Synthpop");
    // The second extension, numbered as the common taggers number it.
    EXPECT_EQ(Genres[148], u"Abstract");
    EXPECT_EQ(Genres[163], u"Garage");
    EXPECT_EQ(Genres[185], u"Neue Deutsche Welle");
    EXPECT_EQ(Genres[189], u"Dubstep");
    EXPECT_EQ(Genres[191], u"Psybient");
    // The odd spellings other programs rely on.
    EXPECT_EQ(Genres[67], u"Psychadelic");
    EXPECT_EQ(Genres[92], u"Progessive Rock");
    EXPECT_EQ(Genres[85], u"Bebob");
    EXPECT_EQ(Genres[123], u"A capella");
    EXPECT_EQ(Genres[133], u"Negerunk");
    EXPECT_EQ(Genres[144], u"Trash Metal");
    // Outside the list: an empty text, no fault.
    EXPECT_EQ(Genres[-1], u"");
    EXPECT_EQ(Genres[192], u"");
}

TEST(Genres, NoTwoNamesEqualIgnoringCase)
{
    // indexOf returns the first matching row, so two names equal apart from case would make the
    // later one report the earlier index and fail here.
    for (int i = 0; i < Genres.count(); ++i)
        EXPECT_EQ(Genres.indexOf(Genres[i]), i) << narrow(Genres[i]);
}

TEST(Genres, LookupIgnoresCase)
{
    struct Case {
        std::u16string_view text;
        int index;
    };
    // Only letter case is ignored: the trailing space in "Rock " and the missing spaces in
    // "Rock&Roll" both give -1, and the empty text matches no genre.
    const Case cases[] = {
        {u"ROCK & ROLL", 78}, {u"rock", 17},   {u"rOcK", 17}, {u"jpop", 146},
        {u"Rock ", -1},       {u"Rock&Roll", -1}, {u"", -1},  {u"Rockabilly", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Genres.indexOf(c.text), c.index) << narrow(c.text);
}

TEST(Tables, CaseFoldingCoversAsciiAndLatin1Only)
{
    // U+00DC and U+00FC are 32 apart, like the ASCII letters.
    EXPECT_TRUE(SameTextIgnoringCase(u"VOLAP\u00DCK", u"Volap\u00FCk"));
    EXPECT_TRUE(SameTextIgnoringCase(u"\u00C0\u00DE", u"\u00E0\u00FE"));
    // This pair is not 32 apart (0x178 against 0xFF), so it needs its own rule.
    EXPECT_TRUE(SameTextIgnoringCase(u"\u0178", u"\u00FF"));
    // The multiplication and division signs are no letters.
    EXPECT_FALSE(SameTextIgnoringCase(u"\u00D7", u"\u00F7"));
    // "@" and "`" sit just outside the letters of ASCII.
    EXPECT_FALSE(SameTextIgnoringCase(u"@", u"`"));
    EXPECT_FALSE(SameTextIgnoringCase(u"[", u"{"));
    // Texts of different length never match, even when one is a prefix of the other.
    EXPECT_FALSE(SameTextIgnoringCase(u"ab", u"abc"));
}

TEST(Languages, ParallelListsOfCodesAndNames)
{
    // Both lists must have the same length, because one index picks the code and the name of the
    // same row.
    ASSERT_EQ(LanguageCodes.count(), 427);
    ASSERT_EQ(LanguageNames.count(), 427);
    struct Row {
        int index;
        std::u16string_view code;
        std::u16string_view name;
    };
    const Row rows[] = {
        {0, u"aar", u"Afar"},
        {5, u"afa", u"Afro-Asiatic (Other)"},
        {40, u"bel", u"Byelorussian"},
        {426, u"zun", u"Zuni"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(LanguageCodes[r.index], r.code);
        EXPECT_EQ(LanguageNames[r.index], r.name);
    }
    // Codes are three lower-case letters in ascending order.
    for (int i = 0; i < LanguageCodes.count(); ++i) {
        const auto code = LanguageCodes[i];
        ASSERT_EQ(code.size(), 3u) << i;
        for (char16_t c : code)
            EXPECT_TRUE(c >= u'a' && c <= u'z') << i;
        if (i > 0) {
            // EXPECT_LE compares by code unit and allows equal neighbours, because a code such as
            // "ine" or "mak" occurs on two rows.
            EXPECT_LE(LanguageCodes[i - 1], code) << narrow(code);
        }
    }
}

TEST(Languages, LookupsFindTheFirstRow)
{
    struct Case {
        const TagNameList& list;
        std::u16string_view text;
        std::u16string_view code;  // of the row found
        std::u16string_view name;
    };
    // A code can sit on two rows ("ine" is also Interlingue and "mak" is also Makasar), and a
    // lookup returns the earlier row. Names are looked up without case, and so are codes ("MAK").
    const Case cases[] = {
        {LanguageCodes, u"ine", u"ine", u"Indo-European (Other)"},
        {LanguageCodes, u"MAK", u"mak", u"Macedonian"},
        {LanguageCodes, u"ssw", u"ssw", u"Siswant"},
        {LanguageNames, u"German", u"deu", u"German"},
        {LanguageNames, u"french", u"fra", u"French"},
        {LanguageNames, u"Interlingue", u"ine", u"Interlingue"},
        {LanguageNames, u"Makasar", u"mak", u"Makasar"},
        {LanguageNames, u"VOLAP\u00DCK", u"vol", u"Volap\u00FCk"},
        {LanguageCodes, u"eng", u"eng", u"English"},
        {LanguageCodes, u"ger", u"ger", u"German"},
    };
    for (const auto& c : cases) {
        const int i = c.list.indexOf(c.text);
        ASSERT_GE(i, 0) << narrow(c.text);
        EXPECT_EQ(LanguageCodes[i], c.code) << narrow(c.text);
        EXPECT_EQ(LanguageNames[i], c.name) << narrow(c.text);
    }
    EXPECT_EQ(LanguageCodes.indexOf(u"xyz"), -1);
    EXPECT_EQ(LanguageNames.indexOf(u"Klingon"), -1);
}

// Exactly these names occur twice, each with these two codes; any other repeat is a typo.
TEST(Languages, NamesThatOccurTwice)
{
    const std::map<std::u16string, std::set<std::u16string>> expected = {
        {u"Albanian", {u"alb", u"sqi"}},     {u"Armenian", {u"arm", u"hye"}},
        {u"Basque", {u"baq", u"eus"}},       {u"Tibetan", {u"bod", u"tib"}},
        {u"Burmese", {u"bur", u"mya"}},      {u"Czech", {u"ces", u"cze"}},
        {u"Chinese", {u"chi", u"zho"}},      {u"Welsh", {u"cym", u"wel"}},
        {u"German", {u"deu", u"ger"}},       {u"Dutch", {u"dut", u"nla"}},
        {u"Greek, Modern (1453-)", {u"ell", u"gre"}},
        {u"Spanish", {u"esl", u"spa"}},      {u"Persian", {u"fas", u"per"}},
        {u"French", {u"fra", u"fre"}},       {u"Gaelic (Scots)", {u"gae", u"gdh"}},
        {u"Irish", {u"gai", u"iri"}},        {u"Georgian", {u"geo", u"kat"}},
        {u"Icelandic", {u"ice", u"isl"}},    {u"Javanese", {u"jav", u"jaw"}},
        {u"Macedonian", {u"mac", u"mak"}},   {u"Maori", {u"mao", u"mri"}},
        {u"Malay", {u"may", u"msa"}},        {u"Romanian", {u"ron", u"rum"}},
        {u"Slovak", {u"slk", u"slo"}},       {u"Swedish", {u"sve", u"swe"}},
    };
    std::map<std::u16string, std::set<std::u16string>> found;
    for (int i = 0; i < LanguageNames.count(); ++i)
        found[std::u16string(LanguageNames[i])].insert(std::u16string(LanguageCodes[i]));
    // Names with a single code are dropped, so only names that repeat remain. The map comparison
    // then fails on any missing name, any extra name, or any name with a third code.
    std::erase_if(found, [](const auto& entry) { return entry.second.size() < 2; });
    EXPECT_EQ(found, expected);
}

TEST(Languages, OnlyVolapukLeavesAscii)
{
    for (int i = 0; i < LanguageNames.count(); ++i) {
        bool ascii = true;
        for (char16_t c : LanguageNames[i])
            ascii = ascii && c < 0x80;
        // A name must contain a unit of 0x80 or above exactly when its code is "vol".
        EXPECT_EQ(ascii, LanguageCodes[i] != u"vol") << narrow(LanguageNames[i]);
    }
}

TEST(Tables, CopyToAppendsInListOrder)
{
    std::vector<std::u16string> box{u"(keep)"};
    Genres.copyTo(box);
    // One kept entry plus 192 genres; each genre lands one place after its own index, so box[148]
    // holds Genres[147].
    ASSERT_EQ(box.size(), 193u);
    EXPECT_EQ(box[0], u"(keep)");
    EXPECT_EQ(box[1], u"Blues");
    EXPECT_EQ(box[148], u"Synthpop");
    EXPECT_EQ(box[192], u"Psybient");
}

TEST(Tables, DefaultRatingDescriptionNamesTheLibrary)
{
    EXPECT_NE(DefaultRatingDescription.find("LiedTags"), std::string_view::npos);
    // Each byte is compared as unsigned char, so bytes of 0x80 and above pass and only control
    // bytes below 0x20 fail.
    for (char c : DefaultRatingDescription)
        EXPECT_GE(static_cast<unsigned char>(c), 0x20);  // printable 8-bit text, no terminator
}

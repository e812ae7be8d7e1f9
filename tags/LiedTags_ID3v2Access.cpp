/*
 * Reads and edits the frames of an ID3v2 tag, which the tag owns through the `Frames` vector. A
 * kind from `TFrameIDs` is turned into the identifier string for the tag's major version. Lookups
 * then scan `Frames` in order and return the index of the first match, or -1. Getters read through
 * that index. Setters follow one pattern: an empty value erases the found frame, a non-empty value
 * updates it, and otherwise a new frame is appended with the tag's text settings. A "*" argument
 * lets several lookups match any language, description or e-mail. Genre and year helpers convert
 * between display text and stored text before calling the plain text accessors.
 */
#include "tags/LiedTags_ID3v2.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "tags/LiedTags_Tables.h"

namespace {

// As a language, e-mail or MIME type, "*" matches any value in the lookups that accept it.
constexpr char Wildcard[] = "*";
// The same wildcard for descriptions, which are UTF-16.
constexpr char16_t WildcardText[] = u"*";
// SetDescribedTextFrame puts this in place of any language that is neither "*" nor three
// characters long.
constexpr char DefaultLanguage[] = "eng";
// The MIME type of a new picture when the caller passes "*" for the MIME type.
constexpr char DefaultPictureMime[] = "image/jpeg";
constexpr std::size_t LanguageLength = 3;
// -1 for a rating or counter: leave the value as it is.
constexpr std::int64_t Keep = -1;

// A stream that swallows what is written to it: the lookups read the key of a picture or
// private frame without copying its data anywhere.
class DiscardStream final : public platform::Stream {
public:
    // Reads nothing, so the stream looks empty to any code that reads from it.
    std::size_t read(void*, std::size_t) override { return 0; }
    // Reports every byte as written, so a frame writing its payload here sees no short write.
    std::size_t write(const void*, std::size_t count) override { return count; }
    std::int64_t seek(std::int64_t, platform::SeekOrigin) override { return 0; }
    std::int64_t size() override { return 0; }
    void setSize(std::int64_t) override {}
    bool canSetSize() const override { return false; }
    std::string name() const override { return "discarded data"; }
};

// Null and zero-length streams both count as no data; the picture and private-frame setters delete
// or skip a frame on either.
bool hasData(platform::Stream* s)
{
    return s != nullptr && s->size() > 0;
}

// A decimal integer with an optional sign and nothing else; false for anything else,
// including numbers beyond 32 bits.
bool parseInteger(std::u16string_view text, std::int32_t& value)
{
    // Narrows to ASCII first, because from_chars works on char; any code unit above 0x7F rejects
    // the text. For example, u"+42" gives 42 and true, u"4a" gives false because the parse stops
    // before the end, and u"2147483648" gives false because from_chars reports it out of range.
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F)
            return false;
        ascii.push_back(static_cast<char>(c));
    }
    const char* first = ascii.data();
    const char* last = first + ascii.size();
    // from_chars takes a leading '-' but not '+', so a '+' is stepped over here; "+" alone then
    // leaves nothing and fails.
    if (first != last && *first == '+')
        ++first;
    if (first == last)
        return false;
    const auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last;
}

// Strips leading and trailing code units at or below 0x20, that is spaces and control characters,
// and keeps inner ones. For example, u" \t1999\n" gives u"1999", and a string of only such
// characters gives an empty string.
std::u16string trimControls(std::u16string_view text)
{
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && text[b] <= 0x20)
        ++b;
    while (e > b && text[e - 1] <= 0x20)
        --e;
    return std::u16string(text.substr(b, e - b));
}

// Widens each byte to one char16_t, which is right only for ASCII input such as the digits from
// to_string.
std::u16string toText(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

} // namespace

// ---- identifiers and lookup --------------------------------------------------------------

std::string TID3v2Tag::GetFrameIDString(TFrameIDs ID) const
{
    // A kind outside the table of known frames gives an empty identifier, which kindExists treats
    // as a missing kind.
    if (ID >= ID3v2KnownFrameCount)
        return {};
    // The same kind can map to different strings in different major versions, so every lookup
    // depends on fVersion.Major.
    return std::string(ID3v2KnownFrames[ID].IDs[fVersion.Major]);
}

// Only the first frame with the identifier is found; any duplicates after it are never reached by
// the index-based accessors.
std::int32_t TID3v2Tag::GetFrameIndex(TFrameIDs ID) const
{
    const std::string id = GetFrameIDString(ID);
    for (std::size_t i = 0; i < Frames.size(); ++i)
        if (Frames[i]->FrameIDString() == id)
            return static_cast<std::int32_t>(i);
    return -1;
}

// Selects frames by frame type rather than by identifier, and compares the description exactly:
// "*" has no wildcard meaning here.
std::int32_t TID3v2Tag::GetUserTextFrameIndex(const std::u16string& aDescription) const
{
    std::u16string description;
    for (std::size_t i = 0; i < Frames.size(); ++i) {
        if (Frames[i]->GetFrameType() != FT_UserTextFrame)
            continue;
        // Only the out-parameter description is used; the value that is returned is ignored.
        Frames[i]->GetUserText(description);
        if (description == aDescription)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::int32_t TID3v2Tag::GetDescribedTextFrameIndex(TFrameIDs ID, const std::string& Language,
                                                   const std::u16string& Description) const
{
    const std::string id = GetFrameIDString(ID);
    // An empty language and "*" both match any language. Only u"*" matches any description, while
    // an empty description matches only frames whose description is empty.
    const bool anyLanguage = Language.empty() || Language == Wildcard;
    const bool anyDescription = Description == WildcardText;
    std::string language;
    std::u16string description;
    for (std::size_t i = 0; i < Frames.size(); ++i) {
        if (Frames[i]->FrameIDString() != id)
            continue;
        // Fills language and description from the frame; the text that is returned is not needed
        // for the match.
        Frames[i]->GetCommentsLyrics(language, description);
        // For example, Language "*" with Description u"" finds the first frame of the kind that
        // has an empty description, in any language; the standard comment and lyrics accessors
        // rely on this.
        if ((anyLanguage || language == Language) && (anyDescription || description == Description))
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

// The picture data goes to a DiscardStream, so only the description is kept from each candidate
// frame.
std::int32_t TID3v2Tag::GetPictureFrameIndex(const std::u16string& aDescription) const
{
    const std::string id = GetFrameIDString(IDv2_PICTURE);
    std::string mime;
    std::uint8_t type = 0;
    std::u16string description;
    DiscardStream discard;
    for (std::size_t i = 0; i < Frames.size(); ++i) {
        if (Frames[i]->FrameIDString() != id)
            continue;
        // The check sits inside the loop so that "*" returns the first picture frame without
        // reading it, and returns -1 when there is none.
        if (aDescription == WildcardText)
            return static_cast<std::int32_t>(i);
        Frames[i]->GetPicture(mime, type, description, discard);
        if (description == aDescription)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::int32_t TID3v2Tag::GetUserDefinedURLFrameIndex(const std::u16string& aDescription) const
{
    const std::string id = GetFrameIDString(IDv2_USERDEFINEDURL);
    std::u16string description;
    for (std::size_t i = 0; i < Frames.size(); ++i) {
        if (Frames[i]->FrameIDString() != id)
            continue;
        Frames[i]->GetUserdefinedURL(description);
        if (description == aDescription)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

// "*" returns the first popularimeter frame; any other string must equal the frame's e-mail
// exactly.
std::int32_t TID3v2Tag::GetPopularimaterFrameIndex(const std::string& aEMail) const
{
    const std::string id = GetFrameIDString(IDv2_RATING);
    std::string email;
    for (std::size_t i = 0; i < Frames.size(); ++i) {
        if (Frames[i]->FrameIDString() != id)
            continue;
        if (aEMail == Wildcard)
            return static_cast<std::int32_t>(i);
        Frames[i]->GetRating(email);
        if (email == aEMail)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

// Owner IDs are compared exactly, with no wildcard, and the payload of each candidate goes to a
// DiscardStream.
std::int32_t TID3v2Tag::GetPrivateFrameIndex(const std::string& aOwnerID) const
{
    const std::string id = GetFrameIDString(IDv2_PRIVATE);
    std::string owner;
    DiscardStream discard;
    for (std::size_t i = 0; i < Frames.size(); ++i) {
        if (Frames[i]->FrameIDString() != id)
            continue;
        Frames[i]->GetPrivateFrame(owner, discard);
        if (owner == aOwnerID)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

// ---- frames made by the accessors --------------------------------------------------------

namespace {

// Whether the tag's version has the kind: its identifier there is well formed, not the
// "----" placeholder.
bool kindExists(const std::string& id)
{
    return !id.empty() && ValidFrame(id);
}

// Frames created by the accessors carry the tag's text settings; AddFrame's do not.
TID3v2Frame& appendFrame(TFrameList& frames, const std::string& id, std::uint8_t major,
                         bool alwaysWriteUnicode, const TCodePage& charCode, bool autoCorrect)
{
    // The frame gets the tag's major version and copies the tag's current Unicode, code-page and
    // autocorrect settings.
    auto frame = std::make_unique<TID3v2Frame>(id, static_cast<TID3v2FrameVersions>(major));
    frame->SetAlwaysWriteUnicode(alwaysWriteUnicode);
    frame->SetCharCode(charCode);
    frame->SetAutoCorrectCodepage(autoCorrect);
    frames.push_back(std::move(frame));
    // The frame sits behind a unique_ptr, so this reference stays valid when the vector grows,
    // until that element is erased.
    return *frames.back();
}

} // namespace

// ---- text and URL frames -----------------------------------------------------------------

std::u16string TID3v2Tag::GetText(TFrameIDs FrameID) const
{
    const std::int32_t i = GetFrameIndex(FrameID);
    // A missing frame and a frame with empty text both give an empty string.
    return i < 0 ? std::u16string() : Frames[static_cast<std::size_t>(i)]->GetText();
}

void TID3v2Tag::SetText(TFrameIDs FrameID, const std::u16string& Value)
{
    const std::string id = GetFrameIDString(FrameID);
    // Kinds that are not text frames, or that the tag's version lacks, are ignored without any
    // change.
    if (!ValidTextFrame(id) || !ValidFrame(id))
        return;
    const std::int32_t i = GetFrameIndex(FrameID);
    if (i >= 0) {
        // An empty value removes the first matching frame rather than storing empty text, so a tag
        // never keeps an empty text frame of that kind from this setter.
        if (Value.empty())
            Frames.erase(Frames.begin() + i);
        else
            Frames[static_cast<std::size_t>(i)]->SetText(Value);
    } else if (!Value.empty()) {
        // New frames go to the end of Frames, and frames are written in the order of Frames.
        appendFrame(Frames, id, fVersion.Major, fAlwaysWriteUnicode, fCharCode, fAutoCorrectCodepage)
            .SetText(Value);
    }
}

std::string TID3v2Tag::GetURL(TFrameIDs FrameID) const
{
    const std::int32_t i = GetFrameIndex(FrameID);
    return i < 0 ? std::string() : Frames[static_cast<std::size_t>(i)]->GetURL();
}

void TID3v2Tag::SetURL(TFrameIDs FrameID, const std::string& Value)
{
    const std::string id = GetFrameIDString(FrameID);
    // Only checks that the version has the kind; whether it is a URL kind is left to SetURL on the
    // frame.
    if (!kindExists(id))
        return;
    const std::int32_t i = GetFrameIndex(FrameID);
    if (i >= 0) {
        if (Value.empty())
            Frames.erase(Frames.begin() + i);
        else
            Frames[static_cast<std::size_t>(i)]->SetURL(Value);
    } else if (!Value.empty()) {
        appendFrame(Frames, id, fVersion.Major, fAlwaysWriteUnicode, fCharCode, fAutoCorrectCodepage)
            .SetURL(Value);
    }
}

// ---- user-defined text -------------------------------------------------------------------

std::u16string TID3v2Tag::GetUserText(const std::u16string& Description) const
{
    const std::int32_t i = GetUserTextFrameIndex(Description);
    std::u16string description;
    // The frame's description is written into a local variable and dropped; only the value is
    // returned.
    return i < 0 ? std::u16string() : Frames[static_cast<std::size_t>(i)]->GetUserText(description);
}

void TID3v2Tag::SetUserText(const std::u16string& Description, const std::u16string& Value)
{
    // An absent description with an empty value changes nothing.
    const std::int32_t i = GetUserTextFrameIndex(Description);
    if (i >= 0) {
        if (Value.empty())
            Frames.erase(Frames.begin() + i);
        else
            Frames[static_cast<std::size_t>(i)]->SetUserText(Description, Value);
    } else if (!Value.empty()) {
        // The new frame always gets the user-defined text identifier for the version; there is no
        // kindExists check here.
        appendFrame(Frames, GetFrameIDString(IDv2_USERDEFINEDTEXT), fVersion.Major, fAlwaysWriteUnicode,
                    fCharCode, fAutoCorrectCodepage)
            .SetUserText(Description, Value);
    }
}

// ---- comments and lyrics -----------------------------------------------------------------

std::u16string TID3v2Tag::GetDescribedTextFrame(TFrameIDs ID, const std::string& Language,
                                                const std::u16string& Description) const
{
    // Wildcards work as in GetDescribedTextFrameIndex, so the text returned is that of the first
    // frame that matches.
    const std::int32_t i = GetDescribedTextFrameIndex(ID, Language, Description);
    std::string language;
    std::u16string description;
    return i < 0 ? std::u16string()
                 : Frames[static_cast<std::size_t>(i)]->GetCommentsLyrics(language, description);
}

void TID3v2Tag::SetDescribedTextFrame(TFrameIDs ID, const std::string& Language,
                                      const std::u16string& Description, const std::u16string& Value)
{
    const std::string id = GetFrameIDString(ID);
    if (!kindExists(id))
        return;
    // Unlike the lookup, setting takes an empty or malformed language as "eng", so the
    // frame found is the one that will be written.
    const std::string language =
        (Language == Wildcard || Language.size() == LanguageLength) ? Language : DefaultLanguage;
    // The lookup uses the adjusted language. For example, Language "de" becomes "eng", so an
    // existing "eng" frame with that description is updated. "*" stays, so the first frame with
    // that description in any language is updated, keeping the caller's value.
    const std::int32_t i = GetDescribedTextFrameIndex(ID, language, Description);
    if (i >= 0) {
        if (Value.empty())
            Frames.erase(Frames.begin() + i);
        else
            Frames[static_cast<std::size_t>(i)]->SetCommentsLyrics(language, Description, Value);
    } else if (!Value.empty()) {
        appendFrame(Frames, id, fVersion.Major, fAlwaysWriteUnicode, fCharCode, fAutoCorrectCodepage)
            .SetCommentsLyrics(language, Description, Value);
    }
}

std::u16string TID3v2Tag::GetExtendedComment(const std::string& Language, const std::u16string& Description) const
{
    return GetDescribedTextFrame(IDv2_COMMENT, Language, Description);
}

void TID3v2Tag::SetExtendedComment(const std::string& Language, const std::u16string& Description,
                                   const std::u16string& Value)
{
    SetDescribedTextFrame(IDv2_COMMENT, Language, Description, Value);
}

std::u16string TID3v2Tag::GetLyrics(const std::string& Language, const std::u16string& Description) const
{
    return GetDescribedTextFrame(IDv2_LYRICS, Language, Description);
}

void TID3v2Tag::SetLyrics(const std::string& Language, const std::u16string& Description,
                          const std::u16string& Value)
{
    SetDescribedTextFrame(IDv2_LYRICS, Language, Description, Value);
}

std::u16string TID3v2Tag::GetStandardComment() const
{
    // The standard comment is the first comment with an empty description, in any language.
    return GetDescribedTextFrame(IDv2_COMMENT, Wildcard, u"");
}

void TID3v2Tag::SetStandardComment(const std::u16string& Value)
{
    SetDescribedTextFrame(IDv2_COMMENT, Wildcard, u"", Value);
}

std::u16string TID3v2Tag::GetStandardLyrics() const
{
    return GetDescribedTextFrame(IDv2_LYRICS, Wildcard, u"");
}

void TID3v2Tag::SetStandardLyrics(const std::u16string& Value)
{
    SetDescribedTextFrame(IDv2_LYRICS, Wildcard, u"", Value);
}

// ---- pictures ----------------------------------------------------------------------------

std::string TID3v2Tag::GetPicture(platform::Stream& Dest, const std::u16string& Description) const
{
    // Returns the picture's MIME type and writes its data into Dest; with no match, Dest is
    // untouched and the result is empty.
    const std::int32_t i = GetPictureFrameIndex(Description);
    if (i < 0)
        return {};
    std::string mime;
    std::uint8_t type = 0;
    std::u16string description;
    Frames[static_cast<std::size_t>(i)]->GetPicture(mime, type, description, Dest);
    return mime;
}

void TID3v2Tag::SetPicture(const std::string& Mime, std::uint8_t PicType, const std::u16string& Description,
                           platform::Stream* Source)
{
    const std::int32_t i = GetPictureFrameIndex(Description);
    // With no matching picture, a null or empty Source changes nothing. Otherwise the wildcards
    // become image/jpeg and an empty description in the new frame.
    if (i < 0) {
        if (!hasData(Source))
            return;
        appendFrame(Frames, GetFrameIDString(IDv2_PICTURE), fVersion.Major, fAlwaysWriteUnicode, fCharCode,
                    fAutoCorrectCodepage)
            .SetPicture(Mime == Wildcard ? DefaultPictureMime : Mime, PicType,
                        Description == WildcardText ? u"" : Description, *Source);
        return;
    }
    TID3v2Frame& frame = *Frames[static_cast<std::size_t>(i)];
    // Only a null Source deletes an existing picture; an empty stream keeps the picture's data.
    if (Source == nullptr) {
        Frames.erase(Frames.begin() + i);
        return;
    }
    std::string mime = Mime;
    std::u16string description = Description;
    // For example, SetPicture("*", 3, u"*", emptyStream) keeps the MIME type, description and data
    // of the found picture and changes only its type to 3. Afterwards the caller's empty stream
    // holds the picture bytes.
    if (Description == WildcardText || Mime == Wildcard || Source->size() == 0) {
        // What the wildcards and an empty stream leave open is kept from the picture: an
        // empty stream receives the current picture, so that it stays.
        std::string currentMime;
        std::uint8_t currentType = 0;
        std::u16string currentDescription;
        platform::MemoryStream currentData;
        frame.GetPicture(currentMime, currentType, currentDescription, currentData);
        if (Description == WildcardText)
            description = currentDescription;
        if (Mime == Wildcard)
            mime = currentMime;
        if (Source->size() == 0) {
            // GetPicture has just written into currentData, so it is rewound before its bytes are
            // copied into Source.
            currentData.setPosition(0);
            Source->copyFrom(currentData, currentData.size());
        }
    }
    // The picture type always comes from the argument; it is never kept from the frame.
    frame.SetPicture(mime, PicType, description, *Source);
}

// ---- user-defined URLs -------------------------------------------------------------------

std::string TID3v2Tag::GetUserDefinedURL(const std::u16string& Description) const
{
    // Descriptions are compared exactly here; "*" has no wildcard meaning for user-defined URLs.
    const std::int32_t i = GetUserDefinedURLFrameIndex(Description);
    std::u16string description;
    return i < 0 ? std::string() : Frames[static_cast<std::size_t>(i)]->GetUserdefinedURL(description);
}

void TID3v2Tag::SetUserDefinedURL(const std::u16string& Description, const std::string& Value)
{
    const std::int32_t i = GetUserDefinedURLFrameIndex(Description);
    if (i >= 0) {
        if (Value.empty())
            Frames.erase(Frames.begin() + i);
        else
            Frames[static_cast<std::size_t>(i)]->SetUserdefinedURL(Description, Value);
    } else if (!Value.empty()) {
        appendFrame(Frames, GetFrameIDString(IDv2_USERDEFINEDURL), fVersion.Major, fAlwaysWriteUnicode,
                    fCharCode, fAutoCorrectCodepage)
            .SetUserdefinedURL(Description, Value);
    }
}

std::string TID3v2Tag::GetStandardUserDefinedURL() const
{
    // The standard user-defined URL is the one with an empty description.
    return GetUserDefinedURL(u"");
}

void TID3v2Tag::SetStandardUserDefinedURL(const std::string& Value)
{
    SetUserDefinedURL(u"", Value);
}

// ---- rating and play counter -------------------------------------------------------------

std::uint8_t TID3v2Tag::GetRating(const std::string& aEMail) const
{
    const std::int32_t i = GetPopularimaterFrameIndex(aEMail);
    std::string email;
    // 0 stands for both a missing frame and a stored rating of 0.
    return i < 0 ? 0 : Frames[static_cast<std::size_t>(i)]->GetRating(email);
}

std::uint32_t TID3v2Tag::GetPersonalPlayCounter(const std::string& aEMail) const
{
    const std::int32_t i = GetPopularimaterFrameIndex(aEMail);
    std::string email;
    return i < 0 ? 0 : Frames[static_cast<std::size_t>(i)]->GetPersonalPlayCounter(email);
}

void TID3v2Tag::SetRatingAndCounter(const std::string& aEMail, std::int32_t aRating, std::int32_t aCounter)
{
    // Widening to 64 bits lets the shared code keep -1 apart from every counter value.
    setRatingAndCounter(aEMail, aRating, aCounter);
}

void TID3v2Tag::setRatingAndCounter(const std::string& aEMail, std::int64_t aRating, std::int64_t aCounter)
{
    // Rating: -1 keeps the current value, any other negative becomes 0, and the rest is taken
    // modulo 256. For example, 300 gives 44 and 256 gives 0, which can delete the frame below.
    const std::int64_t rating = aRating == Keep ? Keep : (aRating < 0 ? 0 : aRating % 256);
    // Counter: -1 keeps the current value; the rest is clamped to the unsigned 32-bit range, so -7
    // becomes 0.
    const std::int64_t counter = aCounter == Keep ? Keep : std::clamp<std::int64_t>(aCounter, 0, UINT32_MAX);

    const std::int32_t i = GetPopularimaterFrameIndex(aEMail);
    std::string email = aEMail;
    TID3v2Frame* frame = nullptr;
    if (i < 0) {
        // A new frame asked for with "*" gets DefaultRatingDescription as its e-mail, since "*"
        // itself is no address.
        if (aEMail == Wildcard)
            email = std::string(DefaultRatingDescription);
        // A new frame is created whatever the values are, including zeros.
        frame = &appendFrame(Frames, GetFrameIDString(IDv2_RATING), fVersion.Major, fAlwaysWriteUnicode,
                             fCharCode, fAutoCorrectCodepage);
        // Asked to keep both values, a new frame still gets its e-mail and a rating of 0:
        // a popularimeter without data is no valid frame.
        if (rating == Keep && counter == Keep)
            frame->SetRating(email, 0);
    } else {
        frame = Frames[static_cast<std::size_t>(i)].get();
        std::string currentEmail;
        const std::uint8_t currentRating = frame->GetRating(currentEmail);
        const std::uint32_t currentCounter = frame->GetPersonalPlayCounter(currentEmail);
        // An existing frame is removed when its rating and counter would both end up 0. For
        // example, with a stored rating of 0 and a counter of 5, a call with a kept rating and a
        // counter of 0 erases it. A call with rating 100 and counter 0 keeps the frame and sets
        // its counter to 0.
        if ((rating == 0 && counter == 0) || (rating == 0 && counter == Keep && currentCounter == 0) ||
            (rating == Keep && currentRating == 0 && counter == 0)) {
            Frames.erase(Frames.begin() + i);
            return;
        }
        // With "*", the found frame keeps its own e-mail instead of being written with "*".
        if (aEMail == Wildcard)
            email = currentEmail;
    }
    // Only the values that are not -1 are written; both setters also store the e-mail.
    if (rating != Keep)
        frame->SetRating(email, static_cast<std::uint8_t>(rating));
    if (counter != Keep)
        frame->SetPersonalPlayCounter(email, static_cast<std::uint32_t>(counter));
}

std::uint8_t TID3v2Tag::GetArbitraryRating() const
{
    // Reads the first popularimeter frame, whatever its e-mail.
    return GetRating(Wildcard);
}

void TID3v2Tag::SetArbitraryRating(std::uint8_t Value)
{
    // A uint8_t can never be -1, so the rating is always set while the counter is kept.
    SetRatingAndCounter(Wildcard, Value, -1);
}

std::uint32_t TID3v2Tag::GetArbitraryPersonalPlayCounter() const
{
    return GetPersonalPlayCounter(Wildcard);
}

void TID3v2Tag::SetArbitraryPersonalPlayCounter(std::uint32_t Value)
{
    // The whole unsigned range is a counter: taken as a signed 32-bit number, counts of 2^31
    // and more would be lost (and 2^32 - 1 would mean "keep").
    setRatingAndCounter(Wildcard, Keep, Value);
}

// ---- private frames ----------------------------------------------------------------------

bool TID3v2Tag::GetPrivateFrame(const std::string& aOwnerID, platform::Stream& Data) const
{
    const std::int32_t i = GetPrivateFrameIndex(aOwnerID);
    std::string owner;
    // False when no frame has that owner, or when the frame's own read reports failure.
    return i >= 0 && Frames[static_cast<std::size_t>(i)]->GetPrivateFrame(owner, Data);
}

void TID3v2Tag::SetPrivateFrame(const std::string& aOwnerID, platform::Stream* Data)
{
    // A null or empty Data stream deletes the frame with that owner, and creates nothing when
    // there is none.
    const std::int32_t i = GetPrivateFrameIndex(aOwnerID);
    if (i >= 0) {
        if (hasData(Data))
            Frames[static_cast<std::size_t>(i)]->SetPrivateFrame(aOwnerID, *Data);
        else
            Frames.erase(Frames.begin() + i);
    } else if (hasData(Data)) {
        appendFrame(Frames, GetFrameIDString(IDv2_PRIVATE), fVersion.Major, fAlwaysWriteUnicode, fCharCode,
                    fAutoCorrectCodepage)
            .SetPrivateFrame(aOwnerID, *Data);
    }
}

// ---- genre, year, track ------------------------------------------------------------------

std::u16string ParseID3v2Genre(const std::u16string& Value)
{
    // ID3v2.4 names a genre by its bare number, and taggers write it so in ID3v2.3 too.
    if (!Value.empty() && Value.size() <= 3 &&
        std::all_of(Value.begin(), Value.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
        // The digit count is capped at three, so the value stays at most 999 without overflow. For
        // example, u"17" becomes the entry Genres[17] when the table has more than 17 entries;
        // otherwise the text is returned unchanged.
        int genre = 0;
        for (const char16_t c : Value)
            genre = genre * 10 + (c - u'0');
        return genre < Genres.count() ? std::u16string(Genres[genre]) : Value;
    }
    // Otherwise only the first "(" and the first ")" count; a ")" with no "(" before it takes
    // the text in front of it as the number.
    const std::size_t close = Value.find(u')');
    if (close == std::u16string::npos)
        return Value;
    const std::size_t open = Value.find(u'(');
    if (open != std::u16string::npos && open > close)
        return Value;
    const std::size_t first = open == std::u16string::npos ? 0 : open + 1;
    std::int32_t number = 0;
    if (!parseInteger(std::u16string_view(Value).substr(first, close - first), number))
        number = 255;
    // Only the low eight bits count, so u"(256)" gives entry 0 and u"(-1)" gives entry 255, each
    // used only when Genres has that many entries.
    const int genre = number & 0xFF;
    return genre < Genres.count() ? std::u16string(Genres[genre]) : Value;
}

std::u16string BuildID3v2Genre(const std::u16string& Value)
{
    if (Value.empty())
        return Value;
    // A name not found in Genres is stored as given. A name found at index 17 is stored as u"(17)"
    // followed by the name, which ParseID3v2Genre reads back as the same entry.
    const int genre = Genres.indexOf(Value);
    if (genre < 0)
        return Value;
    std::u16string text = u"(";
    text += toText(std::to_string(genre));
    text += u')';
    text += Value;
    return text;
}

std::u16string TID3v2Tag::GetGenre() const
{
    // Empty when there is no genre frame; ParseID3v2Genre then returns that empty text unchanged.
    return ParseID3v2Genre(GetText(IDv2_GENRE));
}

void TID3v2Tag::SetGenre(const std::u16string& Value)
{
    SetText(IDv2_GENRE, BuildID3v2Genre(Value));
}

std::u16string TID3v2Tag::GetYear() const
{
    return GetText(IDv2_YEAR);
}

void TID3v2Tag::SetYear(const std::u16string& Value)
{
    // Years from 1 to 9999 are stored zero-padded to four characters, for example u" 85 " becomes
    // u"0085" and u"007" becomes u"0007". Text that is not a number, or a year such as 0, -5 or
    // 12345, empties the text.
    constexpr std::int32_t FirstYear = 1;
    constexpr std::int32_t LastYear = 9999;
    constexpr std::size_t YearDigits = 4;
    std::u16string text = trimControls(Value);
    std::int32_t year = 0;
    if (!parseInteger(text, year))
        year = 0;
    if (year >= FirstYear && year <= LastYear) {
        // The padding depends on the length of the trimmed text, not on the number of digits it
        // holds.
        if (text.size() < YearDigits)
            text.insert(0, YearDigits - text.size(), u'0');
    } else {
        text.clear();  // deletes the year frame
    }
    SetText(IDv2_YEAR, text);
}

std::u16string TID3v2Tag::GetTrack() const
{
    return GetText(IDv2_TRACK);
}

void TID3v2Tag::SetTrack(const std::u16string& Value)
{
    // The track text is stored as given; an empty value deletes the frame through SetText.
    SetText(IDv2_TRACK, Value);
}

// ---- frame lists -------------------------------------------------------------------------

std::vector<TID3v2Frame*> TID3v2Tag::GetAllFrames() const
{
    // The pointers stay owned by Frames, in frame order, and dangle once their frame is erased or
    // the tag is destroyed.
    std::vector<TID3v2Frame*> list;
    list.reserve(Frames.size());
    for (const auto& f : Frames)
        list.push_back(f.get());
    return list;
}

// Selects by frame type, which can take in several identifiers.
std::vector<TID3v2Frame*> TID3v2Tag::framesOfType(TID3v2FrameTypes type) const
{
    std::vector<TID3v2Frame*> list;
    for (const auto& f : Frames)
        if (f->GetFrameType() == type)
            list.push_back(f.get());
    return list;
}

// Selects by the identifier of the kind in the tag's current version.
std::vector<TID3v2Frame*> TID3v2Tag::framesOfKind(TFrameIDs kind) const
{
    const std::string id = GetFrameIDString(kind);
    std::vector<TID3v2Frame*> list;
    for (const auto& f : Frames)
        if (f->FrameIDString() == id)
            list.push_back(f.get());
    return list;
}

// Text, user-text and URL lists are chosen by frame type; the others below are chosen by
// identifier.
std::vector<TID3v2Frame*> TID3v2Tag::GetAllTextFrames() const { return framesOfType(FT_TextFrame); }
std::vector<TID3v2Frame*> TID3v2Tag::GetAllUserTextFrames() const { return framesOfType(FT_UserTextFrame); }
std::vector<TID3v2Frame*> TID3v2Tag::GetAllURLFrames() const { return framesOfType(FT_URLFrame); }
std::vector<TID3v2Frame*> TID3v2Tag::GetAllCommentFrames() const { return framesOfKind(IDv2_COMMENT); }
std::vector<TID3v2Frame*> TID3v2Tag::GetAllLyricFrames() const { return framesOfKind(IDv2_LYRICS); }
std::vector<TID3v2Frame*> TID3v2Tag::GetAllUserDefinedURLFrames() const { return framesOfKind(IDv2_USERDEFINEDURL); }
std::vector<TID3v2Frame*> TID3v2Tag::GetAllPictureFrames() const { return framesOfKind(IDv2_PICTURE); }
std::vector<TID3v2Frame*> TID3v2Tag::GetAllPopularimeterFrames() const { return framesOfKind(IDv2_RATING); }
std::vector<TID3v2Frame*> TID3v2Tag::GetAllPrivateFrames() const { return framesOfKind(IDv2_PRIVATE); }

// ---- uniqueness checks and allowed kinds -------------------------------------------------

bool TID3v2Tag::ValidNewCommentFrame(const std::string& Language, const std::u16string& Description) const
{
    // True when no frame matches. Wildcards apply as in the lookup, so language "*" gives false if
    // any comment with that description exists.
    return GetDescribedTextFrameIndex(IDv2_COMMENT, Language, Description) == -1;
}

bool TID3v2Tag::ValidNewLyricFrame(const std::string& Language, const std::u16string& Description) const
{
    return GetDescribedTextFrameIndex(IDv2_LYRICS, Language, Description) == -1;
}

bool TID3v2Tag::ValidNewPictureFrame(const std::u16string& Description) const
{
    // A description of "*" gives false as soon as the tag holds any picture.
    return GetPictureFrameIndex(Description) == -1;
}

bool TID3v2Tag::ValidNewUserDefUrlFrame(const std::u16string& Description) const
{
    return GetUserDefinedURLFrameIndex(Description) == -1;
}

bool TID3v2Tag::ValidNewPopularimeterFrame(const std::string& EMail) const
{
    // An e-mail of "*" gives false as soon as the tag holds any popularimeter.
    return GetPopularimaterFrameIndex(EMail) == -1;
}

std::vector<TFrameIDs> TID3v2Tag::allowedKinds(TFrameIDs first, TFrameIDs last) const
{
    std::vector<TFrameIDs> kinds;
    // Walks the enum values from first to last inclusive, so the kinds of a group must be
    // contiguous in TFrameIDs.
    for (int k = first; k <= last; ++k) {
        const auto kind = static_cast<TFrameIDs>(k);
        const std::string id = GetFrameIDString(kind);
        // Skips kinds with an empty identifier, kinds whose identifier begins with '-', and kinds
        // that already have a frame in the tag.
        if (id.empty() || id.front() == '-' || GetFrameIndex(kind) != -1)
            continue;
        kinds.push_back(kind);
    }
    return kinds;
}

std::vector<TFrameIDs> TID3v2Tag::GetAllowedTextFrames() const
{
    // The text kinds are taken as the enum range IDv2_ARTIST through IDv2_SETSUBTITLE.
    return allowedKinds(IDv2_ARTIST, IDv2_SETSUBTITLE);
}

std::vector<TFrameIDs> TID3v2Tag::GetAllowedURLFrames() const
{
    return allowedKinds(IDv2_AUDIOFILEURL, IDv2_PAYMENTURL);
}

// ---- adding and deleting frames, settings for all frames ---------------------------------

TID3v2Frame* TID3v2Tag::AddFrame(TFrameIDs aID)
{
    // The frame keeps the frame defaults; a kind that the version lacks gets the frame's
    // placeholder identifier.
    Frames.push_back(std::make_unique<TID3v2Frame>(GetFrameIDString(aID),
                                                   static_cast<TID3v2FrameVersions>(fVersion.Major)));
    // The pointer stays valid until the frame is erased or the tag is destroyed.
    return Frames.back().get();
}

void TID3v2Tag::DeleteFrame(TID3v2Frame* aFrame)
{
    // Frames are matched by address. A pointer not held by the tag, including null, leaves Frames
    // unchanged, and after erasure the caller's pointer dangles.
    const auto it = std::find_if(Frames.begin(), Frames.end(),
                                 [aFrame](const std::unique_ptr<TID3v2Frame>& f) { return f.get() == aFrame; });
    if (it != Frames.end())
        Frames.erase(it);
}

void TID3v2Tag::SetCharCode(const TCodePage& Value)
{
    // The stored setting governs frames that the accessors create later; the loop also applies it
    // to every existing frame.
    fCharCode = Value;
    for (auto& f : Frames)
        f->SetCharCode(Value);
}

void TID3v2Tag::SetAutoCorrectCodepage(bool Value)
{
    // As with SetCharCode, both later accessor-made frames and all current frames take the new
    // value.
    fAutoCorrectCodepage = Value;
    for (auto& f : Frames)
        f->SetAutoCorrectCodepage(Value);
}

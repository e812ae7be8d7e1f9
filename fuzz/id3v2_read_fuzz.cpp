// The ID3v2 reader on any bytes: the tag is read from memory and, a second time, through a
// stream that is not a memory stream (the reader takes another road for those); both
// readings must agree. Then every typed getter runs on every frame, and the tag-level
// accessors on the whole tag, once in the default code page and once in another one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Errors.h"
#include "support/FailingStream.h"
#include "platform/Stream.h"

namespace {

// Result of one reading, compared field by field between the memory reading and the wrapped-stream
// reading; result keeps its default of MP3ERR_None when a ReadError escapes instead.
struct Reading {
    TMP3Error result = MP3ERR_None;
    bool readErrorEscaped = false;
};

// Only the read error of a tag that claims more bytes than the stream holds may reach the
// caller; anything else escaping is a finding (libFuzzer reports the abort).
Reading readTag(TID3v2Tag& tag, platform::Stream& stream)
{
    // Only platform::ReadError is caught here. Any other exception passes through to libFuzzer,
    // which records the input.
    Reading r;
    try {
        r.result = tag.ReadFromStream(stream);
    } catch (const platform::ReadError&) {
        r.readErrorEscaped = true;
    }
    return r;
}

// Runs every frame getter. The flag and type getters count only for not crashing, so their values
// are dropped; the text, picture, private and raw-data getters are checked against one another and
// against DataBytes().
void exerciseFrame(TID3v2Frame& frame)
{
    const bool parsable = frame.Parsable();
    (void)frame.GetFrameType();
    (void)frame.GetFrameTypeID();
    (void)frame.GetFrameTypeDescription();
    (void)frame.ValidFrameID();
    (void)frame.GetFlagTagAlterPreservation();
    (void)frame.GetFlagFileAlterPreservation();
    (void)frame.GetFlagReadOnly();
    (void)frame.GetFlagCompression();
    (void)frame.GetFlagEncryption();
    (void)frame.GetFlagGroupingIdentity();
    (void)frame.GetFlagUnsynchronisation();
    (void)frame.GetFlagDataLengthIndicator();
    (void)frame.GetUnknownStatusFlags();
    (void)frame.GetUnknownEncodingFlags();

    const std::u16string text = frame.GetText();
    FUZZ_CHECK(fuzz::trimmed(text));
    // A frame that is not parsable must give no text.
    FUZZ_CHECK(parsable || text.empty());
    const std::vector<std::u16string> values = frame.textValues();
    // GetText must equal the first of textValues. For values {"Anna", "Bernd"}, the text must be
    // "Anna"; no values means empty text.
    FUZZ_CHECK(values.empty() ? text.empty() : text == values.front());
    for (const auto& value : values)
        FUZZ_CHECK(!value.empty() && fuzz::trimmed(value));

    std::u16string description;
    // description is an out-parameter shared by the user-text, comment, URL and picture getters,
    // so each check reads it straight after its own call.
    const std::u16string value = frame.GetUserText(description);
    FUZZ_CHECK(fuzz::trimmed(value) && fuzz::trimmed(description));

    std::string language;
    const std::u16string comment = frame.GetCommentsLyrics(language, description);
    FUZZ_CHECK(fuzz::trimmed(comment) && fuzz::trimmed(description));
    // A language is either absent or exactly three bytes.
    FUZZ_CHECK(language.empty() || language.size() == 3);

    const std::string url = frame.GetURL();
    // A URL can never be longer than the frame's data, and no NUL may survive into it.
    FUZZ_CHECK(url.size() <= frame.DataBytes().size() && url.find('\0') == std::string::npos);
    (void)frame.GetUserdefinedURL(description);

    std::string mime;
    std::uint8_t picType = 0;
    platform::MemoryStream picture;
    const bool hasPicture = frame.GetPicture(mime, picType, description, picture);
    // A picture is reported exactly when bytes were written. The image must also be strictly
    // smaller than the frame data holding it.
    FUZZ_CHECK(hasPicture == (picture.size() > 0));
    FUZZ_CHECK(picture.size() < static_cast<std::int64_t>(frame.DataBytes().size()) || !hasPicture);

    std::string email;
    (void)frame.GetRating(email);
    (void)frame.GetPersonalPlayCounter(email);

    std::string owner;
    platform::MemoryStream privateData;
    const bool hasPrivate = frame.GetPrivateFrame(owner, privateData);
    FUZZ_CHECK(hasPrivate == (privateData.size() > 0));

    platform::MemoryStream raw;
    frame.GetData(raw);
    // GetData must copy exactly the frame's data bytes, no more and no fewer.
    FUZZ_CHECK(raw.data().size() == frame.DataBytes().size());

    // Every encoding over the whole data, and ranges that reach outside it.
    const auto n = static_cast<std::int32_t>(frame.DataBytes().size());
    // The range 0 to n-1 spans the data; when n is 0 it becomes 0 to -1. The ranges -5 to n+5 and
    // n to n+10 reach past both ends and are only run, not checked.
    for (TTextEncoding e : {TE_Ansi, TE_UTF16, TE_UTF16BE, UTF8}) {
        FUZZ_CHECK(fuzz::trimmed(frame.GetConvertedUnicodeText(0, n - 1, e)));
        (void)frame.GetConvertedUnicodeText(-5, n + 5, e);
        (void)frame.GetConvertedUnicodeText(n, n + 10, e);
    }
}

// The first key of each kind that the tag holds, so that the lookups by key find something.
struct Keys {
    // Each key stays empty when the tag holds no frame of its kind.
    std::u16string userTextDescription;
    std::u16string pictureDescription;
    std::u16string urlDescription;
    std::u16string commentDescription;
    std::string commentLanguage;
    std::string email;
    std::string owner;
};

// Each loop reads the key from the first frame of its kind only, then breaks.
Keys keysOf(const TID3v2Tag& tag)
{
    Keys k;
    for (TID3v2Frame* f : tag.GetAllUserTextFrames()) {
        (void)f->GetUserText(k.userTextDescription);
        break;
    }
    for (TID3v2Frame* f : tag.GetAllPictureFrames()) {
        std::string mime;
        std::uint8_t type = 0;
        platform::MemoryStream ignored;
        (void)f->GetPicture(mime, type, k.pictureDescription, ignored);
        break;
    }
    for (TID3v2Frame* f : tag.GetAllUserDefinedURLFrames()) {
        (void)f->GetUserdefinedURL(k.urlDescription);
        break;
    }
    for (TID3v2Frame* f : tag.GetAllCommentFrames()) {
        (void)f->GetCommentsLyrics(k.commentLanguage, k.commentDescription);
        break;
    }
    for (TID3v2Frame* f : tag.GetAllPopularimeterFrames()) {
        (void)f->GetRating(k.email);
        break;
    }
    for (TID3v2Frame* f : tag.GetAllPrivateFrames()) {
        platform::MemoryStream ignored;
        (void)f->GetPrivateFrame(k.owner, ignored);
        break;
    }
    return k;
}

void exerciseTag(const TID3v2Tag& tag)
{
    for (TID3v2Frame* frame : tag.GetAllFrames())
        exerciseFrame(*frame);
    // GetAllFrames must list the same number of frames as Frames holds.
    FUZZ_CHECK(tag.GetAllFrames().size() == tag.Frames.size());

    // Walks every known frame kind, from 0 to ID3v2KnownFrameCount - 1. GetFrameIndex may give -1
    // for "none", and any other index must fall inside Frames.
    for (int id = 0; id < ID3v2KnownFrameCount; ++id) {
        const auto kind = static_cast<TFrameIDs>(id);
        (void)tag.GetFrameIDString(kind);
        const std::int32_t index = tag.GetFrameIndex(kind);
        FUZZ_CHECK(index >= -1 && index < static_cast<std::int32_t>(tag.Frames.size()));
        FUZZ_CHECK(fuzz::trimmed(tag.GetText(kind)));
        (void)tag.GetURL(kind);
    }
    (void)tag.GetTitle();
    (void)tag.GetArtist();
    (void)tag.GetAlbum();
    (void)tag.GetGenre();
    (void)tag.GetYear();
    (void)tag.GetTrack();
    (void)tag.Comment();
    (void)tag.Lyrics();
    (void)tag.URL();
    (void)tag.Rating();
    (void)tag.PlayCounter();

    // With keys taken from the tag, the key lookups below hit an existing frame when there is one;
    // the calls with "*" run beside them.
    const Keys k = keysOf(tag);
    (void)tag.GetUserText(k.userTextDescription);
    (void)tag.GetExtendedComment(k.commentLanguage, k.commentDescription);
    (void)tag.GetExtendedComment("*", u"*");
    (void)tag.GetLyrics("*", u"*");
    (void)tag.GetUserDefinedURL(k.urlDescription);
    (void)tag.GetRating(k.email);
    (void)tag.GetRating("*");
    (void)tag.GetPersonalPlayCounter(k.email);
    // One stream takes both GetPicture calls below.
    platform::MemoryStream picture;
    (void)tag.GetPicture(picture, k.pictureDescription);
    (void)tag.GetPicture(picture, u"*");
    platform::MemoryStream privateData;
    (void)tag.GetPrivateFrame(k.owner, privateData);

    (void)tag.GetAllTextFrames();
    (void)tag.GetAllURLFrames();
    (void)tag.GetAllLyricFrames();
    (void)tag.GetAllowedTextFrames();
    (void)tag.GetAllowedURLFrames();
    (void)tag.ValidNewCommentFrame(k.commentLanguage, k.commentDescription);
    (void)tag.ValidNewLyricFrame("eng", u"");
    (void)tag.ValidNewPictureFrame(k.pictureDescription);
    (void)tag.ValidNewUserDefUrlFrame(k.urlDescription);
    (void)tag.ValidNewPopularimeterFrame(k.email);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::silenceNotices();
    // One copy of the input backs both streams, so the two readings see identical bytes.
    const std::vector<std::uint8_t> bytes(data, data + size);

    platform::MemoryStream memory(bytes);
    TID3v2Tag tag;
    const Reading fromMemory = readTag(tag, memory);

    platform::MemoryStream backing(bytes);
    // FailingStream wraps its own memory stream, so the reader cannot use its memory-stream path
    // for this second reading.
    testsupport::FailingStream other(backing);
    TID3v2Tag second;
    const Reading fromOther = readTag(second, other);

    // The two readings must agree in result code, escaped error, existence, size, padding and
    // every frame.
    FUZZ_CHECK(fromMemory.result == fromOther.result);
    FUZZ_CHECK(fromMemory.readErrorEscaped == fromOther.readErrorEscaped);
    FUZZ_CHECK(tag.Exists() == second.Exists() && tag.Size() == second.Size());
    FUZZ_CHECK(tag.PaddingSize() == second.PaddingSize() && tag.UsePadding() == second.UsePadding());
    FUZZ_CHECK(fuzz::sameFrames(tag, second));
    // A tag that was not found holds no frames and has size 0.
    FUZZ_CHECK(tag.Exists() || (tag.Frames.empty() && tag.Size() == 0));

    exerciseTag(tag);

    // The same frames decoded through a code page of the caller's choice.
    static const std::uint32_t codePages[] = {1251, 932, 1253, 12345};
    // The input size picks the code page. For example, size 10 gives 10 % 4 = 2, which is 1253.
    const TCodePage codePage{u"fuzz", codePages[size % 4], 1};
    tag.SetCharCode(codePage);
    tag.SetAutoCorrectCodepage(true);
    // The same frames run again under the new code page with auto-correction on, so every text
    // check holds under both decodings.
    exerciseTag(tag);
    return 0;
}

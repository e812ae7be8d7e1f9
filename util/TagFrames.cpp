/*
 * Turns each frame of an ID3v2 tag into a FrameRow and applies lists of FrameEdits back to the
 * tag. kindOf classifies a frame from its parsed type, and it recognizes private frames by
 * identifier alone. rowOf reads the fields of that kind through the frame's getters and builds the
 * summary. applyFrameEdits works in two phases. It first checks every edit and resolves the frame
 * each one names into a plan. It then sets texts, reuses or appends frames for Adds, and deletes
 * the collected frames last. Small Latin-1 helpers convert between the frames' byte strings and
 * UTF-16.
 */
#include "util/TagFrames.h"

#include "platform/Stream.h"
#include "tags/LiedTags_ID3v2.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// Maps each byte to the code unit of the same value, so bytes 0x80 to 0xFF become U+0080 to
// U+00FF. The cast through unsigned char keeps high bytes from sign-extending.
std::u16string latin1(std::string_view bytes)
{
    std::u16string text;
    text.reserve(bytes.size());
    for (char c : bytes)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return text;
}

// The inverse of latin1, yielding nullopt at the first unit above 0xFF: u"café" converts, but a
// text holding U+0142 does not. applyFrameEdits uses it as the test that a URL can be stored.
std::optional<std::string> latin1Bytes(std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t c : text) {
        if (c > 0xFF)
            return std::nullopt;
        bytes.push_back(static_cast<char>(c));
    }
    return bytes;
}

std::u16string ascii(std::string_view text)
{
    return latin1(text);
}

// The decimal digits of n, for example 53211 gives u"53211".
std::u16string number(std::uint64_t n)
{
    return ascii(std::to_string(n));
}

// Separates the values with " / ": {"A", "B", "C"} gives "A / B / C", and an empty list gives "".
std::u16string joined(const std::vector<std::u16string>& values)
{
    std::u16string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i == 0 ? u"" : u" / ") + values[i];
    return text;
}

FrameKind kindOf(const TID3v2Frame& frame)
{
    // A frame whose data cannot be parsed is Unknown whatever its identifier, so it is never
    // editable and never matched by an Add.
    if (!frame.Parsable())
        return FrameKind::Unknown;
    switch (frame.GetFrameType()) {
    case FT_TextFrame: return FrameKind::Text;
    case FT_UserTextFrame: return FrameKind::UserText;
    case FT_CommentFrame: return FrameKind::Comment;
    case FT_URLFrame: return FrameKind::URL;
    case FT_UserDefinedURLFrame: return FrameKind::UserURL;
    case FT_LyricFrame: return FrameKind::Lyrics;
    case FT_PictureFrame: return FrameKind::Picture;
    case FT_PopularimeterFrame: return FrameKind::Popularimeter;
    case FT_INVALID:
    case FT_UNKNOWN: break;
    }
    // The frame kinds know no private frame; its identifier does.
    const std::string id = frame.FrameIDString();
    // The identifier is three characters long in version 2 and four otherwise.
    return id == (frame.Version() == FV_2 ? "PRV" : "PRIV") ? FrameKind::Private : FrameKind::Unknown;
}

FrameRow rowOf(const TID3v2Frame& frame, std::size_t index)
{
    FrameRow row;
    row.id = frame.FrameIDString();
    row.kind = kindOf(frame);
    row.index = index;
    row.editable = textLike(row.kind);
    // A negative DataSize is clamped to 0 before the unsigned conversion.
    const std::u16string bytes = number(static_cast<std::uint64_t>(std::max(frame.DataSize(), 0))) + u" bytes";
    switch (row.kind) {
    case FrameKind::Text: {
        const std::vector<std::u16string> values = frame.textValues();
        // text is the first value only, while the summary joins all of them.
        row.text = values.empty() ? std::u16string() : values.front();
        row.summary = joined(values);
        break;
    }
    case FrameKind::UserText: {
        // userTextValues fills row.description through its parameter.
        const std::vector<std::u16string> values = frame.userTextValues(row.description);
        row.text = values.empty() ? std::u16string() : values.front();
        row.summary = row.description + u": " + joined(values);
        break;
    }
    case FrameKind::Comment:
    case FrameKind::Lyrics:
        // The text is returned, and the language and description are filled through the
        // parameters. With language "eng" and no description, the summary reads "[eng] text".
        row.text = frame.GetCommentsLyrics(row.language, row.description);
        row.summary = u"[";
        row.summary.append(latin1(row.language)).append(u"] ");
        if (!row.description.empty())
            row.summary.append(row.description).append(u": ");
        row.summary.append(row.text);
        break;
    case FrameKind::URL:
        // URL bytes are shown as Latin-1, which latin1Bytes reverses when the URL is written back.
        row.text = latin1(frame.GetURL());
        row.summary = row.text;
        break;
    case FrameKind::UserURL:
        row.text = latin1(frame.GetUserdefinedURL(row.description));
        row.summary = row.description + u": " + row.text;
        break;
    case FrameKind::Picture: {
        std::string mime;
        std::uint8_t type = 0;
        platform::MemoryStream data;
        // The picture data is read into memory only to count its bytes, giving for example
        // "image/png, type 3, 1200 bytes".
        frame.GetPicture(mime, type, row.description, data);
        row.summary = latin1(mime) + u", type " + number(type) + u", " + number(data.data().size()) + u" bytes";
        row.mime = mime;
        row.pictureType = type;
        row.byteCount = data.data().size();
        if (!row.description.empty())
            row.summary += u", " + row.description;
        break;
    }
    case FrameKind::Popularimeter: {
        std::string email;
        const std::uint8_t rating = frame.GetRating(email);
        const std::uint32_t counter = frame.GetPersonalPlayCounter(email);
        row.summary = latin1(email) + u": rating " + number(rating) + u", counter " + number(counter);
        row.owner = email;
        row.rating = rating;
        row.counter = counter;
        break;
    }
    case FrameKind::Private: {
        std::string owner;
        platform::MemoryStream data;
        frame.GetPrivateFrame(owner, data);
        row.summary = latin1(owner) + u", " + number(data.data().size()) + u" bytes";
        row.owner = owner;
        row.byteCount = data.data().size();
        break;
    }
    case FrameKind::Unknown:
        // Only the size is shown, for example "12 bytes".
        row.summary = bytes;
        row.byteCount = static_cast<std::uint64_t>(std::max(frame.DataSize(), 0));
        break;
    }
    return row;
}

// Sets the content of a text-like frame of kind from edit (a URL was checked to be Latin-1).
void setContent(TID3v2Frame& frame, FrameKind kind, const FrameEdit& edit)
{
    switch (kind) {
    case FrameKind::Text: frame.SetText(edit.text); break;
    case FrameKind::UserText: frame.SetUserText(edit.description, edit.text); break;
    case FrameKind::Comment:
    case FrameKind::Lyrics: frame.SetCommentsLyrics(edit.language, edit.description, edit.text); break;
    case FrameKind::URL: frame.SetURL(latin1Bytes(edit.text).value_or(std::string())); break;
    case FrameKind::UserURL:
        frame.SetUserdefinedURL(edit.description, latin1Bytes(edit.text).value_or(std::string()));
        break;
    default: break;
    }
}

// The identifier an added frame gets in the tag's version: the edit's own, or, in an ID3v2.2
// tag, the three-character one of the same kind. "" when the version has none.
std::string idInVersion(const std::string& id, std::uint8_t major)
{
    // Worked cases: major 3 with "TPE2" gives "TPE2", and major 3 with "TPE" gives "" because of
    // the length. Major 2 with "TPE" keeps it. Major 2 with "TPE2" is looked up in the v2.3 table
    // and replaced by its v2.2 identifier. It gives "" when the identifier is unknown there or the
    // table entry begins with '-'.
    if (major != FV_2 || id.size() != 4)
        return id.size() == (major == FV_2 ? 3u : 4u) ? id : std::string();
    const TFrameIDs kind = FindKnownFrame(id, FV_3);
    if (kind == IDv2_UNKNOWN)
        return {};
    const std::string_view v22 = ID3v2KnownFrames[kind].IDs[FV_2];
    return v22.front() == '-' ? std::string() : std::string(v22);
}

// The frame an Add of kind sets instead of adding one: the same identifier, and for the
// described kinds the same description (and language).
TID3v2Frame* matchingFrame(const TID3v2Tag& tag, const std::string& id, FrameKind kind, const FrameEdit& edit)
{
    // Text and URL frames match on identifier alone. UserText and UserURL also need the same
    // description, and Comment and Lyrics need the same language and description. Unparsable
    // frames and other kinds never match, and the first match in list order is returned.
    for (const auto& frame : tag.Frames) {
        if (frame->FrameIDString() != id || !frame->Parsable())
            continue;
        std::u16string description;
        std::string language;
        switch (kind) {
        case FrameKind::Text:
        case FrameKind::URL: return frame.get();
        case FrameKind::UserText: frame->GetUserText(description); break;
        case FrameKind::UserURL: frame->GetUserdefinedURL(description); break;
        case FrameKind::Comment:
        case FrameKind::Lyrics:
            frame->GetCommentsLyrics(language, description);
            if (language != edit.language)
                continue;
            break;
        default: continue;
        }
        if (description == edit.description)
            return frame.get();
    }
    return nullptr;
}

bool isUrl(FrameKind kind)
{
    return kind == FrameKind::URL || kind == FrameKind::UserURL;
}

} // namespace

// Picture, Popularimeter, Private and Unknown are the kinds that are not text-like.
bool textLike(FrameKind kind)
{
    switch (kind) {
    case FrameKind::Text:
    case FrameKind::UserText:
    case FrameKind::Comment:
    case FrameKind::URL:
    case FrameKind::UserURL:
    case FrameKind::Lyrics: return true;
    default: return false;
    }
}

// Each row's index is the frame's position in the list, which SetText and Remove edits quote back
// to name the frame.
std::vector<FrameRow> frameRows(const TID3v2Tag& tag)
{
    std::vector<FrameRow> rows;
    rows.reserve(tag.Frames.size());
    for (std::size_t i = 0; i < tag.Frames.size(); ++i)
        rows.push_back(rowOf(*tag.Frames[i], i));
    return rows;
}

// The identifiers use ID3v2.3/2.4 spelling; idInVersion maps them for a v2.2 tag.
std::vector<std::string> addableFrameIds()
{
    return {"TPE2", "TPOS", "TCOM", "TBPM", "USLT", "TXXX", "WXXX", "WOAR"};
}

FrameEditError applyFrameEdits(TID3v2Tag& tag, const std::vector<FrameEdit>& edits)
{
    // Everything is checked, and every frame an edit names is found, before the first change:
    // a refused list leaves the tag as it was, and removals do not move the frames that later
    // edits name.
    struct Planned {
        const FrameEdit* edit;
        TID3v2Frame* frame;   // SetText, Remove
        FrameKind kind;
        std::string id;       // Add: in the tag's version
    };
    std::vector<Planned> plan;
    std::vector<std::size_t> named;
    // The major version decides the identifier length for Adds and the version of any new frame.
    const std::uint8_t major = tag.Version().Major;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const FrameEdit& edit = edits[i];
        // A refusal returns at once, before any change, and carries the edit's position and its
        // identifier as given.
        auto refuse = [&](FrameEditFault fault) { return FrameEditError{fault, i, edit.id}; };
        if (edit.op == FrameEdit::Op::Add) {
            const std::string id = idInVersion(edit.id, major);
            if (id.empty() || !ValidFrame(id))
                return refuse(FrameEditFault::InvalidId);
            // A throwaway frame is built only so that kindOf classifies a new identifier by the
            // same rules as a loaded frame.
            const TID3v2Frame probe(id, static_cast<TID3v2FrameVersions>(major));
            const FrameKind kind = kindOf(probe);
            if (!textLike(kind))
                return refuse(FrameEditFault::InvalidId);
            if (isUrl(kind) && !latin1Bytes(edit.text))
                return refuse(FrameEditFault::InvalidUrl);
            plan.push_back({&edit, nullptr, kind, id});
            continue;
        }
        // Index and identifier must both match the frame as loaded. For example, an edit for index
        // 4 "TIT2" is refused when frame 4 is now "TALB".
        if (edit.index >= tag.Frames.size() || tag.Frames[edit.index]->FrameIDString() != edit.id)
            return refuse(FrameEditFault::StaleIndex);
        // Each loaded frame may be named by only one SetText or Remove; Adds carry no index and
        // are not counted here.
        if (std::find(named.begin(), named.end(), edit.index) != named.end())
            return refuse(FrameEditFault::Duplicate);
        named.push_back(edit.index);
        TID3v2Frame* frame = tag.Frames[edit.index].get();
        const FrameKind kind = kindOf(*frame);
        // Remove needs no kind check, so any frame, even an unknown one, can be removed.
        if (edit.op == FrameEdit::Op::SetText) {
            if (!textLike(kind))
                return refuse(FrameEditFault::NotEditable);
            if (isUrl(kind) && !latin1Bytes(edit.text))
                return refuse(FrameEditFault::InvalidUrl);
        }
        plan.push_back({&edit, frame, kind, {}});
    }

    std::vector<TID3v2Frame*> removed;
    for (const Planned& p : plan) {
        const FrameEdit& edit = *p.edit;
        // A SetText with an empty text counts as a removal. All other SetText changes land before
        // any Add searches, so matching sees the edited descriptions and languages.
        if (edit.op == FrameEdit::Op::Remove || (edit.op == FrameEdit::Op::SetText && edit.text.empty())) {
            removed.push_back(p.frame);
        } else if (edit.op == FrameEdit::Op::SetText) {
            setContent(*p.frame, p.kind, edit);
        }
    }
    for (const Planned& p : plan) {
        const FrameEdit& edit = *p.edit;
        if (edit.op != FrameEdit::Op::Add)
            continue;
        TID3v2Frame* frame = matchingFrame(tag, p.id, p.kind, edit);
        // A frame already queued for removal is not reused, and the Add then appends a new frame
        // instead.
        if (frame != nullptr && std::find(removed.begin(), removed.end(), frame) != removed.end())
            frame = nullptr;
        // An Add with an empty text only removes a matching frame; it never creates one.
        if (edit.text.empty()) {
            if (frame != nullptr)
                removed.push_back(frame);
            continue;
        }
        if (frame == nullptr) {
            // With the tag's text settings, as the tag's own setters make frames.
            auto made = std::make_unique<TID3v2Frame>(p.id, static_cast<TID3v2FrameVersions>(major));
            made->SetAlwaysWriteUnicode(tag.AlwaysWriteUnicode());
            made->SetCharCode(tag.CharCode());
            made->SetAutoCorrectCodepage(tag.AutoCorrectCodepage());
            frame = made.get();
            tag.Frames.push_back(std::move(made));
        }
        setContent(*frame, p.kind, edit);
    }
    // Deleting comes last, so every planned pointer stays valid through the loops above. Each
    // frame is in removed at most once, because indices are unique and an Add skips frames already
    // queued. The empty result carries fault None.
    for (TID3v2Frame* frame : removed)
        tag.DeleteFrame(frame);
    return {};
}

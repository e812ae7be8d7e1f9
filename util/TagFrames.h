#pragma once
// Every frame of an ID3v2 tag as a row an editor lists (its identifier, kind and a short text
// of its content), and the edits an editor makes to that list: change the text of a text-like
// frame, remove any frame, add one of the common ones. Frames no edit names are written back
// byte for byte.
//
// Rows are language-neutral: identifiers, numbers and the frames' own texts; each front end
// names the kinds in its language.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TID3v2Tag;

enum class FrameKind : std::uint8_t {
    Text,           // T*** but TXXX: one text
    UserText,       // TXXX: description and text
    Comment,        // COMM: language, description and text
    URL,            // W*** but WXXX: a URL
    UserURL,        // WXXX: description and URL
    Lyrics,         // USLT: language, description and text
    Picture,        // APIC
    Popularimeter,  // POPM: e-mail, rating, play counter
    Private,        // PRIV: owner and bytes
    Unknown         // every other frame, and a frame whose data cannot be read (compressed,
                    // encrypted)
};

// Whether an editor may change the text of a frame of the kind.
bool textLike(FrameKind kind);

struct FrameRow {
    std::string id;              // "TIT2"; three characters in an ID3v2.2 tag
    FrameKind kind = FrameKind::Unknown;
    // A short text of the content: the text; "description: text"; "[eng] description: text";
    // the URL; "image/jpeg, type 3, 53211 bytes"; "rating 196, counter 3, a@b.c";
    // "owner, 20 bytes"; "12 bytes".
    std::u16string summary;
    bool editable = false;       // textLike(kind), and the frame's data can be read
    std::u16string text;         // the editable text (a URL's bytes taken as Latin-1)
    std::u16string description;  // UserText, Comment, UserURL, Lyrics, Picture
    std::string language;        // Comment, Lyrics
    std::size_t index = 0;       // position in the tag's frame list as loaded
    // What a front end words for itself: a picture's format and type; a rating's e-mail,
    // rating and play counter; a private frame's owner; the bytes of a picture's or a private
    // frame's data, or of an unknown frame.
    std::string mime;
    std::uint8_t pictureType = 0;
    std::string owner;           // Popularimeter: the e-mail; Private: the owner
    std::uint8_t rating = 0;
    std::uint32_t counter = 0;
    std::uint64_t byteCount = 0;

    friend bool operator==(const FrameRow&, const FrameRow&) = default;
};

std::vector<FrameRow> frameRows(const TID3v2Tag& tag);

// One change to the frame list. SetText and Remove name their frame by its index in the list
// as loaded AND its identifier, so that an edit made on an old view of a file that has changed
// since is refused instead of hitting another frame.
struct FrameEdit {
    enum class Op : std::uint8_t { SetText, Remove, Add } op = Op::SetText;
    std::size_t index = 0;        // SetText, Remove: FrameRow::index
    std::string id;               // the frame's identifier; Add: the new frame's
    std::u16string text;          // SetText, Add
    std::u16string description;   // SetText, Add: of a UserText, Comment, UserURL or Lyrics
    std::string language = "eng"; // SetText, Add: of a Comment or Lyrics

    static FrameEdit setText(const FrameRow& row, std::u16string text)
    {
        return {Op::SetText, row.index, row.id, std::move(text), row.description,
                row.language.empty() ? std::string("eng") : row.language};
    }
    static FrameEdit remove(std::size_t index, std::string id) { return {Op::Remove, index, std::move(id), {}, {}, "eng"}; }
    static FrameEdit add(std::string id, std::u16string text, std::u16string description = {},
                         std::string language = "eng")
    {
        return {Op::Add, 0, std::move(id), std::move(text), std::move(description), std::move(language)};
    }

    friend bool operator==(const FrameEdit&, const FrameEdit&) = default;
};

// The frames an editor offers to add: TPE2, TPOS, TCOM, TBPM, USLT, TXXX, WXXX, WOAR.
std::vector<std::string> addableFrameIds();

// Why a list of frame edits cannot be applied; nothing was changed then.
enum class FrameEditFault : std::uint8_t {
    None,
    StaleIndex,    // no frame at the index, or one with another identifier
    NotEditable,   // SetText on a frame that is not text-like or cannot be read
    InvalidId,     // Add: not a text-like identifier the tag's version can hold (T***, W***,
                   // COMM, USLT in ID3v2.3/2.4 spelling)
    Duplicate,     // two edits name the same frame
    InvalidUrl     // a URL with a character outside Latin-1 (URL frames hold bytes)
};

struct FrameEditError {
    FrameEditFault fault = FrameEditFault::None;
    std::size_t edit = 0;   // the position of the refused edit in the list
    std::string id;         // its identifier

    explicit operator bool() const { return fault != FrameEditFault::None; }
    friend bool operator==(const FrameEditError&, const FrameEditError&) = default;
};

// Applies edits to the tag as it was read: every edit is checked first, and a refused one
// leaves the tag unchanged. SetText and Add of a text "" remove the frame (an Add of a frame
// the tag holds already, with the same description and language, sets its text).
FrameEditError applyFrameEdits(TID3v2Tag& tag, const std::vector<FrameEdit>& edits);

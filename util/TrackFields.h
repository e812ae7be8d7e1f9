#pragma once
// The fields of a track in its ID3v1 and ID3v2 tags (title, artist, album, year, track,
// comment, genre in both; album artist, disc and composer in ID3v2 only): what each tag kind
// can hold, loading a file into the texts an editor shows, checking an edited text against the
// tag it goes into, fitting a text into what an ID3v1 record holds, copying the fields from one
// tag to the other, and saving and removing tags. The window's track panel and `liedtags set`
// / `remove` / `copy` all go through this unit, so a rule of a field lives here only.
//
// Nothing here chooses words for a user: problems and failures are typed (a kind and its
// numbers; a fault, a result code and the path), and each front end says them in its language.
#include "platform/Errors.h"
#include "tags/LiedTags_Common.h"
#include "util/CoverPicture.h"
#include "util/TagFrames.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

class TID3v1Tag;
class TID3v2Tag;
namespace platform {
class EditLock;
class Stream;
}

// ---- the fields ---------------------------------------------------------------------------

// In the order the track panel shows them: the seven both tag kinds hold, then the three
// that only ID3v2 holds (TPE2, TPOS, TCOM).
enum class TrackField : std::uint8_t {
    Title, Artist, Album, Year, Track, Comment, Genre,
    AlbumArtist, Disc, Composer
};
inline constexpr std::size_t TrackFieldCount = 10;
inline constexpr std::array<TrackField, TrackFieldCount> AllTrackFields{
    TrackField::Title,   TrackField::Artist, TrackField::Album,       TrackField::Year,
    TrackField::Track,   TrackField::Comment, TrackField::Genre,      TrackField::AlbumArtist,
    TrackField::Disc,    TrackField::Composer};
inline constexpr std::size_t ID3v1TrackFieldCount = 7;
inline constexpr std::array<TrackField, ID3v1TrackFieldCount> ID3v1TrackFields{
    TrackField::Title, TrackField::Artist, TrackField::Album, TrackField::Year,
    TrackField::Track, TrackField::Comment, TrackField::Genre};

enum class TagKind : std::uint8_t { ID3v1, ID3v2 };
inline constexpr std::size_t TagKindCount = 2;

// Whether the tag kind holds the field: ID3v2 all ten, ID3v1 the first seven. A field a tag
// kind does not hold is never written into it and reads as empty from it.
bool heldBy(TagKind tag, TrackField field);

// What the ID3v1 record can hold of a field.
enum class ID3v1Room : std::uint8_t {
    Text,         // 30 bytes in the record's code page
    CommentText,  // 30 bytes, 28 when the record also holds a track number
    Year,         // four digits (or nothing)
    TrackNumber,  // one byte: 0 (none) to 255
    GenreNumber,  // one byte: the number of one of the genre list's names (0 to ID3v1MaxGenre)
    None          // not held (album artist, disc, composer)
};

// One row of the field table: how a field is read from and written to each tag kind.
// The texts are what an editor shows: an ID3v1 track and genre are empty without a record,
// an ID3v2 year that is a date shows its year, an ID3v2 genre its name.
struct TrackFieldRule {
    TrackField field;
    std::string_view key;        // "title", ...: the field's name in liedtags' options
    ID3v1Room id3v1Room;
    std::size_t id3v1Bytes;      // the record's slot for the field; 0 when not held
    // A field the record does not hold reads as "" and its writer changes nothing.
    std::u16string (*readID3v1)(const TID3v1Tag& tag);
    void (*writeID3v1)(TID3v1Tag& tag, const std::u16string& text);
    std::u16string (*readID3v2)(const TID3v2Tag& tag);
    void (*writeID3v2)(TID3v2Tag& tag, const std::u16string& text);
};

// The table's row of a field.
const TrackFieldRule& trackFieldRule(TrackField field);
// The field whose key is key ("title" -> Title); nothing for another text.
std::optional<TrackField> trackFieldByKey(std::string_view key);

// A text for each field.
class FieldValues {
public:
    std::u16string& operator[](TrackField field) { return m_values[static_cast<std::size_t>(field)]; }
    const std::u16string& operator[](TrackField field) const
    {
        return m_values[static_cast<std::size_t>(field)];
    }
    friend bool operator==(const FieldValues&, const FieldValues&) = default;

private:
    std::array<std::u16string, TrackFieldCount> m_values;
};

// The fields a save changes and their new texts; the others stay as the file holds them.
class FieldEdits {
public:
    void set(TrackField field, std::u16string text) { m_values[index(field)] = std::move(text); }
    void unset(TrackField field) { m_values[index(field)].reset(); }
    bool has(TrackField field) const { return m_values[index(field)].has_value(); }
    // The new text of an edited field (has(field) must hold).
    const std::u16string& operator[](TrackField field) const { return *m_values[index(field)]; }
    bool empty() const;
    // The fields whose text in now differs from shown, with their texts in now.
    static FieldEdits between(const FieldValues& shown, const FieldValues& now);

private:
    static std::size_t index(TrackField field) { return static_cast<std::size_t>(field); }
    std::array<std::optional<std::u16string>, TrackFieldCount> m_values;
};

// ---- checking and fitting -------------------------------------------------------------------

enum class FieldProblemKind : std::uint8_t {
    None,
    TooLong,          // ID3v1 text: bytes in the record's code page, limit the slot (30; 28 for a
                      // comment beside a track number)
    NotInCodePage,    // ID3v1 text: characters the record's code page (codePage) cannot hold
    TrackOutOfRange,  // ID3v1 track: not a whole number from 0 to 255
    TrackNotNumber,   // ID3v2 track or disc: neither "n" nor "n/m" (digits)
    YearNotFourDigits,// four digits (ID3v2: 0001 to 9999), or empty
    GenreNotNumbered  // ID3v1 genre: not one of the names the record can hold by number
};

struct FieldProblem {
    FieldProblemKind kind = FieldProblemKind::None;
    std::size_t bytes = 0;       // TooLong: the text's length in the record's code page
    std::size_t limit = 0;       // TooLong: what the record holds
    int codePage = 0;            // NotInCodePage: the record's code page number
    std::u16string characters;   // NotInCodePage: the characters it lacks, each once

    explicit operator bool() const { return kind != FieldProblemKind::None; }
    friend bool operator==(const FieldProblem&, const FieldProblem&) = default;
};

using FieldProblems = std::array<FieldProblem, TrackFieldCount>;

// The bytes the ID3v1 record holds for field, given the other fields' texts (a comment has 28
// beside a track number other than 0, else 30).
std::size_t id3v1ByteLimit(TrackField field, const FieldValues& values);

// Whether the tag kind can hold values[field] as it is. values gives the other fields that
// the rule depends on (an ID3v1 comment depends on the track). A field the tag kind does not
// hold has no problem there: it is never written.
FieldProblem checkField(TagKind tag, TrackField field, const FieldValues& values);
FieldProblems checkFields(TagKind tag, const FieldValues& values);

// What the tag kind stores of values[field] when it is fitted: an ID3v1 text with characters
// outside the code page replaced by "?" and cut at the record's byte limit. Every other field
// and every ID3v2 field comes back unchanged (and its check still applies).
struct FieldFit {
    TrackField field = TrackField::Title;
    std::u16string text;         // what is stored
    std::size_t givenBytes = 0;  // the given text's bytes in the code page
    std::size_t keptBytes = 0;   // the stored text's bytes; below givenBytes when it was cut
    std::u16string replaced;     // characters replaced by "?", each once

    bool changed() const { return keptBytes < givenBytes || !replaced.empty(); }
};
FieldFit fitField(TagKind tag, TrackField field, const FieldValues& values);

// ---- copying between the tags -------------------------------------------------------------

// The target tag's values after copying source (the other tag's values) into target: the
// fields the target holds take the source's text, through fitField into ID3v1 (fitted lists
// the fields that were cut or had characters replaced); the fields it does not hold keep the
// target's text. The result is checked like any edit when it is saved.
struct CopiedFields {
    FieldValues values;
    std::vector<FieldFit> fitted;
};
CopiedFields copyFields(TagKind from, const FieldValues& source, const FieldValues& target);

// ---- failures -------------------------------------------------------------------------------

// The step of a load, save or removal that failed.
// EditFrames: an edit of the frame list does not fit the tag as read (SaveResult::frameError).
enum class TrackStep : std::uint8_t {
    Open, ReadID3v2, ReadID3v1, WriteID3v2, WriteID3v1, RemoveID3v2, RemoveID3v1, EditFrames
};

// Why a step failed: the system's cause where there is one (fault None when the file's own
// bytes are the cause, such as a tag that claims more bytes than the file holds or a version
// the library cannot read), the library's result code and the file.
struct TrackError {
    TrackStep step = TrackStep::Open;
    TMP3Error code = MP3ERR_None;
    platform::FileFault fault = platform::FileFault::None;
    std::error_code systemError;
    std::u16string path;

    bool failed() const { return code != MP3ERR_None || fault != platform::FileFault::None; }
    explicit operator bool() const { return failed(); }
};

// ---- loading ------------------------------------------------------------------------------

struct TagFacts {
    bool exists = false;
    std::uint8_t major = 0;     // ID3v1: 0 or 1 (ID3v1.0, ID3v1.1); ID3v2: 2, 3 or 4
    std::uint8_t minor = 0;     // ID3v2 revision
    TMP3Error result = MP3ERR_None;                          // of the read
    platform::FileFault fault = platform::FileFault::None;   // the read's system cause

    // The tag was read, or the file has none: its fields are the file's, and a save works.
    bool readable() const { return result == MP3ERR_None || result == ID3ERR_NoTag; }
};

enum class ChannelMode : std::uint8_t { Stereo, JointStereo, DualChannel, Mono };

// How the playing time and the bitrate were found.
enum class DurationSource : std::uint8_t {
    None,    // no frame confirmed
    Cbr,     // the stream's size at the first frame's bitrate
    Xing,    // the frame count of a Xing header (VBR)
    Info,    // the frame count of an Info header (a CBR encoder's Xing header)
    Vbri,    // the frame count of a VBRI header
    Frames   // the frames counted one by one
};

// What the MPEG scan found (valid false: no confirmed frame, the rest is zero; fileSize is
// set whenever the file was read).
struct StreamFacts {
    bool valid = false;
    std::int32_t seconds = 0;   // playing time in whole seconds
    std::int32_t version = 0;   // MPEG 1, 2; 25 for MPEG 2.5
    std::int32_t layer = 0;
    std::int32_t bitrate = 0;   // kbit/s, the average of a VBR stream
    std::int32_t samplerate = 0;
    std::int32_t frames = 0;
    bool vbr = false;
    ChannelMode channelMode = ChannelMode::Stereo;
    DurationSource durationSource = DurationSource::None;
    std::int64_t fileSize = 0;  // the whole file's bytes
};

// A file read as the window reads a clicked MP3 file: the ID3v2 tag at the start, the MPEG
// stream behind it, the ID3v1 record at the end.
struct LoadedTrack {
    std::u16string path;
    TrackError error;        // set when the file could not be read at all; the rest is empty
    TagFacts id3v1;
    TagFacts id3v2;
    FieldValues id3v1Fields;
    FieldValues id3v2Fields;
    StreamFacts stream;
    std::vector<FrameRow> frames;         // the ID3v2 tag's frames as read, in tag order
    std::optional<CoverPicture> cover;    // the ID3v2 tag's front cover (frontCover)
    std::size_t pictureCount = 0;         // the ID3v2 tag's picture frames

    bool ok() const { return !error; }
    const TagFacts& facts(TagKind tag) const { return tag == TagKind::ID3v1 ? id3v1 : id3v2; }
    const FieldValues& fields(TagKind tag) const { return tag == TagKind::ID3v1 ? id3v1Fields : id3v2Fields; }
    // Whether a save into the tag kind can start: the tag was read or the file has none.
    bool editable(TagKind tag) const { return ok() && facts(tag).readable(); }
    // The tags the file holds, ID3v1 first: "ID3v1.1", "ID3v2.4"; empty for none.
    std::vector<std::string> tagNames() const;
    // The tag an editor opens on: ID3v1 where the file has it, ID3v2 where it has only that.
    TagKind preferredTag() const;
};

// Reads the file with fresh tag objects. The file is closed again before it returns.
LoadedTrack loadTrack(const std::u16string& path);

// ---- saving and removing ------------------------------------------------------------------

struct TagChoice {
    bool id3v1 = false;
    bool id3v2 = false;
    static TagChoice only(TagKind tag) { return {tag == TagKind::ID3v1, tag == TagKind::ID3v2}; }
    bool has(TagKind tag) const { return tag == TagKind::ID3v1 ? id3v1 : id3v2; }
};

struct SaveOptions {
    // Store what an ID3v1 record can hold of a text (fitField) instead of refusing it.
    bool fit = false;
    // The version of an ID3v2 tag that a save creates in a file without one (3 or 4); an
    // existing tag keeps its version.
    std::uint8_t newID3v2Major = 3;
};

enum class SaveOutcome : std::uint8_t {
    Saved,    // every chosen tag holds the edits
    Refused,  // a field cannot be stored (problems); nothing was written
    Failed    // a step failed (error); nothing was written, or the library kept the file whole
};

// A fitted field that stored something other than what was given.
struct FittedField {
    TagKind tag = TagKind::ID3v1;
    FieldFit fit;
};

struct SaveResult {
    SaveOutcome outcome = SaveOutcome::Saved;
    std::array<FieldProblems, TagKindCount> problems{};  // Refused: by tag kind, then field
    std::vector<FittedField> fitted;                      // with SaveOptions::fit
    TrackError error;                                     // Failed
    FrameEditError frameError;                            // Failed at TrackStep::EditFrames

    bool saved() const { return outcome == SaveOutcome::Saved; }
    const FieldProblems& problemsOf(TagKind tag) const { return problems[static_cast<std::size_t>(tag)]; }
};

// Sets the edited fields, and only those, in each chosen tag of the file and writes the tags
// back (ID3v2 first, since writing it may move the audio that the ID3v1 record follows). Both
// tags are read and every edited field is checked before anything is written: a tag that
// cannot be read, or a field the tag cannot hold, leaves the file as it was. A file without an
// ID3v1 record gets a new one that holds the edits and nothing else (no genre). The file's
// writers' lock (platform::EditLock) is held from the read of the old tags to the end of the
// write, so that a second editor works on this one's result; removeTags holds it the same way.
// A field the chosen tag does not hold is not written into it; a tag that gets no edit is not
// written at all.
SaveResult saveTrackFields(const std::u16string& path, TagChoice tags, const FieldEdits& edits,
                           const SaveOptions& options = {});

enum class TagRemoval : std::uint8_t { NotAsked, Removed, Absent };

struct RemoveResult {
    std::array<TagRemoval, TagKindCount> tags{};  // by tag kind
    TrackError error;                              // set when a step failed

    bool ok() const { return !error; }
    TagRemoval of(TagKind tag) const { return tags[static_cast<std::size_t>(tag)]; }
};

// Removes the chosen tags. Both are read first: a tag that cannot be read (cut short, or of a
// version the library does not know: ID3ERR_Invalid_Header) fails the removal before anything
// changes. A tag the file does not have is Absent, which is no failure.
RemoveResult removeTags(const std::u16string& path, TagChoice tags);

// ---- steps the saving units share (this unit and util/AlbumSave) --------------------------

namespace trackfields {

FieldValues readFields(const TID3v1Tag& tag);
FieldValues readFields(const TID3v2Tag& tag);
// The error of a library step that returned code: the thread's last file fault says why.
TrackError resultError(TrackStep step, TMP3Error code, const std::u16string& path);
// The error of a step that raised error; code is the result the step stands for.
TrackError raisedError(TrackStep step, TMP3Error code, const std::exception& error, const std::u16string& path);
// Why a file cannot be edited at all (missing, no regular file, a folder on the way closed);
// nothing for a regular file.
std::optional<TrackError> unusableFile(const std::u16string& path);
// Takes the writers' lock on the file (see saveTrackFields); nothing when that worked or when
// the user may not write the file, whose write then fails with that cause.
std::optional<TrackError> lockForEdit(const std::u16string& path, std::optional<platform::EditLock>& lock);
// Reads the ID3v2 tag at the start of stream; a file too short for a tag header has none.
TMP3Error readID3v2(platform::Stream& stream, TID3v2Tag& tag);
// Reads the chosen tags of a file from one stream that is closed again before anything is
// written (a writer waits for readers of the same file); a failure is the error of the step.
std::optional<TrackError> readCurrentTags(const std::u16string& path, TagChoice tags, TID3v2Tag& id3v2,
                                          TMP3Error& id3v2Result, TID3v1Tag& id3v1, TMP3Error& id3v1Result);
// An ID3v1 read that found a record or none (a file shorter than a record has none).
bool id3v1Readable(TMP3Error result);

} // namespace trackfields

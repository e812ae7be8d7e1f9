#include "util/TrackFields.h"

#include "util/AlbumSave.h"

#include "platform/CodePage.h"
#include "platform/EditLock.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_ID3v2.h"
#include "tags/LiedTags_Mpeg.h"
#include "tags/LiedTags_Tables.h"

#include <algorithm>
#include <exception>
#include <new>

using platform::FileFault;
using namespace trackfields;

namespace {

constexpr std::size_t ID3v1TextBytes = 30;
constexpr std::size_t ID3v1CommentBytesBesideTrack = 28;
constexpr std::size_t YearDigits = 4;
constexpr int ID3v1MaxTrack = 255;

std::size_t index(TagKind tag)
{
    return static_cast<std::size_t>(tag);
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool allDigits(std::u16string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

bool isFourDigitYear(std::u16string_view text)
{
    return text.size() == YearDigits && allDigits(text);
}

// A whole number from 0 to 255 in decimal digits, as the record's track byte holds it.
std::optional<int> trackByte(std::u16string_view text)
{
    if (!allDigits(text))
        return std::nullopt;
    const std::size_t first = std::min(text.find_first_not_of(u'0'), text.size() - 1);
    const std::u16string_view significant = text.substr(first);
    if (significant.size() > 3)
        return std::nullopt;
    int value = 0;
    for (char16_t c : significant)
        value = value * 10 + (c - u'0');
    return value <= ID3v1MaxTrack ? std::optional<int>(value) : std::nullopt;
}

// Characters of text that the ID3v1 record's code page cannot hold, each once. A surrogate
// pair is one character.
std::u16string charactersOutsideCodePage(std::u16string_view text)
{
    std::u16string missing;
    for (std::size_t i = 0; i < text.size();) {
        const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
                          text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        const std::u16string_view character = text.substr(i, pair ? 2 : 1);
        i += character.size();
        const std::u16string back =
            platform::codePageToUtf16(0, platform::utf16ToDefaultCodePage(character));
        if (back != character && missing.find(character) == std::u16string::npos)
            missing += character;
    }
    return missing;
}

// An ID3v2.4 recording time such as "2013-05-01" shows its year; the frame stays as it is
// until the year is edited.
std::u16string shownID3v2Year(std::u16string text)
{
    if (text.size() > YearDigits && isFourDigitYear(std::u16string_view(text).substr(0, YearDigits)) &&
        (text[YearDigits] == u'-' || text[YearDigits] == u'T' || text[YearDigits] == u' '))
        text.resize(YearDigits);
    return text;
}

// The tag's parser turns "(17)Rock" and "(17)" into "Rock"; a bare number (the ID3v2.4 form)
// is a genre number too.
std::u16string shownID3v2Genre(std::u16string text)
{
    if (text.size() <= 3 && allDigits(text)) {
        const int number = std::stoi(std::string(text.begin(), text.end()));
        if (number < Genres.count())
            return std::u16string(Genres[number]);
    }
    return text;
}


// ---- the table's readers and writers ----

std::u16string v1Title(const TID3v1Tag& t) { return t.GetTitle(); }
std::u16string v1Artist(const TID3v1Tag& t) { return t.GetArtist(); }
std::u16string v1Album(const TID3v1Tag& t) { return t.GetAlbum(); }
std::u16string v1Year(const TID3v1Tag& t) { return t.yearText(); }
std::u16string v1Comment(const TID3v1Tag& t) { return t.GetComment(); }
// Without a record, the cleared tag object's track 0 and genre byte 0 ("Blues") are no values
// of the file.
std::u16string v1Track(const TID3v1Tag& t) { return t.Exists() ? t.GetTrack() : std::u16string(); }
std::u16string v1Genre(const TID3v1Tag& t) { return t.Exists() ? t.GetGenre() : std::u16string(); }

void setV1Title(TID3v1Tag& t, const std::u16string& s) { t.SetTitle(s); }
void setV1Artist(TID3v1Tag& t, const std::u16string& s) { t.SetArtist(s); }
void setV1Album(TID3v1Tag& t, const std::u16string& s) { t.SetAlbum(s); }
void setV1Year(TID3v1Tag& t, const std::u16string& s) { t.SetYear(String4(platform::utf16ToDefaultCodePage(s))); }
void setV1Track(TID3v1Tag& t, const std::u16string& s) { t.SetTrack(s); }
void setV1Comment(TID3v1Tag& t, const std::u16string& s) { t.SetComment(s); }
void setV1Genre(TID3v1Tag& t, const std::u16string& s) { t.SetGenre(s); }

std::u16string v2Title(const TID3v2Tag& t) { return t.GetTitle(); }
std::u16string v2Artist(const TID3v2Tag& t) { return t.GetArtist(); }
std::u16string v2Album(const TID3v2Tag& t) { return t.GetAlbum(); }
std::u16string v2Year(const TID3v2Tag& t) { return shownID3v2Year(t.GetYear()); }
std::u16string v2Track(const TID3v2Tag& t) { return t.GetTrack(); }
std::u16string v2Comment(const TID3v2Tag& t) { return t.GetStandardComment(); }
std::u16string v2Genre(const TID3v2Tag& t) { return shownID3v2Genre(t.GetGenre()); }

void setV2Title(TID3v2Tag& t, const std::u16string& s) { t.SetTitle(s); }
void setV2Artist(TID3v2Tag& t, const std::u16string& s) { t.SetArtist(s); }
void setV2Album(TID3v2Tag& t, const std::u16string& s) { t.SetAlbum(s); }
void setV2Year(TID3v2Tag& t, const std::u16string& s) { t.SetYear(s); }
void setV2Track(TID3v2Tag& t, const std::u16string& s) { t.SetTrack(s); }
void setV2Comment(TID3v2Tag& t, const std::u16string& s) { t.SetStandardComment(s); }
void setV2Genre(TID3v2Tag& t, const std::u16string& s) { t.SetGenre(s); }

std::u16string v2AlbumArtist(const TID3v2Tag& t) { return t.GetText(IDv2_BANDACCOMPANIMENT); }
std::u16string v2Disc(const TID3v2Tag& t) { return t.GetText(IDv2_PARTOFASET); }
std::u16string v2Composer(const TID3v2Tag& t) { return t.GetComposer(); }
void setV2AlbumArtist(TID3v2Tag& t, const std::u16string& s) { t.SetText(IDv2_BANDACCOMPANIMENT, s); }
void setV2Disc(TID3v2Tag& t, const std::u16string& s) { t.SetText(IDv2_PARTOFASET, s); }
void setV2Composer(TID3v2Tag& t, const std::u16string& s) { t.SetComposer(s); }

// The record has no slot for the ID3v2-only fields.
std::u16string v1NotHeld(const TID3v1Tag&) { return {}; }
void setV1NotHeld(TID3v1Tag&, const std::u16string&) {}

constexpr TrackFieldRule Rules[TrackFieldCount] = {
    {TrackField::Title, "title", ID3v1Room::Text, ID3v1TextBytes, v1Title, setV1Title, v2Title, setV2Title},
    {TrackField::Artist, "artist", ID3v1Room::Text, ID3v1TextBytes, v1Artist, setV1Artist, v2Artist, setV2Artist},
    {TrackField::Album, "album", ID3v1Room::Text, ID3v1TextBytes, v1Album, setV1Album, v2Album, setV2Album},
    {TrackField::Year, "year", ID3v1Room::Year, YearDigits, v1Year, setV1Year, v2Year, setV2Year},
    {TrackField::Track, "track", ID3v1Room::TrackNumber, 1, v1Track, setV1Track, v2Track, setV2Track},
    {TrackField::Comment, "comment", ID3v1Room::CommentText, ID3v1TextBytes, v1Comment, setV1Comment, v2Comment,
     setV2Comment},
    {TrackField::Genre, "genre", ID3v1Room::GenreNumber, 1, v1Genre, setV1Genre, v2Genre, setV2Genre},
    {TrackField::AlbumArtist, "album-artist", ID3v1Room::None, 0, v1NotHeld, setV1NotHeld, v2AlbumArtist,
     setV2AlbumArtist},
    {TrackField::Disc, "disc", ID3v1Room::None, 0, v1NotHeld, setV1NotHeld, v2Disc, setV2Disc},
    {TrackField::Composer, "composer", ID3v1Room::None, 0, v1NotHeld, setV1NotHeld, v2Composer, setV2Composer},
};

bool isText(TrackField field)
{
    const ID3v1Room room = trackFieldRule(field).id3v1Room;
    return room == ID3v1Room::Text || room == ID3v1Room::CommentText;
}

// The fault behind an error a stream raised; None where the file's bytes, not the system,
// are the cause (a read that found fewer bytes than a tag claims).
FileFault faultOf(const platform::StreamError& e)
{
    return e.systemError() != 0 ? e.fault() : FileFault::None;
}

TrackError makeError(TrackStep step, TMP3Error code, FileFault fault, std::error_code system,
                     const std::u16string& path)
{
    return TrackError{step, code, fault, system, path};
}

ChannelMode channelMode(std::uint8_t headerMode)
{
    switch (headerMode) {
    case 1: return ChannelMode::JointStereo;
    case 2: return ChannelMode::DualChannel;
    case 3: return ChannelMode::Mono;
    default: return ChannelMode::Stereo;
    }
}

DurationSource durationSource(TDurationSource source)
{
    switch (source) {
    case DS_Cbr: return DurationSource::Cbr;
    case DS_Xing: return DurationSource::Xing;
    case DS_Info: return DurationSource::Info;
    case DS_Vbri: return DurationSource::Vbri;
    case DS_Frames: return DurationSource::Frames;
    case DS_None: break;
    }
    return DurationSource::None;
}

} // namespace

// ---- steps the saving units share ----------------------------------------------------------

namespace trackfields {

FieldValues readFields(const TID3v1Tag& tag)
{
    FieldValues values;
    for (const TrackFieldRule& rule : Rules)
        values[rule.field] = rule.readID3v1(tag);
    return values;
}

FieldValues readFields(const TID3v2Tag& tag)
{
    FieldValues values;
    for (const TrackFieldRule& rule : Rules)
        values[rule.field] = rule.readID3v2(tag);
    return values;
}

// The error of a library step that returned code: the thread's last file fault says why.
TrackError resultError(TrackStep step, TMP3Error code, const std::u16string& path)
{
    const platform::FileFaultInfo& last = platform::lastFileFault();
    return makeError(step, code, last.fault, last.code, path);
}

// The error of a step that raised error; code is the result the step stands for.
TrackError raisedError(TrackStep step, TMP3Error code, const std::exception& error, const std::u16string& path)
{
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
        return makeError(step, code, FileFault::OutOfMemory, std::make_error_code(std::errc::not_enough_memory), path);
    if (const auto* stream = dynamic_cast<const platform::StreamError*>(&error))
        return makeError(step, code, faultOf(*stream), stream->code(), path);
    return resultError(step, code, path);
}

// Why a file cannot be edited at all (missing, no regular file, a folder on the way closed);
// nothing for a regular file.
std::optional<TrackError> unusableFile(const std::u16string& path)
{
    platform::clearLastFileFault();
    const FileFault fault = platform::probeFile(path);
    if (fault == FileFault::None)
        return std::nullopt;
    const TMP3Error code = fault == FileFault::NotFound || fault == FileFault::NotRegularFile ? MP3ERR_NoFile
                                                                                                : MP3ERR_FOpenR;
    TrackError error = resultError(TrackStep::Open, code, path);
    error.fault = fault;
    return error;
}

// Takes the writers' lock on the file from the read of its old tags to the end of the write,
// so that a second editor waits and then works on this one's result. A file the user may not
// write cannot be locked for writing: it is still read, and its write fails with that cause.
std::optional<TrackError> lockForEdit(const std::u16string& path, std::optional<platform::EditLock>& lock)
{
    try {
        lock.emplace(path);
    } catch (const platform::StreamError& e) {
        if (e.fault() == FileFault::PermissionDenied || e.fault() == FileFault::ReadOnlyFileSystem)
            return std::nullopt;
        return raisedError(TrackStep::Open, MP3ERR_FOpenRW, e, path);
    } catch (const std::exception& e) {
        return raisedError(TrackStep::Open, MP3ERR_FOpenRW, e, path);
    }
    return std::nullopt;
}

// Reads the ID3v2 tag at the start of stream. A file too short for a tag header has no tag,
// which the tag reports as a short read.
TMP3Error readID3v2(platform::Stream& stream, TID3v2Tag& tag)
{
    const TMP3Error result = tag.ReadFromStream(stream);
    if (result == MP3ERR_SRead && !tag.Exists() && stream.size() < std::int64_t{ID3v2HeaderSize})
        return ID3ERR_NoTag;
    return result;
}

std::optional<TrackError> readCurrentTags(const std::u16string& path, TagChoice tags, TID3v2Tag& id3v2,
                                          TMP3Error& id3v2Result, TID3v1Tag& id3v1, TMP3Error& id3v1Result)
{
    TrackStep step = TrackStep::Open;
    try {
        platform::FileStream stream(path, platform::FileStream::Mode::Read);
        if (tags.id3v2) {
            step = TrackStep::ReadID3v2;
            id3v2Result = readID3v2(stream, id3v2);
        }
        if (tags.id3v1) {
            step = TrackStep::ReadID3v1;
            id3v1Result = id3v1.ReadFromStream(stream);
        }
    } catch (const std::exception& e) {
        return raisedError(step, step == TrackStep::Open ? MP3ERR_FOpenR : MP3ERR_SRead, e, path);
    }
    return std::nullopt;
}

// An ID3v1 read that found a record or none (a file shorter than a record has none).
bool id3v1Readable(TMP3Error result)
{
    return result == MP3ERR_None || result == ID3ERR_NoTag || result == MP3ERR_SRead;
}

} // namespace trackfields

// ---- the table ----------------------------------------------------------------------------

bool heldBy(TagKind tag, TrackField field)
{
    return tag == TagKind::ID3v2 || trackFieldRule(field).id3v1Room != ID3v1Room::None;
}

const TrackFieldRule& trackFieldRule(TrackField field)
{
    return Rules[static_cast<std::size_t>(field)];
}

std::optional<TrackField> trackFieldByKey(std::string_view key)
{
    for (const TrackFieldRule& rule : Rules)
        if (rule.key == key)
            return rule.field;
    return std::nullopt;
}

bool FieldEdits::empty() const
{
    return std::none_of(m_values.begin(), m_values.end(), [](const auto& v) { return v.has_value(); });
}

FieldEdits FieldEdits::between(const FieldValues& shown, const FieldValues& now)
{
    FieldEdits edits;
    for (TrackField field : AllTrackFields)
        if (now[field] != shown[field])
            edits.set(field, now[field]);
    return edits;
}

// ---- checking and fitting -------------------------------------------------------------------

std::size_t id3v1ByteLimit(TrackField field, const FieldValues& values)
{
    const TrackFieldRule& rule = trackFieldRule(field);
    if (rule.id3v1Room == ID3v1Room::CommentText) {
        // The record's last two comment bytes hold a zero and the track number.
        const std::optional<int> track = trackByte(values[TrackField::Track]);
        if (track && *track != 0)
            return ID3v1CommentBytesBesideTrack;
    }
    return rule.id3v1Bytes;
}

FieldProblem checkField(TagKind tag, TrackField field, const FieldValues& values)
{
    const std::u16string& text = values[field];
    FieldProblem problem;
    if (!heldBy(tag, field))
        return problem;
    switch (field) {
    case TrackField::Year:
        // ID3v2 stores a year from 1 to 9999; "0000" would delete the frame.
        if (!text.empty() && (!isFourDigitYear(text) || (tag == TagKind::ID3v2 && text == u"0000")))
            problem.kind = FieldProblemKind::YearNotFourDigits;
        return problem;
    case TrackField::Track:
    case TrackField::Disc:
        if (text.empty())
            return problem;
        if (tag == TagKind::ID3v1) {
            if (!trackByte(text))
                problem.kind = FieldProblemKind::TrackOutOfRange;
        } else {
            const std::size_t slash = text.find(u'/');
            const bool numberOfTotal =
                slash == std::u16string::npos
                    ? allDigits(text)
                    : allDigits(std::u16string_view(text).substr(0, slash)) &&
                          allDigits(std::u16string_view(text).substr(slash + 1));
            if (!numberOfTotal)
                problem.kind = FieldProblemKind::TrackNotNumber;
        }
        return problem;
    case TrackField::Genre:
        if (tag == TagKind::ID3v1 && !text.empty()) {
            const int number = Genres.indexOf(text);
            if (number < 0 || number > ID3v1MaxGenre)
                problem.kind = FieldProblemKind::GenreNotNumbered;
        }
        return problem;
    default:
        break;
    }
    if (tag == TagKind::ID3v2)
        return problem;
    problem.characters = charactersOutsideCodePage(text);
    if (!problem.characters.empty()) {
        problem.kind = FieldProblemKind::NotInCodePage;
        problem.codePage = platform::DefaultCodePageNumber;
        return problem;
    }
    const std::size_t bytes = platform::utf16ToDefaultCodePage(text).size();
    const std::size_t limit = id3v1ByteLimit(field, values);
    if (bytes > limit) {
        problem.kind = FieldProblemKind::TooLong;
        problem.bytes = bytes;
        problem.limit = limit;
    }
    return problem;
}

FieldProblems checkFields(TagKind tag, const FieldValues& values)
{
    FieldProblems problems;
    for (TrackField field : AllTrackFields)
        problems[static_cast<std::size_t>(field)] = checkField(tag, field, values);
    return problems;
}

FieldFit fitField(TagKind tag, TrackField field, const FieldValues& values)
{
    FieldFit fit;
    fit.field = field;
    fit.text = values[field];
    if (tag != TagKind::ID3v1 || !isText(field))
        return fit;
    // What SetString30 stores: the text in the code page, "?" for what it lacks, cut at the
    // record's limit.
    std::string bytes = platform::utf16ToDefaultCodePage(values[field]);
    fit.givenBytes = bytes.size();
    bytes.resize(std::min(bytes.size(), id3v1ByteLimit(field, values)));
    fit.keptBytes = bytes.size();
    fit.replaced = charactersOutsideCodePage(values[field]);
    if (fit.changed())
        fit.text = platform::codePageToUtf16(0, bytes);
    return fit;
}

// ---- copying between the tags -------------------------------------------------------------

CopiedFields copyFields(TagKind from, const FieldValues& source, const FieldValues& target)
{
    const TagKind to = from == TagKind::ID3v1 ? TagKind::ID3v2 : TagKind::ID3v1;
    CopiedFields copied{target, {}};
    for (TrackField field : AllTrackFields)
        if (heldBy(from, field) && heldBy(to, field))
            copied.values[field] = source[field];
    // A record's track 0 is no track.
    if (from == TagKind::ID3v1 && source[TrackField::Track] == u"0")
        copied.values[TrackField::Track].clear();
    // The record holds a track number, not "number/total": the total is cut off.
    std::u16string& track = copied.values[TrackField::Track];
    if (to == TagKind::ID3v1 && track.find(u'/') != std::u16string::npos) {
        FieldFit fit;
        fit.field = TrackField::Track;
        fit.givenBytes = track.size();
        track.resize(track.find(u'/'));
        fit.text = track;
        fit.keptBytes = track.size();
        copied.fitted.push_back(std::move(fit));
    }
    // Fitted after all fields are in, since a comment's room depends on the track copied.
    for (TrackField field : AllTrackFields) {
        if (!heldBy(from, field) || !heldBy(to, field))
            continue;
        FieldFit fit = fitField(to, field, copied.values);
        if (fit.changed()) {
            copied.values[field] = fit.text;
            copied.fitted.push_back(std::move(fit));
        }
    }
    return copied;
}

// ---- loading ------------------------------------------------------------------------------

std::vector<std::string> LoadedTrack::tagNames() const
{
    std::vector<std::string> names;
    if (id3v1.exists)
        names.push_back("ID3v1." + std::to_string(id3v1.major));
    if (id3v2.exists)
        names.push_back("ID3v2." + std::to_string(id3v2.major));
    return names;
}

TagKind LoadedTrack::preferredTag() const
{
    return !id3v1.exists && id3v2.exists ? TagKind::ID3v2 : TagKind::ID3v1;
}

LoadedTrack loadTrack(const std::u16string& path)
{
    LoadedTrack track;
    track.path = path;
    if (auto unusable = unusableFile(path)) {
        track.error = *unusable;
        return track;
    }
    TID3v2Tag id3v2;
    TMpegInfo mpeg;
    TID3v1Tag id3v1;
    TrackStep step = TrackStep::Open;
    try {
        platform::FileStream stream(path, platform::FileStream::Mode::Read);
        step = TrackStep::ReadID3v2;
        try {
            track.id3v2.result = readID3v2(stream, id3v2);
        } catch (const std::exception& e) {
            // A tag cut short (or too large for memory) leaves the rest of the file readable.
            const TrackError error = raisedError(step, MP3ERR_SRead, e, path);
            track.id3v2.result = error.fault == FileFault::OutOfMemory ? ID3ERR_Unclassified : MP3ERR_SRead;
            track.id3v2.fault = error.fault;
        }
        track.id3v2.exists = id3v2.Exists();
        track.id3v2.major = id3v2.Version().Major;
        track.id3v2.minor = id3v2.Version().Minor;
        if (track.id3v2.readable()) {
            track.id3v2Fields = readFields(id3v2);
            track.frames = frameRows(id3v2);
            track.cover = frontCover(id3v2);
            track.pictureCount = pictureCount(id3v2);
        }

        // The audio starts right behind the tag, or at the start of a file without one.
        step = TrackStep::ReadID3v1;
        stream.setPosition(id3v2.Exists() ? static_cast<std::int64_t>(id3v2.Size()) : 0);
        if (mpeg.LoadFromStream(stream) == MP3ERR_None) {
            track.stream = StreamFacts{true,           mpeg.Dauer(),      mpeg.Version(),
                                       mpeg.Layer(),   mpeg.Bitrate(),    mpeg.Samplerate(),
                                       mpeg.Frames(),  mpeg.Vbr(),        channelMode(mpeg.Channelmode()),
                                       durationSource(mpeg.DurationSource())};
        }
        track.stream.fileSize = stream.size();

        track.id3v1.result = id3v1.ReadFromStream(stream);
        if (!id3v1Readable(track.id3v1.result))
            track.id3v1.fault = platform::lastFileFault().fault;
        track.id3v1.exists = id3v1.Exists();
        track.id3v1.major = id3v1.Version();
        track.id3v1Fields = readFields(id3v1);
        // A record too short to be one is no record.
        if (track.id3v1.result == MP3ERR_SRead)
            track.id3v1.result = ID3ERR_NoTag;
    } catch (const std::exception& e) {
        LoadedTrack failed;
        failed.path = path;
        failed.error = raisedError(step, step == TrackStep::Open ? MP3ERR_FOpenR : MP3ERR_SRead, e, path);
        return failed;
    }
    return track;
}

// ---- saving and removing ------------------------------------------------------------------

SaveResult saveTrackFields(const std::u16string& path, TagChoice tags, const FieldEdits& edits,
                           const SaveOptions& options)
{
    TrackEdits trackEdits;
    if (tags.id3v1)
        trackEdits.id3v1 = edits;
    if (tags.id3v2)
        trackEdits.id3v2 = edits;
    return saveTrackEdits(path, trackEdits, options);
}

RemoveResult removeTags(const std::u16string& path, TagChoice tags)
{
    RemoveResult result;
    if (!tags.id3v1 && !tags.id3v2)
        return result;
    if (auto unusable = unusableFile(path)) {
        result.error = *unusable;
        return result;
    }

    std::optional<platform::EditLock> lock;
    if (auto error = lockForEdit(path, lock)) {
        result.error = *error;
        return result;
    }

    struct {
        TID3v2Tag id3v2;
        TID3v1Tag id3v1;
        TMP3Error id3v2Result = MP3ERR_None;
        TMP3Error id3v1Result = MP3ERR_None;
    } current;
    if (auto error = readCurrentTags(path, tags, current.id3v2, current.id3v2Result, current.id3v1, current.id3v1Result)) {
        result.error = *error;
        return result;
    }
    // A compressed ID3v2.2 tag cannot be read, but its size is known: it can go.
    if (tags.id3v2 && current.id3v2Result != MP3ERR_None && current.id3v2Result != ID3ERR_NoTag &&
        current.id3v2Result != ID3ERR_Compression) {
        result.error = resultError(TrackStep::ReadID3v2, current.id3v2Result, path);
        return result;
    }
    if (tags.id3v1 && !id3v1Readable(current.id3v1Result)) {
        result.error = resultError(TrackStep::ReadID3v1, current.id3v1Result, path);
        return result;
    }

    // One tag kind as the read found it: removed, or absent, which is no failure.
    auto removeOne = [&](TagKind kind, auto& tag, TrackStep step) {
        result.tags[index(kind)] = TagRemoval::Absent;
        if (!tag.Exists())
            return true;
        const TMP3Error removed = tag.RemoveFromFile(path);
        if (removed != MP3ERR_None) {
            result.error = resultError(step, removed, path);
            return false;
        }
        result.tags[index(kind)] = TagRemoval::Removed;
        return true;
    };
    try {
        // ID3v2 first: when it fails, the file keeps both tags.
        if (tags.id3v2 && !removeOne(TagKind::ID3v2, current.id3v2, TrackStep::RemoveID3v2))
            return result;
        if (tags.id3v1)
            removeOne(TagKind::ID3v1, current.id3v1, TrackStep::RemoveID3v1);
    } catch (const std::exception& e) {
        result.error = raisedError(tags.id3v1 ? TrackStep::RemoveID3v1 : TrackStep::RemoveID3v2, ID3ERR_Unclassified, e, path);
    }
    return result;
}

#include "tags/LiedTags_ID3v1.h"

#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Notice.h"
#include "platform/RollbackJournal.h"
#include "platform/Stream.h"
#include "platform/TempFile.h"
#include "tags/LiedTags_Tables.h"

#include <cstring>
#include <exception>
#include <limits>
#include <optional>

using platform::SeekOrigin;

namespace {

constexpr std::int64_t RecordSize = static_cast<std::int64_t>(ID3v1RecordSize);
constexpr std::size_t TextFieldSize = 30;
constexpr std::size_t CommentBytesWithTrack = 28;  // ID3v1.1: offsets 97..124

bool isTagId(const char* bytes)
{
    // Case-sensitive: "tag" or "Tag" at the same place is not a record.
    return std::memcmp(bytes, "TAG", 3) == 0;
}

// Whether the stream ends with a record: "TAG" exactly 128 bytes before its end.
bool hasRecordAtEnd(platform::Stream& stream)
{
    const std::int64_t size = stream.size();
    if (size < RecordSize)
        return false;
    char id[3];
    stream.seek(size - RecordSize, SeekOrigin::Begin);
    return stream.read(id, sizeof id) == sizeof id && isTagId(id);
}

std::u16string trimControls(std::u16string text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && text[first] <= u' ')
        ++first;
    while (last > first && text[last - 1] <= u' ')
        --last;
    return text.substr(first, last - first);
}

// UTF-16 to a numbered code page; empty when the number names no code page we can convert to.
std::string toCodePage(std::uint32_t codePage, std::u16string_view text)
{
    if (codePage > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
        return {};
    return platform::utf16ToCodePage(static_cast<int>(codePage), text);
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// A 32-bit signed integer: leading blanks, an optional sign, then decimal digits or a
// hexadecimal number after "$", "x", "X", "0x" or "0X". Nothing else may follow, and the
// number must fit; otherwise there is no number.
std::optional<std::int32_t> parseInt32(std::u16string_view text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i == n)
        return std::nullopt;
    // The magnitude may reach 2^31 for a negative number; stop as soon as it is beyond that.
    constexpr std::uint64_t limit = std::uint64_t{1} << 31;
    std::uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (magnitude > limit)
            return std::nullopt;
    }
    if (negative)
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    if (magnitude == limit)
        return std::nullopt;
    return static_cast<std::int32_t>(magnitude);
}

// Gives the stream its old end back after a failed write: from the journal where there is one,
// else by cutting off a record that was being appended at offset at (a rewrite in place of a
// stream without a journal has nothing to take back: at < 0).
void takeBack(platform::Stream& stream, std::int64_t at, std::optional<platform::RollbackJournal>& journal)
{
    const platform::FileFaultInfo cause = platform::lastFileFault();
    if (journal) {
        if (!journal->rollBack(stream))
            platform::showNotice("Error", "The ID3v1 tag of \"" + stream.name() + "\" was left half written; its old end "
                                          "is kept in \"" + platform::toNativePath(journal->location()) +
                                          "\", and the next program that opens the file puts it back.");
    } else if (at >= 0) {
        try {
            if (stream.size() > at)
                stream.setSize(at);
        } catch (const std::exception&) {
        }
    }
    // The caller reads why the write failed, not what the taking back ran into.
    platform::recordFileFault(cause.fault, cause.code, cause.path);
}

// The errors a stream raises are shown, and the operation ends with ID3ERR_Unclassified.
TMP3Error reportUnexpected(const std::exception& error)
{
    platform::showNotice("Error", error.what());
    return ID3ERR_Unclassified;
}

} // namespace

std::uint8_t GetID3v1Version(const TID3v1Structure& Tag)
{
    return Tag.Comment[28] == 0 && Tag.Comment[29] != 0 ? 1 : 0;
}

TID3v1Tag::TID3v1Tag() : FCharCode(DefaultCharCode)
{
    Clear();
}

TID3v1Tag::~TID3v1Tag() = default;

void TID3v1Tag::Clear()
{
    const std::string zeros(TextFieldSize, '\0');
    FTitle = zeros;
    FArtist = zeros;
    FAlbum = zeros;
    FComment = zeros;
    FYear = std::string(String4::capacity(), '\0');
    FTrack = 0;
    FGenre = 0;
    FVersion = 0;
    FExists = false;
}

// ---- stream operations ------------------------------------------------------------------

TMP3Error TID3v1Tag::readRecord(platform::Stream& stream)
{
    Clear();
    const std::int64_t size = stream.size();
    if (size < RecordSize)
        return MP3ERR_SRead;
    TID3v1Structure record;
    stream.seek(size - RecordSize, SeekOrigin::Begin);
    if (stream.read(&record, sizeof record) != sizeof record)
        return MP3ERR_SRead;
    if (!isTagId(record.ID))
        return ID3ERR_NoTag;

    FExists = true;
    FVersion = GetID3v1Version(record);
    FTitle = std::string_view(record.Title, sizeof record.Title);
    FArtist = std::string_view(record.Artist, sizeof record.Artist);
    FAlbum = std::string_view(record.Album, sizeof record.Album);
    FYear = std::string_view(record.Year, sizeof record.Year);
    if (FVersion == 0) {
        FComment = std::string_view(record.Comment, sizeof record.Comment);
        FTrack = 0;
    } else {
        // Bytes 29 and 30 carry the zero and the track, not comment text.
        std::string comment(record.Comment, CommentBytesWithTrack);
        comment.resize(TextFieldSize, '\0');
        FComment = comment;
        FTrack = static_cast<std::uint8_t>(record.Comment[29]);
    }
    FGenre = record.Genre;
    return MP3ERR_None;
}

TMP3Error TID3v1Tag::ReadFromStream(platform::Stream& Stream)
{
    TMP3Error result;
    try {
        result = readRecord(Stream);
    } catch (const std::exception& error) {
        result = reportUnexpected(error);
    }
    m_lastReadResult = result;
    return result;
}

TMP3Error TID3v1Tag::WriteToStream(platform::Stream& Stream)
{
    TID3v1Structure record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(record.ID, "TAG", 3);
    std::memcpy(record.Title, FTitle.data(), FTitle.size());
    std::memcpy(record.Artist, FArtist.data(), FArtist.size());
    std::memcpy(record.Album, FAlbum.data(), FAlbum.size());
    std::memcpy(record.Year, FYear.data(), FYear.size());
    std::memcpy(record.Comment, FComment.data(), FComment.size());
    // The track decides the form, not the version that was read: a track needs ID3v1.1 and
    // takes the last two comment bytes.
    if (FTrack > 0) {
        record.Comment[28] = 0;
        record.Comment[29] = static_cast<char>(FTrack);
    }
    record.Genre = FGenre;

    std::int64_t appendedAt = -1;
    std::optional<platform::RollbackJournal> journal;
    try {
        const std::int64_t size = Stream.size();
        appendedAt = hasRecordAtEnd(Stream) ? -1 : size;
        const std::int64_t at = appendedAt < 0 ? size - RecordSize : appendedAt;
        if (platform::RollbackJournal::applies(Stream)) {
            // A record half overwritten, or half appended, would be neither tag: the journal
            // gives the file its old end back after an interruption.
            const platform::RewritePlan plan{size, at + RecordSize, at, at + RecordSize};
            const auto newBytes = [&](std::int64_t offset, unsigned char* out, std::size_t count) {
                std::memcpy(out, reinterpret_cast<const unsigned char*>(&record) + (offset - at), count);
            };
            try {
                journal.emplace(Stream, platform::fromNativePath(Stream.name()), plan, newBytes);
            } catch (const platform::FileCreateError& error) {
                platform::showNotice("Error", error.what());
                return ID3ERR_Unclassified;
            }
        }
        Stream.seek(at, SeekOrigin::Begin);
        if (Stream.write(&record, sizeof record) != sizeof record) {
            takeBack(Stream, appendedAt, journal);
            return MP3ERR_SWrite;
        }
        Stream.sync();
        if (journal)
            journal->commit();
        return MP3ERR_None;
    } catch (const std::exception& error) {
        // A record half appended, or appended but not made durable, is taken back, so that a
        // full disk leaves the file as it was.
        takeBack(Stream, appendedAt, journal);
        return reportUnexpected(error);
    }
}

TMP3Error TID3v1Tag::RemoveFromStream(platform::Stream& Stream)
{
    try {
        if (!hasRecordAtEnd(Stream))
            return ID3ERR_NoTag;
        if (!Stream.canSetSize()) {
            // Reporting success would leave the record in place unnoticed.
            platform::showNotice("Error", "Cannot shorten " + Stream.name() +
                                              ": the ID3v1 tag could not be removed.");
            return ID3ERR_Unclassified;
        }
        const std::int64_t end = Stream.seek(-RecordSize, SeekOrigin::End);
        Stream.setSize(end);
        Stream.sync();
        return MP3ERR_None;
    } catch (const std::exception& error) {
        return reportUnexpected(error);
    }
}

// ---- file operations --------------------------------------------------------------------
// None of them creates a file; the stream is closed on every path by its destructor.

TMP3Error TID3v1Tag::ReadFromFile(const std::u16string& Filename)
{
    platform::clearLastFileFault();
    if (!platform::fileExists(Filename)) {
        platform::probeFile(Filename);
        m_lastReadResult = MP3ERR_NoFile;
        return MP3ERR_NoFile;
    }
    try {
        platform::FileStream file(Filename, platform::FileStream::Mode::Read);
        return ReadFromStream(file);
    } catch (const std::exception&) {
        m_lastReadResult = MP3ERR_FOpenR;
        return MP3ERR_FOpenR;
    }
}

TMP3Error TID3v1Tag::WriteToFile(const std::u16string& Filename)
{
    platform::clearLastFileFault();
    if (!platform::fileExists(Filename)) {
        platform::probeFile(Filename);
        return MP3ERR_NoFile;
    }
    try {
        const std::unique_ptr<platform::Stream> file = platform::fileOps().openForUpdate(Filename);
        const TMP3Error result = WriteToStream(*file);
        if (result == MP3ERR_None)
            platform::clearLastFileFault();
        return result;
    } catch (const std::exception&) {
        return MP3ERR_FOpenRW;
    }
}

TMP3Error TID3v1Tag::RemoveFromFile(const std::u16string& Filename)
{
    platform::clearLastFileFault();
    if (!platform::fileExists(Filename)) {
        platform::probeFile(Filename);
        return MP3ERR_NoFile;
    }
    try {
        platform::FileStream file(Filename, platform::FileStream::Mode::ReadWrite);
        const TMP3Error result = RemoveFromStream(file);
        if (result == MP3ERR_None)
            platform::clearLastFileFault();
        return result;
    } catch (const std::exception&) {
        return MP3ERR_FOpenRW;
    }
}

// ---- fields as text ---------------------------------------------------------------------

std::u16string TID3v1Tag::GetConvertedUnicodeText(const String30& Value) const
{
    // The text ends at the first zero byte: what follows is padding, or what is left of an
    // earlier, longer value that a writer did not clear.
    const std::string_view bytes = Value.view();
    return trimControls(AnsiToUnicode(bytes.substr(0, bytes.find('\0')), FCharCode.CodePage, fAutoCorrectCodepage));
}

String30 TID3v1Tag::SetString30(const std::u16string& Value) const
{
    if (fAutoCorrectCodepage) {
        if (Value.empty())
            return std::string(TextFieldSize, '\0');
        std::string bytes = toCodePage(FCharCode.CodePage, Value);
        if (!bytes.empty()) {
            bytes.push_back('\0');  // the terminator counts, and stays when it fits
            return String30(bytes);  // keeps at most 30 bytes
        }
        // A code page that cannot be converted to: write in the default one instead.
    }
    std::string bytes = platform::utf16ToDefaultCodePage(Value);
    bytes.resize(std::max(bytes.size(), TextFieldSize), '\0');
    return String30(bytes);
}

static_assert(ID3v1MaxGenre == GenreCount - 1, "an ID3v1 tag stores every genre of the list");

std::u16string TID3v1Tag::GetGenre() const
{
    if (FGenre > ID3v1MaxGenre)
        return {};
    return std::u16string(Genres[FGenre]);
}

void TID3v1Tag::SetGenre(const std::u16string& Value)
{
    const int index = Genres.indexOf(Value);
    FGenre = index >= 0 && index <= ID3v1MaxGenre ? static_cast<std::uint8_t>(index)
                                                   : ID3v1NoGenre;
}

std::u16string TID3v1Tag::GetTrack() const
{
    const std::string digits = std::to_string(FTrack);
    return std::u16string(digits.begin(), digits.end());
}

void TID3v1Tag::SetTrack(const std::u16string& Value)
{
    // The low 8 bits: 300 stores 44, -1 stores 255, 256 stores 0 (no track).
    FTrack = static_cast<std::uint8_t>(parseInt32(Value).value_or(0));
}

std::u16string TID3v1Tag::yearText() const
{
    const std::string_view bytes = FYear.view();
    return GetConvertedUnicodeText(String30(bytes.substr(0, bytes.find('\0'))));
}

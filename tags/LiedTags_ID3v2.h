#pragma once
// The ID3v2 tag (versions 2.2, 2.3 and 2.4) at the start of a file: its header, reading it
// into frames, the tag-level accessors and writing and removing it.
//
// The class is shared by two owners:
//   - header, reading and the unit helpers (LiedTags_ID3v2.cpp);
//   - frame lookup, tag-level accessors, genre/year/track and frame management
//     (LiedTags_ID3v2Access.cpp) and writing and removal (LiedTags_ID3v2Write.cpp),
//     owner id3v2api.
// Each section below says where its definitions live.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Stream.h"
#include "tags/ID3v2Frames.h"
#include "tags/LiedTags_Common.h"
#include "tags/U_CharCode.h"

// ---- header layout and unit helpers (LiedTags_ID3v2.cpp) ---------------------------------

// A 28-bit number in four bytes of 7 bits each, most significant first (synchsafe).
using TInt28 = std::array<std::uint8_t, 4>;

// The 10 bytes at offset 0 of a file with an ID3v2 tag.
struct TID3v2Header {
    std::array<char, 3> ID{};    // "ID3"
    std::uint8_t Version = 0;    // major version: 2, 3 or 4
    std::uint8_t Revision = 0;
    std::uint8_t Flags = 0;
    TInt28 TagSize{};            // bytes after this header
};
static_assert(sizeof(TID3v2Header) == 10);

inline constexpr std::uint32_t ID3v2HeaderSize = 10;
inline constexpr std::uint32_t ID3v2FooterSize = 10;

struct TID3Version {
    std::uint8_t Major = 3;
    std::uint8_t Minor = 0;
    friend bool operator==(const TID3Version&, const TID3Version&) = default;
};

// The bytes are not masked to 7 bits: bit 7 of a byte adds to the next higher group.
std::uint32_t Int28ToInt32(const TInt28& Value);
// Bits 28 to 31 are dropped.
TInt28 Int32ToInt28(std::uint32_t Value);
// Every character is "A"-"Z" or "0"-"9"; the empty string is valid.
bool ValidFrame(const std::string& ID);
// At least 3 characters, the first "T".
bool ValidTextFrame(const std::string& ID);
// Whether the file exists (a symbolic link counts by its target).
bool WideFileExists(const std::u16string& Name);

// ---- genre text and writing helpers (owner id3v2api) ----
// Genre text to a name: "17", "(17)" and "(17)Rock" give "Rock"; other text stays as it is.
std::u16string ParseID3v2Genre(const std::u16string& Value);
// A name of Genres to "(n)" + the name; other names stay as they are.
std::u16string BuildID3v2Genre(const std::u16string& Value);
// Zero padding that rounds DataSize up to the next multiple of the cluster size of the file
// system holding aFilename (2048 when UseClusterSize is false or the size is unknown); always
// between 1 and a whole cluster.
std::uint32_t GetPaddingSize(std::int64_t DataSize, const std::u16string& aFilename, bool UseClusterSize);
// Creates a new scratch file "TagTemp.t" + hexadecimal number in the temporary folder,
// atomically and exclusively (mode 0600, never through an existing name or symbolic link),
// and hands it over open in File. Returns its path; "" and no file when none can be created.
std::u16string GetTempFile(std::unique_ptr<platform::FileStream>& File);
// "C:" of "C:\x", "\\server\share" of a network path, "" for every other path (POSIX
// paths have no drive part; their volume is found from the path itself).
std::u16string WideExtractFileDrive(const std::u16string& Path);
// The cluster-size query that GetPaddingSize uses (by default the platform's clusterSize);
// a test installs a fake one. Returns the previous query; an empty one restores the default.
using TClusterSizeQuery = std::function<std::int64_t(const std::u16string& Path)>;
TClusterSizeQuery SetClusterSizeQuery(TClusterSizeQuery Query);

class TID3v2Tag {
public:
    TID3v2Tag();
    virtual ~TID3v2Tag();
    TID3v2Tag(const TID3v2Tag&) = delete;
    TID3v2Tag& operator=(const TID3v2Tag&) = delete;

    // Resets the header state and destroys all frames; the file name and the code-page
    // settings stay.
    void Clear();

    // Reads the tag at offset 0 of the stream (whatever its position) into this object.
    TMP3Error ReadFromStream(platform::Stream& Stream);
    TMP3Error ReadFromFile(const std::u16string& Filename);
    // The header step of ReadFromStream: leaves the stream after the header and the
    // extended header.
    TMP3Error ReadHeader(platform::Stream& Stream);
    // The frame loop over a frame stream from offset From on.
    TMP3Error ReadFrames(std::int64_t From, platform::Stream& Stream);
    // Removes whole-tag unsynchronisation from the rest of the tag in Source into Target.
    void SyncStream(platform::Stream& Source, platform::Stream& Target);

    // Properties.
    bool Exists() const { return fExists; }
    bool TagExists() const { return fExists; }
    std::uint32_t Size() const { return fTagSize; }
    std::uint32_t Padding() const { return fPaddingSize; }
    std::uint32_t PaddingSize() const { return fPaddingSize; }
    TID3Version Version() const { return fVersion; }
    bool FlgUnsynch() const { return fFlgUnsynch; }
    void SetFlgUnsynch(bool Value) { fFlgUnsynch = Value; }
    bool FlgCompression() const { return fFlgCompression; }
    bool FlgExtended() const { return fFlgExtended; }
    bool FlgExperimental() const { return fFlgExperimental; }
    bool FlgFooterPresent() const { return fFlgFooterPresent; }
    bool FlgUnknown() const { return fFlgUnknown; }
    bool UsePadding() const { return fUsePadding; }
    void SetUsePadding(bool Value) { fUsePadding = Value; }
    bool UseClusteredPadding() const { return fUseClusteredPadding; }
    void SetUseClusteredPadding(bool Value) { fUseClusteredPadding = Value; }
    bool AlwaysWriteUnicode() const { return fAlwaysWriteUnicode; }
    void SetAlwaysWriteUnicode(bool Value) { fAlwaysWriteUnicode = Value; }
    const TCodePage& CharCode() const { return fCharCode; }
    bool AutoCorrectCodepage() const { return fAutoCorrectCodepage; }
    const std::u16string& Filename() const { return fFilename; }
    // Why the last read stopped before the end of the tag's frames (a frame cut short or of
    // an impossible size), in English; "" when it read them all or found no tag.
    const std::string& ReadError() const { return fReadError; }

    // Frames in tag order; the list owns them.
    TFrameList Frames;

    // ---- frame lookup and tag-level accessors (LiedTags_ID3v2Access.cpp, owner id3v2api) ----
    // Kinds are looked up by their identifier in the tag's major version. "*" as a language,
    // description or e-mail matches any value where a lookup allows it. Indexes are 0-based
    // positions in Frames, -1 for none. Setters follow one rule: a found frame takes a
    // non-empty value or is deleted by an empty one; a missing frame is created (appended,
    // with the tag's AlwaysWriteUnicode, CharCode and AutoCorrectCodepage) only for a
    // non-empty value; a kind that the tag's version lacks changes nothing.

    // The kind's identifier in the tag's major version ("" for a version other than 2-4).
    std::string GetFrameIDString(TFrameIDs ID) const;
    std::int32_t GetFrameIndex(TFrameIDs ID) const;
    std::int32_t GetUserTextFrameIndex(const std::u16string& aDescription) const;
    // Language "*" or "" matches any language, description "*" any description.
    std::int32_t GetDescribedTextFrameIndex(TFrameIDs ID, const std::string& Language,
                                            const std::u16string& Description) const;
    std::int32_t GetPictureFrameIndex(const std::u16string& aDescription) const;
    std::int32_t GetUserDefinedURLFrameIndex(const std::u16string& aDescription) const;
    std::int32_t GetPopularimaterFrameIndex(const std::string& aEMail) const;
    std::int32_t GetPrivateFrameIndex(const std::string& aOwnerID) const;

    std::u16string GetText(TFrameIDs FrameID) const;
    void SetText(TFrameIDs FrameID, const std::u16string& Value);
    std::string GetURL(TFrameIDs FrameID) const;
    void SetURL(TFrameIDs FrameID, const std::string& Value);
    std::u16string GetUserText(const std::u16string& Description) const;
    void SetUserText(const std::u16string& Description, const std::u16string& Value);
    // Comments and lyrics. When setting, a language that is neither "*" nor 3 bytes long
    // is taken as "eng".
    std::u16string GetDescribedTextFrame(TFrameIDs ID, const std::string& Language,
                                         const std::u16string& Description) const;
    void SetDescribedTextFrame(TFrameIDs ID, const std::string& Language,
                               const std::u16string& Description, const std::u16string& Value);
    std::u16string GetExtendedComment(const std::string& Language, const std::u16string& Description) const;
    void SetExtendedComment(const std::string& Language, const std::u16string& Description,
                            const std::u16string& Value);
    std::u16string GetLyrics(const std::string& Language, const std::u16string& Description) const;
    void SetLyrics(const std::string& Language, const std::u16string& Description,
                   const std::u16string& Value);
    // The first comment (lyrics) with an empty description, in any language.
    std::u16string GetStandardComment() const;
    void SetStandardComment(const std::u16string& Value);
    std::u16string GetStandardLyrics() const;
    void SetStandardLyrics(const std::u16string& Value);
    // MIME type of the matching picture ("" for none); its bytes are appended to Dest.
    std::string GetPicture(platform::Stream& Dest, const std::u16string& Description) const;
    // No match: a non-empty Source creates a picture (description "*" becomes "", MIME type
    // "*" becomes "image/jpeg"). A match is deleted when Source is null; otherwise a "*"
    // MIME type or description and an empty Source keep the picture's current values.
    void SetPicture(const std::string& Mime, std::uint8_t PicType, const std::u16string& Description,
                    platform::Stream* Source);
    std::string GetUserDefinedURL(const std::u16string& Description) const;
    void SetUserDefinedURL(const std::u16string& Description, const std::string& Value);
    std::string GetStandardUserDefinedURL() const;
    void SetStandardUserDefinedURL(const std::string& Value);
    std::uint8_t GetRating(const std::string& aEMail) const;
    std::uint32_t GetPersonalPlayCounter(const std::string& aEMail) const;
    // -1 leaves a value as it is; other negative values count as 0; ratings above 255 are
    // taken modulo 256.
    void SetRatingAndCounter(const std::string& aEMail, std::int32_t aRating, std::int32_t aCounter);
    std::uint8_t GetArbitraryRating() const;
    void SetArbitraryRating(std::uint8_t Value);
    std::uint32_t GetArbitraryPersonalPlayCounter() const;
    void SetArbitraryPersonalPlayCounter(std::uint32_t Value);
    bool GetPrivateFrame(const std::string& aOwnerID, platform::Stream& Data) const;
    // Source null or empty deletes the owner's private frame.
    void SetPrivateFrame(const std::string& aOwnerID, platform::Stream* Data);

    // Named properties.
    std::u16string GetTitle() const { return GetText(IDv2_TITEL); }
    void SetTitle(const std::u16string& Value) { SetText(IDv2_TITEL, Value); }
    std::u16string Title() const { return GetTitle(); }
    std::u16string GetArtist() const { return GetText(IDv2_ARTIST); }
    void SetArtist(const std::u16string& Value) { SetText(IDv2_ARTIST, Value); }
    std::u16string Artist() const { return GetArtist(); }
    std::u16string GetAlbum() const { return GetText(IDv2_ALBUM); }
    void SetAlbum(const std::u16string& Value) { SetText(IDv2_ALBUM, Value); }
    std::u16string Album() const { return GetAlbum(); }
    std::u16string Comment() const { return GetStandardComment(); }
    void SetComment(const std::u16string& Value) { SetStandardComment(Value); }
    std::u16string Lyrics() const { return GetStandardLyrics(); }
    void SetLyrics(const std::u16string& Value) { SetStandardLyrics(Value); }
    std::string URL() const { return GetStandardUserDefinedURL(); }
    void SetURL(const std::string& Value) { SetStandardUserDefinedURL(Value); }
    std::uint8_t Rating() const { return GetArbitraryRating(); }
    void SetRating(std::uint8_t Value) { SetArbitraryRating(Value); }
    std::uint32_t PlayCounter() const { return GetArbitraryPersonalPlayCounter(); }
    void SetPlayCounter(std::uint32_t Value) { SetArbitraryPersonalPlayCounter(Value); }
    std::u16string GetComposer() const { return GetText(IDv2_COMPOSER); }
    void SetComposer(const std::u16string& Value) { SetText(IDv2_COMPOSER, Value); }
    std::u16string GetOriginalArtist() const { return GetText(IDv2_ORIGINALARTIST); }
    void SetOriginalArtist(const std::u16string& Value) { SetText(IDv2_ORIGINALARTIST, Value); }
    std::u16string GetCopyright() const { return GetText(IDv2_COPYRIGHT); }
    void SetCopyright(const std::u16string& Value) { SetText(IDv2_COPYRIGHT, Value); }
    std::u16string GetEncodedBy() const { return GetText(IDv2_ENCODEDBY); }
    void SetEncodedBy(const std::u16string& Value) { SetText(IDv2_ENCODEDBY, Value); }
    std::u16string GetLanguages() const { return GetText(IDv2_LANGUAGES); }
    void SetLanguages(const std::u16string& Value) { SetText(IDv2_LANGUAGES, Value); }
    std::u16string GetSoftwareSettings() const { return GetText(IDv2_SOFTWARESETTINGS); }
    void SetSoftwareSettings(const std::u16string& Value) { SetText(IDv2_SOFTWARESETTINGS, Value); }
    std::u16string GetMediatype() const { return GetText(IDv2_MEDIATYPE); }
    void SetMediatype(const std::u16string& Value) { SetText(IDv2_MEDIATYPE, Value); }
    std::u16string Getid3Length() const { return GetText(IDv2_LENGTH); }
    void Setid3Length(const std::u16string& Value) { SetText(IDv2_LENGTH, Value); }
    std::u16string GetPublisher() const { return GetText(IDv2_PUBLISHER); }
    void SetPublisher(const std::u16string& Value) { SetText(IDv2_PUBLISHER, Value); }
    std::u16string GetOriginalFilename() const { return GetText(IDv2_ORIGINALFILENAME); }
    void SetOriginalFilename(const std::u16string& Value) { SetText(IDv2_ORIGINALFILENAME, Value); }
    std::u16string GetOriginalLyricist() const { return GetText(IDv2_ORIGINALLYRICIST); }
    void SetOriginalLyricist(const std::u16string& Value) { SetText(IDv2_ORIGINALLYRICIST, Value); }
    std::u16string GetOriginalReleaseYear() const { return GetText(IDv2_ORIGINALRELEASEYEAR); }
    void SetOriginalReleaseYear(const std::u16string& Value) { SetText(IDv2_ORIGINALRELEASEYEAR, Value); }
    std::u16string GetOriginalAlbumTitel() const { return GetText(IDv2_ORIGINALALBUMTITEL); }
    void SetOriginalAlbumTitel(const std::u16string& Value) { SetText(IDv2_ORIGINALALBUMTITEL, Value); }

    // ---- genre, year, track and frame management (LiedTags_ID3v2Access.cpp, owner id3v2api) ----

    // Genre through the "(17)Rock" references to Genres.
    std::u16string GetGenre() const;
    void SetGenre(const std::u16string& Value);
    std::u16string Genre() const { return GetGenre(); }
    // Stored as four digits or more ("99" becomes "0099"); anything not from 1 to 9999
    // deletes the year frame (TYE, TYER or TDRC by version).
    std::u16string GetYear() const;
    void SetYear(const std::u16string& Value);
    std::u16string Year() const { return GetYear(); }
    std::u16string GetTrack() const;
    void SetTrack(const std::u16string& Value);
    std::u16string Track() const { return GetTrack(); }

    // Snapshots that do not own their frames; the frames stay the tag's.
    std::vector<TID3v2Frame*> GetAllFrames() const;
    std::vector<TID3v2Frame*> GetAllTextFrames() const;
    std::vector<TID3v2Frame*> GetAllUserTextFrames() const;
    std::vector<TID3v2Frame*> GetAllURLFrames() const;
    std::vector<TID3v2Frame*> GetAllCommentFrames() const;
    std::vector<TID3v2Frame*> GetAllLyricFrames() const;
    std::vector<TID3v2Frame*> GetAllUserDefinedURLFrames() const;
    std::vector<TID3v2Frame*> GetAllPictureFrames() const;
    std::vector<TID3v2Frame*> GetAllPopularimeterFrames() const;
    std::vector<TID3v2Frame*> GetAllPrivateFrames() const;

    // Whether a frame with these keys may be added and stay unique.
    bool ValidNewCommentFrame(const std::string& Language, const std::u16string& Description) const;
    bool ValidNewLyricFrame(const std::string& Language, const std::u16string& Description) const;
    bool ValidNewPictureFrame(const std::u16string& Description) const;
    bool ValidNewUserDefUrlFrame(const std::u16string& Description) const;
    bool ValidNewPopularimeterFrame(const std::string& EMail) const;

    // Text kinds IDv2_ARTIST..IDv2_SETSUBTITLE and URL kinds IDv2_AUDIOFILEURL..
    // IDv2_PAYMENTURL that the tag's version has and the tag does not hold yet.
    std::vector<TFrameIDs> GetAllowedTextFrames() const;
    std::vector<TFrameIDs> GetAllowedURLFrames() const;

    // Appends an empty frame of the kind with the frame defaults (not the tag's settings).
    TID3v2Frame* AddFrame(TFrameIDs aID);
    // Destroys the frame if it is the tag's; any other pointer is ignored.
    void DeleteFrame(TID3v2Frame* aFrame);

    // Set on the tag and on every frame it holds.
    void SetCharCode(const TCodePage& Value);
    void SetAutoCorrectCodepage(bool Value);

private:
    // Helpers of the accessors; -1 for a rating or counter keeps it.
    void setRatingAndCounter(const std::string& aEMail, std::int64_t aRating, std::int64_t aCounter);
    std::vector<TID3v2Frame*> framesOfType(TID3v2FrameTypes type) const;
    std::vector<TID3v2Frame*> framesOfKind(TFrameIDs kind) const;
    std::vector<TFrameIDs> allowedKinds(TFrameIDs first, TFrameIDs last) const;

public:

    // ---- writing and removal (LiedTags_ID3v2Write.cpp, owner id3v2api) ----

    // Writes the tag at offset 0 of the stream, replacing any ID3v2 tag there: in place when
    // the old tag has room to spare, else with the audio moved through a scratch file and
    // padding up to the next cluster boundary. A tag without frames gets the title " ".
    // A tag too large for the size field is refused with MP3ERR_SWrite and a notice, before
    // anything is written.
    TMP3Error WriteToStream(platform::Stream& Stream);
    TMP3Error WriteToFile(const std::u16string& Filename);
    // Removes the ID3v2 tag at offset 0; the tag object is not changed.
    TMP3Error RemoveFromStream(platform::Stream& Stream);
    TMP3Error RemoveFromFile(const std::u16string& Filename);
    // Bytes of header and frames of the tag last written.
    std::uint32_t DataSize() const { return fDataSize; }

private:
    // The writer and the remover behind the stream and file operations. path names the file
    // the stream is open on ("" for a stream alone): with it, moving the audio writes a new
    // file and renames it over the old one where the file allows that.
    TMP3Error writeTo(platform::Stream& Stream, const std::u16string& path);
    TMP3Error removeFrom(platform::Stream& Stream, const std::u16string& path);

private:
    bool fExists = false;
    TID3Version fVersion;
    bool fFlgUnsynch = false;
    bool fFlgCompression = false;
    bool fFlgExtended = false;
    bool fFlgExperimental = false;
    bool fFlgFooterPresent = false;
    bool fFlgUnknown = false;
    std::uint32_t fPaddingSize = 0;
    std::uint32_t fTagSize = 0;
    std::uint32_t fDataSize = 0;
    bool fUsePadding = false;
    bool fUseClusteredPadding = true;
    std::u16string fFilename;
    bool fAlwaysWriteUnicode = false;
    bool fAutoCorrectCodepage = false;
    TCodePage fCharCode;
    // Offset in the file of the first byte after the header and extended header; frame
    // stream positions count from here when the padding is measured.
    std::uint32_t fBodyStart = 0;
    std::string fReadError;
};

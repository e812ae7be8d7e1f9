#pragma once
// One frame of an ID3v2 tag (versions 2.2, 2.3, 2.4): its header, flags, data, reading and
// writing, the frame-level unsynchronisation helpers, the identifier table and frame kinds,
// and the typed frame contents.
//
// The unit is shared by two owners:
//   - frame header, flags, input/output, text decoding (ID3v2Frames.cpp);
//   - identifier table, frame kinds and typed contents (ID3v2Frames_Kinds.cpp,
//     ID3v2Frames_Contents.cpp).
// Each section below says where its definitions live.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Stream.h"
#include "tags/U_CharCode.h"

// ---- byte buffer -------------------------------------------------------------------------

// A frame's data bytes. Up to InlineCapacity bytes are kept in the object itself, so that a
// tag of many small frames costs no allocation per frame; longer data lives in one exact-size
// block. Iterators are plain pointers; new bytes are zero except through resizeForOverwrite.
class TBuffer {
public:
    using value_type = std::uint8_t;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = std::uint8_t&;
    using const_reference = const std::uint8_t&;
    using pointer = std::uint8_t*;
    using const_pointer = const std::uint8_t*;
    using iterator = std::uint8_t*;
    using const_iterator = const std::uint8_t*;

    static constexpr std::size_t InlineCapacity = 12;

    TBuffer() noexcept = default;
    explicit TBuffer(std::size_t count) { resize(count); }
    TBuffer(const std::uint8_t* bytes, std::size_t count)
    {
        resizeForOverwrite(count);
        if (count != 0)
            std::memcpy(data(), bytes, count);
    }
    TBuffer(std::initializer_list<std::uint8_t> bytes) : TBuffer(bytes.begin(), bytes.size()) {}
    TBuffer(const TBuffer& other) : TBuffer(other.data(), other.size()) {}
    TBuffer(TBuffer&& other) noexcept : fSize(other.fSize)
    {
        std::memcpy(fStore, other.fStore, sizeof fStore);
        other.fSize = 0;
    }
    TBuffer& operator=(const TBuffer& other)
    {
        if (this != &other)
            *this = TBuffer(other);
        return *this;
    }
    TBuffer& operator=(TBuffer&& other) noexcept
    {
        if (this != &other) {
            release();
            fSize = other.fSize;
            std::memcpy(fStore, other.fStore, sizeof fStore);
            other.fSize = 0;
        }
        return *this;
    }
    ~TBuffer() { release(); }

    std::size_t size() const noexcept { return fSize; }
    bool empty() const noexcept { return fSize == 0; }
    std::uint8_t* data() noexcept { return isInline() ? fStore : heap(); }
    const std::uint8_t* data() const noexcept { return isInline() ? fStore : heap(); }
    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + fSize; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + fSize; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    std::uint8_t& operator[](std::size_t i) noexcept { return data()[i]; }
    const std::uint8_t& operator[](std::size_t i) const noexcept { return data()[i]; }

    void clear() noexcept
    {
        release();
        fSize = 0;
    }
    void resize(std::size_t count)
    {
        const std::size_t old = fSize;
        resizeForOverwrite(count);
        if (count > old)
            std::memset(data() + old, 0, count - old);
    }
    // Grows or shrinks keeping the bytes both sizes share; new bytes are left as they come,
    // for a caller that overwrites every one of them at once.
    void resizeForOverwrite(std::size_t count)
    {
        if (count == fSize)
            return;
        if (count > UINT32_MAX)
            throw std::length_error("frame data of " + std::to_string(count) + " bytes");
        const std::size_t kept = std::min<std::size_t>(count, fSize);
        if (count <= InlineCapacity) {
            if (!isInline()) {
                std::uint8_t* old = heap();
                std::memcpy(fStore, old, kept);
                delete[] old;
            }
        } else {
            auto* block = new std::uint8_t[count];
            if (kept != 0)
                std::memcpy(block, data(), kept);
            release();
            std::memcpy(fStore, &block, sizeof block);
        }
        fSize = static_cast<std::uint32_t>(count);
    }

    friend bool operator==(const TBuffer& a, const TBuffer& b) noexcept
    {
        return a.fSize == b.fSize && (a.fSize == 0 || std::memcmp(a.data(), b.data(), a.fSize) == 0);
    }

private:
    bool isInline() const noexcept { return fSize <= InlineCapacity; }
    std::uint8_t* heap() const noexcept
    {
        std::uint8_t* p;
        std::memcpy(&p, fStore, sizeof p);
        return p;
    }
    void release() noexcept
    {
        if (!isInline())
            delete[] heap();
    }

    // The bytes themselves, or the address of the block that holds them; a pointer is kept
    // by copy, so the object needs no more than 4-byte alignment and packs with the size.
    std::uint8_t fStore[InlineCapacity]{};
    std::uint32_t fSize = 0;
};
static_assert(sizeof(TBuffer) == 16 && sizeof(std::uint8_t*) <= TBuffer::InlineCapacity);

// ---- versions and flags ------------------------------------------------------------------

// ID3v2 major version of the tag a frame belongs to.
enum TID3v2FrameVersions : std::uint8_t { FV_2 = 2, FV_3 = 3, FV_4 = 4 };

enum TFrameFlags : std::uint8_t {
    FF_TagAlter,       // status byte
    FF_FileAlter,
    FF_ReadOnly,
    FF_UnknownStatus,  // every status bit the version does not define
    FF_Compression,    // format byte
    FF_Encryption,
    FF_GroupID,
    FF_Unsync,
    FF_DataLength,
    FF_UnknownFormat   // every format bit the version does not define
};
static_assert(FF_UnknownFormat == 9);

// Bit value of each flag per version, indexed [version - FV_2][flag]. v2.2 frames have no
// flags, so its row is zero and setting a flag there changes nothing.
inline constexpr std::uint8_t TFrameFlagValues[3][10] = {
    // TagAlter FileAlter ReadOnly UnkStatus Compr Encr GroupID Unsync DataLen UnkFormat
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // v2.2
    {0x80, 0x40, 0x20, 0x1F, 0x80, 0x40, 0x20, 0x00, 0x00, 0x1F},  // v2.3
    {0x40, 0x20, 0x10, 0x8F, 0x08, 0x04, 0x40, 0x02, 0x01, 0xB0},  // v2.4
};

// ---- frame kinds and identifier table ----------------------------------------------------
// Owner: id3v2api (table and kinds in ID3v2Frames_Kinds.cpp). Declared here in the least
// form the frame itself needs; the full enumeration and ID3v2KnownFrames are added there.

// Content kind of a frame, decided by its identifier.
enum TID3v2FrameTypes : std::uint8_t {
    FT_INVALID,
    FT_UNKNOWN,
    FT_TextFrame,
    FT_CommentFrame,
    FT_LyricFrame,
    FT_UserDefinedURLFrame,
    FT_PictureFrame,
    FT_PopularimeterFrame,
    FT_URLFrame,
    FT_UserTextFrame
};

// The enumerator's name ("FT_TextFrame", ...), for messages and the command-line tool.
const char* FrameTypeName(TID3v2FrameTypes aType);

// Row of a known frame identifier in the identifier table; IDv2_UNKNOWN (0) until looked up.
// The values are the rows of ID3v2KnownFrames (ID3v2Frames_Kinds.cpp).
enum TFrameIDs : std::uint8_t {
    IDv2_UNKNOWN,                        // 0
    IDv2_LiedTagsExperimental,           // 1
    IDv2_ARTIST,                         // 2
    IDv2_TITEL,                          // 3
    IDv2_ALBUM,                          // 4
    IDv2_YEAR,                           // 5
    IDv2_GENRE,                          // 6
    IDv2_TRACK,                          // 7
    IDv2_COMPOSER,                       // 8
    IDv2_ORIGINALARTIST,                 // 9
    IDv2_COPYRIGHT,                      // 10
    IDv2_ENCODEDBY,                      // 11
    IDv2_LANGUAGES,                      // 12
    IDv2_SOFTWARESETTINGS,               // 13
    IDv2_MEDIATYPE,                      // 14
    IDv2_LENGTH,                         // 15
    IDv2_PUBLISHER,                      // 16
    IDv2_ORIGINALFILENAME,               // 17
    IDv2_ORIGINALLYRICIST,               // 18
    IDv2_ORIGINALRELEASEYEAR,            // 19
    IDv2_ORIGINALALBUMTITEL,             // 20
    IDv2_BPM,                            // 21
    IDv2_PLAYLISTDELAY,                  // 22
    IDv2_FILETYPE,                       // 23
    IDv2_INITIALKEY,                     // 24
    IDv2_BANDACCOMPANIMENT,              // 25
    IDv2_CONDUCTORREFINEMENT,            // 26
    IDv2_INTERPRETEDBY,                  // 27
    IDv2_PARTOFASET,                     // 28
    IDv2_ISRC,                           // 29
    IDv2_CONTENTGROUPDESCRIPTION,        // 30
    IDv2_SUBTITLEREFINEMENT,             // 31
    IDv2_LYRICIST,                       // 32
    IDv2_FILEOWNER,                      // 33
    IDv2_INTERNETRADIONAME,              // 34
    IDv2_INTERNETRADIOOWNER,             // 35
    IDv2_ENCODINGTIME,                   // 36
    IDv2_RECORDINGTIME,                  // 37
    IDv2_RELEASETIME,                    // 38
    IDv2_TAGGINGTIME,                    // 39
    IDv2_MUSICIANCREDITLIST,             // 40
    IDv2_MOOD,                           // 41
    IDv2_PRODUCEDNOTICE,                 // 42
    IDv2_ALBUMSORTORDER,                 // 43
    IDv2_PERFORMERSORTORDER,             // 44
    IDv2_TITLESORTORDER,                 // 45
    IDv2_SETSUBTITLE,                    // 46
    IDv2_USERDEFINEDTEXT,                // 47
    IDv2_AUDIOFILEURL,                   // 48
    IDv2_ARTISTURL,                      // 49
    IDv2_AUDIOSOURCEURL,                 // 50
    IDv2_COMMERCIALURL,                  // 51
    IDv2_COPYRIGHTURL,                   // 52
    IDv2_PUBLISHERSURL,                  // 53
    IDv2_RADIOSTATIONURL,                // 54
    IDv2_PAYMENTURL,                     // 55
    IDv2_PICTURE,                        // 56
    IDv2_LYRICS,                         // 57
    IDv2_COMMENT,                        // 58
    IDv2_RATING,                         // 59
    IDv2_USERDEFINEDURL,                 // 60
    IDv2_RECOMMENDEDBUFFERSIZE,          // 61
    IDv2_PLAYCOUNTER,                    // 62
    IDv2_AUDIOENCRYPTION,                // 63
    IDv2_EVENTTIMINGCODES,               // 64
    IDv2_EQUALIZATION,                   // 65
    IDv2_GENERALOBJECT,                  // 66
    IDv2_LINKEDINFORMATION,              // 67
    IDv2_MUSICCDID,                      // 68
    IDv2_MPEGLOOKUPTABLE,                // 69
    IDv2_REVERB,                         // 70
    IDv2_VOLUMEADJUSTMENT,               // 71
    IDv2_SYNCHRONIZEDLYRICS,             // 72
    IDv2_SYNCEDTEMPOCODES,               // 73
    IDv2_UNIQUEFILEID,                   // 74
    IDv2_COMMERCIALFRAME,                // 75
    IDv2_ENCRYPTIONMETHODREGISTRATION,   // 76
    IDv2_GROUPIDREGISTRATION,            // 77
    IDv2_OWNERSHIP,                      // 78
    IDv2_PRIVATE,                        // 79
    IDv2_POSITIONSYNCHRONISATION,        // 80
    IDv2_TERMSOFUSE,                     // 81
    IDv2_SEEKPOINTINDEX,                 // 82
    IDv2_SEEKFRAME,                      // 83
    IDv2_SIGNATURE,                      // 84
    IDv2_INVOLVEDPEOPLE,                 // 85
    IDv2_ENCRYPTEDMETAFRAME,             // 86
    IDv2_RECORDINGDATES,                 // 87
    IDv2_DATE,                           // 88
    IDv2_TIME,                           // 89
    IDv2_SIZE,                           // 90
};
static_assert(IDv2_SIZE == 90);

// A kind's identifier in each version, indexed by TID3v2FrameVersions; "---" (v2.2) or
// "----" where the version has no such frame.
struct TID3v2FrameIDStrings {
    std::array<std::string_view, 3> ByVersion;
    // Empty for a version other than 2, 3 and 4.
    constexpr std::string_view operator[](int aVersion) const
    {
        return aVersion >= FV_2 && aVersion <= FV_4 ? ByVersion[static_cast<std::size_t>(aVersion - FV_2)]
                                                    : std::string_view{};
    }
};

struct TID3v2FrameDescriptionData {
    TID3v2FrameIDStrings IDs;
    std::u16string_view Description;  // English
};

inline constexpr int ID3v2KnownFrameCount = 91;
extern const std::array<TID3v2FrameDescriptionData, ID3v2KnownFrameCount> ID3v2KnownFrames;

// The first row whose identifier in aVersion is aID, or IDv2_UNKNOWN ("XXX" and "XXXX" are
// row 0 as well).
TFrameIDs FindKnownFrame(std::string_view aID, TID3v2FrameVersions aVersion);

// ---- the frame ---------------------------------------------------------------------------

// A frame identifier of up to 4 characters, held in 4 bytes instead of a string of its own:
// a tag of many small frames pays for its identifiers no more than their bytes in the file.
// Identifiers hold no zero byte, so the first one ends a shorter identifier.
class FrameIdChars {
public:
    FrameIdChars() = default;
    // Takes the first 4 characters of id at most.
    explicit FrameIdChars(std::string_view id) noexcept
    {
        std::memcpy(m_chars, id.data(), std::min<std::size_t>(id.size(), sizeof m_chars));
    }
    std::size_t size() const noexcept
    {
        std::size_t n = 0;
        while (n < sizeof m_chars && m_chars[n] != 0)
            ++n;
        return n;
    }
    const char* begin() const noexcept { return m_chars; }
    const char* end() const noexcept { return m_chars + size(); }
    char front() const noexcept { return m_chars[0]; }
    operator std::string_view() const noexcept { return {m_chars, size()}; }
    std::string str() const { return std::string(begin(), end()); }

private:
    char m_chars[4]{};
};

class TID3v2Frame {
public:
    // The identifier is checked by ValidFrameID; an invalid one becomes "XXX" (v2.2) or
    // "XXXX" (v2.3, v2.4). The new frame has no data, size 0 and no flags.
    TID3v2Frame(std::string_view aID, TID3v2FrameVersions aVersion);
    ~TID3v2Frame() = default;
    TID3v2Frame(const TID3v2Frame&) = default;
    TID3v2Frame& operator=(const TID3v2Frame&) = default;


    // Exactly 3 (v2.2) or 4 characters, each "0"-"9" or "A"-"Z".
    bool ValidFrameID() const;

    // Reads the header after the identifier, then the data. The stream stands on the first
    // byte after the identifier, and afterwards on the first byte after the frame. Raises
    // platform::ReadError when the data is cut short and platform::RangeError when the size
    // is negative or smaller than the group and data-length bytes.
    // With plainV24Size a v2.4 size is read as a plain 32-bit number, as some writers stored
    // it; the tag decides this for all its frames.
    void ReadFromStream(platform::Stream& aStream, bool plainV24Size = false);
    // Writes header and data as they are (no per-frame unsynchronisation).
    void WriteToStream(platform::Stream& aStream);
    // Writes header and data with per-frame unsynchronisation (v2.4).
    void WriteUnsyncedToStream(platform::Stream& aStream);

    // Flags. The preservation getters are true when the frame is to be kept.
    bool GetFlagTagAlterPreservation() const;
    bool GetFlagFileAlterPreservation() const;
    bool GetFlagReadOnly() const;
    bool GetFlagCompression() const;
    bool GetFlagEncryption() const;
    bool GetFlagGroupingIdentity() const;
    bool GetFlagUnsynchronisation() const;
    bool GetFlagDataLengthIndicator() const;
    bool GetUnknownStatusFlags() const;
    bool GetUnknownEncodingFlags() const;
    void SetFlag(TFrameFlags aFlag);
    void UnSetFlag(TFrameFlags aFlag);
    void SetFlagGroupingIdentity(bool Value);
    // Clears what freshly set data must not claim: read-only, compression, encryption,
    // unsynchronisation, data length and every undefined bit. Keeps the preservation flags
    // and the grouping flag.
    void UnSetFlagSomeFlagsAfterDataSet();

    std::int32_t GetDataSize() const;
    // Writes aSize into the header's size field; -1 stands for the number of data bytes.
    void UpdateHeader(std::int32_t aSize = -1);

    // Removes unsynchronisation from the next aSize bytes of Source (fewer if Source ends
    // sooner) and writes the result to Target, which ends where the result ends.
    static void SyncStream(platform::Stream& Source, platform::Stream& Target, std::int64_t aSize);

    // Text of the data bytes from Start to Ende (both included, clamped to the data),
    // trimmed of characters 0x20 and below at both ends.
    std::u16string GetConvertedUnicodeText(std::int32_t Start, std::int32_t Ende,
                                           TTextEncoding TextEncoding) const;
    // Writes Value into the data from start on (UTF-16 with FF FE in front, or 8-bit text in
    // the default code page) and returns the bytes written. The data must already be sized.
    std::int32_t WideStringToData(const std::u16string& Value, std::int32_t start,
                                  bool UnicodeIsNeeded);
    // Copies the bytes of Value into the data from start on; returns their number.
    std::int32_t AnsiStringToData(const std::string& Value, std::int32_t start);
    bool IsUnicodeNeeded(const std::u16string& aString) const { return ::IsUnicodeNeeded(aString); }

    // Properties.
    std::string FrameIDString() const { return fIDString.str(); }
    TID3v2FrameVersions Version() const { return fVersion; }
    bool FlagTagAlterPreservation() const { return GetFlagTagAlterPreservation(); }
    bool FlagFileAlterPreservation() const { return GetFlagFileAlterPreservation(); }
    bool FlagReadOnly() const { return GetFlagReadOnly(); }
    bool FlagCompression() const { return GetFlagCompression(); }
    bool FlagEncryption() const { return GetFlagEncryption(); }
    bool FlagGroupingIndentity() const { return GetFlagGroupingIdentity(); }
    bool FlagUnsynchronisation() const { return GetFlagUnsynchronisation(); }
    bool FlagDataLengthIndicator() const { return GetFlagDataLengthIndicator(); }
    bool FlagUnknownStatus() const { return GetUnknownStatusFlags(); }
    bool FlagUnknownEncoding() const { return GetUnknownEncodingFlags(); }
    std::uint8_t GroupID() const { return fGroupID; }
    void SetGroupID(std::uint8_t Value) { fGroupID = Value; }
    std::int32_t DataSize() const { return GetDataSize(); }
    bool AlwaysWriteUnicode() const { return fAlwaysWriteUnicode; }
    void SetAlwaysWriteUnicode(bool Value) { fAlwaysWriteUnicode = Value; }
    const TCodePage& CharCode() const;
    void SetCharCode(const TCodePage& Value);
    bool AutoCorrectCodepage() const { return fAutoCorrectCodepage; }
    void SetAutoCorrectCodepage(bool Value) { fAutoCorrectCodepage = Value; }

    // Whether the data can be interpreted (no compression, encryption or undefined format
    // bit when it was read).
    bool Parsable() const { return fParsable; }
    // The header bytes as they will be written (6 in v2.2, else 10) and the data bytes.
    std::vector<std::uint8_t> HeaderBytes() const;
    const TBuffer& DataBytes() const { return fData; }
    // The four data-length bytes last read, uninterpreted (0 when none were read).
    std::int32_t DataLengthIndicator() const { return fDataLength; }

    // ---- frame kinds (definitions in ID3v2Frames_Kinds.cpp, owner id3v2api) ----
    TID3v2FrameTypes GetFrameType() const;
    TFrameIDs GetFrameTypeID();
    std::u16string GetFrameTypeDescription() const;
    TID3v2FrameTypes FrameType() const { return GetFrameType(); }
    TFrameIDs FrameID() { return GetFrameTypeID(); }
    std::u16string FrameTypeDescription() const { return GetFrameTypeDescription(); }

    // ---- typed frame contents (definitions in ID3v2Frames_Contents.cpp, owner id3v2api) ----
    // Each getter and setter reads or writes its own layout, whatever the frame's identifier.
    // Getters return empty values (and empty out-parameters) on a frame that is not
    // parsable; getters with a stream append to it at its position; setters with a stream
    // read all of it from its start. Every setter but SetData clears the flags that new data
    // must not claim (UnSetFlagSomeFlagsAfterDataSet) and makes the frame parsable again, so
    // that the frame is written as the plain data it now holds.
    // A text holds one value or several: ID3v2.4 ends each by the encoding's terminator, and
    // taggers do so in older versions too. GetText and GetUserText give the first value;
    // textValues and userTextValues all of them, each trimmed, empty ones left out.
    std::u16string GetText() const;
    void SetText(const std::u16string& Value);
    std::vector<std::u16string> textValues() const;
    std::u16string GetUserText(std::u16string& Description) const;
    void SetUserText(const std::u16string& Description, const std::u16string& Value);
    std::vector<std::u16string> userTextValues(std::u16string& Description) const;
    // Comments and unsynchronised lyrics. A language that is not 3 bytes long is stored as
    // "eng".
    std::u16string GetCommentsLyrics(std::string& Language, std::u16string& Description) const;
    void SetCommentsLyrics(const std::string& Language, const std::u16string& Description,
                           const std::u16string& Value);
    // URL bytes as stored, up to a terminator that a writer put behind them; an empty URL is
    // stored as " ".
    std::string GetURL() const;
    void SetURL(const std::string& Value);
    std::string GetUserdefinedURL(std::u16string& Description) const;
    void SetUserdefinedURL(const std::u16string& Description, const std::string& URL);
    // v2.2 frames store a 3-byte image format instead of the MIME type. Picture types above
    // 20 are stored as 0.
    bool GetPicture(std::string& Mime, std::uint8_t& PicType, std::u16string& Description,
                    platform::Stream& PictureData) const;
    void SetPicture(const std::string& Mime, std::uint8_t PicType, const std::u16string& Description,
                    platform::Stream& PictureData);
    // Popularimeter: e-mail, rating and a play counter that is stored only when not 0.
    std::uint8_t GetRating(std::string& UserEMail) const;
    void SetRating(const std::string& UserEMail, std::uint8_t Value);
    std::uint32_t GetPersonalPlayCounter(std::string& UserEMail) const;
    void SetPersonalPlayCounter(const std::string& UserEMail, std::uint32_t Value);
    bool GetPrivateFrame(std::string& OwnerID, platform::Stream& Data) const;
    void SetPrivateFrame(const std::string& aOwnerID, platform::Stream& Data);
    // The raw data bytes, on every frame; SetData keeps the flags and the parsable state.
    void GetData(platform::Stream& Data) const;
    void SetData(platform::Stream& Data);

private:
    // Ends every content setter but SetData: flags, parsable state and size field follow
    // the new data.
    void finishContentSet();

public:

private:
    friend class TFrameList;
    friend class FramePtr;

    std::size_t headerLength() const { return fVersion == FV_2 ? 6 : 10; }
    std::size_t idLength() const { return fVersion == FV_2 ? 3 : 4; }
    // Header byte at, counted from the start of the header; the identifier is not among them.
    std::uint8_t& headerByte(std::size_t at) { return fSizeAndFlags[at - idLength()]; }
    std::uint8_t headerByte(std::size_t at) const { return fSizeAndFlags[at - idLength()]; }
    std::uint8_t flagValue(TFrameFlags aFlag) const;
    std::uint8_t statusByte() const { return fVersion == FV_2 ? 0 : headerByte(8); }
    std::uint8_t formatByte() const { return fVersion == FV_2 ? 0 : headerByte(9); }
    void readBody(platform::Stream& aStream, std::int64_t size);

    // Whether a frame list made this frame in its block. A copy is never in one.
    struct BlockMark {
        bool inBlock = false;
        BlockMark() = default;
        BlockMark(const BlockMark&) noexcept {}
        BlockMark& operator=(const BlockMark&) noexcept { return *this; }
    };

    // A tag may hold hundreds of thousands of frames, so every byte of a frame counts: the
    // data up to 12 bytes, the identifier and the header live in the object, the code page
    // is an index into the program's few code pages, and the switches are bits.
    TBuffer fData;
    FrameIdChars fIDString;
    std::int32_t fDataLength = 0;
    // The header after the identifier, as it is written: v2.2 the size in 3 bytes; v2.3 and
    // v2.4 the size in 4 bytes, the status byte and the format byte.
    std::array<std::uint8_t, 6> fSizeAndFlags{};
    std::uint8_t fCodePage = 0;
    TID3v2FrameVersions fVersion;
    TFrameIDs fID = IDv2_UNKNOWN;
    std::uint8_t fGroupID = 0;
    bool fAlwaysWriteUnicode : 1 = false;
    bool fAutoCorrectCodepage : 1 = false;
    bool fParsable : 1 = true;
    BlockMark fBlock;
};
static_assert(sizeof(TID3v2Frame) <= 36, "a frame object grows with every tag of many small frames");

// The owner of one frame in a frame list: a std::unique_ptr to callers, which also destroys a
// frame that the list made in its block, where it is not freed on its own.
class FramePtr : public std::unique_ptr<TID3v2Frame> {
public:
    FramePtr() = default;
    FramePtr(std::unique_ptr<TID3v2Frame>&& frame) noexcept : std::unique_ptr<TID3v2Frame>(std::move(frame)) {}
    FramePtr(FramePtr&&) noexcept = default;
    FramePtr& operator=(FramePtr&& other) noexcept
    {
        if (this != &other) {
            destroyInBlock();
            std::unique_ptr<TID3v2Frame>::operator=(std::move(other));
        }
        return *this;
    }
    ~FramePtr() { destroyInBlock(); }

private:
    void destroyInBlock() noexcept
    {
        if (get() != nullptr && get()->fBlock.inBlock)
            release()->~TID3v2Frame();
    }
};

// The frames of a tag, in tag order; the list owns them. Frames read from a file are made in
// one block sized for all of them, so that a tag of many small frames costs one allocation
// instead of one per frame; frames added later are made one by one. A frame keeps its address
// while it is in the list.
class TFrameList {
public:
    using value_type = FramePtr;
    using const_iterator = std::vector<value_type>::const_iterator;
    using iterator = const_iterator;

    TFrameList() = default;
    TFrameList(const TFrameList&) = delete;
    TFrameList& operator=(const TFrameList&) = delete;
    ~TFrameList() { clear(); }

    std::size_t size() const noexcept { return m_frames.size(); }
    bool empty() const noexcept { return m_frames.empty(); }
    const value_type& operator[](std::size_t i) const { return m_frames[i]; }
    const value_type& front() const { return m_frames.front(); }
    const value_type& back() const { return m_frames.back(); }
    const_iterator begin() const noexcept { return m_frames.begin(); }
    const_iterator end() const noexcept { return m_frames.end(); }

    void push_back(std::unique_ptr<TID3v2Frame> frame) { m_frames.emplace_back(std::move(frame)); }
    const_iterator erase(const_iterator at) { return m_frames.erase(at); }
    void pop_back();
    // Destroys every frame and gives all memory back.
    void clear() noexcept;

    // Room for count frames and their places in the list, taken at once; only an empty list
    // takes it (a reader knows how many frames follow before it makes the first).
    void reserveBlock(std::size_t count);
    // Appends a new frame, made in the block while the block has room.
    TID3v2Frame& emplace_back(std::string_view aID, TID3v2FrameVersions aVersion);

private:
    struct alignas(TID3v2Frame) Slot {
        unsigned char bytes[sizeof(TID3v2Frame)];
    };
    // The block is declared first, so that it outlives the frames made in it.
    std::unique_ptr<Slot[]> m_block;
    std::size_t m_blockSize = 0;
    std::size_t m_blockUsed = 0;
    std::vector<value_type> m_frames;
};

// ---- stream helpers ----------------------------------------------------------------------

// Applies ID3v2 unsynchronisation to all of Source from its position to its end and writes
// the result to Target's position. True when at least one byte was inserted.
bool UnSyncStream(platform::Stream& Source, platform::Stream& Target);

// Removes unsynchronisation from n bytes where they stand: drops every 0x00 that directly
// follows a 0xFF. Returns how many bytes are left at the front.
std::size_t RemoveUnsyncBytes(std::uint8_t* bytes, std::size_t n);

// Cuts the stream off at its position (file and memory streams; others are left alone).
void SetStreamEnd(platform::Stream& aStream);

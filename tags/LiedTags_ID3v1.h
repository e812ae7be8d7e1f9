#pragma once
// The ID3v1 tag: the fixed 128-byte record at the very end of an MP3 file, in its ID3v1.0 and
// ID3v1.1 (track number) forms; reading, writing and removing it in a stream or a file, and
// its fields as UTF-16 text.
#include "tags/LiedTags_Common.h"
#include "tags/U_CharCode.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform { class Stream; }

// Raw 8-bit field bytes of at most Capacity bytes: a length from 0 to Capacity and the bytes.
template <std::size_t Capacity>
class ShortString {
public:
    ShortString() = default;
    // Takes the first Capacity bytes of text.
    ShortString(std::string_view text) { assign(text); }
    ShortString(const char* text) : ShortString(std::string_view(text)) {}
    ShortString(const std::string& text) : ShortString(std::string_view(text)) {}

    void assign(std::string_view text)
    {
        m_length = static_cast<std::uint8_t>(std::min(text.size(), Capacity));
        m_bytes.fill('\0');
        std::copy_n(text.data(), m_length, m_bytes.begin());
    }

    static constexpr std::size_t capacity() { return Capacity; }
    std::size_t size() const { return m_length; }
    bool empty() const { return m_length == 0; }
    const char* data() const { return m_bytes.data(); }
    std::string_view view() const { return {m_bytes.data(), m_length}; }
    std::string str() const { return std::string(view()); }

    friend bool operator==(const ShortString& a, const ShortString& b)
    {
        return a.view() == b.view();
    }

private:
    std::array<char, Capacity> m_bytes{};
    std::uint8_t m_length = 0;
};

using String30 = ShortString<30>;  // raw ID3v1 text field
using String4 = ShortString<4>;    // raw ID3v1 year field

inline constexpr std::size_t ID3v1RecordSize = 128;

// The record on disk, byte for byte.
struct TID3v1Structure {
    char ID[3];          // "TAG"
    char Title[30];      // 8-bit text, padded with zero bytes
    char Artist[30];
    char Album[30];
    char Year[4];
    char Comment[30];    // ID3v1.1: 28 bytes of comment, a zero byte, the track number
    std::uint8_t Genre;  // index into Genres; 255 = none
};
static_assert(sizeof(TID3v1Structure) == ID3v1RecordSize);

// 1 (ID3v1.1) when offset 125 holds a zero byte and offset 126 does not; 0 (ID3v1.0) otherwise.
std::uint8_t GetID3v1Version(const TID3v1Structure& Tag);

// Highest genre number that an ID3v1 tag stores: every name of Genres; other names are
// written as 255.
inline constexpr std::uint8_t ID3v1MaxGenre = 191;
inline constexpr std::uint8_t ID3v1NoGenre = 255;

class TID3v1Tag {
public:
    TID3v1Tag();
    ~TID3v1Tag();

    // Empties every field (30 or 4 zero bytes, track 0, genre 0, version 0, not existing); the
    // code-page settings stay.
    void Clear();

    // Reads the record at the end of the stream; leaves the stream just after it.
    TMP3Error ReadFromStream(platform::Stream& Stream);
    // Writes the fields over a record at the end of the stream, or appends one.
    TMP3Error WriteToStream(platform::Stream& Stream);
    // Cuts the record off the end of the stream.
    TMP3Error RemoveFromStream(platform::Stream& Stream);
    // The same on an existing file; none of them creates a file.
    TMP3Error ReadFromFile(const std::u16string& Filename);
    TMP3Error WriteToFile(const std::u16string& Filename);
    TMP3Error RemoveFromFile(const std::u16string& Filename);

    // Text of a field up to its first zero byte: read in the tag's code page
    // (AutoCorrectCodepage) or the default one, then trimmed of characters up to U+0020 at
    // both ends.
    std::u16string GetConvertedUnicodeText(const String30& Value) const;
    // Bytes of a field: the text in the tag's or the default code page, cut to 30 bytes.
    String30 SetString30(const std::u16string& Value) const;

    std::u16string GetTitle() const { return GetConvertedUnicodeText(FTitle); }
    std::u16string GetArtist() const { return GetConvertedUnicodeText(FArtist); }
    std::u16string GetAlbum() const { return GetConvertedUnicodeText(FAlbum); }
    std::u16string GetComment() const { return GetConvertedUnicodeText(FComment); }
    void SetTitle(const std::u16string& Value) { FTitle = SetString30(Value); }
    void SetArtist(const std::u16string& Value) { FArtist = SetString30(Value); }
    void SetAlbum(const std::u16string& Value) { FAlbum = SetString30(Value); }
    void SetComment(const std::u16string& Value) { FComment = SetString30(Value); }

    // Genre name for bytes 0..191; empty for 192..255.
    std::u16string GetGenre() const;
    // Genre by name, case-insensitively; a name not in Genres stores 255.
    void SetGenre(const std::u16string& Value);
    // Track number in decimal; "0" when there is none.
    std::u16string GetTrack() const;
    // Decimal, or hexadecimal after "$", "x" or "0x"; unparsable text stores 0, any other
    // number its value modulo 256.
    void SetTrack(const std::u16string& Value);
    // Year bytes, unconverted and untrimmed.
    String4 GetYear() const { return FYear; }
    void SetYear(const String4& Value) { FYear = Value; }

    // Properties.
    bool Exists() const { return FExists; }
    bool TagExists() const { return FExists; }
    std::uint8_t Version() const { return FVersion; }  // 0 = ID3v1.0, 1 = ID3v1.1
    const TCodePage& CharCode() const { return FCharCode; }
    void SetCharCode(const TCodePage& Value) { FCharCode = Value; }
    bool AutoCorrectCodepage() const { return fAutoCorrectCodepage; }
    void SetAutoCorrectCodepage(bool Value) { fAutoCorrectCodepage = Value; }

    // For reports: the raw genre and track bytes, the year bytes up to the first zero byte
    // as text (converted like the text fields), and the result of the last read.
    std::uint8_t genreByte() const { return FGenre; }
    std::uint8_t trackByte() const { return FTrack; }
    std::u16string yearText() const;
    TMP3Error lastReadResult() const { return m_lastReadResult; }

private:
    TMP3Error readRecord(platform::Stream& stream);

    String30 FTitle;
    String30 FArtist;
    String30 FAlbum;
    String30 FComment;
    std::uint8_t FTrack = 0;
    String4 FYear;
    std::uint8_t FGenre = 0;
    bool FExists = false;
    std::uint8_t FVersion = 0;
    bool fAutoCorrectCodepage = false;
    TCodePage FCharCode;
    TMP3Error m_lastReadResult = MP3ERR_None;
};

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

// Frames in tag order; the list owns them.
using TFrameList = std::vector<std::unique_ptr<TID3v2Frame>>;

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

    TFrameList Frames;

    // ---- frame lookup and tag-level accessors (LiedTags_ID3v2Access.cpp, owner id3v2api) ----

    // ---- writing and removal (LiedTags_ID3v2Write.cpp, owner id3v2api) ----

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
};

#include "tags/ID3v2Frames.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/CodePage.h"
#include "platform/Errors.h"

namespace {

// Header byte offsets (v2.3 and v2.4; v2.2 has its size at 3-5 and no flag bytes).
constexpr std::size_t StatusByte = 8;
constexpr std::size_t FormatByte = 9;

// Largest data size that each version's size field can express.
constexpr std::int64_t MaxFrameSizeV22 = (std::int64_t{1} << 24) - 1;
constexpr std::int64_t MaxFrameSizeV23 = (std::int64_t{1} << 31) - 1;
constexpr std::int64_t MaxFrameSizeV24 = (std::int64_t{1} << 28) - 1;

// Format bits that leave a frame's data readable: v2.3 only grouping; v2.4 grouping,
// unsynchronisation and data length.
constexpr std::uint8_t UnparsableFormatV23 = 0xDF;
constexpr std::uint8_t UnparsableFormatV24 = 0xBC;

std::int64_t bytesLeft(platform::Stream& stream)
{
    return std::max<std::int64_t>(0, stream.size() - stream.position());
}

// Inserts a zero after every 0xFF that is followed by 0x00 or by 111xxxxx, and after a final
// 0xFF. Returns whether anything was inserted.
bool unsyncBytes(const std::uint8_t* src, std::size_t n, std::vector<std::uint8_t>& out)
{
    out.clear();
    out.reserve(n + n / 64 + 1);
    bool inserted = false;
    std::size_t i = 0;
    while (i < n) {
        const void* ff = std::memchr(src + i, 0xFF, n - i);
        const std::size_t stop = ff ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - src) : n;
        out.insert(out.end(), src + i, src + stop);
        if (stop == n)
            break;
        out.push_back(0xFF);
        if (stop + 1 == n || src[stop + 1] == 0x00 || src[stop + 1] >= 0xE0) {
            out.push_back(0x00);
            inserted = true;
        }
        i = stop + 1;
    }
    return inserted;
}

} // namespace

void RemoveUnsyncBytes(const std::uint8_t* src, std::size_t n, std::vector<std::uint8_t>& out)
{
    out.clear();
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        const void* ff = std::memchr(src + i, 0xFF, n - i);
        const std::size_t stop = ff ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - src) : n;
        out.insert(out.end(), src + i, src + stop);
        if (stop == n)
            break;
        out.push_back(0xFF);
        i = stop + 1;
        if (i < n && src[i] == 0x00)
            ++i;
    }
}

namespace {

std::int64_t maxFrameSize(TID3v2FrameVersions version)
{
    switch (version) {
    case FV_2: return MaxFrameSizeV22;
    case FV_3: return MaxFrameSizeV23;
    default: return MaxFrameSizeV24;
    }
}

bool isIdentifierChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

} // namespace

// ---- construction ------------------------------------------------------------------------

namespace {

// One copy per distinct code page ever used, kept for the life of the program, so that a
// frame holds a plain pointer instead of an owning one: a tag of many small frames pays 8
// bytes per frame for its code page, not 16. Code pages come from callers, not from files,
// so the set stays as small as the choices a program offers.
const TCodePage* sharedCodePage(const TCodePage& value)
{
    // Never destroyed: frames in static objects may outlive every other static.
    static auto* const pages = new std::deque<TCodePage>{DefaultCharCode};
    static const TCodePage* const defaultPage = &pages->front();
    static std::mutex lock;
    if (value == *defaultPage)
        return defaultPage;
    const std::lock_guard<std::mutex> guard(lock);
    for (const TCodePage& page : *pages)
        if (page == value)
            return &page;
    return &pages->emplace_back(value);
}

} // namespace

void TID3v2Frame::SetCharCode(const TCodePage& Value)
{
    if (!(*fCharCode == Value))
        fCharCode = sharedCodePage(Value);
}

TID3v2Frame::TID3v2Frame(const std::string& aID, TID3v2FrameVersions aVersion)
    : fIDString(aID), fCharCode(sharedCodePage(DefaultCharCode)), fVersion(aVersion)
{
    if (aVersion != FV_2 && aVersion != FV_3 && aVersion != FV_4)
        throw platform::RangeError("ID3v2 frame version " + std::to_string(int(aVersion)) +
                                   " does not exist");
    if (!ValidFrameID())
        fIDString = fVersion == FV_2 ? "XXX" : "XXXX";
    std::memcpy(fHeader.data(), fIDString.data(), fIDString.size());
}

bool TID3v2Frame::ValidFrameID() const
{
    return fIDString.size() == idLength() &&
           std::all_of(fIDString.begin(), fIDString.end(), isIdentifierChar);
}

std::vector<std::uint8_t> TID3v2Frame::HeaderBytes() const
{
    return {fHeader.begin(), fHeader.begin() + static_cast<std::ptrdiff_t>(headerLength())};
}

// ---- flags -------------------------------------------------------------------------------

std::uint8_t TID3v2Frame::flagValue(TFrameFlags aFlag) const
{
    return TFrameFlagValues[fVersion - FV_2][aFlag];
}

bool TID3v2Frame::GetFlagTagAlterPreservation() const
{
    return (statusByte() & flagValue(FF_TagAlter)) == 0;
}

bool TID3v2Frame::GetFlagFileAlterPreservation() const
{
    return (statusByte() & flagValue(FF_FileAlter)) == 0;
}

bool TID3v2Frame::GetFlagReadOnly() const
{
    return (statusByte() & flagValue(FF_ReadOnly)) != 0;
}

bool TID3v2Frame::GetFlagCompression() const
{
    return (formatByte() & flagValue(FF_Compression)) != 0;
}

bool TID3v2Frame::GetFlagEncryption() const
{
    return (formatByte() & flagValue(FF_Encryption)) != 0;
}

bool TID3v2Frame::GetFlagGroupingIdentity() const
{
    return (formatByte() & flagValue(FF_GroupID)) != 0;
}

bool TID3v2Frame::GetFlagUnsynchronisation() const
{
    return (formatByte() & flagValue(FF_Unsync)) != 0;
}

bool TID3v2Frame::GetFlagDataLengthIndicator() const
{
    return (formatByte() & flagValue(FF_DataLength)) != 0;
}

bool TID3v2Frame::GetUnknownStatusFlags() const
{
    return (statusByte() & flagValue(FF_UnknownStatus)) != 0;
}

bool TID3v2Frame::GetUnknownEncodingFlags() const
{
    return (formatByte() & flagValue(FF_UnknownFormat)) != 0;
}

void TID3v2Frame::SetFlag(TFrameFlags aFlag)
{
    if (fVersion == FV_2)
        return;
    fHeader[aFlag <= FF_UnknownStatus ? StatusByte : FormatByte] |= flagValue(aFlag);
}

void TID3v2Frame::UnSetFlag(TFrameFlags aFlag)
{
    if (fVersion == FV_2)
        return;
    fHeader[aFlag <= FF_UnknownStatus ? StatusByte : FormatByte] &=
        static_cast<std::uint8_t>(~flagValue(aFlag));
}

void TID3v2Frame::SetFlagGroupingIdentity(bool Value)
{
    if (Value)
        SetFlag(FF_GroupID);
    else
        UnSetFlag(FF_GroupID);
}

void TID3v2Frame::UnSetFlagSomeFlagsAfterDataSet()
{
    for (TFrameFlags flag : {FF_ReadOnly, FF_UnknownStatus, FF_Compression, FF_Encryption,
                             FF_Unsync, FF_DataLength, FF_UnknownFormat})
        UnSetFlag(flag);
}

// ---- size --------------------------------------------------------------------------------

std::int32_t TID3v2Frame::GetDataSize() const
{
    return static_cast<std::int32_t>(std::min<std::size_t>(fData.size(), INT32_MAX));
}

void TID3v2Frame::UpdateHeader(std::int32_t aSize)
{
    if (aSize == -1)
        aSize = GetDataSize();
    if (aSize < 0)
        return;
    const auto size = static_cast<std::uint32_t>(aSize);
    switch (fVersion) {
    case FV_2:
        fHeader[3] = static_cast<std::uint8_t>(size >> 16);
        fHeader[4] = static_cast<std::uint8_t>(size >> 8);
        fHeader[5] = static_cast<std::uint8_t>(size);
        break;
    case FV_3:
        fHeader[4] = static_cast<std::uint8_t>(size >> 24);
        fHeader[5] = static_cast<std::uint8_t>(size >> 16);
        fHeader[6] = static_cast<std::uint8_t>(size >> 8);
        fHeader[7] = static_cast<std::uint8_t>(size);
        break;
    case FV_4:
        // Synchsafe: 7 bits per byte. Bits above 27 cannot be expressed; the writers refuse
        // such data before they get here.
        fHeader[4] = static_cast<std::uint8_t>((size >> 21) & 0xFF);
        fHeader[5] = static_cast<std::uint8_t>((size >> 14) & 0x7F);
        fHeader[6] = static_cast<std::uint8_t>((size >> 7) & 0x7F);
        fHeader[7] = static_cast<std::uint8_t>(size & 0x7F);
        break;
    }
}

// ---- reading -----------------------------------------------------------------------------

void TID3v2Frame::ReadFromStream(platform::Stream& aStream, bool plainV24Size)
{
    fParsable = true;
    const std::size_t idLen = idLength();
    std::fill(fHeader.begin() + static_cast<std::ptrdiff_t>(idLen), fHeader.end(), 0);
    // A short header rest leaves its missing bytes 0, which the data read below then meets.
    aStream.readUpTo(fHeader.data() + idLen, headerLength() - idLen);

    std::int64_t size = 0;
    switch (fVersion) {
    case FV_2:
        size = (std::int64_t{fHeader[3]} << 16) | (std::int64_t{fHeader[4]} << 8) | fHeader[5];
        break;
    case FV_3:
        // A 32-bit signed size: 2^31 and above is negative and refused below.
        size = static_cast<std::int32_t>((std::uint32_t{fHeader[4]} << 24) |
                                         (std::uint32_t{fHeader[5]} << 16) |
                                         (std::uint32_t{fHeader[6]} << 8) | fHeader[7]);
        if (fHeader[FormatByte] & UnparsableFormatV23)
            fParsable = false;
        break;
    case FV_4:
        // Four 7-bit groups, but each byte is taken whole, so that a size written without
        // synchsafe encoding still reads as its writer meant it when it is below 128.
        if (plainV24Size)
            size = static_cast<std::int32_t>((std::uint32_t{fHeader[4]} << 24) | (std::uint32_t{fHeader[5]} << 16) |
                                             (std::uint32_t{fHeader[6]} << 8) | fHeader[7]);
        else
            size = (std::int64_t{fHeader[4]} << 21) + (std::int64_t{fHeader[5]} << 14) +
                   (std::int64_t{fHeader[6]} << 7) + fHeader[7];
        if (fHeader[FormatByte] & UnparsableFormatV24)
            fParsable = false;
        break;
    }
    if (size < 0)
        throw platform::RangeError("Frame " + fIDString + ": size " + std::to_string(size) +
                                   " is out of range");

    if (GetFlagUnsynchronisation()) {
        // The size counts the unsynchronised bytes; they must all be there before anything
        // of that size is held in memory.
        if (size > bytesLeft(aStream))
            throw platform::ReadError("Frame " + fIDString + " is cut short in " + aStream.name());
        platform::MemoryStream synced;
        SyncStream(aStream, synced, size);
        synced.setPosition(0);
        readBody(synced, synced.size());
    } else {
        readBody(aStream, size);
    }
}

void TID3v2Frame::readBody(platform::Stream& aStream, std::int64_t size)
{
    std::int64_t prefix = 0;
    if (fParsable) {
        if (GetFlagGroupingIdentity()) {
            std::uint8_t group = 0;
            aStream.readUpTo(&group, 1);
            fGroupID = group;
            ++prefix;
        }
        if (GetFlagDataLengthIndicator()) {
            std::uint8_t len[4] = {};
            aStream.readUpTo(len, 4);
            fDataLength = static_cast<std::int32_t>((std::uint32_t{len[0]} << 24) |
                                                    (std::uint32_t{len[1]} << 16) |
                                                    (std::uint32_t{len[2]} << 8) | len[3]);
            prefix += 4;
        }
    }
    const std::int64_t count = size - prefix;
    if (count < 0)
        throw platform::RangeError("Frame " + fIDString + ": size " + std::to_string(size) +
                                   " is smaller than its group and data-length bytes");
    // Checked before allocating, so that a frame claiming more than the stream holds costs
    // nothing.
    if (count > bytesLeft(aStream))
        throw platform::ReadError("Frame " + fIDString + " is cut short in " + aStream.name());
    try {
        fData.resizeForOverwrite(static_cast<std::size_t>(count));
        if (count > 0)
            aStream.readBuffer(fData.data(), static_cast<std::size_t>(count));
    } catch (...) {
        fData.clear();
        throw;
    }
}

// ---- writing -----------------------------------------------------------------------------

void TID3v2Frame::WriteToStream(platform::Stream& aStream)
{
    UnSetFlag(FF_Unsync);
    const bool group = fParsable && GetFlagGroupingIdentity();
    const std::int64_t size = static_cast<std::int64_t>(fData.size()) + (group ? 1 : 0);
    if (size > maxFrameSize(fVersion))
        throw platform::RangeError("Frame " + fIDString + ": " + std::to_string(size) +
                                   " bytes do not fit its size field");
    if (fParsable) {
        UnSetFlag(FF_DataLength);
        UpdateHeader(static_cast<std::int32_t>(size));
    } else {
        UpdateHeader(-1);
    }
    aStream.writeBuffer(fHeader.data(), headerLength());
    if (group)
        aStream.write(&fGroupID, 1);
    if (!fData.empty())
        aStream.writeBuffer(fData.data(), fData.size());
}

void TID3v2Frame::WriteUnsyncedToStream(platform::Stream& aStream)
{
    std::vector<std::uint8_t> payload;
    payload.reserve(fData.size() + 1);
    if (fParsable) {
        UnSetFlag(FF_DataLength);
        if (GetFlagGroupingIdentity())
            payload.push_back(fGroupID);
    }
    payload.insert(payload.end(), fData.begin(), fData.end());

    std::vector<std::uint8_t> unsynced;
    if (unsyncBytes(payload.data(), payload.size(), unsynced))
        SetFlag(FF_Unsync);
    else
        UnSetFlag(FF_Unsync);
    if (static_cast<std::int64_t>(unsynced.size()) > maxFrameSize(fVersion))
        throw platform::RangeError("Frame " + fIDString + ": " + std::to_string(unsynced.size()) +
                                   " bytes do not fit its size field");
    UpdateHeader(static_cast<std::int32_t>(unsynced.size()));
    aStream.writeBuffer(fHeader.data(), headerLength());
    if (!unsynced.empty())
        aStream.writeBuffer(unsynced.data(), unsynced.size());
}

// ---- unsynchronisation helpers -----------------------------------------------------------

void TID3v2Frame::SyncStream(platform::Stream& Source, platform::Stream& Target, std::int64_t aSize)
{
    // Only the bytes that are really there are read: a size that claims more than the source
    // holds must not reserve memory for it.
    const std::int64_t count = std::clamp<std::int64_t>(aSize, 0, bytesLeft(Source));
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(count));
    const std::size_t got = Source.readUpTo(raw.data(), raw.size());
    std::vector<std::uint8_t> synced;
    RemoveUnsyncBytes(raw.data(), got, synced);
    if (!synced.empty())
        Target.writeBuffer(synced.data(), synced.size());
    SetStreamEnd(Target);
}

bool UnSyncStream(platform::Stream& Source, platform::Stream& Target)
{
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(bytesLeft(Source)));
    const std::size_t got = Source.readUpTo(raw.data(), raw.size());
    std::vector<std::uint8_t> unsynced;
    const bool inserted = unsyncBytes(raw.data(), got, unsynced);
    if (!unsynced.empty())
        Target.writeBuffer(unsynced.data(), unsynced.size());
    return inserted;
}

void SetStreamEnd(platform::Stream& aStream)
{
    if (aStream.canSetSize())
        aStream.setSize(aStream.position());
}

// ---- text --------------------------------------------------------------------------------

std::u16string TID3v2Frame::GetConvertedUnicodeText(std::int32_t Start, std::int32_t Ende,
                                                    TTextEncoding TextEncoding) const
{
    const auto n = static_cast<std::int64_t>(fData.size());
    std::int64_t first = Start;
    std::int64_t last = Ende;
    if (last >= n)
        last = n - 1;
    if (first < 0)
        first = 0;
    if (first > last)
        return {};
    const std::size_t len = static_cast<std::size_t>(last - first + 1);
    const std::uint8_t* p = fData.data() + first;

    std::u16string text;
    switch (TextEncoding) {
    case TE_UTF16: {
        // The first two bytes are taken for the byte-order mark, whatever they are.
        if (len / 2 < 2)
            break;
        const std::size_t units = len / 2 - 1;
        const bool bigEndian = p[0] == 0xFE && p[1] == 0xFF;
        text.resize(units);
        for (std::size_t i = 0; i < units; ++i) {
            const std::uint8_t a = p[2 + 2 * i];
            const std::uint8_t b = p[3 + 2 * i];
            text[i] = bigEndian ? static_cast<char16_t>((a << 8) | b)
                                : static_cast<char16_t>((b << 8) | a);
        }
        break;
    }
    case TE_UTF16BE: {
        const std::size_t units = len / 2;
        text.resize(units);
        for (std::size_t i = 0; i < units; ++i)
            text[i] = static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1]);
        break;
    }
    case UTF8:
        text = platform::utf8ToUtf16({reinterpret_cast<const char*>(p), len});
        break;
    case TE_Ansi:
    default:
        text = AnsiToUnicode({reinterpret_cast<const char*>(p), len}, fCharCode->CodePage,
                             fAutoCorrectCodepage);
        break;
    }

    // Terminators, spaces and control characters at either end never show.
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && text[b] <= 0x20)
        ++b;
    while (e > b && text[e - 1] <= 0x20)
        --e;
    return text.substr(b, e - b);
}

std::int32_t TID3v2Frame::WideStringToData(const std::u16string& Value, std::int32_t start,
                                           bool UnicodeIsNeeded)
{
    if (start < 0)
        throw platform::RangeError("Negative text position in frame " + fIDString);
    const auto pos = static_cast<std::size_t>(start);
    if (UnicodeIsNeeded) {
        const std::size_t count = 2 + 2 * Value.size();
        // The setters size the data exactly; growing only guards against a wrong layout.
        if (fData.size() < pos + count)
            fData.resize(pos + count);
        std::uint8_t* out = fData.data() + pos;
        *out++ = 0xFF;
        *out++ = 0xFE;
        for (char16_t c : Value) {
            *out++ = static_cast<std::uint8_t>(c & 0xFF);
            *out++ = static_cast<std::uint8_t>(c >> 8);
        }
        return static_cast<std::int32_t>(count);
    }
    return AnsiStringToData(UnicodeToAnsi(Value), start);
}

std::int32_t TID3v2Frame::AnsiStringToData(const std::string& Value, std::int32_t start)
{
    if (start < 0)
        throw platform::RangeError("Negative text position in frame " + fIDString);
    const auto pos = static_cast<std::size_t>(start);
    if (Value.empty())
        return 0;
    if (fData.size() < pos + Value.size())
        fData.resize(pos + Value.size());
    std::memcpy(fData.data() + pos, Value.data(), Value.size());
    return static_cast<std::int32_t>(Value.size());
}

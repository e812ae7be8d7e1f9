/*
 * Reads and writes ID3v2 frames of versions 2.2, 2.3 and 2.4. ReadFromStream fills the header
 * bytes after the identifier, decodes the size for the frame's version, undoes unsynchronisation
 * into a memory stream when the flag says so, and leaves the group byte, data-length bytes and
 * data to readBody. WriteToStream and WriteUnsyncedToStream set the size field through
 * UpdateHeader and then write header and payload, the latter after passing the payload through
 * unsyncBytes. A frame keeps its code page as a one-byte index into a process-wide table that only
 * grows, and TFrameList builds frames in a reserved block of slots, moving to heap frames once the
 * block is used up.
 */
#include "tags/ID3v2Frames.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

#include "platform/CodePage.h"
#include "platform/Errors.h"

namespace {

// Header byte offsets (v2.3 and v2.4; v2.2 has its size at 3-5 and no flag bytes).
constexpr std::size_t StatusByte = 8;
constexpr std::size_t FormatByte = 9;

// Largest data size that each version's size field can express.
constexpr std::int64_t MaxFrameSizeV22 = (std::int64_t{1} << 24) - 1;
// v2.3 reads its four bytes as a signed 32-bit count, so 2^31 - 1 = 2,147,483,647; v2.4 has four
// 7-bit groups, 28 bits, so 268,435,455; the 24-bit v2.2 limit above is 16,777,215.
constexpr std::int64_t MaxFrameSizeV23 = (std::int64_t{1} << 31) - 1;
constexpr std::int64_t MaxFrameSizeV24 = (std::int64_t{1} << 28) - 1;

// Format bits that leave a frame's data readable: v2.3 only grouping; v2.4 grouping,
// unsynchronisation and data length.
constexpr std::uint8_t UnparsableFormatV23 = 0xDF;
// Any set bit in the format byte that these masks cover clears fParsable in ReadFromStream; the
// data is then kept whole, with no group or data-length bytes taken from it.
constexpr std::uint8_t UnparsableFormatV24 = 0xBC;

std::int64_t bytesLeft(platform::Stream& stream)
{
    // Clamped at 0, so a position past the end gives no bytes rather than a negative count.
    return std::max<std::int64_t>(0, stream.size() - stream.position());
}

// Inserts a zero after every 0xFF that is followed by 0x00 or by 111xxxxx, and after a final
// 0xFF. Returns whether anything was inserted.
bool unsyncBytes(const std::uint8_t* src, std::size_t n, std::vector<std::uint8_t>& out)
{
    out.clear();
    // Reserves for one insertion per 64 bytes plus one; more insertions simply grow the vector.
    out.reserve(n + n / 64 + 1);
    bool inserted = false;
    std::size_t i = 0;
    while (i < n) {
        // memchr jumps to the next 0xFF, and the run before it is copied in one insert.
        const void* ff = std::memchr(src + i, 0xFF, n - i);
        const std::size_t stop = ff ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - src) : n;
        out.insert(out.end(), src + i, src + stop);
        if (stop == n)
            break;
        out.push_back(0xFF);
        // FF 00 becomes FF 00 00, FF E3 becomes FF 00 E3, FF 41 stays, and a final FF becomes FF
        // 00.
        if (stop + 1 == n || src[stop + 1] == 0x00 || src[stop + 1] >= 0xE0) {
            out.push_back(0x00);
            inserted = true;
        }
        // The byte after the 0xFF is examined again as the start of the next run, so FF FF 00
        // becomes FF 00 FF 00 00.
        i = stop + 1;
    }
    return inserted;
}

} // namespace

// Undoes unsyncBytes in place and returns the new length: FF 00 E3 becomes FF E3 of length 2. Only
// one zero after each 0xFF goes, so FF 00 00 becomes FF 00.
std::size_t RemoveUnsyncBytes(std::uint8_t* bytes, std::size_t n)
{
    std::size_t in = 0;
    std::size_t out = 0;
    while (in < n) {
        const void* ff = std::memchr(bytes + in, 0xFF, n - in);
        // The run up to and with the next 0xFF stays; a 0x00 right behind it goes.
        const std::size_t stop = ff ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - bytes) + 1 : n;
        // memmove, because once out lags behind in the source and destination ranges can overlap.
        if (out != in)
            std::memmove(bytes + out, bytes + in, stop - in);
        out += stop - in;
        in = stop;
        if (ff && in < n && bytes[in] == 0x00)
            ++in;
    }
    return out;
}

namespace {

std::int64_t maxFrameSize(TID3v2FrameVersions version)
{
    // Every version other than FV_2 and FV_3 takes the v2.4 limit; the constructor admits only
    // these three.
    switch (version) {
    case FV_2: return MaxFrameSizeV22;
    case FV_3: return MaxFrameSizeV23;
    default: return MaxFrameSizeV24;
    }
}

bool isIdentifierChar(char c)
{
    // Only digits and capital letters count; lower case fails.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

} // namespace

// ---- construction ------------------------------------------------------------------------

namespace {

// The code pages frames refer to by index. Code pages come from callers, not from files, so
// the table stays as small as the choices a program offers; entry 0 is the default. Entries
// are made once and kept for the life of the program (frames in static objects may outlive
// every other static), and are read without a lock.
constexpr std::size_t MaxCodePages = 256;

struct CodePageTable {
    // Atomic entries let CharCode read without the mutex; count and the writing of new entries are
    // guarded by lock.
    std::array<std::atomic<const TCodePage*>, MaxCodePages> pages{};
    std::size_t count = 1;
    std::mutex lock;
    CodePageTable() { pages[0].store(new TCodePage(DefaultCharCode), std::memory_order_release); }
};

CodePageTable& codePages()
{
    // A function-local static, so the first call builds the table once even under concurrent
    // calls.
    static auto* const table = new CodePageTable;
    return *table;
}

std::uint8_t codePageIndex(const TCodePage& value)
{
    CodePageTable& table = codePages();
    // The default entry is checked without the lock, so index 0 never waits on the mutex.
    if (value == *table.pages[0].load(std::memory_order_acquire))
        return 0;
    const std::lock_guard<std::mutex> guard(table.lock);
    // count is read under the lock, and the mutex orders these relaxed loads after the stores made
    // under it.
    for (std::size_t i = 1; i < table.count; ++i)
        if (*table.pages[i].load(std::memory_order_relaxed) == value)
            return static_cast<std::uint8_t>(i);
    // With 256 entries every index fits the uint8_t; once full, a new code page throws and the
    // frame keeps its old index.
    if (table.count == MaxCodePages)
        throw std::length_error("more than " + std::to_string(MaxCodePages) + " code pages in use");
    // The release store pairs with the acquire loads in CharCode and in the default check.
    table.pages[table.count].store(new TCodePage(value), std::memory_order_release);
    return static_cast<std::uint8_t>(table.count++);
}

bool isValidID(std::string_view id, TID3v2FrameVersions version)
{
    // "TIT2" is valid for v2.3 and v2.4 and "TT2" for v2.2; "tit2", or "TIT" under v2.3, fail.
    return id.size() == (version == FV_2 ? 3u : 4u) && std::all_of(id.begin(), id.end(), isIdentifierChar);
}

} // namespace

const TCodePage& TID3v2Frame::CharCode() const
{
    // fCodePage must be an index that codePageIndex handed out, or 0.
    return *codePages().pages[fCodePage].load(std::memory_order_acquire);
}

void TID3v2Frame::SetCharCode(const TCodePage& Value)
{
    // An equal value skips the table, so setting the current code page again takes no lock.
    if (!(CharCode() == Value))
        fCodePage = codePageIndex(Value);
}

TID3v2Frame::TID3v2Frame(std::string_view aID, TID3v2FrameVersions aVersion)
    : fVersion(aVersion)
{
    if (aVersion != FV_2 && aVersion != FV_3 && aVersion != FV_4)
        throw platform::RangeError("ID3v2 frame version " + std::to_string(int(aVersion)) +
                                   " does not exist");
    // An invalid identifier does not throw; it is replaced by the placeholder of the version's
    // length.
    fIDString = FrameIdChars(isValidID(aID, aVersion) ? aID : (aVersion == FV_2 ? "XXX" : "XXXX"));
}

bool TID3v2Frame::ValidFrameID() const
{
    // Checks the identifier as it is stored now, against the frame's version.
    return isValidID(fIDString, fVersion);
}

namespace {

// The header as it goes into a file: identifier, then size and flag bytes. Returns its length.
std::size_t composeHeader(const FrameIdChars& id, const std::uint8_t* rest, std::size_t restLength,
                          std::uint8_t (&header)[10])
{
    const std::size_t idLength = std::min<std::size_t>(id.size(), 4);
    // The identifier is cut to 4 bytes and the whole to 10: 3 plus 3 makes 6 bytes for v2.2, 4
    // plus 6 makes 10 for later versions; a longer rest is cut to what fits.
    const std::size_t length = std::min<std::size_t>(idLength + restLength, sizeof header);
    std::memcpy(header, id.begin(), idLength);
    std::memcpy(header + idLength, rest, length - idLength);
    return length;
}

void writeHeader(platform::Stream& stream, const FrameIdChars& id, const std::uint8_t* rest, std::size_t restLength)
{
    std::uint8_t header[10];
    // Only the composed length is written, not the whole 10-byte buffer.
    stream.writeBuffer(header, composeHeader(id, rest, restLength, header));
}

} // namespace

std::vector<std::uint8_t> TID3v2Frame::HeaderBytes() const
{
    std::uint8_t header[10];
    // Built by the same composeHeader as writeHeader, so the bytes match what a write would put
    // out.
    const std::size_t length = composeHeader(fIDString, fSizeAndFlags.data(), headerLength() - idLength(), header);
    return {header, header + length};
}

// ---- flags -------------------------------------------------------------------------------

std::uint8_t TID3v2Frame::flagValue(TFrameFlags aFlag) const
{
    // One row of flag masks per version, counted from FV_2.
    return TFrameFlagValues[fVersion - FV_2][aFlag];
}

bool TID3v2Frame::GetFlagTagAlterPreservation() const
{
    // The preservation flags read true when their bit is clear; a set bit means the frame is not
    // preserved.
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
    // v2.2 frames have no flag bytes, so setting and clearing flags does nothing for them.
    if (fVersion == FV_2)
        return;
    // Flags up to FF_UnknownStatus live in the status byte and later ones in the format byte, so
    // this rests on the order of TFrameFlags.
    headerByte(aFlag <= FF_UnknownStatus ? StatusByte : FormatByte) |= flagValue(aFlag);
}

void TID3v2Frame::UnSetFlag(TFrameFlags aFlag)
{
    if (fVersion == FV_2)
        return;
    headerByte(aFlag <= FF_UnknownStatus ? StatusByte : FormatByte) &=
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
    // Clears the flags that describe how the old data was stored; both preservation flags and
    // grouping stay as they are.
    for (TFrameFlags flag : {FF_ReadOnly, FF_UnknownStatus, FF_Compression, FF_Encryption,
                             FF_Unsync, FF_DataLength, FF_UnknownFormat})
        UnSetFlag(flag);
}

// ---- size --------------------------------------------------------------------------------

std::int32_t TID3v2Frame::GetDataSize() const
{
    // Capped at INT32_MAX, so data of 2 GiB or more never turns into a negative size.
    return static_cast<std::int32_t>(std::min<std::size_t>(fData.size(), INT32_MAX));
}

void TID3v2Frame::UpdateHeader(std::int32_t aSize)
{
    // -1 takes the data's own size; any other negative value leaves the header unchanged.
    if (aSize == -1)
        aSize = GetDataSize();
    if (aSize < 0)
        return;
    const auto size = static_cast<std::uint32_t>(aSize);
    switch (fVersion) {
    case FV_2:
        // Big-endian 24 bits: 1000 = 0x0003E8 gives 00 03 E8.
        headerByte(3) = static_cast<std::uint8_t>(size >> 16);
        headerByte(4) = static_cast<std::uint8_t>(size >> 8);
        headerByte(5) = static_cast<std::uint8_t>(size);
        break;
    case FV_3:
        // Big-endian 32 bits in bytes 4 to 7.
        headerByte(4) = static_cast<std::uint8_t>(size >> 24);
        headerByte(5) = static_cast<std::uint8_t>(size >> 16);
        headerByte(6) = static_cast<std::uint8_t>(size >> 8);
        headerByte(7) = static_cast<std::uint8_t>(size);
        break;
    case FV_4:
        // Synchsafe: 7 bits per byte. Bits above 27 cannot be expressed; the writers refuse
        // such data before they get here.
        headerByte(4) = static_cast<std::uint8_t>((size >> 21) & 0xFF);
        // 1000 = 7 * 128 + 104 gives 00 00 07 68.
        headerByte(5) = static_cast<std::uint8_t>((size >> 14) & 0x7F);
        headerByte(6) = static_cast<std::uint8_t>((size >> 7) & 0x7F);
        headerByte(7) = static_cast<std::uint8_t>(size & 0x7F);
        break;
    }
}

// ---- reading -----------------------------------------------------------------------------

namespace {

std::string cutShort(const FrameIdChars& id, std::int64_t claimed, std::int64_t left)
{
    return "Frame " + id.str() + " claims " + std::to_string(claimed) + " bytes, but only " +
           std::to_string(left) + " bytes of the tag follow its header";
}

} // namespace

void TID3v2Frame::ReadFromStream(platform::Stream& aStream, bool plainV24Size)
{
    // Reset on every read, so a frame read again is not held to an earlier verdict.
    fParsable = true;
    // The bytes after the identifier: the size, and for v2.3 and later the two flag bytes.
    const std::size_t restLength = headerLength() - idLength();
    fSizeAndFlags.fill(0);
    // A short header rest leaves its missing bytes 0, which the data read below then meets.
    aStream.readUpTo(fSizeAndFlags.data(), restLength);

    // Joined for v2.3 and v2.4; v2.2 takes its own three bytes below.
    const std::uint32_t size32 = (std::uint32_t{headerByte(4)} << 24) | (std::uint32_t{headerByte(5)} << 16) |
                                 (std::uint32_t{headerByte(6)} << 8) | headerByte(7);
    std::int64_t size = 0;
    bool negative = false;  // a 32-bit signed size of 2^31 or more
    switch (fVersion) {
    case FV_2:
        size = (std::int64_t{headerByte(3)} << 16) | (std::int64_t{headerByte(4)} << 8) | headerByte(5);
        break;
    case FV_3:
        size = size32;
        // A size of 80 00 00 00 or more is refused rather than read as a negative count.
        negative = size32 > INT32_MAX;
        if (headerByte(FormatByte) & UnparsableFormatV23)
            fParsable = false;
        break;
    case FV_4:
        // Four 7-bit groups, but each byte is taken whole, so that a size written without
        // synchsafe encoding still reads as its writer meant it when it is below 128.
        if (plainV24Size) {
            // With plainV24Size the four bytes are read as an ordinary 32-bit number, as in v2.3.
            size = size32;
            negative = size32 > INT32_MAX;
        } else {
            // 00 00 07 68 gives 7 * 128 + 104 = 1000; since each byte is taken whole, 00 00 01 80
            // gives 128 + 128 = 256.
            size = (std::int64_t{headerByte(4)} << 21) + (std::int64_t{headerByte(5)} << 14) +
                   (std::int64_t{headerByte(6)} << 7) + headerByte(7);
        }
        if (headerByte(FormatByte) & UnparsableFormatV24)
            fParsable = false;
        break;
    }
    // Only the plain 32-bit readings of v2.3 and v2.4 can set negative.
    if (negative)
        throw platform::RangeError("Frame " + fIDString.str() + " claims " + std::to_string(size) +
                                   " bytes, more than a frame can hold");

    if (GetFlagUnsynchronisation()) {
        // The size counts the unsynchronised bytes; they must all be there before anything
        // of that size is held in memory.
        if (size > bytesLeft(aStream))
            throw platform::ReadError(cutShort(fIDString, size, bytesLeft(aStream)));
        // The frame's data is decoded into memory and rewound, and the body size becomes the
        // decoded length, not the claimed one.
        platform::MemoryStream synced;
        SyncStream(aStream, synced, size);
        synced.setPosition(0);
        readBody(synced, synced.size());
    } else {
        // Without the flag the body is read straight from the stream with the size as given.
        readBody(aStream, size);
    }
}

void TID3v2Frame::readBody(platform::Stream& aStream, std::int64_t size)
{
    std::int64_t prefix = 0;
    // Unparsable frames take no prefix bytes: their group and data-length bytes stay inside fData.
    if (fParsable) {
        if (GetFlagGroupingIdentity()) {
            std::uint8_t group = 0;
            // readUpTo leaves the group 0 when the stream ends first.
            aStream.readUpTo(&group, 1);
            fGroupID = group;
            ++prefix;
        }
        if (GetFlagDataLengthIndicator()) {
            std::uint8_t len[4] = {};
            aStream.readUpTo(len, 4);
            // The four bytes are joined as a plain big-endian number.
            fDataLength = static_cast<std::int32_t>((std::uint32_t{len[0]} << 24) |
                                                    (std::uint32_t{len[1]} << 16) |
                                                    (std::uint32_t{len[2]} << 8) | len[3]);
            prefix += 4;
        }
    }
    const std::int64_t count = size - prefix;
    // A size of 3 with both grouping and a data-length indicator gives a count of 3 - 5 = -2 and
    // is refused.
    if (count < 0)
        throw platform::RangeError("Frame " + fIDString.str() + ": size " + std::to_string(size) +
                                   " is smaller than its group and data-length bytes");
    // Checked before allocating, so that a frame claiming more than the stream holds costs
    // nothing.
    if (count > bytesLeft(aStream))
        throw platform::ReadError(cutShort(fIDString, size, bytesLeft(aStream) + prefix));
    try {
        // resizeForOverwrite leaves the bytes unset for readBuffer to fill; on any failure fData
        // is emptied, so no partly read data remains.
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
    // This writer never unsynchronises, so a flag kept from reading must not claim it.
    UnSetFlag(FF_Unsync);
    const bool group = fParsable && GetFlagGroupingIdentity();
    // The group byte counts into the size; a data-length indicator is never written, as its flag
    // is cleared below.
    const std::int64_t size = static_cast<std::int64_t>(fData.size()) + (group ? 1 : 0);
    // Checked before any byte is written, so a refused frame leaves the stream untouched.
    if (size > maxFrameSize(fVersion))
        throw platform::RangeError("Frame " + fIDString.str() + ": " + std::to_string(size) +
                                   " bytes do not fit its size field");
    if (fParsable) {
        UnSetFlag(FF_DataLength);
        UpdateHeader(static_cast<std::int32_t>(size));
    } else {
        // An unparsable frame's fData holds its whole body, so the size comes from the data and
        // its format flags stay as read.
        UpdateHeader(-1);
    }
    writeHeader(aStream, fIDString, fSizeAndFlags.data(), headerLength() - idLength());
    if (group)
        aStream.write(&fGroupID, 1);
    if (!fData.empty())
        aStream.writeBuffer(fData.data(), fData.size());
}

void TID3v2Frame::WriteUnsyncedToStream(platform::Stream& aStream)
{
    std::vector<std::uint8_t> payload;
    payload.reserve(fData.size() + 1);
    // The group byte goes into the payload, since unsynchronisation covers everything after the
    // header.
    if (fParsable) {
        UnSetFlag(FF_DataLength);
        if (GetFlagGroupingIdentity())
            payload.push_back(fGroupID);
    }
    payload.insert(payload.end(), fData.begin(), fData.end());

    std::vector<std::uint8_t> unsynced;
    // The flag is set only when a zero was inserted; data without a critical 0xFF is written
    // unchanged with the flag cleared.
    if (unsyncBytes(payload.data(), payload.size(), unsynced))
        SetFlag(FF_Unsync);
    else
        UnSetFlag(FF_Unsync);
    // Checked on the unsynchronised size, which can exceed the data size.
    if (static_cast<std::int64_t>(unsynced.size()) > maxFrameSize(fVersion))
        throw platform::RangeError("Frame " + fIDString.str() + ": " + std::to_string(unsynced.size()) +
                                   " bytes do not fit its size field");
    // The size field counts the unsynchronised bytes, as ReadFromStream expects of it.
    UpdateHeader(static_cast<std::int32_t>(unsynced.size()));
    writeHeader(aStream, fIDString, fSizeAndFlags.data(), headerLength() - idLength());
    if (!unsynced.empty())
        aStream.writeBuffer(unsynced.data(), unsynced.size());
}

// ---- unsynchronisation helpers -----------------------------------------------------------

void TID3v2Frame::SyncStream(platform::Stream& Source, platform::Stream& Target, std::int64_t aSize)
{
    // Only the bytes that are really there are read: a size that claims more than the source
    // holds must not reserve memory for it.
    const std::int64_t count = std::clamp<std::int64_t>(aSize, 0, bytesLeft(Source));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    // readUpTo may deliver fewer bytes than counted; only those are decoded.
    const std::size_t synced = RemoveUnsyncBytes(bytes.data(), Source.readUpTo(bytes.data(), bytes.size()));
    if (synced != 0)
        Target.writeBuffer(bytes.data(), synced);
    // The target is cut at its position, so older content past the decoded bytes does not remain.
    SetStreamEnd(Target);
}

bool UnSyncStream(platform::Stream& Source, platform::Stream& Target)
{
    // Every remaining byte of the source is held in memory at once.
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
    // A stream that cannot be resized keeps its length, and anything past its position stays.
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
    // Start and Ende are inclusive and clipped to the data: with 10 bytes, Start 2 and Ende 100
    // read bytes 2 to 9, 8 bytes; empty data gives last = -1 and an empty text.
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
        // Fewer than 4 bytes give nothing; 7 bytes give 3 units, one of them the mark, so 2
        // characters, and an odd last byte is dropped.
        const std::size_t units = len / 2 - 1;
        // Only FE FF selects big-endian; any other pair, FF FE included, reads as little-endian.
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
        // No byte-order mark here; an odd last byte is dropped.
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
        // ANSI text is decoded with the frame's own code page and its fAutoCorrectCodepage
        // setting.
        text = AnsiToUnicode({reinterpret_cast<const char*>(p), len}, CharCode().CodePage,
                             fAutoCorrectCodepage);
        break;
    }

    // Terminators, spaces and control characters at either end never show.
    std::size_t b = 0;
    // Characters inside the text, control ones included, stay.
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
        throw platform::RangeError("Negative text position in frame " + fIDString.str());
    const auto pos = static_cast<std::size_t>(start);
    if (UnicodeIsNeeded) {
        // A two-byte mark plus two bytes per unit and no terminator: "ab" takes 6 bytes, FF FE 61
        // 00 62 00.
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
        // Returns the number of bytes written, mark included.
        return static_cast<std::int32_t>(count);
    }
    // Without Unicode the text is converted to ANSI and written with no mark.
    return AnsiStringToData(UnicodeToAnsi(Value), start);
}

std::int32_t TID3v2Frame::AnsiStringToData(const std::string& Value, std::int32_t start)
{
    if (start < 0)
        throw platform::RangeError("Negative text position in frame " + fIDString.str());
    const auto pos = static_cast<std::size_t>(start);
    // Empty text writes nothing and returns 0, even when start lies past the data.
    if (Value.empty())
        return 0;
    // The data grows when needed but never shrinks; bytes beyond the written text stay.
    if (fData.size() < pos + Value.size())
        fData.resize(pos + Value.size());
    std::memcpy(fData.data() + pos, Value.data(), Value.size());
    return static_cast<std::int32_t>(Value.size());
}

// ---- frame list --------------------------------------------------------------------------

void TFrameList::pop_back()
{
    // The address is taken before pop_back releases the frame, and is only compared below, never
    // dereferenced.
    const TID3v2Frame* last = m_frames.back().get();
    m_frames.pop_back();
    // The last frame made in the block leaves its slot to the next one.
    if (m_blockUsed > 0 && static_cast<const void*>(last) == &m_block[m_blockUsed - 1])
        --m_blockUsed;
}

void TFrameList::clear() noexcept
{
    // Swapping with an empty vector frees the capacity as well, and the frames go before the
    // block, so frames in slots are destroyed while their slots still exist.
    std::vector<value_type>().swap(m_frames);
    m_block.reset();
    m_blockSize = 0;
    m_blockUsed = 0;
}

void TFrameList::reserveBlock(std::size_t count)
{
    // Only an empty list takes a new block; otherwise nothing changes, so frames in slots keep
    // their storage.
    if (!m_frames.empty())
        return;
    clear();
    if (count == 0)
        return;
    m_frames.reserve(count);
    // The slots are left unset; frames are built in them by emplace_back.
    m_block = std::make_unique_for_overwrite<Slot[]>(count);
    m_blockSize = count;
}

TID3v2Frame& TFrameList::emplace_back(std::string_view aID, TID3v2FrameVersions aVersion)
{
    // Once the block is used up, or when none was reserved and both counts are 0, frames go on the
    // heap.
    if (m_blockUsed == m_blockSize) {
        m_frames.push_back(std::make_unique<TID3v2Frame>(aID, aVersion));
        return *m_frames.back();
    }
    auto* frame = ::new (&m_block[m_blockUsed]) TID3v2Frame(aID, aVersion);
    // Marks the frame as living in a slot of the block rather than on the heap.
    frame->fBlock.inBlock = true;
    ++m_blockUsed;
    // Owned from here on: should the list fail to grow, the frame is destroyed in its slot.
    FramePtr owned;
    owned.reset(frame);
    m_frames.push_back(std::move(owned));
    return *frame;
}

#include "tags/LiedTags_Mpeg.h"

#include "tags/LiedTags_ID3v2.h"
#include "platform/ScratchBuffer.h"
#include "platform/Stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <string_view>
#include <vector>

// Index 0 (free format) and 15 (forbidden) hold 0 in every row.
const std::uint16_t MPEG_BIT_RATES[4][4][16] = {
    {}, // version 0: reserved
    {   // MPEG 1 (ISO/IEC 11172-3)
        {},
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}, // Layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},    // Layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},     // Layer III
    },
    {   // MPEG 2 (ISO/IEC 13818-3, lower sampling frequencies)
        {},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},    // Layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},         // Layer II
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},         // Layer III
    },
    {   // MPEG 2.5: the MPEG 2 rows
        {},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},    // Layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},         // Layer II
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},         // Layer III
    },
};

// Index 3 is reserved and holds 0.
const std::uint16_t sample_rates[4][4] = {
    {0, 0, 0, 0},             // version 0: reserved
    {44100, 48000, 32000, 0}, // MPEG 1
    {22050, 24000, 16000, 0}, // MPEG 2
    {11025, 12000, 8000, 0},  // MPEG 2.5
};

namespace {

constexpr std::uint8_t FrameSyncByte = 0xFF;
constexpr std::uint8_t FrameSyncMin2 = 0xE0; // the last 3 sync bits in the second byte
constexpr std::uint16_t NoFramelength = 0xFFFF;
constexpr int BitrateIndexForbidden = 15;
constexpr std::uint8_t SingleChannel = 3;
constexpr std::uint8_t PaddingBit = 0x02;  // in the third header byte
constexpr std::int64_t HeaderSize = 4;
constexpr std::size_t FirstScanBlock = 2 * 1024;   // two frames of any common stream
constexpr std::size_t MaxScanBlock = 64 * 1024;
// The block size of the scan as it was first written, which still bounds what the tests of a
// VBR header may see.
constexpr std::int64_t LegacyBlock = 512;

// Xing: the tag, 4 flag bytes and the frame count.
constexpr std::int32_t XingBytesNeeded = 12;
constexpr std::uint8_t XingFramesFlag = 0x01;
// VBRI: the tag at a fixed offset; the frame count 14 bytes after it.
constexpr std::int32_t VbriTagOffset = 36;
constexpr std::int32_t VbriFramesOffset = 50;

std::int32_t xingTagOffset(const TMpegHeader& h)
{
    const bool single = h.channelmode == SingleChannel;
    if (h.version == 1)
        return single ? 21 : 36;
    return single ? 13 : 21;
}

std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Whether count bytes starting offset bytes after position lie inside the buffer.
bool inside(std::span<const std::uint8_t> buffer, std::int32_t position, std::int32_t offset, std::int32_t count)
{
    if (position < 0)
        return false;
    return std::int64_t{position} + offset + count <= static_cast<std::int64_t>(buffer.size());
}

// Whether the 4 bytes at b can open a valid header at all: the tests of GetValidatedHeader
// that need no table, so that the scan can pass over the rest of a block quickly.
inline bool mayOpenHeader(const std::uint8_t* b)
{
    return b[0] == FrameSyncByte && b[1] >= FrameSyncMin2
        && (b[1] & 0x18) != 0x08      // reserved version
        && (b[1] & 0x06) != 0x00      // reserved layer
        && (b[2] & 0xF0) != 0xF0      // forbidden bitrate index
        && (b[2] & 0x0C) != 0x0C;     // reserved sample rate: no frame length
}

// 16 bytes at a time: a lane is all ones where the header tests of mayOpenHeader pass for
// the 4 bytes starting at that lane.
using ByteLanes = std::uint8_t __attribute__((vector_size(16)));

inline ByteLanes loadLanes(const std::uint8_t* p)
{
    ByteLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline bool anyLane(ByteLanes v)
{
    std::uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// The first lane that is set; there must be one.
inline std::size_t firstLane(ByteLanes v)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t halves[2];
        std::memcpy(halves, &v, sizeof halves);
        return halves[0] != 0 ? static_cast<std::size_t>(std::countr_zero(halves[0])) / 8
                              : 8 + static_cast<std::size_t>(std::countr_zero(halves[1])) / 8;
    } else {
        std::size_t lane = 0;
        while (v[lane] == 0)
            ++lane;
        return lane;
    }
}

// Passes over the bytes from i on, 128 at a time, while none of them starts a frame sync;
// returns where it stopped: at the 128 bytes that hold one, or where fewer than 128 are left
// before end. The byte after those 128 must lie in the buffer. Most of a stream without
// frames goes through here, so it is built twice: with 32-byte lanes for processors with
// AVX2, with 16-byte ones for any other.
using WideLanes = std::uint8_t __attribute__((vector_size(32)));

template <typename Lanes>
[[gnu::always_inline]] inline std::size_t passBytesWithoutSync(const std::uint8_t* buffer, std::size_t i,
                                                               std::size_t end)
{
    constexpr std::size_t Width = sizeof(Lanes);
    constexpr std::size_t Stride = 128;
    while (i + Stride <= end) {
        Lanes any{};
        for (std::size_t k = 0; k < Stride; k += Width) {
            Lanes b, next;
            std::memcpy(&b, buffer + i + k, Width);
            std::memcpy(&next, buffer + i + k + 1, Width);
            // The byte is 0xFF and the next one has its top three bits set.
            any |= reinterpret_cast<Lanes>((b & (next | 0x1F)) == 0xFF);
        }
        std::uint64_t words[Width / 8];
        std::memcpy(words, &any, sizeof words);
        std::uint64_t set = 0;
        for (const std::uint64_t w : words)
            set |= w;
        if (set != 0)
            break;
        i += Stride;
    }
    return i;
}

[[gnu::target("avx2")]] std::size_t passBytesWithoutSyncAvx2(const std::uint8_t* buffer, std::size_t i,
                                                             std::size_t end)
{
    return passBytesWithoutSync<WideLanes>(buffer, i, end);
}

std::size_t passBytesWithoutSyncPlain(const std::uint8_t* buffer, std::size_t i, std::size_t end)
{
    return passBytesWithoutSync<ByteLanes>(buffer, i, end);
}

using PassBytes = std::size_t (*)(const std::uint8_t*, std::size_t, std::size_t);
const PassBytes passBytesWithoutSyncHere = [] {
    __builtin_cpu_init();  // this runs among the static constructors
    return __builtin_cpu_supports("avx2") ? passBytesWithoutSyncAvx2 : passBytesWithoutSyncPlain;
}();

// The first offset in [from, end) at which a header may begin, or end. The 3 bytes after end
// must lie in the buffer.
std::size_t nextPossibleHeader(const std::uint8_t* buffer, std::size_t from, std::size_t end)
{
    constexpr std::size_t Lanes = sizeof(ByteLanes);
    // A frame sync: 0xFF, then a byte with its top three bits set. In random bytes one comes
    // every 2 KiB or so, a lone 0xFF every 256 bytes.
    const auto syncAt = [buffer](std::size_t at) {
        // Both at once: the byte is 0xFF and the next one has its top three bits set exactly
        // when the byte AND the next one with its low five bits set gives 0xFF.
        return reinterpret_cast<ByteLanes>((loadLanes(buffer + at) & (loadLanes(buffer + at + 1) | 0x1F)) == 0xFF);
    };
    std::size_t i = from;
    while (i + Lanes <= end) {
        const ByteLanes sync = syncAt(i);
        if (!anyLane(sync)) {
            // No frame sync here: pass over 64 bytes at a time while none comes.
            i = passBytesWithoutSyncHere(buffer, i + Lanes, end);
            continue;
        }
        const ByteLanes b1 = loadLanes(buffer + i + 1);
        const ByteLanes b2 = loadLanes(buffer + i + 2);
        const ByteLanes possible = sync
            & reinterpret_cast<ByteLanes>((b1 & 0x18) != 0x08)
            & reinterpret_cast<ByteLanes>((b1 & 0x06) != 0x00)
            & reinterpret_cast<ByteLanes>((b2 & 0xF0) != 0xF0)
            & reinterpret_cast<ByteLanes>((b2 & 0x0C) != 0x0C);
        if (anyLane(possible))
            return i + firstLane(possible);
        i += Lanes;
    }
    for (; i < end; ++i) {
        if (mayOpenHeader(buffer + i))
            return i;
    }
    return end;
}

// The lanes of a ByteLanes vector that are set, as bits (bit j for lane j).
inline std::uint32_t laneBits(ByteLanes v)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t halves[2];
        std::memcpy(halves, &v, sizeof halves);
        // Gathers the top bit of each byte into the top byte of the product.
        constexpr std::uint64_t TopBits = 0x8080808080808080ULL;
        constexpr std::uint64_t Gather = 0x0002040810204081ULL;
        return static_cast<std::uint32_t>(((halves[0] & TopBits) * Gather) >> 56) |
               (static_cast<std::uint32_t>(((halves[1] & TopBits) * Gather) >> 56) << 8);
    } else {
        std::uint32_t bits = 0;
        for (std::size_t lane = 0; lane < sizeof(ByteLanes); ++lane)
            if (v[lane])
                bits |= 1u << lane;
        return bits;
    }
}

// The offsets in [base, base + 16) below end at which a header may begin, as bits (bit j for
// base + j), for the first such stretch at or after from; bits 0 and base end when there is
// none. The 3 bytes after end must lie in the buffer.
struct CandidateRun {
    std::size_t base;
    std::uint32_t bits;
};

CandidateRun possibleHeaders(const std::uint8_t* buffer, std::size_t from, std::size_t end)
{
    constexpr std::size_t Lanes = sizeof(ByteLanes);
    const auto lanesAt = [buffer, end](std::size_t at) {
        const ByteLanes b0 = loadLanes(buffer + at);
        const ByteLanes b1 = loadLanes(buffer + at + 1);
        const ByteLanes b2 = loadLanes(buffer + at + 2);
        const ByteLanes possible = reinterpret_cast<ByteLanes>(b0 == FrameSyncByte)
            & reinterpret_cast<ByteLanes>((b1 & 0xE0) == 0xE0)
            & reinterpret_cast<ByteLanes>((b1 & 0x18) != 0x08)
            & reinterpret_cast<ByteLanes>((b1 & 0x06) != 0x00)
            & reinterpret_cast<ByteLanes>((b2 & 0xF0) != 0xF0)
            & reinterpret_cast<ByteLanes>((b2 & 0x0C) != 0x0C);
        std::uint32_t bits = laneBits(possible);
        if (end - at < Lanes)
            bits &= (1u << (end - at)) - 1;
        return bits;
    };
    // In a run of candidates the next one is usually within the next 16 bytes.
    if (from + Lanes + 2 <= end + 3) {
        if (const std::uint32_t bits = lanesAt(from))
            return {from, bits};
    }
    const std::size_t first = nextPossibleHeader(buffer, from, end);
    if (first == end)
        return {end, 0};
    if (first + Lanes + 2 <= end + 3)
        return {first, lanesAt(first)};
    std::uint32_t bits = 0;
    for (std::size_t j = 0; j < Lanes && first + j < end; ++j)
        if (mayOpenHeader(buffer + first + j))
            bits |= 1u << j;
    return {first, bits};
}

// The low 16 bits of a truncated value, as a 16-bit field takes them; defined for any finite
// value, however large or negative.
std::uint16_t low16Bits(double truncated)
{
    double r = std::fmod(truncated, 65536.0);
    if (r < 0)
        r += 65536.0;
    return static_cast<std::uint16_t>(r);
}

// MPEG 1 Layer II allows only some bitrates per channel mode (ISO/IEC 11172-3, 2.4.2.3).
bool layer2ModeAllowed(std::int32_t bitrate, std::uint8_t channelmode)
{
    const bool single = channelmode == SingleChannel;
    switch (bitrate) {
    case 32: case 48: case 56: case 80:
        return single;
    case 224: case 256: case 320: case 384:
        return !single;
    default:
        return true;
    }
}

[[gnu::always_inline]] inline std::int32_t sizeFactor(std::uint8_t version, std::uint8_t layer)
{
    if (layer == 1)
        return 48;
    if (layer == 3 && version != 1)
        return 72;
    return 144;
}

[[gnu::always_inline]] inline std::int32_t frameLength(std::uint8_t version, std::uint8_t layer, std::int32_t bitrate,
                                                       std::int32_t Samplerate, bool padding)
{
    if (Samplerate == 0)
        return -2;
    const std::int64_t pad = padding ? 1 : 0;
    std::int64_t length;
    if (layer == 1) {
        // Layer I counts in slots of 4 bytes; the padding adds one slot.
        length = 4 * (std::int64_t{12000} * bitrate / Samplerate + pad);
    } else {
        length = std::int64_t{1000} * sizeFactor(version, layer) * bitrate / Samplerate + pad;
    }
    // Only reachable with values no header can hold; keeps the result in range.
    if (length > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (length < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(length);
}

[[gnu::always_inline]] inline TMpegHeader decodeHeader(std::span<const std::uint8_t> aBuffer, std::int32_t position)
{
    TMpegHeader h;
    if (position < 0 || static_cast<std::size_t>(position) + 4 > aBuffer.size())
        return h;
    const std::uint8_t* b = aBuffer.data() + position;

    if (b[0] != FrameSyncByte || b[1] < FrameSyncMin2)
        return h;

    // Decoded into locals first: the tests below then read registers, not the record just
    // written, which the scan would otherwise wait for on every candidate.
    static constexpr std::uint8_t versions[4] = {3, 0, 2, 1}; // MPEG 2.5, reserved, MPEG 2, MPEG 1
    const std::uint8_t version = versions[(b[1] >> 3) & 0x03];
    const auto layer = static_cast<std::uint8_t>(4 - ((b[1] >> 1) & 0x03));
    h.version = version;
    h.layer = layer;
    h.protection = (b[1] & 0x01) == 0;
    if (version == 0 || layer == 4)
        return h;

    const int bitrateIndex = b[2] >> 4;
    const std::int32_t bitrate = MPEG_BIT_RATES[version][layer][bitrateIndex];
    h.bitrate = bitrate;
    if (bitrateIndex == BitrateIndexForbidden)
        return h;

    const std::int32_t samplerate = sample_rates[version][(b[2] >> 2) & 0x03];
    const bool padding = (b[2] & 0x02) != 0;
    const auto channelmode = static_cast<std::uint8_t>(b[3] >> 6);
    h.samplerate = samplerate;
    h.padding = padding;
    h.channelmode = channelmode;
    h.extension = static_cast<std::uint8_t>((b[3] >> 4) & 0x03);
    h.copyright = (b[3] & 0x08) != 0;
    h.original = (b[3] & 0x04) != 0;
    h.emphasis = static_cast<std::uint8_t>(b[3] & 0x03);

    if (version == 1 && layer == 2 && !layer2ModeAllowed(bitrate, channelmode))
        return h;

    const std::int32_t length = frameLength(version, layer, bitrate, samplerate, padding);
    if (length >= 1 && length < NoFramelength) {
        h.framelength = static_cast<std::uint16_t>(length);
        h.valid = true;
    } else {
        h.framelength = NoFramelength;
    }
    return h;
}

// Whether the frame at position carries the VBRI tag where vbriHeader looks for it.
inline bool vbriTagAt(std::span<const std::uint8_t> buffer, std::int32_t position)
{
    if (!inside(buffer, position, VbriTagOffset, VbriFramesOffset + 4 - VbriTagOffset))
        return false;
    return std::memcmp(buffer.data() + position + VbriTagOffset, "VBRI", 4) == 0;
}

// The decoding of the last 4 bytes, kept: a header depends on its 4 bytes alone, and a run of
// false syncs (or a stream of one repeated frame header) shows the same ones at every
// candidate. A free-format header counts as not valid here: it has no frame length to test
// by, and the scan measures its stream apart.
class HeaderCache {
public:
    const TMpegHeader& decode(const std::uint8_t* bytes)
    {
        std::uint32_t word;
        std::memcpy(&word, bytes, sizeof word);
        if (word != m_word || !m_used) {
            m_header = decodeHeader(std::span<const std::uint8_t>(bytes, 4), 0);
            m_header.valid = m_header.valid && m_header.bitrate != 0;
            m_word = word;
            m_used = true;
        }
        return m_header;
    }

private:
    std::uint32_t m_word = 0;
    bool m_used = false;
    TMpegHeader m_header;
};

// A Xing header, or its twin that an encoder of a constant bitrate writes under the tag "Info":
// the tag, 4 flag bytes, and the frame count where the flags say so.
[[gnu::always_inline]] inline TXingHeader xingLikeHeader(const TMpegHeader& aMpegheader,
                                                          std::span<const std::uint8_t> aBuffer,
                                                          std::int32_t position, const char (&name)[5])
{
    TXingHeader x;
    const std::int32_t offset = xingTagOffset(aMpegheader);
    if (!inside(aBuffer, position, offset, XingBytesNeeded))
        return x;
    const std::uint8_t* tag = aBuffer.data() + position + offset;
    if (std::memcmp(tag, name, 4) != 0)
        return x;
    if (tag[7] & XingFramesFlag)
        x.Frames = static_cast<std::int32_t>(bigEndian32(tag + 8));
    x.Size = aMpegheader.framelength;
    x.valid = true;
    return x;
}

// "Info" marks a constant-bitrate stream and is deliberately not taken as a Xing header.
[[gnu::always_inline]] inline TXingHeader xingHeader(const TMpegHeader& aMpegheader, std::span<const std::uint8_t> aBuffer,
                                                      std::int32_t position)
{
    return xingLikeHeader(aMpegheader, aBuffer, position, "Xing");
}

[[gnu::always_inline]] inline TXingHeader infoHeader(const TMpegHeader& aMpegheader, std::span<const std::uint8_t> aBuffer,
                                                      std::int32_t position)
{
    return xingLikeHeader(aMpegheader, aBuffer, position, "Info");
}

[[gnu::always_inline]] inline TXingHeader vbriHeader(const TMpegHeader& aMpegheader, std::span<const std::uint8_t> aBuffer,
                                                      std::int32_t position)
{
    TXingHeader x;
    if (!inside(aBuffer, position, VbriTagOffset, VbriFramesOffset + 4 - VbriTagOffset))
        return x;
    const std::uint8_t* frame = aBuffer.data() + position;
    const std::uint8_t* tag = frame + VbriTagOffset;
    if (tag[0] != 'V' || tag[1] != 'B' || tag[2] != 'R' || tag[3] != 'I')
        return x;
    x.Frames = static_cast<std::int32_t>(bigEndian32(frame + VbriFramesOffset));
    x.Size = aMpegheader.framelength;
    x.valid = true;
    return x;
}

// ---- tags at the end of the stream ----------------------------------------------------

constexpr std::int64_t ID3v1Bytes = 128;
constexpr std::int64_t TailReadBytes = 256;  // the footers of all three tags, usually in one read
constexpr std::int64_t ApeFooterBytes = 32;
constexpr std::uint32_t ApeHasHeader = 0x80000000u;
constexpr std::int64_t Lyrics3FooterBytes = 15;  // six digits and "LYRICS200"
constexpr int MaxTrailingTags = 8;               // more in a row is no file a writer makes

std::uint32_t littleEndian32(const std::uint8_t* p)
{
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// Where the audio of a stream ends: before an ID3v1 record and before APE and Lyrics3v2 tags
// in front of it. Tags are looked for only behind from, where no audio frame was confirmed.
struct TrailingTags {
    std::int64_t audioEnd = 0;    // the first byte of the first tag at the end
    std::int64_t otherBytes = 0;  // the bytes of the APE and Lyrics3v2 tags
};

class TailReader {
public:
    TailReader(platform::Stream& stream, std::int64_t from, std::int64_t n) : m_stream(stream)
    {
        m_start = std::max(from, n - TailReadBytes);
        stream.seek(m_start, platform::SeekOrigin::Begin);
        m_tailSize = stream.readUpTo(m_tail.data(), static_cast<std::size_t>(std::max<std::int64_t>(0, n - m_start)));
    }

    // Whether the bytes at position are text.
    bool holds(std::int64_t position, std::string_view text)
    {
        const std::uint8_t* p = bytes(position, static_cast<std::int64_t>(text.size()));
        return p && std::memcmp(p, text.data(), text.size()) == 0;
    }

    // count bytes at position, from the tail read or read anew; null when the stream ends first.
    const std::uint8_t* bytes(std::int64_t position, std::int64_t count)
    {
        if (position >= m_start && position + count <= m_start + static_cast<std::int64_t>(m_tailSize))
            return m_tail.data() + (position - m_start);
        m_extra.resize(static_cast<std::size_t>(count));
        m_stream.seek(position, platform::SeekOrigin::Begin);
        if (m_stream.readUpTo(m_extra.data(), m_extra.size()) != m_extra.size())
            return nullptr;
        return m_extra.data();
    }

private:
    platform::Stream& m_stream;
    std::int64_t m_start = 0;
    std::array<std::uint8_t, TailReadBytes> m_tail;
    std::size_t m_tailSize = 0;
    std::vector<std::uint8_t> m_extra;
};

// The start of a Lyrics3v2 block that ends at end, or -1.
std::int64_t lyrics3v2Start(TailReader& tail, std::int64_t from, std::int64_t end)
{
    if (end - Lyrics3FooterBytes < from || !tail.holds(end - 9, "LYRICS200"))
        return -1;
    const std::uint8_t* digits = tail.bytes(end - Lyrics3FooterBytes, 6);
    if (!digits)
        return -1;
    std::int64_t size = 0;
    for (int i = 0; i < 6; ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            return -1;
        size = size * 10 + (digits[i] - '0');
    }
    // The size counts the block from "LYRICSBEGIN" up to the size digits.
    const std::int64_t start = end - Lyrics3FooterBytes - size;
    if (start < from || !tail.holds(start, "LYRICSBEGIN"))
        return -1;
    return start;
}

// The start of an APE tag whose footer ends at end, or -1.
std::int64_t apeStart(TailReader& tail, std::int64_t from, std::int64_t end)
{
    if (end - ApeFooterBytes < from)
        return -1;
    const std::uint8_t* footer = tail.bytes(end - ApeFooterBytes, ApeFooterBytes);
    if (!footer || std::memcmp(footer, "APETAGEX", 8) != 0)
        return -1;
    // The size counts the items and the footer; a header in front comes on top.
    const std::int64_t size = littleEndian32(footer + 12);
    const bool hasHeader = (littleEndian32(footer + 20) & ApeHasHeader) != 0;
    if (size < ApeFooterBytes)
        return -1;
    const std::int64_t start = end - size - (hasHeader ? ApeFooterBytes : 0);
    if (start < from || (hasHeader && !tail.holds(start, "APETAGEX")))
        return -1;
    return start;
}

TrailingTags findTrailingTags(platform::Stream& stream, std::int64_t from, std::int64_t n)
{
    TrailingTags tags;
    tags.audioEnd = n;
    if (from >= n)
        return tags;
    TailReader tail(stream, from, n);
    std::int64_t end = n;
    if (end - ID3v1Bytes >= from && tail.holds(end - ID3v1Bytes, "TAG"))
        end -= ID3v1Bytes;
    const std::int64_t recordStart = end;
    for (int i = 0; i < MaxTrailingTags; ++i) {
        std::int64_t start = lyrics3v2Start(tail, from, end);
        if (start < 0)
            start = apeStart(tail, from, end);
        if (start < 0)
            break;
        end = start;
    }
    tags.audioEnd = end;
    tags.otherBytes = recordStart - end;
    return tags;
}

// ---- walking the frames ----------------------------------------------------------------

// How far the frames after a first frame without a VBR header are compared with it: far
// enough to pass a few seconds of silence that an encoder writes at its lowest bitrate.
constexpr std::int64_t ProbeBytes = 32 * 1024;
constexpr std::size_t WalkChunkBytes = 256 * 1024;

// Frame headers read chunk by chunk, so that walking a stream reads its bytes once. Bytes
// that the scan holds already are lent to it and looked at first.
class FrameWalker {
public:
    explicit FrameWalker(platform::Stream& stream) : m_stream(stream) {}

    void lend(std::span<const std::uint8_t> bytes, std::int64_t start)
    {
        if (m_lentCount < std::size(m_lent))
            m_lent[m_lentCount++] = {bytes, start};
    }

    // The 4 bytes at position if they lie before limit, else null.
    const std::uint8_t* bytesAt(std::int64_t position, std::int64_t limit, std::size_t chunk)
    {
        if (position + HeaderSize > limit)
            return nullptr;
        for (std::size_t i = 0; i < m_lentCount; ++i) {
            const Lent& l = m_lent[i];
            if (position >= l.start && position + HeaderSize <= l.start + static_cast<std::int64_t>(l.bytes.size()))
                return l.bytes.data() + (position - l.start);
        }
        if (position < m_start || position + HeaderSize > m_start + static_cast<std::int64_t>(m_bytes.size())) {
            m_bytes.resize(static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(chunk), limit - position)));
            m_stream.seek(position, platform::SeekOrigin::Begin);
            m_bytes.resize(m_stream.readUpTo(m_bytes.data(), m_bytes.size()));
            m_start = position;
            if (static_cast<std::int64_t>(m_bytes.size()) < HeaderSize)
                return nullptr;
        }
        return m_bytes.data() + (position - m_start);
    }

    // The header at position if its 4 bytes lie before limit; invalid otherwise.
    TMpegHeader headerAt(std::int64_t position, std::int64_t limit, std::size_t chunk)
    {
        const std::uint8_t* b = bytesAt(position, limit, chunk);
        return b ? decodeHeader(std::span<const std::uint8_t>(b, HeaderSize), 0) : TMpegHeader{};
    }

private:
    struct Lent {
        std::span<const std::uint8_t> bytes;
        std::int64_t start = 0;
    };
    platform::Stream& m_stream;
    Lent m_lent[2];
    std::size_t m_lentCount = 0;
    std::vector<std::uint8_t> m_bytes;
    std::int64_t m_start = 0;
};

// A header that continues the stream of first: a real stream keeps its version, layer and
// sample rate; a free-format header has no length to walk by.
bool continuesStream(const TMpegHeader& next, const TMpegHeader& first)
{
    return next.valid && next.bitrate != 0 && next.version == first.version && next.layer == first.layer
        && next.samplerate == first.samplerate;
}

// ---- free format ----------------------------------------------------------------------

// A free-format header names no bitrate: its frames all have one length, which only the
// distance to the next header of the stream tells. Encoders go up to 640 kbit/s; no MPEG
// audio table goes below 8.
constexpr std::int32_t MaxFreeFormatBitrate = 640;
constexpr std::int32_t MinFreeFormatBitrate = 8;
// The frame syncs behind a free-format header that may hold the next header of its stream:
// real audio shows about one false sync in two frames, and the bound keeps a run of syncs
// from costing the scan more than a look at each.
constexpr int FreeFormatSyncsSearched = 16;

// Whether the 4 bytes at b, which may open a header at all, name the free-format bitrate.
inline bool freeFormatBits(const std::uint8_t* b)
{
    return (b[2] & 0xF0) == 0;
}

// Whether b opens a frame of the free-format stream whose first header is first: every field
// but the padding, private and mode-extension bits is the same.
inline bool sameFreeFormatStream(const std::uint8_t* first, const std::uint8_t* b)
{
    return b[0] == FrameSyncByte && b[1] == first[1] && (b[2] & 0xFC) == (first[2] & 0xFC) &&
           (b[3] & 0xCF) == (first[3] & 0xCF);
}

// The padding of a header, in bytes: one slot, 4 bytes in Layer I.
inline std::int64_t paddingBytes(const std::uint8_t* b, std::uint8_t layer)
{
    return (b[2] & PaddingBit) == 0 ? 0 : layer == 1 ? 4 : 1;
}

// The bounds of a free-format frame's length: from the side information (or the 8 kbit/s
// frame, if longer) to the padded frame at 640 kbit/s.
inline std::int64_t shortestFreeFormatFrame(const TMpegHeader& h)
{
    const std::int64_t sideInfoEnd = h.layer == 3 ? xingTagOffset(h) : HeaderSize;
    return std::max<std::int64_t>(sideInfoEnd, frameLength(h.version, h.layer, MinFreeFormatBitrate, h.samplerate, false));
}

inline std::int64_t longestFreeFormatFrame(const TMpegHeader& h)
{
    return frameLength(h.version, h.layer, MaxFreeFormatBitrate, h.samplerate, true);
}

// The position of the next header of the free-format stream whose first header lies at 0 in
// data, or -1: the first header of that stream among the next frame syncs in reach. One
// closer than a frame can be long shows that the bytes are no such stream.
std::int64_t nextFreeFormatHeader(std::span<const std::uint8_t> data, const TMpegHeader& h)
{
    const auto last = std::min(static_cast<std::int64_t>(data.size()) - HeaderSize, longestFreeFormatFrame(h));
    const std::uint8_t* first = data.data();
    int syncs = 0;
    for (std::int64_t p = 1; p <= last; ++p) {
        const void* ff = std::memchr(first + p, FrameSyncByte, static_cast<std::size_t>(last - p + 1));
        if (!ff)
            break;
        p = static_cast<const std::uint8_t*>(ff) - first;
        if (first[p + 1] < FrameSyncMin2)
            continue;
        if (sameFreeFormatStream(first, first + p))
            return p >= shortestFreeFormatFrame(h) ? p : -1;
        if (++syncs == FreeFormatSyncsSearched)
            break;
    }
    return -1;
}

// The bitrate that frames of length bytes (unpadded) carry, to the nearest kbit/s: the padding
// makes up the fraction that the length leaves out.
inline std::uint16_t freeFormatBitrate(const TMpegHeader& h, std::int64_t length)
{
    const std::int64_t perKbit = std::int64_t{1000} * sizeFactor(h.version, h.layer);
    return low16Bits(static_cast<double>((length * h.samplerate + perKbit / 2) / perKbit));
}

// ---- the playing time of counted frames ----------------------------------------------------

// Every frame holds the same number of samples; frames at the sample rate are the playing
// time, in whole seconds. This is how decoders measure it too.
inline std::int32_t secondsOfFrames(std::int64_t frames, const TMpegHeader& h)
{
    const std::int64_t seconds = frames * sizeFactor(h.version, h.layer) * 8 / h.samplerate;
    return static_cast<std::int32_t>(std::min<std::int64_t>(seconds, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// The decoding lives in the inline functions above so that the scan keeps the decoded
// records in registers; these are the public entry points.

std::int32_t TMpegInfo::FrameSizeFactor(std::uint8_t version, std::uint8_t layer)
{
    return sizeFactor(version, layer);
}

std::int32_t TMpegInfo::GetFramelength(std::uint8_t version, std::uint8_t layer, std::int32_t bitrate,
                                       std::int32_t Samplerate, bool padding)
{
    return frameLength(version, layer, bitrate, Samplerate, padding);
}

TMpegHeader TMpegInfo::GetValidatedHeader(std::span<const std::uint8_t> aBuffer, std::int32_t position)
{
    return decodeHeader(aBuffer, position);
}

TXingHeader TMpegInfo::GetXingHeader(const TMpegHeader& aMpegheader, std::span<const std::uint8_t> aBuffer,
                                     std::int32_t position)
{
    return xingHeader(aMpegheader, aBuffer, position);
}

TXingHeader TMpegInfo::GetVBRIHeader(const TMpegHeader& aMpegheader, std::span<const std::uint8_t> aBuffer,
                                     std::int32_t position)
{
    return vbriHeader(aMpegheader, aBuffer, position);
}

void TMpegInfo::takeHeaderFields(const TMpegHeader& h)
{
    Fversion = h.version;
    Flayer = h.layer;
    Fprotection = h.protection;
    Fsamplerate = h.samplerate;
    Fchannelmode = h.channelmode;
    Fextension = h.extension;
    Fcopyright = h.copyright;
    Foriginal = h.original;
    Femphasis = h.emphasis;
}

void TMpegInfo::takeCountedFrames(const TMpegHeader& h, std::int64_t frames, TDurationSource source)
{
    Fframes = static_cast<std::int32_t>(std::min<std::int64_t>(frames, std::numeric_limits<std::int32_t>::max()));
    Fdauer = secondsOfFrames(frames, h);
    FdurationSource = source;
}

bool TMpegInfo::takeConstantBitrate(std::int32_t bitrate, std::int64_t frameLength, std::int64_t audioBytes)
{
    Fframes = static_cast<std::int32_t>(audioBytes / frameLength);
    Fbitrate = static_cast<std::uint16_t>(bitrate);
    Fvbr = false;
    if (Fbitrate == 0)
        return false;
    Fdauer = static_cast<std::int32_t>(audioBytes * 8 / (std::int64_t{Fbitrate} * 1000));
    FdurationSource = DS_Cbr;
    return true;
}

void TMpegInfo::takeWalkedProperties(const TMpegHeader& h, std::int64_t frames, std::int64_t bytes)
{
    takeCountedFrames(h, frames, DS_Frames);
    // The bytes over the frames' playing time, truncated.
    const std::int64_t samples = frames * sizeFactor(h.version, h.layer) * 8;
    Fbitrate = low16Bits(static_cast<double>(bytes * 8 * h.samplerate / (samples * 1000)));
    Fvbr = false;
}

TMP3Error TMpegInfo::LoadFromStream(platform::Stream& stream)
{
    Fvalid = false;
    FfirstHeaderPosition = -1;
    const std::int64_t start = stream.position();
    const std::int64_t n = stream.size();
    FFilesize = n;
    if (start < 0 || start + HeaderSize > n)
        return MPEGERR_NoFrame;

    // The bytes in front of the scan, from the stream. A block starts small, since the first
    // frame of a file is almost always right at the start, and doubles with every load, so
    // that a stream without frames is read in large blocks.
    platform::ScratchBuffer block;
    std::size_t blockSize = FirstScanBlock / 2;
    std::int64_t blockStart = start;
    std::int64_t blockEnd = start;
    // Loads a block starting at at that holds at least need bytes (where the stream has them).
    const auto loadBlock = [&](std::int64_t at, std::int64_t need) {
        blockSize = std::max(std::min(blockSize * 2, MaxScanBlock), static_cast<std::size_t>(need));
        block.resize(blockSize);
        stream.seek(at, platform::SeekOrigin::Begin);
        blockStart = at;
        blockEnd = at + static_cast<std::int64_t>(stream.readUpTo(block.data(), block.size()));
    };
    loadBlock(start, HeaderSize);

    // The last header decoded: a stream of false syncs repeats the same four bytes.
    HeaderCache cache;
    int loads = 0;  // blocks loaded, so that a candidate sees when it moved the block

    // A free-format candidate at q, whose 4 bytes lie in the block: the next header of its
    // stream tells the frames' length, and the frame behind that must start where this length
    // (with its padding) says. Its frames are then counted, unless a header states their count.
    const auto confirmFreeFormat = [&](std::int64_t q, const TMpegHeader& h) -> bool {
        if (h.samplerate == 0)
            return false;
        // Two frames, the padding of the second and the third header, where the stream has
        // them.
        const std::int64_t need = 2 * longestFreeFormatFrame(h) + 2 * HeaderSize;
        if (q + need > blockEnd && blockEnd < n) {
            loadBlock(q, need);
            ++loads;
        }
        const std::span<const std::uint8_t> data(block.data() + (q - blockStart), static_cast<std::size_t>(blockEnd - q));
        const std::int64_t second = nextFreeFormatHeader(data, h);
        if (second < 0)
            return false;
        const std::int64_t length = second - paddingBytes(data.data(), h.layer);  // unpadded
        const std::int64_t third = second + length + paddingBytes(data.data() + second, h.layer);
        if (third + HeaderSize > static_cast<std::int64_t>(data.size()) ||
            !sameFreeFormatStream(data.data(), data.data() + third))
            return false;

        takeHeaderFields(h);
        FfreeFormat = true;
        Fbitrate = freeFormatBitrate(h, length);
        // A VBR header in the first frame, which ends where the second begins.
        TMpegHeader sized = h;
        sized.framelength = static_cast<std::uint16_t>(second);
        const std::span<const std::uint8_t> firstFrame = data.first(static_cast<std::size_t>(second));
        TXingHeader counted = xingHeader(sized, firstFrame, 0);
        TDurationSource source = DS_Xing;
        Fvbr = counted.valid;
        if (!counted.valid) {
            counted = vbriHeader(sized, firstFrame, 0);
            source = DS_Vbri;
            Fvbr = counted.valid;
        }
        if (!counted.valid) {
            counted = infoHeader(sized, firstFrame, 0);
            source = DS_Info;
        }
        const std::array<std::uint8_t, HeaderSize> firstHeader = {data[0], data[1], data[2], data[3]};
        const TrailingTags trailing = findTrailingTags(stream, q + second, n);
        if (counted.Frames > 0) {
            takeCountedFrames(h, counted.Frames, source);
        } else {
            // Header to header, from the first frame that carries audio.
            FrameWalker walker(stream);
            walker.lend(std::span<const std::uint8_t>(block.data(), static_cast<std::size_t>(blockEnd - blockStart)), blockStart);
            std::int64_t frames = 0;
            for (std::int64_t p = counted.valid ? q + second : q;;) {
                const std::uint8_t* b = walker.bytesAt(p, trailing.audioEnd, WalkChunkBytes);
                if (!b || !sameFreeFormatStream(firstHeader.data(), b))
                    break;
                p += length + paddingBytes(b, h.layer);
                if (p > trailing.audioEnd)
                    break;
                ++frames;
            }
            takeCountedFrames(h, frames, DS_Frames);
        }
        FtrailingTagBytes = trailing.otherBytes;
        return true;
    };

    // The tests of one candidate at q, whose 4 bytes lie in the block.
    const auto confirm = [&](std::int64_t q) __attribute__((always_inline)) -> bool {
        const std::uint8_t* bytes = block.data() + (q - blockStart);
        const TMpegHeader& h = cache.decode(bytes);
        if (freeFormatBits(bytes))
            return confirmFreeFormat(q, h);
        if (!h.valid)
            return false;
        const std::int64_t fl = h.framelength;
        if (q + fl + 3 > n)
            return false;

        // What the VBR tests see ends where it would if the stream were read in 512-byte
        // blocks, each starting at the last header position of the one before: the block of
        // q when the frame and the next header lie in it, else the frame and the next header.
        // So a tag in the bytes behind a frame counts the same however the scan reads.
        const std::int64_t legacyStart = start + (q - start) / (LegacyBlock - HeaderSize) * (LegacyBlock - HeaderSize);
        const std::int64_t legacyEnd = std::min(legacyStart + LegacyBlock, n);
        const std::int64_t visibleEnd =
            q + fl + HeaderSize <= legacyEnd ? legacyEnd : std::min(q + fl + HeaderSize, n);

        // The frame, the header after it and what the VBR tests see must be in the block,
        // where the stream has them.
        if (visibleEnd > blockEnd && blockEnd < n) {
            loadBlock(q, visibleEnd - q);
            ++loads;
        }
        const std::span<const std::uint8_t> data(block.data(), static_cast<std::size_t>(blockEnd - blockStart));
        const std::span<const std::uint8_t> visible =
            data.first(static_cast<std::size_t>(std::min(visibleEnd, blockEnd) - blockStart));
        const auto at = static_cast<std::int32_t>(q - blockStart);

        // The next header must be valid and a frame sync must follow it. Most false syncs
        // fail here, at the first two bytes of the next header.
        const std::size_t nextAt = static_cast<std::size_t>(at) + static_cast<std::size_t>(fl);
        const bool nextSync = nextAt + HeaderSize <= data.size() && data[nextAt] == FrameSyncByte &&
                              data[nextAt + 1] >= FrameSyncMin2;
        // Without the next frame only a VBRI header can confirm the candidate, and only where
        // no Xing header comes first.
        if (!nextSync && !vbriTagAt(visible, at))
            return false;
        TMpegHeader next;  // the second frame's header, once it is decoded
        const auto nextFramesFollow = [&]() -> bool {
            if (!nextSync)
                return false;
            next = decodeHeader(data, static_cast<std::int32_t>(nextAt));
            if (!next.valid)
                return false;
            const std::int64_t third = q + fl + next.framelength;
            if (third + 3 > n)
                return false;
            if (third + HeaderSize > blockEnd) {
                loadBlock(q, fl + next.framelength + HeaderSize);
                ++loads;
                if (third + 2 > blockEnd)
                    return false;
            }
            const auto i = static_cast<std::size_t>(third - blockStart);
            return block.data()[i] == FrameSyncByte && block.data()[i + 1] >= FrameSyncMin2;
        };

        TXingHeader vbrHeader = xingHeader(h, visible, at);
        const TXingHeader info = vbrHeader.valid ? TXingHeader{} : infoHeader(h, visible, at);
        TDurationSource vbrSource = DS_Xing;
        bool confirmed;
        if (vbrHeader.valid) {
            confirmed = nextFramesFollow();
        } else {
            vbrHeader = vbriHeader(h, visible, at);
            vbrSource = DS_Vbri;
            confirmed = vbrHeader.valid || nextFramesFollow();
        }
        if (!confirmed)
            return false;
        const bool declaredConstant = !vbrHeader.valid && info.valid;

        // Without a VBR header or an "Info" tag the first frame's bitrate stands for the stream
        // only if the frames after it share it. The frames compared lie partly in what the scan has just
        // read; the rest come from the stream.
        FrameWalker walker(stream);
        walker.lend(std::span<const std::uint8_t>(block.data(), static_cast<std::size_t>(blockEnd - blockStart)), blockStart);
        std::int64_t differingFrameEnd = -1;
        if (!vbrHeader.valid && !declaredConstant && h.bitrate != 0) {
            // A header whose version, layer, bitrate and sample rate bits are the first's
            // needs no decoding: its length is the first's, with or without padding.
            const std::uint8_t* first = walker.bytesAt(q, n, static_cast<std::size_t>(ProbeBytes));
            const std::uint8_t byte1 = first ? first[1] : 0;
            const auto byte2 = static_cast<std::uint8_t>(first ? first[2] & ~PaddingBit : 0);
            const std::int64_t unpadded = frameLength(h.version, h.layer, h.bitrate, h.samplerate, false);
            const std::int64_t padded = frameLength(h.version, h.layer, h.bitrate, h.samplerate, true);
            for (std::int64_t p = q; p < q + ProbeBytes;) {
                const std::uint8_t* b = walker.bytesAt(p, n, static_cast<std::size_t>(ProbeBytes));
                if (!b)
                    break;
                if (b[0] == FrameSyncByte && b[1] == byte1 && (b[2] & ~PaddingBit) == byte2) {
                    const std::int64_t length = (b[2] & PaddingBit) ? padded : unpadded;
                    if (p + length > n)
                        break;
                    p += length;
                    continue;
                }
                const TMpegHeader next = decodeHeader(std::span<const std::uint8_t>(b, HeaderSize), 0);
                if (!continuesStream(next, h) || p + next.framelength > n)
                    break;
                p += next.framelength;
                if (next.bitrate != h.bitrate) {
                    differingFrameEnd = p;
                    break;
                }
            }
        }

        // Neither the ID3v1 record nor the APE and Lyrics3v2 tags in front of it are audio.
        const TrailingTags trailing = findTrailingTags(stream, q + fl, n);
        takeHeaderFields(h);
        FfreeFormat = false;
        if (vbrHeader.valid) {
            if (vbrHeader.Frames <= 0)
                return false;  // states no frame count
            // The bitrate shown is the average over the bytes behind the header frame, which
            // itself carries no audio. Bytes that come to less than 1 kbit/s cannot hold the
            // frames the header counts: the candidate gives way to the next.
            const std::int64_t audioBytes = trailing.audioEnd - q - vbrHeader.Size;
            const double divisor = static_cast<double>(vbrHeader.Frames) * sizeFactor(h.version, h.layer);
            Fbitrate = low16Bits(std::trunc(h.samplerate / 1000.0 * static_cast<double>(audioBytes) / divisor));
            Fvbr = true;
            if (Fbitrate == 0)
                return false;
            takeCountedFrames(h, vbrHeader.Frames, vbrSource);
        } else if (declaredConstant) {
            // An encoder may write its "Info" frame at a higher bitrate than the stream when the
            // stream's frames are too small to hold it: the frames behind it tell the bitrate.
            const TMpegHeader& behind = continuesStream(next, h) ? next : h;
            if (info.Frames > 0) {
                Fbitrate = static_cast<std::uint16_t>(behind.bitrate);
                Fvbr = false;
                takeCountedFrames(h, info.Frames, DS_Info);
            } else if (!takeConstantBitrate(behind.bitrate,
                                            frameLength(behind.version, behind.layer, behind.bitrate, behind.samplerate, false),
                                            trailing.audioEnd - q - fl)) {
                return false;
            }
        } else if (differingFrameEnd >= 0 && differingFrameEnd <= trailing.audioEnd) {
            // Header to header up to the tags at the end or the first position that holds
            // no header of this stream.
            std::int64_t frames = 0;
            std::int64_t p = q;
            for (;;) {
                const TMpegHeader frame = walker.headerAt(p, trailing.audioEnd, WalkChunkBytes);
                if (!continuesStream(frame, h) || p + frame.framelength > trailing.audioEnd)
                    break;
                ++frames;
                p += frame.framelength;
            }
            takeWalkedProperties(h, frames, p - q);
        } else if (!takeConstantBitrate(h.bitrate, fl, trailing.audioEnd - q)) {
            return false;
        }
        FtrailingTagBytes = trailing.otherBytes;
        return true;
    };

    std::int64_t q = start;
    while (q + HeaderSize <= n) {
        if (q + HeaderSize > blockEnd) {
            loadBlock(q, HeaderSize);
            ++loads;
            if (q + HeaderSize > blockEnd)
                break; // the stream delivered fewer bytes than its size promised
        }
        // The candidates of the next stretch of 16 bytes that holds any, up to the last one
        // whose four bytes lie in the block; the bytes before them cannot open a header.
        const auto end = static_cast<std::size_t>(blockEnd - blockStart - HeaderSize + 1);
        const CandidateRun run = possibleHeaders(block.data(), static_cast<std::size_t>(q - blockStart), end);
        const std::int64_t runStart = blockStart + static_cast<std::int64_t>(run.base);
        q = std::min(runStart + static_cast<std::int64_t>(sizeof(ByteLanes)),
                     blockStart + static_cast<std::int64_t>(end));
        for (std::uint32_t bits = run.bits; bits != 0; bits &= bits - 1) {
            const std::int64_t candidate = runStart + std::countr_zero(bits);
            {
                // The common false sync, rejected without the full tests: its frame lies in
                // the block, no frame sync follows it and the block shows that it carries no
                // VBRI tag (a tag past the block's end is for the full tests to look at). A
                // free-format header has no frame length to look behind.
                const auto offset = static_cast<std::size_t>(candidate - blockStart);
                const std::uint8_t* p = block.data() + offset;
                const TMpegHeader& h = cache.decode(p);
                if (!h.valid) {
                    if (!freeFormatBits(p))
                        continue;
                } else {
                    const std::size_t length = static_cast<std::size_t>(blockEnd - blockStart);
                    if (offset + h.framelength + HeaderSize <= length &&
                        (p[h.framelength] != FrameSyncByte || p[h.framelength + 1] < FrameSyncMin2) &&
                        offset + VbriFramesOffset + 4 <= length && std::memcmp(p + VbriTagOffset, "VBRI", 4) != 0)
                        continue;
                }
            }
            const int loadsBefore = loads;
            if (confirm(candidate)) {
                Fvalid = true;
                FfirstHeaderPosition = candidate;
                return MP3ERR_None;
            }
            if (loads != loadsBefore) {
                // The block moved to the candidate: go on from the next byte in the new one.
                q = candidate + 1;
                break;
            }
        }
    }
    return MPEGERR_NoFrame;
}

TMP3Error TMpegInfo::LoadFromFile(const std::u16string& FileName)
{
    if (!WideFileExists(FileName))
        return MP3ERR_NoFile;
    try {
        platform::FileStream file(FileName, platform::FileStream::Mode::Read);
        return LoadFromStream(file);
    } catch (const std::exception&) {
        return MP3ERR_FOpenR;
    }
}

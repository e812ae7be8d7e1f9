#include "tags/LiedTags_Mpeg.h"

#include <limits>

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

} // namespace

std::int32_t TMpegInfo::FrameSizeFactor(std::uint8_t version, std::uint8_t layer)
{
    if (layer == 1)
        return 48;
    if (layer == 3 && version != 1)
        return 72;
    return 144;
}

std::int32_t TMpegInfo::GetFramelength(std::uint8_t version, std::uint8_t layer, std::int32_t bitrate,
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
        length = std::int64_t{1000} * FrameSizeFactor(version, layer) * bitrate / Samplerate + pad;
    }
    // Only reachable with values no header can hold; keeps the result in range.
    if (length > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (length < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(length);
}

TMpegHeader TMpegInfo::GetValidatedHeader(std::span<const std::uint8_t> aBuffer, std::int32_t position)
{
    TMpegHeader h;
    if (position < 0 || static_cast<std::size_t>(position) + 4 > aBuffer.size())
        return h;
    const std::uint8_t* b = aBuffer.data() + position;

    if (b[0] != FrameSyncByte || b[1] < FrameSyncMin2)
        return h;

    switch ((b[1] >> 3) & 0x03) {
    case 0: h.version = 3; break; // MPEG 2.5
    case 1: h.version = 0; break; // reserved
    case 2: h.version = 2; break; // MPEG 2
    default: h.version = 1; break; // MPEG 1
    }
    h.layer = static_cast<std::uint8_t>(4 - ((b[1] >> 1) & 0x03));
    h.protection = (b[1] & 0x01) == 0;
    if (h.version == 0 || h.layer == 4)
        return h;

    const int bitrateIndex = b[2] >> 4;
    h.bitrate = MPEG_BIT_RATES[h.version][h.layer][bitrateIndex];
    if (bitrateIndex == BitrateIndexForbidden)
        return h;

    h.samplerate = sample_rates[h.version][(b[2] >> 2) & 0x03];
    h.padding = (b[2] & 0x02) != 0;
    h.channelmode = static_cast<std::uint8_t>(b[3] >> 6);
    h.extension = static_cast<std::uint8_t>((b[3] >> 4) & 0x03);
    h.copyright = (b[3] & 0x08) != 0;
    h.original = (b[3] & 0x04) != 0;
    h.emphasis = static_cast<std::uint8_t>(b[3] & 0x03);

    if (h.version == 1 && h.layer == 2 && !layer2ModeAllowed(h.bitrate, h.channelmode))
        return h;

    const std::int32_t length = GetFramelength(h.version, h.layer, h.bitrate, h.samplerate, h.padding);
    if (length >= 1 && length < NoFramelength) {
        h.framelength = static_cast<std::uint16_t>(length);
        h.valid = true;
    } else {
        h.framelength = NoFramelength;
    }
    return h;
}

#pragma once
// Builds MPEG audio frames and streams for tests from real 4-byte frame headers. Frames are
// the header followed by zero bytes, so nothing inside them looks like a frame sync.
//
//   Bytes mp3 = mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 100);
//   Bytes vbr = mp3builder::xingFrame(mp3builder::Mpeg1Layer3_128k_44100, 10000);
//   mp3builder::append(vbr, mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 10));
#include "support/NativePath.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mp3builder {

using Bytes = std::vector<std::uint8_t>;

// A frame header and the length in bytes of the frame it opens (header included).
struct FrameKind {
    std::array<std::uint8_t, 4> header;
    std::size_t length;
};

// MPEG 1 Layer III, 128 kbit/s, 44100 Hz, joint stereo, no padding.
inline constexpr FrameKind Mpeg1Layer3_128k_44100{{0xFF, 0xFB, 0x90, 0x64}, 417};
// The same with the padding bit set.
inline constexpr FrameKind Mpeg1Layer3_128k_44100_Padded{{0xFF, 0xFB, 0x92, 0x64}, 418};
// MPEG 1 Layer III, 128 kbit/s, 44100 Hz, single channel.
inline constexpr FrameKind Mpeg1Layer3_128k_44100_Mono{{0xFF, 0xFB, 0x90, 0xC4}, 417};
// MPEG 2 Layer III, 64 kbit/s, 22050 Hz, joint stereo.
inline constexpr FrameKind Mpeg2Layer3_64k_22050{{0xFF, 0xF3, 0x80, 0x44}, 208};
// MPEG 2 Layer III, 64 kbit/s, 22050 Hz, single channel.
inline constexpr FrameKind Mpeg2Layer3_64k_22050_Mono{{0xFF, 0xF3, 0x80, 0xC4}, 208};
// MPEG 1 Layer II, 192 kbit/s, 48000 Hz, stereo.
inline constexpr FrameKind Mpeg1Layer2_192k_48000{{0xFF, 0xFD, 0xA4, 0x00}, 576};

inline void append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

inline Bytes zeros(std::size_t count)
{
    return Bytes(count, 0);
}

// Bytes that never hold 0xFF, so no frame sync can start in them.
inline Bytes junk(std::size_t count, std::uint32_t seed = 1)
{
    Bytes out(count);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>((seed >> 16) % 0xFF);
    }
    return out;
}

// One frame: the header, then zeros up to the frame's length.
inline Bytes frame(const FrameKind& kind)
{
    Bytes out(kind.length, 0);
    std::copy(kind.header.begin(), kind.header.end(), out.begin());
    return out;
}

// count frames back to back.
inline Bytes cbrStream(const FrameKind& kind, std::size_t count)
{
    Bytes out;
    out.reserve(kind.length * count);
    for (std::size_t i = 0; i < count; ++i)
        append(out, frame(kind));
    return out;
}

// Frames back to back until the stream holds exactly totalSize bytes; the last frame is cut.
inline Bytes cbrStreamOfSize(const FrameKind& kind, std::size_t totalSize)
{
    Bytes out = cbrStream(kind, totalSize / kind.length + 1);
    out.resize(totalSize);
    return out;
}

inline void putBigEndian32(Bytes& to, std::size_t offset, std::uint32_t value)
{
    to.at(offset) = static_cast<std::uint8_t>(value >> 24);
    to.at(offset + 1) = static_cast<std::uint8_t>(value >> 16);
    to.at(offset + 2) = static_cast<std::uint8_t>(value >> 8);
    to.at(offset + 3) = static_cast<std::uint8_t>(value);
}

// Where a Xing tag sits after the frame header: behind the side information, which is 32
// bytes for MPEG 1 stereo, 17 for MPEG 1 single channel and MPEG 2/2.5 stereo, 9 for MPEG
// 2/2.5 single channel (plus the 4 header bytes).
inline std::size_t xingOffset(const FrameKind& kind)
{
    const bool mpeg1 = ((kind.header[1] >> 3) & 0x03) == 0x03;
    const bool single = (kind.header[3] >> 6) == 0x03;
    if (mpeg1)
        return single ? 21 : 36;
    return single ? 13 : 21;
}

// A frame carrying a Xing header: the tag, 4 flag bytes, and, when frameCount is given, the
// frames flag and the count. tag may be "Info" for the constant-bitrate variant.
inline Bytes xingFrame(const FrameKind& kind, std::optional<std::uint32_t> frameCount,
                       std::string_view tag = "Xing")
{
    if (tag.size() != 4)
        throw std::invalid_argument("a Xing tag has 4 characters");
    Bytes out = frame(kind);
    const std::size_t at = xingOffset(kind);
    std::copy(tag.begin(), tag.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    if (frameCount) {
        out.at(at + 7) = 0x01;
        putBigEndian32(out, at + 8, *frameCount);
    }
    return out;
}

// A frame carrying a VBRI header: the tag at offset 36, version 1, and the frame count at 50.
inline Bytes vbriFrame(const FrameKind& kind, std::uint32_t frameCount)
{
    Bytes out = frame(kind);
    const std::string_view tag = "VBRI";
    std::copy(tag.begin(), tag.end(), out.begin() + 36);
    out.at(41) = 0x01;  // VBRI version
    putBigEndian32(out, 50, frameCount);
    return out;
}

// An ID3v2.3 tag that holds only paddingBytes of padding (10 + paddingBytes bytes in all).
inline Bytes emptyId3v2Tag(std::uint32_t paddingBytes)
{
    Bytes out(10 + static_cast<std::size_t>(paddingBytes), 0);
    out[0] = 'I';
    out[1] = 'D';
    out[2] = '3';
    out[3] = 3;  // version 2.3.0, no flags
    for (int i = 0; i < 4; ++i)  // size without the header, 7 bits per byte
        out[6 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((paddingBytes >> (21 - 7 * i)) & 0x7F);
    return out;
}

// Writes bytes to a file (native path), replacing it.
inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(nativePath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace mp3builder

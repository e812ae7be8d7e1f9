#pragma once
// MPEG audio analysis: decoding frame headers and scanning a stream for the first confirmed
// frame, its properties and the playing time.
#include "tags/LiedTags_Common.h"

#include <cstdint>
#include <span>
#include <string>

namespace platform { class Stream; }

// One decoded 4-byte MPEG audio frame header.
struct TMpegHeader {
    std::uint8_t version = 0;      // 1 = MPEG 1, 2 = MPEG 2, 3 = MPEG 2.5, 0 = reserved
    std::uint8_t layer = 0;        // 1, 2 or 3; 4 = reserved
    bool protection = false;       // a checksum follows the header
    std::int32_t bitrate = 0;      // kbit/s; 0 for free format
    std::int32_t samplerate = 0;   // Hz; 0 for the reserved index
    std::uint8_t channelmode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    std::uint8_t extension = 0;    // mode extension
    bool copyright = false;
    bool original = false;
    std::uint8_t emphasis = 0;
    bool padding = false;
    std::uint16_t framelength = 0; // whole frame in bytes, header included; 65535 when none
    bool valid = false;            // passed every test
};

// Result of looking for a Xing or VBRI header inside a frame.
struct TXingHeader {
    std::int32_t Frames = 0;       // frame count the header states; 0 when it states none
    std::int32_t Size = 0;         // length of the frame that carries the header
    bool valid = false;
};

// How the playing time of the last confirmed frame's stream was found. Whenever a header
// states a frame count, the playing time is that many frames' samples at the sample rate.
enum TDurationSource : std::uint8_t {
    DS_None = 0,    // no frame confirmed yet
    DS_Cbr = 1,     // the stream's size at its bitrate
    DS_Xing = 2,    // the frame count of a Xing header
    DS_Vbri = 3,    // the frame count of a VBRI header
    DS_Frames = 4,  // no frame count stated: the frames walked and counted
    DS_Info = 5     // the frame count of an "Info" header, a constant-bitrate encoder's Xing header
};

// Bitrates in kbit/s, indexed [version][layer][bitrate index]. Version and layer count from 1
// as in TMpegHeader; the rows for version 0 and layer 0 are all zero so that they can be
// indexed directly.
extern const std::uint16_t MPEG_BIT_RATES[4][4][16];
// Sample rates in Hz, indexed [version][sample-rate index]; row 0 is all zero.
extern const std::uint16_t sample_rates[4][4];

class TMpegInfo {
public:
    TMpegInfo() = default;

    // Searches from the stream's current position for the first frame that the following
    // frames (or a VBR header inside it) confirm. MP3ERR_None or MPEGERR_NoFrame; errors of
    // the stream itself reach the caller.
    TMP3Error LoadFromStream(platform::Stream& stream);
    // MP3ERR_NoFile, MP3ERR_FOpenR, or the result of LoadFromStream from offset 0.
    TMP3Error LoadFromFile(const std::u16string& FileName);

    // Decodes the 4 bytes at position. A header whose bytes do not all lie inside aBuffer
    // comes back invalid.
    static TMpegHeader GetValidatedHeader(std::span<const std::uint8_t> aBuffer, std::int32_t position);
    // Frame length in bytes, or a value below 1 when none can be computed (-2 for sample
    // rate 0, 0 for free format without padding).
    static std::int32_t GetFramelength(std::uint8_t version, std::uint8_t layer, std::int32_t bitrate,
                                       std::int32_t Samplerate, bool padding);
    // Tests for a Xing or VBRI header in the frame whose header lies at position.
    static TXingHeader GetXingHeader(const TMpegHeader& aMpegheader, std::span<const std::uint8_t> aBuffer,
                                     std::int32_t position);
    static TXingHeader GetVBRIHeader(const TMpegHeader& aMpegheader, std::span<const std::uint8_t> aBuffer,
                                     std::int32_t position);
    // Samples per frame divided by 8: 48 in Layer I, 144 in Layer II, 144 (MPEG 1) or 72
    // (MPEG 2 and 2.5) in Layer III.
    static std::int32_t FrameSizeFactor(std::uint8_t version, std::uint8_t layer);

    std::int64_t Filesize() const { return FFilesize; }
    std::int32_t Version() const { return Fversion; }
    std::int32_t Layer() const { return Flayer; }
    bool Protection() const { return Fprotection; }
    std::uint16_t Bitrate() const { return Fbitrate; }   // kbit/s; the average of a VBR stream
    std::int32_t Samplerate() const { return Fsamplerate; }
    std::uint8_t Channelmode() const { return Fchannelmode; }
    std::uint8_t Extension() const { return Fextension; }
    bool Copyright() const { return Fcopyright; }
    bool Original() const { return Foriginal; }
    std::uint8_t Emphasis() const { return Femphasis; }
    std::int32_t Frames() const { return Fframes; }
    std::int32_t Dauer() const { return Fdauer; }        // playing time in whole seconds
    std::int32_t Duration() const { return Fdauer; }
    bool Vbr() const { return Fvbr; }                    // a Xing or VBRI header was found
    bool Valid() const { return Fvalid; }                // the last load confirmed a frame
    std::int64_t FirstHeaderPosition() const { return FfirstHeaderPosition; }  // -1 when none
    TDurationSource DurationSource() const { return FdurationSource; }
    // A free-format stream: its frames have no bitrate in their header and were measured by
    // the distance from one header to the next.
    bool FreeFormat() const { return FfreeFormat; }
    // Bytes at the end of the stream that an APE or Lyrics3v2 tag takes and that the playing
    // time therefore leaves out (like the ID3v1 record behind them).
    std::int64_t TrailingTagBytes() const { return FtrailingTagBytes; }

private:
    // The first frame's header fields, as every way of finding the playing time keeps them.
    void takeHeaderFields(const TMpegHeader& h);
    // A frame count that a Xing, Info or VBRI header states, or that a walk over the frames
    // found (DS_Frames): the playing time of those frames.
    void takeCountedFrames(const TMpegHeader& h, std::int64_t frames, TDurationSource source);
    // A stream of one bitrate: audioBytes at that bitrate, in frames of frameLength bytes;
    // false when the bitrate is 0 and no playing time results.
    bool takeConstantBitrate(std::int32_t bitrate, std::int64_t frameLength, std::int64_t audioBytes);
    // Frames walked header to header: the playing time of their samples, the bitrate of
    // their bytes over that time.
    void takeWalkedProperties(const TMpegHeader& h, std::int64_t frames, std::int64_t bytes);

    std::int64_t FFilesize = 0;
    std::int32_t Fversion = 0;
    std::int32_t Flayer = 0;
    bool Fprotection = false;
    std::uint16_t Fbitrate = 0;
    std::int32_t Fsamplerate = 0;
    std::uint8_t Fchannelmode = 0;
    std::uint8_t Fextension = 0;
    bool Fcopyright = false;
    bool Foriginal = false;
    std::uint8_t Femphasis = 0;
    std::int32_t Fframes = 0;
    std::int32_t Fdauer = 0;
    bool Fvbr = false;
    bool Fvalid = false;
    std::int64_t FfirstHeaderPosition = 0;
    TDurationSource FdurationSource = DS_None;
    bool FfreeFormat = false;
    std::int64_t FtrailingTagBytes = 0;
};

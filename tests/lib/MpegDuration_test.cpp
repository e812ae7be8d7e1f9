// Playing time as real files need it: a header's frame count gives it; a VBR stream without a
// Xing or VBRI header has its frames counted, and so has a free-format stream; the ID3v1 record
// and APE and Lyrics3v2 tags at the end of a file are not audio.
#include "tags/LiedTags.h"

#include "platform/Stream.h"
#include "support/Mp3Builder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using mp3builder::Bytes;
namespace mb = mp3builder;

// MPEG 1 Layer III, 44100 Hz, joint stereo: bitrate index to kbit/s.
constexpr int Mpeg1Layer3Rates[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
// MPEG 2 Layer III, 22050 Hz.
constexpr int Mpeg2Layer3Rates[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

struct StreamKind {
    std::uint8_t versionByte;  // byte 1 of the header
    std::uint8_t rateBits;     // sample-rate index in byte 2
    std::uint8_t modeByte;     // byte 3
    const int* rates;
    int samplerate;
    int samplesPerFrame;
};
constexpr StreamKind Mpeg1{0xFB, 0x00, 0x64, Mpeg1Layer3Rates, 44100, 1152};
constexpr StreamKind Mpeg2{0xF3, 0x00, 0x44, Mpeg2Layer3Rates, 22050, 576};

// One frame at a bitrate index: header, then zeros to the length that a Layer III frame of
// that bitrate has (samples / 8 * bitrate / sample rate bytes).
Bytes frameAt(const StreamKind& k, int index)
{
    const std::size_t length =
        static_cast<std::size_t>(k.samplesPerFrame / 8 * 1000 * k.rates[index] / k.samplerate);
    Bytes f(length, 0);
    f[0] = 0xFF;
    f[1] = k.versionByte;
    f[2] = static_cast<std::uint8_t>(index << 4 | k.rateBits << 2);
    f[3] = k.modeByte;
    return f;
}

// A VBR stream: count frames whose bitrate indices cycle through pattern.
struct VbrStream {
    Bytes bytes;
    std::int64_t frames = 0;
};
VbrStream vbrStream(const StreamKind& k, std::int64_t count, const std::vector<int>& pattern)
{
    VbrStream s;
    for (std::int64_t i = 0; i < count; ++i)
        mb::append(s.bytes, frameAt(k, pattern[static_cast<std::size_t>(i) % pattern.size()]));
    s.frames = count;
    return s;
}

Bytes id3v1Record()
{
    Bytes r(128, 0);
    r[0] = 'T';
    r[1] = 'A';
    r[2] = 'G';
    return r;
}

void putLittleEndian32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An APEv2 tag holding itemBytes of item data (junk that may hold frame syncs, like a cover),
// with or without its header. The size in the footer counts items and footer.
Bytes apeTag(std::size_t itemBytes, bool withHeader)
{
    Bytes block(32, 0);
    std::copy_n("APETAGEX", 8, block.begin());
    putLittleEndian32(block, 8, 2000);
    putLittleEndian32(block, 12, static_cast<std::uint32_t>(itemBytes + 32));
    putLittleEndian32(block, 16, 1);
    putLittleEndian32(block, 20, withHeader ? 0x80000000u : 0);
    Bytes items(itemBytes);
    for (std::size_t i = 0; i < items.size(); ++i)  // syncs of frames that would be valid
        items[i] = i % 417 == 0 ? 0xFF : i % 417 == 1 ? 0xFB : i % 417 == 2 ? 0x90 : 0x11;
    Bytes tag;
    if (withHeader) {
        mb::append(tag, block);
        tag[20 + 3] = 0xA0;  // header flags: a header, and this is it
    }
    mb::append(tag, items);
    mb::append(tag, block);
    return tag;
}

// A Lyrics3v2 block: "LYRICSBEGIN", a field, the six-digit size and "LYRICS200".
Bytes lyrics3v2(const std::string& lyrics)
{
    const std::string body = "LYRICSBEGIN" + std::string("LYR") + std::to_string(lyrics.size() + 100000).substr(1) +
                             lyrics;
    std::string size = std::to_string(body.size());
    size.insert(0, 6 - size.size(), '0');
    const std::string all = body + size + "LYRICS200";
    return Bytes(all.begin(), all.end());
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        mb::append(out, p);
    return out;
}

TMP3Error load(TMpegInfo& info, const Bytes& bytes)
{
    platform::MemoryStream stream(bytes);
    return info.LoadFromStream(stream);
}

// A memory stream that counts the bytes read from it.
class CountingStream final : public platform::Stream {
public:
    explicit CountingStream(Bytes data) : m_inner(std::move(data)) {}
    std::size_t read(void* buffer, std::size_t count) override
    {
        const std::size_t n = m_inner.read(buffer, count);
        bytesRead += static_cast<std::int64_t>(n);
        return n;
    }
    std::size_t write(const void* buffer, std::size_t count) override { return m_inner.write(buffer, count); }
    std::int64_t seek(std::int64_t offset, platform::SeekOrigin origin) override { return m_inner.seek(offset, origin); }
    std::int64_t size() override { return m_inner.size(); }
    void setSize(std::int64_t newSize) override { m_inner.setSize(newSize); }
    std::string name() const override { return "counting stream"; }

    std::int64_t bytesRead = 0;

private:
    platform::MemoryStream m_inner;
};

// ---- streams without a VBR header ---------------------------------------------------------

struct WalkCase {
    const char* name;
    StreamKind kind;
    std::int64_t frames;
    std::vector<int> pattern;
    Bytes lead;   // before the first frame
    Bytes tail;   // after the last frame
};

TEST(MpegDuration, HeaderlessVbrStreamIsCountedFrameByFrame)
{
    const std::vector<WalkCase> cases = {
        // 10:15 of MPEG 1 at bitrates from 32 to 320 kbit/s; the first frame alone (32 kbit/s)
        // would make it far longer.
        {"mpeg1", Mpeg1, 23544, {1, 9, 11, 14, 5, 10, 12}, {}, {}},
        {"mpeg1 behind junk, ID3v1 at the end", Mpeg1, 5000, {9, 10, 11}, mb::junk(700), id3v1Record()},
        {"mpeg2, APE and ID3v1 at the end", Mpeg2, 7000, {8, 3, 12, 14}, {}, concat({apeTag(5000, true), id3v1Record()})},
        // An APE tag without header whose items begin like frames of the stream.
        {"mpeg1, APE at the end", Mpeg1, 3000, {9, 10, 11}, {}, apeTag(5000, false)},
        // Four seconds of silence at the lowest bitrate first: still within the comparison.
        {"silence first", Mpeg1, 4000,
         [] {
             std::vector<int> p(150, 1);
             for (int i = 0; i < 50; ++i)
                 p.push_back(9 + i % 4);
             return p;
         }(),
         {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VbrStream s = vbrStream(c.kind, c.frames, c.pattern);
        TMpegInfo info;
        ASSERT_EQ(load(info, concat({c.lead, s.bytes, c.tail})), MP3ERR_None);
        // The truth: every frame's samples at the sample rate.
        const double seconds = double(c.frames) * c.kind.samplesPerFrame / c.kind.samplerate;
        EXPECT_EQ(info.Dauer(), static_cast<std::int32_t>(seconds));
        EXPECT_EQ(info.Frames(), c.frames);
        EXPECT_EQ(info.Bitrate(), static_cast<std::uint16_t>(double(s.bytes.size()) * 8 / seconds / 1000));
        EXPECT_EQ(info.DurationSource(), DS_Frames);
        EXPECT_FALSE(info.Vbr());  // no VBR header
        EXPECT_EQ(info.FirstHeaderPosition(), static_cast<std::int64_t>(c.lead.size()));
        EXPECT_EQ(info.Samplerate(), c.kind.samplerate);
    }
}

TEST(MpegDuration, WalkStopsWhereTheFramesStop)
{
    const VbrStream s = vbrStream(Mpeg1, 1000, {9, 10, 11});
    const VbrStream more = vbrStream(Mpeg1, 500, {9, 10, 11});
    // Junk, a header of another sample rate (48000 Hz), or a frame cut short by the ID3v1
    // record end the count; what follows is not counted.
    Bytes otherRate = frameAt(Mpeg1, 9);
    otherRate[2] |= 0x04;
    Bytes cut = frameAt(Mpeg1, 11);
    cut.resize(100);
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"junk", concat({s.bytes, mb::junk(300), more.bytes})},
        {"other sample rate", concat({s.bytes, otherRate, more.bytes})},
        {"cut frame before ID3v1", concat({s.bytes, cut, id3v1Record()})},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        TMpegInfo info;
        ASSERT_EQ(load(info, bytes), MP3ERR_None);
        EXPECT_EQ(info.Frames(), 1000);
        EXPECT_EQ(info.Dauer(), 1000 * 1152 / 44100);
        EXPECT_EQ(info.DurationSource(), DS_Frames);
    }
}

TEST(MpegDuration, StreamsThatAreNotWalked)
{
    // All frames at the first frame's bitrate: the stream's size at that bitrate, as ever
    // (4,000,000 bytes at 128 kbit/s: 9592 frames, 250 s).
    {
        TMpegInfo info;
        ASSERT_EQ(load(info, mb::cbrStreamOfSize(mb::Mpeg1Layer3_128k_44100, 4000000)), MP3ERR_None);
        EXPECT_EQ(info.Frames(), 9592);
        EXPECT_EQ(info.Dauer(), 250);
        EXPECT_EQ(info.Bitrate(), 128);
        EXPECT_EQ(info.DurationSource(), DS_Cbr);
    }
    // A Xing header with differing bitrates behind it: the header's frame count gives the
    // playing time (10000 * 1152 / 44100 = 261.2 s), the bytes after the header frame the
    // average bitrate (44.1 * 4,000,000 / (10000 * 144) = 122.5 kbit/s).
    {
        Bytes bytes = concat({mb::zeros(1000), mb::xingFrame(mb::Mpeg1Layer3_128k_44100, 10000)});
        mb::append(bytes, vbrStream(Mpeg1, 20, {9, 12, 3}).bytes);
        bytes.resize(4001417, 0);
        TMpegInfo info;
        ASSERT_EQ(load(info, bytes), MP3ERR_None);
        EXPECT_EQ(info.Bitrate(), 122);
        EXPECT_EQ(info.Dauer(), 261);
        EXPECT_EQ(info.Frames(), 10000);
        EXPECT_TRUE(info.Vbr());
        EXPECT_EQ(info.DurationSource(), DS_Xing);
    }
    // An "Info" tag: the encoder says the bitrate is constant, so frames at other bitrates
    // behind it are not looked for; its frame count gives the playing time (261 s), the frame
    // behind it the bitrate. Without the tag the same frames are counted one by one.
    for (const bool tagged : {true, false}) {
        SCOPED_TRACE(tagged);
        Bytes bytes = mb::xingFrame(mb::Mpeg1Layer3_128k_44100, 10000, tagged ? "Info" : "Ixxx");
        mb::append(bytes, vbrStream(Mpeg1, 2000, {9, 12, 3}).bytes);
        bytes.resize(4000000, 0);
        TMpegInfo info;
        ASSERT_EQ(load(info, bytes), MP3ERR_None);
        EXPECT_FALSE(info.Vbr());
        EXPECT_EQ(info.DurationSource(), tagged ? DS_Info : DS_Frames);
        if (tagged) {
            EXPECT_EQ(info.Bitrate(), 128);
            EXPECT_EQ(info.Dauer(), 261);
            EXPECT_EQ(info.Frames(), 10000);
        } else {
            EXPECT_EQ(info.Frames(), 2001);
        }
    }
    // A VBRI header likewise.
    {
        Bytes bytes = mb::vbriFrame(mb::Mpeg1Layer3_128k_44100, 5000);
        mb::append(bytes, vbrStream(Mpeg1, 3000, {9, 12, 3}).bytes);
        TMpegInfo info;
        ASSERT_EQ(load(info, bytes), MP3ERR_None);
        EXPECT_TRUE(info.Vbr());
        EXPECT_EQ(info.Frames(), 5000);
        EXPECT_EQ(info.DurationSource(), DS_Vbri);
    }
}

TEST(MpegDuration, ConstantBitrateStreamIsNotReadToTheEnd)
{
    // The frames after the first are compared only near the start: a 4 MB CBR stream costs
    // the scan's reading (its block and 64 KB read ahead for the third frame), the comparison
    // and the footers at the end.
    CountingStream stream(mb::cbrStreamOfSize(mb::Mpeg1Layer3_128k_44100, 4000000));
    TMpegInfo info;
    ASSERT_EQ(info.LoadFromStream(stream), MP3ERR_None);
    EXPECT_EQ(info.DurationSource(), DS_Cbr);
    EXPECT_LT(stream.bytesRead, 128 * 1024);

    // With an "Info" tag, as encoders write one, the first frames and the end are all.
    Bytes tagged = mb::xingFrame(mb::Mpeg1Layer3_128k_44100, 9591, "Info");
    mb::append(tagged, mb::cbrStreamOfSize(mb::Mpeg1Layer3_128k_44100, 4000000 - 417));
    CountingStream infoStream(tagged);
    ASSERT_EQ(info.LoadFromStream(infoStream), MP3ERR_None);
    EXPECT_EQ(info.DurationSource(), DS_Info);
    EXPECT_EQ(info.Dauer(), 9591 * 1152 / 44100);
    EXPECT_LE(infoStream.bytesRead, 4096 + 512);
}

TEST(MpegDuration, WalkReadsTheAudioOnce)
{
    const Bytes bytes = concat({vbrStream(Mpeg1, 3000, {9, 10, 11, 14}).bytes, id3v1Record()});
    CountingStream stream(bytes);
    TMpegInfo info;
    ASSERT_EQ(info.LoadFromStream(stream), MP3ERR_None);
    EXPECT_EQ(info.DurationSource(), DS_Frames);
    // Besides the audio: the scan's reading (its block and 64 KB read ahead for the third
    // frame), the footers at the end, and the bytes of a header that a chunk boundary splits,
    // read again with the next chunk.
    EXPECT_LE(stream.bytesRead, static_cast<std::int64_t>(bytes.size()) + 64 * 1024 + 2048);
}

// ---- headers that state a frame count -----------------------------------------------------

// MPEG 1 Layer III, 44100 Hz, joint stereo, at 64 and 32 kbit/s.
constexpr mb::FrameKind Mpeg1Layer3_64k{{0xFF, 0xFB, 0x50, 0x64}, 208};
constexpr mb::FrameKind Mpeg1Layer3_32k{{0xFF, 0xFB, 0x10, 0x64}, 104};

TEST(MpegDuration, AFrameCountGivesThePlayingTime)
{
    // The playing time is the stated frames' samples at the sample rate, whatever the bytes
    // behind the header frame. The bytes give the bitrate shown for a VBR header (the average,
    // truncated), which would make the first three a few seconds too long if the time were
    // taken from it (266, 350 and 133 s); behind an "Info" header the frames give it.
    struct Case {
        const char* name;
        Bytes bytes;
        std::int64_t frames;
        int samples, samplerate;
        int bitrate;
        TDurationSource source;
    };
    const auto header = [](const Bytes& first, const Bytes& behind) { return concat({first, behind}); };
    const Case cases[] = {
        {"Xing, MPEG 1", header(mb::xingFrame(mb::Mpeg1Layer3_128k_44100, 10000), mb::cbrStreamOfSize(mb::Mpeg1Layer3_128k_44100, 1'000'000)),
         10000, 1152, 44100, 30, DS_Xing},  // 44.1 * 1,000,000 / (10000 * 144) = 30.6
        {"Xing, MPEG 2, mono", header(mb::xingFrame(mb::Mpeg2Layer3_64k_22050_Mono, 12000), mb::cbrStreamOfSize(mb::Mpeg2Layer3_64k_22050_Mono, 350'000)),
         12000, 576, 22050, 8, DS_Xing},    // 22.05 * 350,000 / (12000 * 72) = 8.9
        {"VBRI, MPEG 1", header(mb::vbriFrame(mb::Mpeg1Layer3_128k_44100, 5000), mb::cbrStreamOfSize(mb::Mpeg1Layer3_128k_44100, 700'000)),
         5000, 1152, 44100, 42, DS_Vbri},   // 44.1 * 700,000 / (5000 * 144) = 42.9
        {"Info at the stream's bitrate", header(mb::xingFrame(mb::Mpeg1Layer3_128k_44100, 2000, "Info"), mb::cbrStream(mb::Mpeg1Layer3_128k_44100, 2000)),
         2000, 1152, 44100, 128, DS_Info},
        // Where the stream's frames are too small for it, an encoder writes its "Info" frame at
        // a higher bitrate: 64 kbit/s in front of 32 kbit/s frames.
        {"Info above the stream's bitrate", header(mb::xingFrame(Mpeg1Layer3_64k, 231, "Info"), mb::cbrStream(Mpeg1Layer3_32k, 231)),
         231, 1152, 44100, 32, DS_Info},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMpegInfo info;
        ASSERT_EQ(load(info, c.bytes), MP3ERR_None);
        EXPECT_EQ(info.Dauer(), c.frames * c.samples / c.samplerate);
        EXPECT_EQ(info.Frames(), c.frames);
        EXPECT_EQ(info.Bitrate(), c.bitrate);
        EXPECT_EQ(info.DurationSource(), c.source);
        EXPECT_EQ(info.Vbr(), c.source != DS_Info);
        EXPECT_EQ(info.FirstHeaderPosition(), 0);
    }

    // An "Info" header without a frame count: the frames behind it at their bitrate.
    TMpegInfo info;
    ASSERT_EQ(load(info, concat({mb::xingFrame(Mpeg1Layer3_64k, std::nullopt, "Info"), mb::cbrStream(Mpeg1Layer3_32k, 2310)})),
              MP3ERR_None);
    EXPECT_EQ(info.DurationSource(), DS_Cbr);
    EXPECT_EQ(info.Bitrate(), 32);
    EXPECT_EQ(info.Frames(), 2310);
    EXPECT_EQ(info.Dauer(), 2310 * 104 * 8 / 32000);
}

// ---- free format ---------------------------------------------------------------------------

struct FreeFormatKind {
    const char* name;
    std::array<std::uint8_t, 4> header;  // padding bit clear
    int bitrate;                         // kbit/s the frames carry
    int samplerate;
    int samples;                         // per frame
    int slot;                            // bytes of the padding: 4 in Layer I, else 1
};

// count frames of a free-format stream, each as long as its share of the bitrate: one padding
// slot longer wherever the stream would otherwise fall behind, as encoders write them. In joint
// stereo the mode extension changes from frame to frame.
Bytes freeFormatStream(const FreeFormatKind& k, int count)
{
    const double slots = double(k.samples) / 8 * k.bitrate * 1000 / k.samplerate / k.slot;
    Bytes out;
    std::int64_t written = 0;
    for (int i = 0; i < count; ++i) {
        const auto upTo = static_cast<std::int64_t>((i + 1) * slots);
        const std::int64_t length = (upTo - written) * k.slot;
        Bytes f(static_cast<std::size_t>(length), 0);
        std::copy(k.header.begin(), k.header.end(), f.begin());
        if (upTo - written > static_cast<std::int64_t>(slots))
            f[2] |= 0x02;
        if ((f[3] >> 6) == 1)
            f[3] = static_cast<std::uint8_t>((f[3] & 0xCF) | (i % 4) << 4);
        written = upTo;
        mb::append(out, f);
    }
    return out;
}

const FreeFormatKind Free200{"MPEG 1 Layer III, 200 kbit/s", {0xFF, 0xFB, 0x00, 0x64}, 200, 44100, 1152, 1};
const FreeFormatKind FreeKinds[] = {
    Free200,
    {"MPEG 2 Layer III, mono", {0xFF, 0xF3, 0x00, 0xC4}, 100, 22050, 576, 1},
    {"MPEG 2.5 Layer III", {0xFF, 0xE3, 0x08, 0x00}, 20, 8000, 576, 1},
    {"MPEG 1 Layer II", {0xFF, 0xFD, 0x04, 0x00}, 400, 48000, 1152, 1},
    {"MPEG 1 Layer I", {0xFF, 0xFF, 0x00, 0x00}, 500, 44100, 384, 4},
    {"MPEG 1 Layer III, 640 kbit/s", {0xFF, 0xFB, 0x00, 0x04}, 640, 44100, 1152, 1},
};

TEST(MpegDuration, FreeFormatStreamIsMeasuredByTheDistanceOfItsHeaders)
{
    for (const auto& k : FreeKinds) {
        SCOPED_TRACE(k.name);
        const int count = 10 * k.samplerate / k.samples + 7;  // a little over 10 s
        for (const auto& [lead, tail] : {std::pair{Bytes{}, Bytes{}}, std::pair{mb::junk(900), id3v1Record()}}) {
            TMpegInfo info;
            ASSERT_EQ(load(info, concat({lead, freeFormatStream(k, count), tail})), MP3ERR_None);
            EXPECT_TRUE(info.FreeFormat());
            EXPECT_EQ(info.FirstHeaderPosition(), static_cast<std::int64_t>(lead.size()));
            EXPECT_EQ(info.Frames(), count);
            EXPECT_EQ(info.Dauer(), count * k.samples / k.samplerate);
            EXPECT_EQ(info.Bitrate(), k.bitrate);
            EXPECT_EQ(info.Samplerate(), k.samplerate);
            EXPECT_EQ(info.DurationSource(), DS_Frames);
            EXPECT_FALSE(info.Vbr());
        }
    }
    // An encoder's "Info" frame in front, itself a frame of the stream, states the count.
    Bytes stream = freeFormatStream(Free200, 400);
    const std::string tag = "Info";
    std::copy(tag.begin(), tag.end(), stream.begin() + 36);
    stream[43] = 0x01;  // the frame count is present
    mb::putBigEndian32(stream, 44, 399);
    TMpegInfo info;
    ASSERT_EQ(load(info, stream), MP3ERR_None);
    EXPECT_TRUE(info.FreeFormat());
    EXPECT_EQ(info.DurationSource(), DS_Info);
    EXPECT_EQ(info.Frames(), 399);
    EXPECT_EQ(info.Dauer(), 399 * 1152 / 44100);
    EXPECT_EQ(info.Bitrate(), 200);
}

TEST(MpegDuration, WhatOnlyLooksLikeFreeFormatIsNoStream)
{
    const Bytes three = freeFormatStream(Free200, 3);
    const std::size_t second = 653;  // where the second header begins
    Bytes thirdMissing = three;
    thirdMissing[2 * second + 1] = 0x00;  // no frame sync where the third frame should begin
    // Headers farther apart than 640 kbit/s allow (2090 bytes at 44100 Hz).
    Bytes tooFar;
    for (int i = 0; i < 3; ++i)
        mb::append(tooFar, concat({{0xFF, 0xFB, 0x00, 0x64}, mb::zeros(2200)}));
    // A header of another sample rate where the next one should be.
    Bytes otherRate = three;
    otherRate[second + 2] = 0x04;
    // A header every 20 bytes: closer than the 36 bytes of header and side information.
    Bytes tooClose;
    for (int i = 0; i < 100; ++i)
        mb::append(tooClose, concat({{0xFF, 0xFB, 0x00, 0x64}, mb::zeros(16)}));
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"third frame missing", thirdMissing},
        {"too far apart", tooFar},
        {"other sample rate", otherRate},
        {"too close", tooClose},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        TMpegInfo info;
        EXPECT_EQ(load(info, bytes), MPEGERR_NoFrame);
        EXPECT_FALSE(info.FreeFormat());
    }
    // The three frames as they are make a stream.
    TMpegInfo info;
    EXPECT_EQ(load(info, three), MP3ERR_None);
}

// ---- tags at the end ----------------------------------------------------------------------

TEST(MpegDuration, TheId3v1RecordIsNoAudioOnAnyPath)
{
    // Each stream ends where counting the record's 128 bytes as audio would add a frame or
    // raise the average bitrate by one.
    Bytes xing = mb::xingFrame(mb::Mpeg1Layer3_128k_44100, 100);
    mb::append(xing, mb::cbrStreamOfSize(mb::Mpeg1Layer3_128k_44100, 41'785));  // 127.97 kbit/s
    Bytes info = mb::xingFrame(Mpeg1Layer3_64k, std::nullopt, "Info");
    mb::append(info, mb::cbrStreamOfSize(Mpeg1Layer3_32k, 104 * 150 + 50));
    const std::vector<std::tuple<const char*, Bytes, TDurationSource>> cases = {
        {"constant bitrate", mb::cbrStreamOfSize(mb::Mpeg1Layer3_128k_44100, 417 * 150 + 300), DS_Cbr},
        {"Xing", xing, DS_Xing},
        {"Info without a frame count", info, DS_Cbr},
        {"frames counted", vbrStream(Mpeg1, 500, {9, 10, 11}).bytes, DS_Frames},
        {"free format", freeFormatStream(Free200, 500), DS_Frames},
    };
    for (const auto& [name, audio, source] : cases) {
        SCOPED_TRACE(name);
        TMpegInfo bare;
        TMpegInfo tagged;
        ASSERT_EQ(load(bare, audio), MP3ERR_None);
        ASSERT_EQ(load(tagged, concat({audio, id3v1Record()})), MP3ERR_None);
        EXPECT_EQ(tagged.DurationSource(), source);
        EXPECT_EQ(tagged.Frames(), bare.Frames());
        EXPECT_EQ(tagged.Bitrate(), bare.Bitrate());
        EXPECT_EQ(tagged.Dauer(), bare.Dauer());
        EXPECT_EQ(tagged.TrailingTagBytes(), 0);
    }
}


TEST(MpegDuration, TagsAtTheEndAreNotAudio)
{
    // 61 s of CBR audio at 128 kbit/s and an ID3v1 record, which is no audio either.
    const std::size_t audio = 61 * 16000 + 5000;
    const Bytes cbr = mb::cbrStreamOfSize(mb::Mpeg1Layer3_128k_44100, audio);
    const std::int32_t expected = static_cast<std::int32_t>(audio * 8 / 128000);
    ASSERT_EQ(expected, 61);
    struct Case {
        const char* name;
        Bytes tags;           // between the audio and the ID3v1 record
        std::int64_t tagBytes;
    };
    const Bytes cover = apeTag(300 * 1024, true);
    const Bytes bare = apeTag(2000, false);
    const Bytes lyrics = lyrics3v2("IND0000210\r\nLYR: la la la");
    const std::vector<Case> cases = {
        {"APE with header, 300 KB cover", cover, static_cast<std::int64_t>(cover.size())},
        {"APE without header", bare, static_cast<std::int64_t>(bare.size())},
        {"Lyrics3v2", lyrics, static_cast<std::int64_t>(lyrics.size())},
        {"APE, then Lyrics3v2", concat({bare, lyrics}), static_cast<std::int64_t>(bare.size() + lyrics.size())},
        {"Lyrics3v2, then APE", concat({lyrics, cover}), static_cast<std::int64_t>(lyrics.size() + cover.size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMpegInfo info;
        ASSERT_EQ(load(info, concat({cbr, c.tags, id3v1Record()})), MP3ERR_None);
        EXPECT_EQ(info.Dauer(), expected);
        EXPECT_EQ(info.TrailingTagBytes(), c.tagBytes);
        EXPECT_EQ(info.Frames(), static_cast<std::int32_t>(audio / 417));
    }
    // An APE tag without an ID3v1 record behind it.
    {
        TMpegInfo info;
        ASSERT_EQ(load(info, concat({cbr, cover})), MP3ERR_None);
        EXPECT_EQ(info.Dauer(), static_cast<std::int32_t>(audio * 8 / 128000));
        EXPECT_EQ(info.TrailingTagBytes(), static_cast<std::int64_t>(cover.size()));
    }
    // Behind a Xing header the tag is left out of the bytes after the header frame too:
    // 1,000,000 bytes, 5000 frames in the header: 1000000 * 44.1 / (5000 * 144) = 61 kbit/s.
    // The playing time is the frame count's.
    {
        Bytes bytes = concat({mb::xingFrame(mb::Mpeg1Layer3_128k_44100, 5000), mb::cbrStreamOfSize(mb::Mpeg1Layer3_128k_44100, 1000000), cover});
        TMpegInfo info;
        ASSERT_EQ(load(info, bytes), MP3ERR_None);
        EXPECT_EQ(info.Bitrate(), 61);
        EXPECT_EQ(info.Dauer(), 5000 * 1152 / 44100);
    }
}

TEST(MpegDuration, WhatOnlyLooksLikeATagAtTheEndIsAudio)
{
    const Bytes cbr = mb::cbrStreamOfSize(mb::Mpeg1Layer3_128k_44100, 200000);
    // Tags large enough that counting them as audio shows in the playing time.
    Bytes tooLarge = apeTag(100000, false);
    putLittleEndian32(tooLarge, tooLarge.size() - 32 + 12, 10000000);  // reaches before the stream
    Bytes headerMissing = apeTag(100000, true);
    headerMissing[0] = 'X';  // the flags promise a header that is not there
    const std::string words(50000, 'a');
    Bytes badDigits = lyrics3v2(words);
    badDigits[badDigits.size() - 10] = 'x';
    Bytes noBegin = lyrics3v2(words);
    noBegin[0] = 'X';
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"APE size beyond the stream", tooLarge},
        {"APE header missing", headerMissing},
        {"Lyrics3 size not digits", badDigits},
        {"Lyrics3 without LYRICSBEGIN", noBegin},
    };
    for (const auto& [name, tag] : cases) {
        SCOPED_TRACE(name);
        TMpegInfo info;
        ASSERT_EQ(load(info, concat({cbr, tag, id3v1Record()})), MP3ERR_None);
        EXPECT_EQ(info.TrailingTagBytes(), 0);
        EXPECT_EQ(info.Dauer(), static_cast<std::int32_t>((cbr.size() + tag.size()) * 8 / 128000));
        EXPECT_GT(info.Dauer(), static_cast<std::int32_t>(cbr.size() * 8 / 128000));
    }
}

TEST(MpegDuration, WritingTagsKeepsTheTagsAtTheEnd)
{
    // Audio, an APE tag, a Lyrics3v2 block and an ID3v1 record; both tags written over it.
    const Bytes trailing = concat({apeTag(3000, true), lyrics3v2("LYRla la")});
    const Bytes audio = mb::cbrStreamOfSize(mb::Mpeg1Layer3_128k_44100, 100000);
    platform::MemoryStream file(concat({audio, trailing, id3v1Record()}));

    TID3v1Tag v1;
    v1.SetTitle(u"Neu");
    ASSERT_EQ(v1.WriteToStream(file), MP3ERR_None);
    TID3v2Tag v2;
    v2.SetTitle(u"Neu");
    ASSERT_EQ(v2.WriteToStream(file), MP3ERR_None);

    const Bytes& bytes = file.data();
    ASSERT_GT(bytes.size(), trailing.size() + 128 + audio.size());
    const auto tagsAt = bytes.end() - 128 - static_cast<std::ptrdiff_t>(trailing.size());
    EXPECT_EQ(Bytes(tagsAt, bytes.end() - 128), trailing);
    EXPECT_EQ(Bytes(tagsAt - static_cast<std::ptrdiff_t>(audio.size()), tagsAt), audio);
    EXPECT_EQ(bytes[bytes.size() - 128], 'T');

    TMpegInfo info;
    file.setPosition(v2.Size());
    ASSERT_EQ(info.LoadFromStream(file), MP3ERR_None);
    EXPECT_EQ(info.TrailingTagBytes(), static_cast<std::int64_t>(trailing.size()));
}

} // namespace

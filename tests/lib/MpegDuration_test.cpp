// Playing time as real files need it: a VBR stream without a Xing or VBRI header has its frames
// counted; APE and Lyrics3v2 tags at the end of a file are not audio. CBR and VBR-header
// streams keep their computation.
#include "tags/LiedTags.h"

#include "platform/Stream.h"
#include "support/Mp3Builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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
    // A Xing header with differing bitrates behind it: the header's frame count and the
    // truncated average bitrate (frame count 10000, 4,000,000 bytes after the header frame:
    // 122 kbit/s, 262 s).
    {
        Bytes bytes = concat({mb::zeros(1000), mb::xingFrame(mb::Mpeg1Layer3_128k_44100, 10000)});
        mb::append(bytes, vbrStream(Mpeg1, 20, {9, 12, 3}).bytes);
        bytes.resize(4001417, 0);
        TMpegInfo info;
        ASSERT_EQ(load(info, bytes), MP3ERR_None);
        EXPECT_EQ(info.Bitrate(), 122);
        EXPECT_EQ(info.Dauer(), 262);
        EXPECT_EQ(info.Frames(), 10000);
        EXPECT_TRUE(info.Vbr());
        EXPECT_EQ(info.DurationSource(), DS_Xing);
    }
    // An "Info" tag: the encoder says the bitrate is constant, so frames at other bitrates
    // behind it are not looked for (4,000,000 bytes at the first frame's 128 kbit/s: 250 s).
    // Without the tag the same frames are counted one by one.
    for (const bool tagged : {true, false}) {
        SCOPED_TRACE(tagged);
        Bytes bytes = mb::xingFrame(mb::Mpeg1Layer3_128k_44100, 10000, tagged ? "Info" : "Ixxx");
        mb::append(bytes, vbrStream(Mpeg1, 2000, {9, 12, 3}).bytes);
        bytes.resize(4000000, 0);
        TMpegInfo info;
        ASSERT_EQ(load(info, bytes), MP3ERR_None);
        EXPECT_FALSE(info.Vbr());
        EXPECT_EQ(info.DurationSource(), tagged ? DS_Cbr : DS_Frames);
        if (tagged) {
            EXPECT_EQ(info.Bitrate(), 128);
            EXPECT_EQ(info.Dauer(), 250);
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
    EXPECT_EQ(info.DurationSource(), DS_Cbr);
    EXPECT_EQ(info.Dauer(), 250);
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

// ---- tags at the end ----------------------------------------------------------------------

TEST(MpegDuration, TagsAtTheEndAreNotAudio)
{
    // 61 s of CBR audio at 128 kbit/s and an ID3v1 record, which the computation counts.
    const std::size_t audio = 61 * 16000 + 5000;
    const Bytes cbr = mb::cbrStreamOfSize(mb::Mpeg1Layer3_128k_44100, audio);
    const std::int32_t expected = static_cast<std::int32_t>((audio + 128) * 8 / 128000);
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
        EXPECT_EQ(info.Frames(), static_cast<std::int32_t>((audio + 128) / 417));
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
    {
        Bytes bytes = concat({mb::xingFrame(mb::Mpeg1Layer3_128k_44100, 5000), mb::cbrStreamOfSize(mb::Mpeg1Layer3_128k_44100, 1000000), cover});
        TMpegInfo info;
        ASSERT_EQ(load(info, bytes), MP3ERR_None);
        EXPECT_EQ(info.Bitrate(), 61);
        EXPECT_EQ(info.Dauer(), 1000000 * 8 / 61000);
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
        EXPECT_EQ(info.Dauer(), static_cast<std::int32_t>((cbr.size() + tag.size() + 128) * 8 / 128000));
        EXPECT_GT(info.Dauer(), static_cast<std::int32_t>((cbr.size() + 128) * 8 / 128000));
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

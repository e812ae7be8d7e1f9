// The stream scan of TMpegInfo: the first confirmed frame, Xing and VBRI headers, the
// playing time, and how the 512-byte block reading treats frames near the block's end.
#include "tags/LiedTags.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "support/Mp3Builder.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using mp3builder::Bytes;
namespace mb = mp3builder;

// A memory stream that records every read (position, count) and can fail from a position on.
class RecordingStream final : public platform::Stream {
public:
    explicit RecordingStream(Bytes data) : m_inner(std::move(data)) {}

    std::size_t read(void* buffer, std::size_t count) override
    {
        const std::int64_t at = m_inner.position();
        if (m_failFrom && at + static_cast<std::int64_t>(count) > *m_failFrom)
            throw platform::ReadError("injected read error");
        const std::size_t n = m_inner.read(buffer, count);
        reads.emplace_back(at, n);
        return n;
    }
    std::size_t write(const void* buffer, std::size_t count) override { return m_inner.write(buffer, count); }
    std::int64_t seek(std::int64_t offset, platform::SeekOrigin origin) override
    {
        return m_inner.seek(offset, origin);
    }
    std::int64_t size() override { return m_inner.size(); }
    void setSize(std::int64_t newSize) override { m_inner.setSize(newSize); }
    std::string name() const override { return "recording stream"; }

    void failReadsFrom(std::int64_t position) { m_failFrom = position; }
    std::int64_t bytesRead() const
    {
        std::int64_t total = 0;
        for (const auto& r : reads)
            total += static_cast<std::int64_t>(r.second);
        return total;
    }
    bool hasRead(std::int64_t position, std::size_t count) const
    {
        for (const auto& r : reads)
            if (r.first == position && r.second == count)
                return true;
        return false;
    }
    // A read that started at position and brought at least count bytes.
    bool hasReadFrom(std::int64_t position, std::size_t count) const
    {
        for (const auto& r : reads)
            if (r.first == position && r.second >= count)
                return true;
        return false;
    }
    // Some read brought the bytes [position, position + count).
    bool hasCovered(std::int64_t position, std::size_t count) const
    {
        for (const auto& r : reads)
            if (r.first <= position &&
                r.first + static_cast<std::int64_t>(r.second) >= position + static_cast<std::int64_t>(count))
                return true;
        return false;
    }

    std::vector<std::pair<std::int64_t, std::size_t>> reads;

private:
    platform::MemoryStream m_inner;
    std::optional<std::int64_t> m_failFrom;
};

TMP3Error load(TMpegInfo& info, const Bytes& bytes, std::int64_t start = 0)
{
    platform::MemoryStream stream(bytes);
    stream.setPosition(start);
    return info.LoadFromStream(stream);
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        mb::append(out, p);
    return out;
}

const mb::FrameKind& cbr128 = mb::Mpeg1Layer3_128k_44100;

// ---- constant bitrate --------------------------------------------------------------------

TEST(MpegInfo, NewObjectIsEmpty)
{
    const TMpegInfo info;
    EXPECT_FALSE(info.Valid());
    EXPECT_EQ(info.FirstHeaderPosition(), 0);
    EXPECT_EQ(info.Dauer(), 0);
    EXPECT_EQ(info.Frames(), 0);
    EXPECT_EQ(info.Bitrate(), 0);
    EXPECT_EQ(info.Filesize(), 0);
}

TEST(MpegInfo, ConstantBitrateStream)
{
    TMpegInfo info;
    const Bytes bytes = mb::cbrStreamOfSize(cbr128, 4'000'000);
    ASSERT_EQ(load(info, bytes), MP3ERR_None);
    EXPECT_TRUE(info.Valid());
    EXPECT_EQ(info.FirstHeaderPosition(), 0);
    EXPECT_EQ(info.Filesize(), 4'000'000);
    EXPECT_EQ(info.Frames(), 9592);
    EXPECT_EQ(info.Bitrate(), 128);
    EXPECT_FALSE(info.Vbr());
    EXPECT_EQ(info.Dauer(), 250);
    EXPECT_EQ(info.Duration(), 250);
    EXPECT_EQ(info.Version(), 1);
    EXPECT_EQ(info.Layer(), 3);
    EXPECT_EQ(info.Samplerate(), 44100);
    EXPECT_EQ(info.Channelmode(), 1);
    EXPECT_EQ(info.Extension(), 2);
    EXPECT_FALSE(info.Protection());
    EXPECT_FALSE(info.Copyright());
    EXPECT_TRUE(info.Original());
    EXPECT_EQ(info.Emphasis(), 0);
}

TEST(MpegInfo, StartsAtTheStreamPosition)
{
    // Behind a 110-byte ID3v2 tag, as the window loads it; and from the middle of the first
    // frame, which is skipped.
    const Bytes bytes = concat({mb::emptyId3v2Tag(100), mb::cbrStream(cbr128, 50)});
    TMpegInfo info;
    ASSERT_EQ(load(info, bytes, 110), MP3ERR_None);
    EXPECT_EQ(info.FirstHeaderPosition(), 110);
    EXPECT_EQ(info.Frames(), 50);
    EXPECT_EQ(info.Filesize(), static_cast<std::int64_t>(bytes.size()));

    ASSERT_EQ(load(info, bytes, 111), MP3ERR_None);
    EXPECT_EQ(info.FirstHeaderPosition(), 110 + 417);
    EXPECT_EQ(info.Frames(), 49);
}

// Junk before the first frame, and false syncs that the following frames do not confirm.
TEST(MpegInfo, SkipsWhatTheFollowingFramesDoNotConfirm)
{
    struct Case {
        const char* name;
        Bytes lead;
    };
    const Bytes frames = mb::cbrStream(cbr128, 20);
    const Case cases[] = {
        {"junk", mb::junk(777)},
        // A header whose next header, 417 bytes on, falls into the zeros of a real frame.
        {"lone_header", concat({mb::junk(100), {0xFF, 0xFB, 0x90, 0x64}, mb::junk(200)})},
        // Two frames, but no sync where the third would begin.
        {"two_frames_then_junk", concat({mb::cbrStream(cbr128, 2), mb::junk(150)})},
        // A sync whose header is invalid (bitrate index 15).
        {"bad_bitrate", concat({mb::junk(10), {0xFF, 0xFB, 0xF0, 0x64}, mb::junk(10)})},
        // Frame length 1 (free format with padding): its "next header" is the byte after it.
        {"free_format", concat({mb::junk(10), {0xFF, 0xFB, 0x02, 0x64}, mb::junk(10)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMpegInfo info;
        ASSERT_EQ(load(info, concat({c.lead, frames})), MP3ERR_None);
        EXPECT_EQ(info.FirstHeaderPosition(), static_cast<std::int64_t>(c.lead.size()));
        EXPECT_EQ(info.Frames(), 20);
        EXPECT_EQ(info.Bitrate(), 128);
    }
}

// Streams with no confirmed frame. Each is read to its end once and no more: the blocks
// overlap by the 4 bytes of a header, nothing else is read twice.
TEST(MpegInfo, NoConfirmedFrame)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool readsOnce;
    };
    Bytes allFF(20'000, 0xFF);
    Bytes repeatedHeader;
    for (int i = 0; i < 5000; ++i)
        mb::append(repeatedHeader, {0xFF, 0xFB, 0x90, 0x64});
    const Case cases[] = {
        {"empty", {}, true},
        {"three_bytes", {0xFF, 0xFB, 0x90}, true},
        {"junk", mb::junk(20'000), true},
        {"all_ff", allFF, true},
        {"free_format_frames", [] {
             Bytes b;
             for (int i = 0; i < 3000; ++i)
                 mb::append(b, {0xFF, 0xFB, 0x02, 0x64});
             return b;
         }(), false},
        // A valid header at every fourth byte, never confirmed.
        {"repeated_header", repeatedHeader, false},
        // One frame: its next header lies past the end.
        {"single_frame", mb::frame(cbr128), true},
        // Two frames: the next header lies inside, the third frame past the end.
        {"two_frames", mb::cbrStream(cbr128, 2), false},
        // The first frame plus 3 bytes of the next header: it cannot be decoded.
        {"frame_and_three_bytes", concat({mb::frame(cbr128), {0xFF, 0xFB, 0x90}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMpegInfo info;
        RecordingStream stream(c.bytes);
        EXPECT_EQ(info.LoadFromStream(stream), MPEGERR_NoFrame);
        EXPECT_FALSE(info.Valid());
        EXPECT_EQ(info.FirstHeaderPosition(), -1);
        EXPECT_EQ(info.Filesize(), static_cast<std::int64_t>(c.bytes.size()));
        EXPECT_EQ(info.Dauer(), 0);
        for (const auto& r : stream.reads)
            EXPECT_LE(r.first + static_cast<std::int64_t>(r.second), static_cast<std::int64_t>(c.bytes.size()));
        if (c.readsOnce) {
            const auto n = static_cast<std::int64_t>(c.bytes.size());
            EXPECT_LE(stream.bytesRead(), n + 4 * (n / 508 + 1));
        }
    }
}

// ---- Xing and VBRI -----------------------------------------------------------------------

struct XingCase {
    const char* name;
    mb::FrameKind kind;
    std::size_t tagOffset;
    std::size_t lead;         // bytes before the Xing frame
    std::uint32_t frameCount;
    std::size_t audioBytes;   // after the Xing frame
    int bitrate;
    int dauer;
};

void PrintTo(const XingCase& c, std::ostream* os)
{
    *os << c.name;
}

class XingStreams : public ::testing::TestWithParam<XingCase> {};

TEST_P(XingStreams, AverageBitrateAndPlayingTime)
{
    const XingCase& c = GetParam();
    ASSERT_EQ(mb::xingOffset(c.kind), c.tagOffset);
    const Bytes bytes = concat({mb::zeros(c.lead), mb::xingFrame(c.kind, c.frameCount),
                                mb::cbrStreamOfSize(c.kind, c.audioBytes)});
    TMpegInfo info;
    ASSERT_EQ(load(info, bytes), MP3ERR_None);
    EXPECT_EQ(info.FirstHeaderPosition(), static_cast<std::int64_t>(c.lead));
    EXPECT_TRUE(info.Vbr());
    EXPECT_EQ(info.Frames(), static_cast<std::int32_t>(c.frameCount));
    EXPECT_EQ(info.Bitrate(), c.bitrate);
    EXPECT_EQ(info.Dauer(), c.dauer);
}

// The playing time is the header's frames at 1152 (MPEG 1) or 576 (MPEG 2) samples each:
// 10000 * 1152 / 44100 = 261.2 s, 5000 * 576 / 22050 = 130.6 s. The bitrate shown is the average
// over the bytes behind the header frame: 44.1 * 4,000,000 / (10000 * 144) = 122.5 and
// 22.05 * 1,000,000 / (5000 * 72) = 61.25 kbit/s, truncated.
INSTANTIATE_TEST_SUITE_P(
    Mpeg, XingStreams,
    ::testing::Values(
        XingCase{"mpeg1_stereo", mb::Mpeg1Layer3_128k_44100, 36, 1000, 10000, 4'000'000, 122, 261},
        XingCase{"mpeg1_stereo_with_crc", {{0xFF, 0xFA, 0x90, 0x64}, 417}, 36, 0, 10000, 4'000'000, 122, 261},
        XingCase{"mpeg1_mono", mb::Mpeg1Layer3_128k_44100_Mono, 21, 0, 10000, 4'000'000, 122, 261},
        XingCase{"mpeg2_stereo", mb::Mpeg2Layer3_64k_22050, 21, 0, 5000, 1'000'000, 61, 130},
        XingCase{"mpeg2_mono", mb::Mpeg2Layer3_64k_22050_Mono, 13, 0, 5000, 1'000'000, 61, 130},
        // The total counts everything behind the header frame, a trailing tag included.
        XingCase{"mpeg1_short", mb::Mpeg1Layer3_128k_44100, 36, 0, 100, 41'700 + 128, 128, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MpegInfo, InfoTagIsNotAXingHeader)
{
    const Bytes bytes = concat({mb::xingFrame(cbr128, 10000, "Info"), mb::cbrStream(cbr128, 99)});
    EXPECT_FALSE(TMpegInfo::GetXingHeader(TMpegInfo::GetValidatedHeader(bytes, 0), bytes, 0).valid);
    TMpegInfo info;
    ASSERT_EQ(load(info, bytes), MP3ERR_None);
    EXPECT_FALSE(info.Vbr());
    EXPECT_EQ(info.FirstHeaderPosition(), 0);
    EXPECT_EQ(info.DurationSource(), DS_Info);
    EXPECT_EQ(info.Bitrate(), 128);
}

TEST(MpegInfo, XingHeaderWithoutFrameCountGivesWayToTheNextFrame)
{
    const Bytes bytes = concat({mb::xingFrame(cbr128, std::nullopt), mb::cbrStream(cbr128, 99)});
    TMpegInfo info;
    ASSERT_EQ(load(info, bytes), MP3ERR_None);
    EXPECT_EQ(info.FirstHeaderPosition(), 417);
    EXPECT_FALSE(info.Vbr());
    EXPECT_EQ(info.Frames(), 99);
}

TEST(MpegInfo, VbriFrameNeedsNoFollowingFrame)
{
    // 44.1 * 41,700 / (100 * 144) = 127.7; 41,700 * 8 / 127,000 = 2.
    const Bytes bytes = concat({mb::junk(50), mb::vbriFrame(cbr128, 100), mb::zeros(41'700)});
    TMpegInfo info;
    ASSERT_EQ(load(info, bytes), MP3ERR_None);
    EXPECT_EQ(info.FirstHeaderPosition(), 50);
    EXPECT_TRUE(info.Vbr());
    EXPECT_EQ(info.Frames(), 100);
    EXPECT_EQ(info.Bitrate(), 127);
    EXPECT_EQ(info.Dauer(), 2);
}

// A VBR tag counts where a scan reading 512-byte blocks (each starting at the last header
// position of the one before) would see it: in the candidate's block when its frame and the
// next header lie there, else only within the frame and the next header. A Layer I frame of
// 32 bytes (32 kbit/s, 48 kHz, mono) whose VBRI tag lies behind its end shows both.
TEST(MpegInfo, VbrTagBehindItsFrameCountsWhereA512ByteBlockShowsIt)
{
    Bytes tiny(2000, 0);  // enough behind the frame for an average above 0 kbit/s
    const Bytes header = {0xFF, 0xFF, 0x14, 0xC0};
    std::copy(header.begin(), header.end(), tiny.begin());
    const std::string tag = "VBRI";
    std::copy(tag.begin(), tag.end(), tiny.begin() + 36);
    tiny[53] = 100;  // frame count, big-endian at 50
    const struct {
        std::size_t lead;
        bool found;
    } cases[] = {
        {0, true},     // frame and tag in the first block, [0, 512)
        {480, false},  // frame ends past 512: only its 32 bytes and the next 4 are seen
        {508, true},   // the second block starts at 508
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lead);
        TMpegInfo info;
        const TMP3Error result = load(info, concat({mb::zeros(c.lead), tiny}));
        if (c.found) {
            ASSERT_EQ(result, MP3ERR_None);
            EXPECT_EQ(info.FirstHeaderPosition(), static_cast<std::int64_t>(c.lead));
            EXPECT_EQ(info.DurationSource(), DS_Vbri);
            EXPECT_EQ(info.Frames(), 100);
        } else {
            EXPECT_EQ(result, MPEGERR_NoFrame);
        }
    }
}

TEST(MpegInfo, VbriFrameAtTheVeryEnd)
{
    // With 3 bytes behind it the frame is examined and its VBRI header found, but an average
    // over 3 bytes comes to 0 kbit/s: they cannot hold the frames it counts, so the candidate
    // is dropped with Vbr already set.
    {
        TMpegInfo info;
        EXPECT_EQ(load(info, concat({mb::vbriFrame(cbr128, 100), mb::zeros(3)})), MPEGERR_NoFrame);
        EXPECT_TRUE(info.Vbr());
        EXPECT_EQ(info.Bitrate(), 0);
        EXPECT_EQ(info.Version(), 1);
    }
    // With 2 bytes behind it the next header would reach past the end: not examined at all.
    {
        TMpegInfo info;
        EXPECT_EQ(load(info, concat({mb::vbriFrame(cbr128, 100), mb::zeros(2)})), MPEGERR_NoFrame);
        EXPECT_FALSE(info.Vbr());
        EXPECT_EQ(info.Version(), 0);
    }
    // A frame count of 0 states no playing time: dropped.
    {
        TMpegInfo info;
        EXPECT_EQ(load(info, concat({mb::vbriFrame(cbr128, 0), mb::zeros(10'000)})), MPEGERR_NoFrame);
        EXPECT_FALSE(info.Vbr());
    }
}

TEST(MpegInfo, VbrHeaderTestsStayInsideTheirData)
{
    const TMpegHeader h = TMpegInfo::GetValidatedHeader(cbr128.header, 0);
    ASSERT_TRUE(h.valid);
    // Xing: 12 bytes from offset 36 must be there.
    const Bytes xing = mb::xingFrame(cbr128, 1234);
    const std::span<const std::uint8_t> all(xing);
    const TXingHeader full = TMpegInfo::GetXingHeader(h, all.first(48), 0);
    EXPECT_TRUE(full.valid);
    EXPECT_EQ(full.Frames, 1234);
    EXPECT_EQ(full.Size, 417);
    EXPECT_FALSE(TMpegInfo::GetXingHeader(h, all.first(47), 0).valid);
    EXPECT_FALSE(TMpegInfo::GetXingHeader(h, all, -1).valid);
    EXPECT_FALSE(TMpegInfo::GetVBRIHeader(h, all, 0).valid);
    // VBRI: offsets 36 to 53.
    const Bytes vbri = mb::vbriFrame(cbr128, 0x01020304);
    const std::span<const std::uint8_t> v(vbri);
    const TXingHeader vf = TMpegInfo::GetVBRIHeader(h, v.first(54), 0);
    EXPECT_TRUE(vf.valid);
    EXPECT_EQ(vf.Frames, 0x01020304);
    EXPECT_EQ(vf.Size, 417);
    EXPECT_FALSE(TMpegInfo::GetVBRIHeader(h, v.first(53), 0).valid);
    EXPECT_FALSE(TMpegInfo::GetXingHeader(h, v, 0).valid);
}

// ---- block reading -----------------------------------------------------------------------

// The first frame at every position of the first blocks. The scan reads 2 KiB first and
// doubles each block; a block is loaded afresh at the candidate whose 4 bytes, or whose frame
// and the header after it, run past its end: blocks start at 0, 2045 and about 6140.
TEST(MpegInfo, FirstFrameAtEveryPositionOfTheFirstBlocks)
{
    // 208-byte frames put the third frame's sync inside the block for the smallest leads.
    for (const mb::FrameKind* kind : {&cbr128, &mb::Mpeg2Layer3_64k_22050_Mono}) {
        for (std::size_t lead = 0; lead <= 6400; ++lead) {
            SCOPED_TRACE(testing::Message() << kind->length << "-byte frames after " << lead);
            const Bytes bytes = concat({mb::zeros(lead), mb::cbrStream(*kind, 10)});
            TMpegInfo info;
            ASSERT_EQ(load(info, bytes), MP3ERR_None);
            EXPECT_EQ(info.FirstHeaderPosition(), static_cast<std::int64_t>(lead));
            EXPECT_EQ(info.Frames(), 10);
        }
    }
}

TEST(MpegInfo, ReadsTheStartOfAStreamAndLargeBlocksOfOneWithoutFrames)
{
    // A Xing frame at the start of a 4 MB stream: the first 2 KiB confirm it, and the last
    // 256 bytes are looked at for tags at the end.
    {
        Bytes bytes = concat({mb::xingFrame(cbr128, 10000), mb::cbrStream(cbr128, 10)});
        bytes.resize(4'000'000);
        RecordingStream stream(bytes);
        TMpegInfo info;
        ASSERT_EQ(info.LoadFromStream(stream), MP3ERR_None);
        EXPECT_TRUE(info.Vbr());
        EXPECT_LE(stream.bytesRead(), 2048 + 256);
    }
    // Without a VBR header the frames of the next 32 KiB are compared with the first as well.
    {
        Bytes bytes = mb::cbrStream(cbr128, 100);
        bytes.resize(4'000'000);
        RecordingStream stream(bytes);
        TMpegInfo info;
        ASSERT_EQ(info.LoadFromStream(stream), MP3ERR_None);
        EXPECT_EQ(info.Dauer(), 250);
        EXPECT_LE(stream.bytesRead(), 2048 + 32 * 1024 + 256);
    }
    // A frame across the end of the first block: read again from the candidate on.
    {
        RecordingStream stream(concat({mb::zeros(1900), mb::cbrStream(cbr128, 3)}));
        TMpegInfo info;
        ASSERT_EQ(info.LoadFromStream(stream), MP3ERR_None);
        EXPECT_EQ(info.FirstHeaderPosition(), 1900);
        EXPECT_TRUE(stream.hasReadFrom(1900, 3 * 417));
    }
    // 1 MiB without a frame sync, then frames: blocks grow to 64 KiB, so few reads find them.
    {
        RecordingStream stream(concat({mb::junk(1 << 20), mb::cbrStream(cbr128, 3)}));
        TMpegInfo info;
        ASSERT_EQ(info.LoadFromStream(stream), MP3ERR_None);
        EXPECT_EQ(info.FirstHeaderPosition(), 1 << 20);
        EXPECT_LE(stream.reads.size(), 1u + 5u + (1u << 20) / (64u * 1024u) + 2u);
    }
    // A Xing frame across the block end: the tag is found all the same.
    {
        RecordingStream stream(concat({mb::zeros(1800), mb::xingFrame(cbr128, 5), mb::cbrStream(cbr128, 5)}));
        TMpegInfo info;
        ASSERT_EQ(info.LoadFromStream(stream), MP3ERR_None);
        EXPECT_EQ(info.FirstHeaderPosition(), 1800);
        EXPECT_TRUE(info.Vbr());
        EXPECT_EQ(info.Bitrate(), 127);  // 44.1 * 2085 / (5 * 144) = 127.7
    }
    // Frame and next header cut at the stream's end: the next header is incomplete.
    {
        Bytes bytes = concat({mb::zeros(1900), mb::cbrStream(cbr128, 2)});
        bytes.resize(1900 + 420);
        RecordingStream stream(bytes);
        TMpegInfo info;
        EXPECT_EQ(info.LoadFromStream(stream), MPEGERR_NoFrame);
    }
}

// The scan keeps the decoding of the last four bytes it met: a header must still come out of
// its own four bytes when the ones before differ in a single bit.
TEST(MpegInfo, RepeatedHeaderBytesAndHeadersThatDifferInOneField)
{
    const Bytes falseSyncs = [] {
        Bytes b;
        for (int i = 0; i < 1000; ++i)
            b.insert(b.end(), {0xFF, 0xFB, 0x90, 0x64});
        return b;
    }();
    Bytes alternating;  // padded and unpadded frames by turns, as encoders write them
    for (int i = 0; i < 5; ++i)
        alternating = concat({alternating, mb::frame(mb::Mpeg1Layer3_128k_44100_Padded), mb::frame(cbr128)});
    struct Case {
        const char* name;
        Bytes bytes;
        std::int64_t first;
        std::int32_t frames;
        std::uint8_t channelmode;
    };
    const Case cases[] = {
        // After 1000 false syncs of FF FB 90 64 (each one's next header is FB 90 64 FF): mono
        // frames, whose fourth byte alone differs.
        {"false_syncs_then_mono", concat({falseSyncs, mb::cbrStream(mb::Mpeg1Layer3_128k_44100_Mono, 10)}),
         4000, 10, 3},
        // The same four bytes as the false syncs open the real frames.
        {"false_syncs_then_same_header", concat({falseSyncs, mb::cbrStream(cbr128, 10)}), 4000, 10, 1},
        // 418 bytes, then 417: the frame length comes from each header's own padding bit.
        {"padding_by_turns", alternating, 0, 4175 / 418, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMpegInfo info;
        ASSERT_EQ(load(info, c.bytes), MP3ERR_None);
        EXPECT_EQ(info.FirstHeaderPosition(), c.first);
        EXPECT_EQ(info.Frames(), c.frames);
        EXPECT_EQ(info.Channelmode(), c.channelmode);
    }
    TMpegInfo none;
    EXPECT_EQ(load(none, falseSyncs), MPEGERR_NoFrame);
}

TEST(MpegInfo, StreamErrorsReachTheCaller)
{
    RecordingStream stream(concat({mb::zeros(5000), mb::cbrStream(cbr128, 10)}));
    stream.failReadsFrom(3000);
    TMpegInfo info;
    EXPECT_THROW(info.LoadFromStream(stream), platform::ReadError);
    EXPECT_FALSE(info.Valid());
    EXPECT_EQ(info.Filesize(), 5000 + 4170);
}

// Streams full of sync bytes and header fragments: the scan, which reads in blocks and passes
// quickly over bytes that cannot open a header, finds the same first frame as a plain search
// over the whole data. Frames of 208 bytes and more keep the data of each test inside the
// frame, so block boundaries cannot change the answer.
TEST(MpegInfo, AgreesWithAPlainSearchOnRandomStreams)
{
    const auto confirmedAt = [](const Bytes& d, std::int64_t q) {
        const auto n = static_cast<std::int64_t>(d.size());
        const TMpegHeader h = TMpegInfo::GetValidatedHeader(d, static_cast<std::int32_t>(q));
        if (!h.valid || q + h.framelength + 3 > n)
            return false;
        const TMpegHeader next = TMpegInfo::GetValidatedHeader(d, static_cast<std::int32_t>(q + h.framelength));
        if (!next.valid)
            return false;
        const std::int64_t third = q + h.framelength + next.framelength;
        return third + 3 <= n && d[third] == 0xFF && d[third + 1] >= 0xE0;
    };
    const mb::FrameKind* kinds[] = {&cbr128, &mb::Mpeg1Layer3_128k_44100_Padded, &mb::Mpeg2Layer3_64k_22050_Mono,
                                    &mb::Mpeg1Layer2_192k_48000};
    const std::uint8_t likely[] = {0xFF, 0xFF, 0xFF, 0xFB, 0xF3, 0xE3, 0xFD, 0x90, 0x80, 0x64, 0xC4, 0x00};
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    int confirmed = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes bytes;
        while (bytes.size() < 3000) {
            switch (bytes.empty() ? 0 : next(4)) {
            case 0:  // a run of bytes likely to form false headers
                for (std::uint32_t i = next(600); i > 0; --i)
                    bytes.push_back(likely[next(sizeof likely)]);
                break;
            case 1:  // a header without its frame
                mb::append(bytes, mb::frame(*kinds[next(4)]));
                bytes.resize(bytes.size() - next(200));
                break;
            default:  // frames
                mb::append(bytes, mb::cbrStream(*kinds[next(4)], 1 + next(3)));
            }
        }
        std::int64_t expected = -1;
        for (std::int64_t q = 0; q + 4 <= static_cast<std::int64_t>(bytes.size()) && expected < 0; ++q)
            if (confirmedAt(bytes, q))
                expected = q;
        TMpegInfo info;
        const TMP3Error result = load(info, bytes);
        ASSERT_EQ(info.FirstHeaderPosition(), expected) << "round " << round;
        EXPECT_EQ(result, expected >= 0 ? MP3ERR_None : MPEGERR_NoFrame);
        confirmed += expected >= 0;
    }
    EXPECT_GT(confirmed, 100);  // the streams do exercise both outcomes
    EXPECT_LT(confirmed, 300);
}

// ---- files -------------------------------------------------------------------------------

class MpegInfoFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() /
                ("liedwerk-mpeg-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    static std::u16string wide(const std::string& p) { return platform::fromNativePath(p); }

    std::filesystem::path m_dir;
};

TEST_F(MpegInfoFile, LoadsFromOffsetZero)
{
    const Bytes bytes = concat({mb::emptyId3v2Tag(500), mb::cbrStreamOfSize(cbr128, 4'000'000)});
    mb::writeFile(path("lied.mp3"), bytes);
    TMpegInfo info;
    ASSERT_EQ(info.LoadFromFile(wide(path("lied.mp3"))), MP3ERR_None);
    EXPECT_EQ(info.FirstHeaderPosition(), 510);
    EXPECT_EQ(info.Filesize(), 4'000'510);
    EXPECT_EQ(info.Dauer(), 250);
}

TEST_F(MpegInfoFile, FailedLoadKeepsThePreviousPlayingTime)
{
    const std::string text = "Dies ist eine Textdatei.\nSie enthaelt keine Frames.\n";
    const mb::FrameKind& mono = mb::Mpeg2Layer3_64k_22050_Mono;
    const struct {
        const char* name;
        Bytes bytes;
        bool fromFile;
        int version, samplerate, channelmode;  // of the last header decoded
    } cases[] = {
        {"text", Bytes(text.begin(), text.end()), false, 1, 44100, 1},
        {"text file", Bytes(text.begin(), text.end()), true, 1, 44100, 1},
        // MPEG 2 single channel: a Xing frame without a frame count, then two frames. The Xing
        // frame is confirmed and dropped for want of a count; the second frame lacks a third.
        // The header fields are then the dropped candidate's.
        {"dropped candidate", concat({mb::xingFrame(mono, std::nullopt), mb::cbrStream(mono, 2)}),
         false, 2, 22050, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMpegInfo info;
        ASSERT_EQ(load(info, mb::cbrStreamOfSize(cbr128, 4'000'000)), MP3ERR_None);
        ASSERT_EQ(info.Dauer(), 250);

        if (c.fromFile) {
            mb::writeFile(path("text.txt"), c.bytes);
            EXPECT_EQ(info.LoadFromFile(wide(path("text.txt"))), MPEGERR_NoFrame);
        } else {
            EXPECT_EQ(load(info, c.bytes), MPEGERR_NoFrame);
        }
        EXPECT_FALSE(info.Valid());
        EXPECT_EQ(info.FirstHeaderPosition(), -1);
        EXPECT_EQ(info.Filesize(), static_cast<std::int64_t>(c.bytes.size()));
        EXPECT_EQ(info.Version(), c.version);
        EXPECT_EQ(info.Samplerate(), c.samplerate);
        EXPECT_EQ(info.Channelmode(), c.channelmode);
        // ... the rest is left from the load before.
        EXPECT_EQ(info.Dauer(), 250);
        EXPECT_EQ(info.Frames(), 9592);
        EXPECT_EQ(info.Bitrate(), 128);
        EXPECT_FALSE(info.Vbr());
    }
}

TEST_F(MpegInfoFile, MissingFileLeavesTheStateAlone)
{
    TMpegInfo info;
    EXPECT_EQ(info.LoadFromFile(wide(path("fehlt.mp3"))), MP3ERR_NoFile);
    EXPECT_EQ(info.FirstHeaderPosition(), 0);
    EXPECT_EQ(info.Filesize(), 0);
    EXPECT_EQ(info.LoadFromFile(wide(m_dir.string())), MP3ERR_NoFile);  // a folder
    EXPECT_EQ(info.LoadFromFile(u""), MP3ERR_NoFile);
}

// Windows has no permission that takes reading away.
#ifndef _WIN32
TEST_F(MpegInfoFile, FileThatCannotBeOpened)
{
    // A file without read permission, opened by an ordinary user (root reads it anyway).
    const std::string unreadable = path("gesperrt.mp3");
    mb::writeFile(unreadable, mb::cbrStream(cbr128, 5));
    std::filesystem::permissions(unreadable, std::filesystem::perms::none);
    unprivileged::openToOthers(m_dir);
    TMpegInfo info;
    unprivileged::AsOrdinaryUser user;
    ASSERT_TRUE(user.active());
    const TMP3Error result = info.LoadFromFile(wide(unreadable));
    user.end();
    EXPECT_EQ(result, MP3ERR_FOpenR);
    EXPECT_EQ(info.FirstHeaderPosition(), 0);
}
#endif

} // namespace

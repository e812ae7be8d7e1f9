// The MPEG stream scan on any bytes, from offset 0 and from behind the ID3v2 tag. The scan
// passes over bytes quickly and reads the stream in blocks; a plain model of the scan, one
// candidate after the other over the whole input, must find the same frame and the same
// properties: the playing time of a frame count that a Xing, Info or VBRI header states, of
// counted frames, or of the bytes at the stream's bitrate, and free-format streams measured
// by the distance between their headers. Both start from the state that a previous load left, since a failed load keeps
// some of it. The header tests also run at arbitrary positions, inside and outside the data.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

namespace {

using Span = std::span<const std::uint8_t>;

constexpr std::int64_t HeaderBytes = 4;
constexpr std::int64_t BlockSize = 512;

// The properties of a load, as the model computes them.
struct State {
    TMP3Error result = MPEGERR_NoFrame;
    std::int64_t filesize = 0;
    std::int32_t version = 0, layer = 0, samplerate = 0, frames = 0, dauer = 0;
    bool protection = false, copyright = false, original = false, vbr = false, valid = false;
    std::uint16_t bitrate = 0;
    std::uint8_t channelmode = 0, extension = 0, emphasis = 0;
    std::int64_t firstHeaderPosition = 0;
    TDurationSource durationSource = DS_None;
    bool freeFormat = false;
    std::int64_t trailingTagBytes = 0;
};

State stateOf(const TMpegInfo& m, TMP3Error result)
{
    State s;
    s.result = result;
    s.filesize = m.Filesize();
    s.version = m.Version();
    s.layer = m.Layer();
    s.samplerate = m.Samplerate();
    s.frames = m.Frames();
    s.dauer = m.Dauer();
    s.protection = m.Protection();
    s.copyright = m.Copyright();
    s.original = m.Original();
    s.vbr = m.Vbr();
    s.valid = m.Valid();
    s.bitrate = m.Bitrate();
    s.channelmode = m.Channelmode();
    s.extension = m.Extension();
    s.emphasis = m.Emphasis();
    s.firstHeaderPosition = m.FirstHeaderPosition();
    s.durationSource = m.DurationSource();
    s.freeFormat = m.FreeFormat();
    s.trailingTagBytes = m.TrailingTagBytes();
    return s;
}

bool operator==(const State& a, const State& b)
{
    return a.result == b.result && a.filesize == b.filesize && a.version == b.version &&
           a.layer == b.layer && a.samplerate == b.samplerate && a.frames == b.frames &&
           a.dauer == b.dauer && a.protection == b.protection && a.copyright == b.copyright &&
           a.original == b.original && a.vbr == b.vbr && a.valid == b.valid &&
           a.bitrate == b.bitrate && a.channelmode == b.channelmode && a.extension == b.extension &&
           a.emphasis == b.emphasis && a.firstHeaderPosition == b.firstHeaderPosition &&
           a.durationSource == b.durationSource && a.freeFormat == b.freeFormat &&
           a.trailingTagBytes == b.trailingTagBytes;
}

// The low 16 bits of a truncated value.
std::uint16_t low16(double v)
{
    double r = std::fmod(v, 65536.0);
    if (r < 0)
        r += 65536.0;
    return static_cast<std::uint16_t>(r);
}

bool holds(Span d, std::int64_t at, const char* text)
{
    const auto len = static_cast<std::int64_t>(std::strlen(text));
    return at >= 0 && at + len <= static_cast<std::int64_t>(d.size()) &&
           std::memcmp(d.data() + at, text, static_cast<std::size_t>(len)) == 0;
}

std::int64_t le32(Span d, std::int64_t at)
{
    const auto* p = d.data() + at;
    return std::int64_t{p[0]} | std::int64_t{p[1]} << 8 | std::int64_t{p[2]} << 16 | std::int64_t{p[3]} << 24;
}

// The audio's end: before an ID3v1 record, then before any run of Lyrics3v2 blocks and APE
// tags (at most 8), none of them reaching before from.
std::int64_t audioEnd(Span d, std::int64_t from, std::int64_t& otherBytes)
{
    std::int64_t end = static_cast<std::int64_t>(d.size());
    otherBytes = 0;
    if (from >= end)
        return end;
    if (end - 128 >= from && holds(d, end - 128, "TAG"))
        end -= 128;
    const std::int64_t record = end;
    for (int i = 0; i < 8; ++i) {
        std::int64_t start = -1;
        if (end - 15 >= from && holds(d, end - 9, "LYRICS200")) {
            std::int64_t size = 0;
            bool digits = true;
            for (std::int64_t k = end - 15; k < end - 9; ++k) {
                digits = digits && d[static_cast<std::size_t>(k)] >= '0' && d[static_cast<std::size_t>(k)] <= '9';
                size = size * 10 + (d[static_cast<std::size_t>(k)] - '0');
            }
            if (digits && end - 15 - size >= from && holds(d, end - 15 - size, "LYRICSBEGIN"))
                start = end - 15 - size;
        }
        if (start < 0 && end - 32 >= from && holds(d, end - 32, "APETAGEX")) {
            const std::int64_t size = le32(d, end - 20);
            const bool header = (le32(d, end - 12) & 0x80000000) != 0;
            const std::int64_t at = end - size - (header ? 32 : 0);
            if (size >= 32 && at >= from && (!header || holds(d, at, "APETAGEX")))
                start = at;
        }
        if (start < 0)
            break;
        end = start;
    }
    otherBytes = record - end;
    return end;
}

// Whether next belongs to the stream of h: a frame of its version, layer and sample rate with
// a bitrate of its own.
bool sameStream(const TMpegHeader& next, const TMpegHeader& h)
{
    return next.valid && next.bitrate != 0 && next.version == h.version && next.layer == h.layer &&
           next.samplerate == h.samplerate;
}

// The header at p, if it continues the stream of h and its frame ends by limit.
bool continues(Span d, std::int64_t p, std::int64_t limit, const TMpegHeader& h, TMpegHeader& next)
{
    if (p + 4 > limit)
        return false;
    next = TMpegInfo::GetValidatedHeader(d, static_cast<std::int32_t>(p));
    return sameStream(next, h) && p + next.framelength <= limit;
}

// The fields that every taken candidate copies from its header.
void takeHeaderFields(State& s, const TMpegHeader& h)
{
    s.version = h.version;
    s.layer = h.layer;
    s.protection = h.protection;
    s.samplerate = h.samplerate;
    s.channelmode = h.channelmode;
    s.extension = h.extension;
    s.copyright = h.copyright;
    s.original = h.original;
    s.emphasis = h.emphasis;
}

// Samples per frame.
std::int64_t samplesPerFrame(const TMpegHeader& h)
{
    return h.layer == 1 ? 384 : h.layer == 3 && h.version != 1 ? 576 : 1152;
}

// The playing time of frames, whatever stated or counted them.
std::int32_t seconds(std::int64_t frames, const TMpegHeader& h)
{
    return static_cast<std::int32_t>(std::min<std::int64_t>(frames * samplesPerFrame(h) / h.samplerate, INT32_MAX));
}

// Where the Xing or Info tag sits: behind the side information, which is 32 bytes (17 in
// mono) for MPEG 1, 17 (9) for MPEG 2 and 2.5, after the 4 header bytes.
std::int64_t xingTagAt(const TMpegHeader& h)
{
    return h.version == 1 ? (h.channelmode == 3 ? 21 : 36) : (h.channelmode == 3 ? 13 : 21);
}

// The "Info" header of the frame at at in data: the tag, 4 flag bytes and the frame count
// where bit 0 of the last flag byte says so; 12 bytes in all, as for "Xing".
TXingHeader infoHeader(const TMpegHeader& h, Span data, std::int64_t at)
{
    TXingHeader x;
    const std::int64_t tag = at + xingTagAt(h);
    if (tag + 12 > static_cast<std::int64_t>(data.size()) || std::memcmp(data.data() + tag, "Info", 4) != 0)
        return x;
    const auto* p = data.data() + tag;
    if (p[7] & 1)
        x.Frames = static_cast<std::int32_t>(std::uint32_t{p[8]} << 24 | std::uint32_t{p[9]} << 16 |
                                             std::uint32_t{p[10]} << 8 | p[11]);
    x.Size = h.framelength;
    x.valid = true;
    return x;
}

// A stream of one bitrate: its bytes at that bitrate; false drops the candidate.
bool takeConstant(State& s, std::int32_t bitrate, std::int64_t length, std::int64_t bytes)
{
    s.frames = static_cast<std::int32_t>(bytes / length);
    s.bitrate = static_cast<std::uint16_t>(bitrate);
    s.vbr = false;
    if (s.bitrate == 0)
        return false;
    s.dauer = static_cast<std::int32_t>(bytes * 8 / (std::int64_t{s.bitrate} * 1000));
    s.durationSource = DS_Cbr;
    return true;
}

// Assigns a candidate's properties; false drops it (a Xing or VBRI header without a frame
// count, or with one that the bytes behind it cannot hold: less than 1 kbit/s). x is its Xing or VBRI header, info its "Info" header (an encoder's mark of a constant
// bitrate, so the frames after it are not compared), next the header of the frame behind it
// where it was decoded.
bool take(State& s, const TMpegHeader& h, const TXingHeader& x, TDurationSource source, const TXingHeader& info,
          const TMpegHeader& next, std::int64_t q, Span d)
{
    const auto n = static_cast<std::int64_t>(d.size());
    // Frames near the start at another bitrate than the first, without a VBR header.
    std::int64_t differing = -1;
    if (!x.valid && !info.valid) {
        TMpegHeader frame;
        for (std::int64_t p = q; p < q + 32 * 1024 && continues(d, p, n, h, frame);) {
            p += frame.framelength;
            if (frame.bitrate != h.bitrate) {
                differing = p;
                break;
            }
        }
    }
    std::int64_t other = 0;
    const std::int64_t end = audioEnd(d, q + h.framelength, other);
    takeHeaderFields(s, h);
    s.freeFormat = false;
    if (x.valid) {
        if (x.Frames <= 0)
            return false;
        const std::int64_t a = end - q - x.Size;
        s.bitrate = low16(std::trunc(h.samplerate / 1000.0 * double(a) /
                                     (double(x.Frames) * TMpegInfo::FrameSizeFactor(h.version, h.layer))));
        s.vbr = true;
        if (s.bitrate == 0)
            return false;
        s.frames = x.Frames;
        s.dauer = seconds(x.Frames, h);
        s.durationSource = source;
    } else if (info.valid) {
        const TMpegHeader& behind = sameStream(next, h) ? next : h;
        if (info.Frames > 0) {
            s.bitrate = static_cast<std::uint16_t>(behind.bitrate);
            s.vbr = false;
            s.frames = info.Frames;
            s.dauer = seconds(info.Frames, h);
            s.durationSource = DS_Info;
        } else if (!takeConstant(s, behind.bitrate,
                                 TMpegInfo::GetFramelength(behind.version, behind.layer, behind.bitrate,
                                                           behind.samplerate, false),
                                 end - q - h.framelength)) {
            return false;
        }
    } else if (differing >= 0 && differing <= end) {
        std::int64_t frames = 0;
        std::int64_t p = q;
        TMpegHeader frame;
        while (continues(d, p, end, h, frame)) {
            ++frames;
            p += frame.framelength;
        }
        const std::int64_t samples = frames * samplesPerFrame(h);
        s.dauer = seconds(frames, h);
        s.bitrate = low16(double((p - q) * 8 * h.samplerate / (samples * 1000)));
        s.frames = static_cast<std::int32_t>(frames);
        s.vbr = false;
        s.durationSource = DS_Frames;
    } else if (!takeConstant(s, h.bitrate, h.framelength, end - q)) {
        return false;
    }
    s.trailingTagBytes = other;
    return true;
}

// A free-format candidate at q: the first header of its stream among the next 16 frame syncs,
// no closer than a frame can be long (the side information, or 8 kbit/s) and no farther than
// 640 kbit/s allow, sets the frames' length; the frame behind it must start with a header of
// the stream where that length and its padding say.
bool takeFreeFormat(State& s, const TMpegHeader& h, std::int64_t q, Span d)
{
    const auto n = static_cast<std::int64_t>(d.size());
    const std::uint8_t* first = d.data() + q;
    const auto same = [&](std::int64_t p) {
        return d[p] == 0xFF && d[p + 1] == first[1] && (d[p + 2] & 0xFC) == (first[2] & 0xFC) &&
               (d[p + 3] & 0xCF) == (first[3] & 0xCF);
    };
    const auto padding = [&](std::int64_t p) -> std::int64_t { return (d[p + 2] & 0x02) ? (h.layer == 1 ? 4 : 1) : 0; };
    const std::int64_t shortest = std::max<std::int64_t>(h.layer == 3 ? xingTagAt(h) : 4,
                                                         TMpegInfo::GetFramelength(h.version, h.layer, 8, h.samplerate, false));
    const std::int64_t longest = TMpegInfo::GetFramelength(h.version, h.layer, 640, h.samplerate, true);
    std::int64_t second = -1;
    int syncs = 0;
    for (std::int64_t p = q + 1; p + 4 <= n && p - q <= longest; ++p) {
        if (d[p] != 0xFF || d[p + 1] < 0xE0)
            continue;
        if (same(p)) {
            second = p - q >= shortest ? p : -1;
            break;
        }
        if (++syncs == 16)
            break;
    }
    if (second < 0)
        return false;
    const std::int64_t length = second - q - padding(q);
    const std::int64_t third = second + length + padding(second);
    if (third + 4 > n || !same(third))
        return false;

    takeHeaderFields(s, h);
    s.freeFormat = true;
    const std::int64_t perKbit = 1000 * TMpegInfo::FrameSizeFactor(h.version, h.layer);
    s.bitrate = low16(double((length * h.samplerate + perKbit / 2) / perKbit));
    TMpegHeader sized = h;
    sized.framelength = static_cast<std::uint16_t>(second - q);
    const Span frame = d.subspan(static_cast<std::size_t>(q), static_cast<std::size_t>(second - q));
    const TXingHeader xing = TMpegInfo::GetXingHeader(sized, frame, 0);
    const TXingHeader vbri = TMpegInfo::GetVBRIHeader(sized, frame, 0);
    const TXingHeader info = infoHeader(sized, frame, 0);
    s.vbr = xing.valid || vbri.valid;
    const TXingHeader& counted = xing.valid ? xing : vbri.valid ? vbri : info;
    std::int64_t other = 0;
    const std::int64_t end = audioEnd(d, second, other);
    if (counted.Frames > 0) {
        s.frames = counted.Frames;
        s.dauer = seconds(counted.Frames, h);
        s.durationSource = xing.valid ? DS_Xing : vbri.valid ? DS_Vbri : DS_Info;
    } else {
        std::int64_t frames = 0;
        for (std::int64_t p = counted.valid ? second : q; p + 4 <= end && same(p);) {
            p += length + padding(p);
            if (p > end)
                break;
            ++frames;
        }
        s.frames = static_cast<std::int32_t>(std::min<std::int64_t>(frames, INT32_MAX));
        s.dauer = seconds(frames, h);
        s.durationSource = DS_Frames;
    }
    s.trailingTagBytes = other;
    return true;
}

// The scan as the format describes it: every position in turn, with the 512-byte blocks only
// deciding which bytes the VBR tests may see.
void modelLoad(State& s, Span d, std::int64_t start)
{
    const auto n = static_cast<std::int64_t>(d.size());
    s.result = MPEGERR_NoFrame;
    s.valid = false;
    s.firstHeaderPosition = -1;
    s.filesize = n;
    std::int64_t bs = start;
    std::int64_t be = std::min(start + BlockSize, n);
    for (std::int64_t q = start; q + HeaderBytes <= n; ++q) {
        if (q + HeaderBytes == be && bs != q) {
            bs = q;
            be = std::min(q + BlockSize, n);
        }
        const TMpegHeader h = TMpegInfo::GetValidatedHeader(d, static_cast<std::int32_t>(q));
        // A header that names the free-format bitrate, of a version, layer and sample rate
        // that exist.
        if (d[q] == 0xFF && d[q + 1] >= 0xE0 && (d[q + 2] >> 4) == 0 && h.version != 0 && h.layer != 4 &&
            h.samplerate != 0) {
            if (!takeFreeFormat(s, h, q, d))
                continue;
            s.valid = true;
            s.firstHeaderPosition = q;
            s.result = MP3ERR_None;
            return;
        }
        if (!h.valid)
            continue;
        const std::int64_t fl = h.framelength;
        if (q + fl + 3 > n)
            continue;
        Span data;
        std::int32_t at = 0;
        if (q + fl + HeaderBytes <= be) {
            data = d.subspan(static_cast<std::size_t>(bs), static_cast<std::size_t>(be - bs));
            at = static_cast<std::int32_t>(q - bs);
        } else {
            data = d.subspan(static_cast<std::size_t>(q),
                             static_cast<std::size_t>(std::min(q + fl + HeaderBytes, n) - q));
        }
        TMpegHeader next;
        const auto follows = [&] {
            next = TMpegInfo::GetValidatedHeader(data, at + static_cast<std::int32_t>(fl));
            if (!next.valid)
                return false;
            const std::int64_t third = q + fl + next.framelength;
            if (third + 3 > n)
                return false;
            return d[static_cast<std::size_t>(third)] == 0xFF && d[static_cast<std::size_t>(third + 1)] >= 0xE0;
        };
        TXingHeader x = TMpegInfo::GetXingHeader(h, data, at);
        const TXingHeader info = x.valid ? TXingHeader{} : infoHeader(h, data, at);
        TDurationSource source = DS_Xing;
        bool confirmed;
        if (x.valid) {
            confirmed = follows();
        } else {
            x = TMpegInfo::GetVBRIHeader(h, data, at);
            source = DS_Vbri;
            confirmed = x.valid || follows();
        }
        if (!confirmed || !take(s, h, x, source, x.valid ? TXingHeader{} : info, next, q, d))
            continue;
        s.valid = true;
        s.firstHeaderPosition = q;
        s.result = MP3ERR_None;
        return;
    }
}

// A short CBR stream whose load leaves every property set, so that a failed load afterwards
// shows what it keeps.
const std::vector<std::uint8_t>& previousStream()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(3 * 417 + 10, 0);
        for (std::size_t f = 0; f < 3; ++f) {
            b[f * 417] = 0xFF;
            b[f * 417 + 1] = 0xFB;
            b[f * 417 + 2] = 0x90;
            b[f * 417 + 3] = 0x64;
        }
        return b;
    }();
    return bytes;
}

void checkLoad(Span bytes, std::int64_t start)
{
    TMpegInfo info;
    platform::MemoryStream previous(previousStream());
    FUZZ_CHECK(info.LoadFromStream(previous) == MP3ERR_None);
    State model = stateOf(info, MP3ERR_None);

    platform::MemoryStream stream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    stream.setPosition(start);
    const TMP3Error result = info.LoadFromStream(stream);
    const State got = stateOf(info, result);
    modelLoad(model, bytes, start);
    FUZZ_CHECK(got == model);
    FUZZ_CHECK(got.valid == (result == MP3ERR_None));
    FUZZ_CHECK(!got.valid || (got.firstHeaderPosition >= start &&
                              got.firstHeaderPosition + HeaderBytes <= static_cast<std::int64_t>(bytes.size())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::silenceNotices();
    const Span bytes(data, size);

    checkLoad(bytes, 0);

    // From behind the tag, as every caller does.
    platform::MemoryStream file(std::vector<std::uint8_t>(data, data + size));
    TID3v2Tag tag;
    try {
        (void)tag.ReadFromStream(file);
    } catch (const platform::ReadError&) {
    }
    if (tag.Exists() && tag.Size() > 0)
        checkLoad(bytes, tag.Size());

    // The header tests at positions the input chooses, most of them far off.
    if (size >= 8) {
        for (std::size_t i = 0; i + 4 <= 8; i += 4) {
            const auto position = static_cast<std::int32_t>(
                (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                (std::uint32_t{data[i + 2]} << 8) | data[i + 3]);
            for (std::int32_t p : {position, static_cast<std::int32_t>(position % (static_cast<std::int32_t>(size) + 1))}) {
                const TMpegHeader h = TMpegInfo::GetValidatedHeader(bytes, p);
                FUZZ_CHECK(!h.valid || (p >= 0 && static_cast<std::size_t>(p) + 4 <= size));
                (void)TMpegInfo::GetXingHeader(h, bytes, p);
                (void)TMpegInfo::GetVBRIHeader(h, bytes, p);
            }
        }
    }
    return 0;
}

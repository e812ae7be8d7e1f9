// The MPEG stream scan on any bytes, from offset 0 and from behind the ID3v2 tag. The scan
// passes over bytes quickly and reads the stream in blocks; a plain model of the scan, one
// candidate after the other over the whole input, must find the same frame and the same
// properties. Both start from the state that a previous load left, since a failed load keeps
// some of it. The header tests also run at arbitrary positions, inside and outside the data.
#include <cmath>
#include <cstddef>
#include <cstdint>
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
    return s;
}

bool operator==(const State& a, const State& b)
{
    return a.result == b.result && a.filesize == b.filesize && a.version == b.version &&
           a.layer == b.layer && a.samplerate == b.samplerate && a.frames == b.frames &&
           a.dauer == b.dauer && a.protection == b.protection && a.copyright == b.copyright &&
           a.original == b.original && a.vbr == b.vbr && a.valid == b.valid &&
           a.bitrate == b.bitrate && a.channelmode == b.channelmode && a.extension == b.extension &&
           a.emphasis == b.emphasis && a.firstHeaderPosition == b.firstHeaderPosition;
}

// The low 16 bits of a truncated value.
std::uint16_t low16(double v)
{
    double r = std::fmod(v, 65536.0);
    if (r < 0)
        r += 65536.0;
    return static_cast<std::uint16_t>(r);
}

// Assigns a candidate's properties; false drops it (no frame count, bitrate 0).
bool take(State& s, const TMpegHeader& h, const TXingHeader& x, std::int64_t q, std::int64_t n)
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
    if (x.valid) {
        const std::int64_t a = n - q - x.Size;
        const double divisor = double(x.Frames) * TMpegInfo::FrameSizeFactor(h.version, h.layer);
        if (divisor == 0)
            return false;
        s.bitrate = low16(std::trunc(h.samplerate / 1000.0 * double(a) / divisor));
        s.vbr = true;
        if (s.bitrate == 0)
            return false;
        s.dauer = static_cast<std::int32_t>(a * 8 / (std::int64_t{s.bitrate} * 1000));
        s.frames = x.Frames;
    } else {
        const std::int64_t a = n - q;
        s.frames = static_cast<std::int32_t>(a / h.framelength);
        s.bitrate = static_cast<std::uint16_t>(h.bitrate);
        s.vbr = false;
        if (s.bitrate == 0)
            return false;
        s.dauer = static_cast<std::int32_t>(a * 8 / (std::int64_t{s.bitrate} * 1000));
    }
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
        const auto follows = [&] {
            const TMpegHeader next = TMpegInfo::GetValidatedHeader(data, at + static_cast<std::int32_t>(fl));
            if (!next.valid)
                return false;
            const std::int64_t third = q + fl + next.framelength;
            if (third + 3 > n)
                return false;
            return d[static_cast<std::size_t>(third)] == 0xFF && d[static_cast<std::size_t>(third + 1)] >= 0xE0;
        };
        TXingHeader x = TMpegInfo::GetXingHeader(h, data, at);
        bool confirmed;
        if (x.valid) {
            confirmed = follows();
        } else {
            x = TMpegInfo::GetVBRIHeader(h, data, at);
            confirmed = x.valid || follows();
        }
        if (!confirmed || !take(s, h, x, q, n))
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

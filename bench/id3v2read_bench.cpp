// Reading an ID3v2 tag from memory: (a) 30 short text frames, (b) a 2 MB picture. With
// TagLib installed, TagLib parses the same bytes side by side, once as a whole MPEG file over
// a memory stream (what a program reading an MP3 does) and once as a bare tag.
#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/Stream.h"
#include "support/Id3v2Builder.h"
#include "tags/LiedTags.h"

#ifdef LIEDWERK_HAVE_TAGLIB
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#endif

using namespace id3test;

namespace {

constexpr const char* TextIds[30] = {
    "TIT1", "TIT2", "TIT3", "TPE1", "TPE2", "TPE3", "TPE4", "TALB", "TCOM", "TCON",
    "TCOP", "TENC", "TEXT", "TKEY", "TLAN", "TLEN", "TMED", "TOAL", "TOFN", "TOLY",
    "TOPE", "TORY", "TOWN", "TPOS", "TPUB", "TRCK", "TRSN", "TRSO", "TSRC", "TSSE",
};

constexpr std::size_t PictureSize = 2 * 1024 * 1024;

// A file: the tag, 1 KB of padding inside it, and 4 KB standing in for the audio.
Bytes fileWithTag(const Bytes& frames)
{
    return cat({tag(3, 0, cat({frames, zeros(1024)})), Bytes(4096, 0x55)});
}

const Bytes& textFile()
{
    static const Bytes file = [] {
        Bytes frames;
        for (int i = 0; i < 30; ++i)
            frames = cat({frames, textFrame(3, TextIds[i], "Wert Nummer " + std::to_string(i))});
        return fileWithTag(frames);
    }();
    return file;
}

const Bytes& pictureFile()
{
    static const Bytes file = [] {
        Bytes picture(PictureSize);
        for (std::size_t i = 0; i < picture.size(); ++i)
            picture[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
        const Bytes apic = cat({bytes({0}), ascii("image/jpeg"), bytes({0, 3, 0}), picture});
        return fileWithTag(cat({textFrame(3, "TIT2", "Titel"), id3test::frame(3, "APIC", apic)}));
    }();
    return file;
}

void liedwerkRead(benchmark::State& state, const Bytes& file, std::size_t frames)
{
    platform::MemoryStream stream(file);
    TID3v2Tag tag;
    for (auto _ : state) {
        const TMP3Error result = tag.ReadFromStream(stream);
        if (result != MP3ERR_None || tag.Frames.size() != frames) {
            state.SkipWithError("tag not read");
            break;
        }
        benchmark::DoNotOptimize(tag.Frames.back()->DataBytes().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tag.Size()));
}

void BM_Liedwerk_30TextFrames(benchmark::State& state)
{
    liedwerkRead(state, textFile(), 30);
}

void BM_Liedwerk_2MBPicture(benchmark::State& state)
{
    liedwerkRead(state, pictureFile(), 2);
}

// What one plain copy of the picture costs: the floor for (b).
void BM_Memcpy_2MB(benchmark::State& state)
{
    const Bytes& file = pictureFile();
    std::vector<std::uint8_t> target(PictureSize);
    for (auto _ : state) {
        std::memcpy(target.data(), file.data() + 64, PictureSize);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_Liedwerk_30TextFrames);
BENCHMARK(BM_Liedwerk_2MBPicture);
BENCHMARK(BM_Memcpy_2MB);

#ifdef LIEDWERK_HAVE_TAGLIB

TagLib::ByteVector toByteVector(const Bytes& file)
{
    return TagLib::ByteVector(reinterpret_cast<const char*>(file.data()), static_cast<unsigned int>(file.size()));
}

// The whole road of a program that reads an MP3's tags, without the audio properties.
void taglibFileRead(benchmark::State& state, const Bytes& file, unsigned frames)
{
    const TagLib::ByteVector data = toByteVector(file);
    for (auto _ : state) {
        TagLib::ByteVectorStream stream(data);
        TagLib::MPEG::File mpeg(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag();
        if (!tag || tag->frameList().size() != frames) {
            state.SkipWithError("TagLib did not read the tag");
            break;
        }
        benchmark::DoNotOptimize(tag->frameList().back());
    }
}

// The tag alone, from bytes already in memory (TagLib shares them instead of copying).
class BareTag : public TagLib::ID3v2::Tag {
public:
    explicit BareTag(const TagLib::ByteVector& file)
    {
        header()->setData(file.mid(0, TagLib::ID3v2::Header::size()));
        parse(file.mid(TagLib::ID3v2::Header::size(), header()->tagSize()));
    }
};

void taglibTagRead(benchmark::State& state, const Bytes& file, unsigned frames)
{
    const TagLib::ByteVector data = toByteVector(file);
    for (auto _ : state) {
        BareTag tag(data);
        if (tag.frameList().size() != frames) {
            state.SkipWithError("TagLib did not read the tag");
            break;
        }
        benchmark::DoNotOptimize(tag.frameList().back());
    }
}

void BM_TagLibFile_30TextFrames(benchmark::State& state)
{
    taglibFileRead(state, textFile(), 30);
}

void BM_TagLibFile_2MBPicture(benchmark::State& state)
{
    taglibFileRead(state, pictureFile(), 2);
}

void BM_TagLibTag_30TextFrames(benchmark::State& state)
{
    taglibTagRead(state, textFile(), 30);
}

void BM_TagLibTag_2MBPicture(benchmark::State& state)
{
    taglibTagRead(state, pictureFile(), 2);
}

BENCHMARK(BM_TagLibFile_30TextFrames);
BENCHMARK(BM_TagLibFile_2MBPicture);
BENCHMARK(BM_TagLibTag_30TextFrames);
BENCHMARK(BM_TagLibTag_2MBPicture);

#endif

} // namespace

BENCHMARK_MAIN();

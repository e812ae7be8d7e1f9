// Writes the seed corpus of the fuzz targets: small files built field by field with the
// tests' own builders, one folder per target.
//
//   make_corpus OUTPUT_FOLDER
//
// gives OUTPUT_FOLDER/id3v2_read_fuzz, .../id3v1_read_fuzz, .../mpeg_fuzz, .../roundtrip_fuzz and
// .../frame_edits_fuzz, each holding files named after their case.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/Id3v2Builder.h"
#include "support/Mp3Builder.h"

namespace {

using id3test::ascii;
using id3test::bytes;
using id3test::Bytes;
using id3test::cat;
using id3test::zeros;
namespace mp3 = mp3builder;

struct Seed {
    std::string name;
    Bytes data;
};

Bytes utf16(std::u16string_view text, bool bom = true)
{
    Bytes b = bom ? bytes({0xFF, 0xFE}) : Bytes{};
    for (char16_t c : text) {
        b.push_back(static_cast<std::uint8_t>(c & 0xFF));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return b;
}

// A little audio after a tag: three CBR frames, enough for the scan to confirm the first.
Bytes audio()
{
    return mp3::cbrStream(mp3::Mpeg1Layer3_128k_44100, 3);
}

// An ID3v1.1 record: title, artist, album, year, comment, track 7, genre 17.
Bytes id3v1Record(bool withTrack)
{
    Bytes r = cat({ascii("TAG"), ascii("Title"), zeros(25), ascii("Artist"), zeros(24),
                   ascii("Album"), zeros(25), ascii("1999"), ascii("A comment"), zeros(21)});
    if (withTrack)
        r[126] = 7;
    r.push_back(17);
    return r;
}

// The frames of every kind in one version (identifiers of v2.3/v2.4, or of v2.2).
Bytes framesOfEveryKind(int v)
{
    using id3test::frame;
    using id3test::textFrame;
    const bool v22 = v == 2;
    const Bytes picture = v22 ? cat({bytes({0}), ascii("PNG"), bytes({3}), ascii("cover"), bytes({0}), bytes({0x89, 0x50, 0x4E, 0x47})})
                              : cat({bytes({0}), ascii("image/png"), bytes({0, 3}), ascii("cover"), bytes({0}), bytes({0x89, 0x50, 0x4E, 0x47})});
    return cat({
        textFrame(v, v22 ? "TT2" : "TIT2", "A title"),
        frame(v, v22 ? "TP1" : "TPE1", cat({bytes({1}), utf16(u"K\u00fcnstler\u0416"), bytes({0, 0})})),
        frame(v, v22 ? "TAL" : "TALB", cat({bytes({2}), bytes({0x00, 0x41, 0x04, 0x16})})),
        frame(v, v22 ? "TCO" : "TCON", cat({bytes({3}), ascii("(17)Rock \xC3\xA4")})),
        textFrame(v, v22 ? "TYE" : (v == 4 ? "TDRC" : "TYER"), "1999"),
        textFrame(v, v22 ? "TRK" : "TRCK", "3/12"),
        frame(v, v22 ? "TXX" : "TXXX", cat({bytes({1}), utf16(u"desc"), bytes({0, 0}), utf16(u"value")})),
        frame(v, v22 ? "COM" : "COMM", cat({bytes({0}), ascii("eng"), bytes({0}), ascii("comment")})),
        frame(v, v22 ? "COM" : "COMM", cat({bytes({1}), ascii("deu"), utf16(u"d"), bytes({0, 0}), utf16(u"Kommentar")})),
        frame(v, v22 ? "ULT" : "USLT", cat({bytes({0}), ascii("eng"), ascii("verse"), bytes({0}), ascii("la la")})),
        frame(v, v22 ? "WXX" : "WXXX", cat({bytes({0}), ascii("home"), bytes({0}), ascii(" http://example.org/ ")})),
        frame(v, v22 ? "WCM" : "WCOM", ascii("http://example.org/buy")),
        frame(v, v22 ? "PIC" : "APIC", picture),
        frame(v, v22 ? "POP" : "POPM", cat({ascii("someone@example.org"), bytes({0, 0xC8, 0, 0, 1, 0})})),
        frame(v, v22 ? "PRV" : "PRIV", cat({ascii("owner"), bytes({0, 1, 2, 3})})),
        frame(v, v22 ? "ZZZ" : "ZZZZ", ascii("unknown kind")),
    });
}

std::vector<Seed> id3v2Seeds()
{
    using id3test::frame;
    using id3test::tag;
    using id3test::tagHeader;
    using id3test::textFrame;
    std::vector<Seed> s;
    for (int v : {2, 3, 4}) {
        const std::string ver = "v2." + std::to_string(v);
        s.push_back({ver + "_every_kind", cat({tag(v, 0, framesOfEveryKind(v)), audio()})});
        s.push_back({ver + "_padding", tag(v, 0, cat({textFrame(v, v == 2 ? "TT2" : "TIT2", "x"), zeros(64)}))});
    }
    // Whole-tag unsynchronisation of v2.3: FF 00 E0 inside a frame, FF 00 at the end.
    s.push_back({"v2.3_unsynchronised",
                 tag(3, 0x80, cat({frame(3, "PRIV", bytes({'o', 0, 0xFF, 0x00, 0xE0, 0x41, 0xFF, 0x00, 0x00, 0x42})), zeros(8)}))});
    // v2.4 per-frame flags: unsynchronisation, group byte plus data length, compression.
    s.push_back({"v2.4_frame_flags",
                 tag(4, 0, cat({frame(4, "TIT2", bytes({0, 0x41, 0xFF, 0x00, 0xE0, 0x42}), 0, 0x02),
                                frame(4, "TPE1", cat({bytes({0x07}), id3test::synchsafe(3), bytes({0, 'a', 'b'})}), 0, 0x41),
                                frame(4, "TALB", bytes({0, 0, 0, 5, 0x78, 0x9C, 0x03, 0, 0}), 0, 0x09)}))});
    s.push_back({"v2.3_frame_flags",
                 tag(3, 0, cat({frame(3, "TIT2", bytes({0x05, 0, 'g', 'r', 'p'}), 0xE0, 0x20),
                                frame(3, "TPE1", bytes({0, 0, 0, 4, 1, 2, 3, 4}), 0, 0x80)}))});
    // Extended headers: v2.3 counts the bytes after its size, v2.4 the whole header.
    s.push_back({"v2.3_extended_header",
                 tag(3, 0x40, cat({id3test::bigEndian32(6), zeros(6), textFrame(3, "TIT2", "x")}))});
    s.push_back({"v2.4_extended_header_footer",
                 cat({tag(4, 0x50, cat({id3test::synchsafe(6), bytes({1, 0}), textFrame(4, "TIT2", "x")})),
                      ascii("3DI"), bytes({4, 0, 0x10}), id3test::synchsafe(20)})});
    s.push_back({"v2.2_compressed", tag(2, 0x40, zeros(16))});
    s.push_back({"v2.3_frame_cut_short", cat({tagHeader(3, 0, 40), ascii("TIT2"), id3test::bigEndian32(100), bytes({0, 0}), ascii("abc")})});
    s.push_back({"v2.3_size_beyond_file", cat({tagHeader(3, 0, 5000), textFrame(3, "TIT2", "x")})});
    s.push_back({"v2.3_empty", tag(3, 0, {})});
    s.push_back({"v2.3_with_id3v1", cat({tag(3, 0, textFrame(3, "TIT2", "x")), audio(), id3v1Record(true)})});
    // Values as ID3v2.4 taggers write them: several in a frame, each ended by a terminator (in
    // UTF-16 each with its mark), a bare genre number, a URL with a terminator.
    s.push_back({"v2.4_values", tag(4, 0, cat({
        frame(4, "TPE1", cat({bytes({3}), ascii("Anna"), bytes({0}), ascii("Bernd"), bytes({0})})),
        frame(4, "TIT2", cat({bytes({1}), utf16(u"Eins"), bytes({0, 0}), utf16(u"Zwei"), bytes({0, 0})})),
        frame(4, "TCON", cat({bytes({0}), ascii("17"), bytes({0}), ascii("148")})),
        frame(4, "TXXX", cat({bytes({0}), ascii("d"), bytes({0}), ascii("x"), bytes({0}), ascii("y")})),
        frame(4, "WOAR", cat({ascii("http://example.org/artist"), bytes({0})})),
        zeros(16)}))});
    return s;
}

std::vector<Seed> id3v1Seeds()
{
    std::vector<Seed> s;
    s.push_back({"v1.1_after_audio", cat({audio(), id3v1Record(true)})});
    s.push_back({"v1.0_alone", id3v1Record(false)});
    Bytes lower = id3v1Record(true);
    lower[0] = 't';
    s.push_back({"lower_case_tag", lower});
    Bytes high = id3v1Record(false);
    for (std::size_t i = 3; i < 33; ++i)
        high[i] = static_cast<std::uint8_t>(0x80 + i);
    high[127] = 255;
    s.push_back({"v1.0_high_bytes_no_genre", high});
    s.push_back({"too_short", zeros(100)});
    return s;
}

std::vector<Seed> mpegSeeds()
{
    std::vector<Seed> s;
    s.push_back({"cbr_mpeg1_layer3", audio()});
    s.push_back({"cbr_padded", mp3::cbrStream(mp3::Mpeg1Layer3_128k_44100_Padded, 3)});
    s.push_back({"cbr_mpeg2_mono", mp3::cbrStream(mp3::Mpeg2Layer3_64k_22050_Mono, 4)});
    s.push_back({"cbr_layer2", mp3::cbrStream(mp3::Mpeg1Layer2_192k_48000, 3)});
    Bytes xing = mp3::xingFrame(mp3::Mpeg1Layer3_128k_44100, 10000);
    mp3::append(xing, mp3::cbrStream(mp3::Mpeg1Layer3_128k_44100, 2));
    s.push_back({"xing_stereo", xing});
    Bytes xingMono = mp3::xingFrame(mp3::Mpeg2Layer3_64k_22050_Mono, 5000);
    mp3::append(xingMono, mp3::cbrStream(mp3::Mpeg2Layer3_64k_22050_Mono, 2));
    s.push_back({"xing_mpeg2_mono", xingMono});
    Bytes noCount = mp3::xingFrame(mp3::Mpeg1Layer3_128k_44100, std::nullopt);
    mp3::append(noCount, mp3::cbrStream(mp3::Mpeg1Layer3_128k_44100, 3));
    s.push_back({"xing_without_count", noCount});
    Bytes info = mp3::xingFrame(mp3::Mpeg1Layer3_128k_44100_Mono, 100, "Info");
    mp3::append(info, mp3::cbrStream(mp3::Mpeg1Layer3_128k_44100_Mono, 2));
    s.push_back({"info_mono", info});
    Bytes vbri = mp3::vbriFrame(mp3::Mpeg1Layer3_128k_44100, 7000);
    mp3::append(vbri, mp3::zeros(3));
    s.push_back({"vbri_alone", vbri});
    Bytes junk = mp3::junk(700);
    junk.push_back(0xFF);
    junk.push_back(0xFB);
    mp3::append(junk, audio());
    s.push_back({"junk_then_frames", junk});
    s.push_back({"behind_id3v2", cat({mp3::emptyId3v2Tag(100), audio(), id3v1Record(true)})});
    // Frames that cross the 512-byte blocks of the scan.
    s.push_back({"across_blocks", cat({mp3::junk(509), audio()})});
    // Bitrates that differ without a VBR header (128 and 160 kbit/s), and tags at the end:
    // an APE tag (footer only, 8 bytes of items) and a Lyrics3v2 block before the ID3v1 record.
    Bytes vbr;
    for (int i = 0; i < 6; ++i) {
        Bytes f = mp3::frame(mp3::Mpeg1Layer3_128k_44100);
        if (i % 2) {
            f.resize(522);
            f[2] = 0xA0;
        }
        mp3::append(vbr, f);
    }
    s.push_back({"headerless_vbr", vbr});
    Bytes ape(40, 0);
    std::copy_n("APETAGEX", 8, ape.begin() + 8);
    ape[8 + 8] = 0xD0;  // version 2000, little-endian
    ape[8 + 9] = 0x07;
    ape[8 + 12] = 40;   // items and footer
    const std::string lyrics = "LYRICSBEGINLYR00002la000021LYRICS200";
    s.push_back({"vbr_ape_lyrics_id3v1", cat({vbr, ape, Bytes(lyrics.begin(), lyrics.end()), id3v1Record(true)})});
    // An "Info" frame at 64 kbit/s in front of 32 kbit/s frames, with and without its count.
    const mp3::FrameKind at64k{{0xFF, 0xFB, 0x50, 0x64}, 208};
    const mp3::FrameKind at32k{{0xFF, 0xFB, 0x10, 0x64}, 104};
    s.push_back({"info_above_the_stream", cat({mp3::xingFrame(at64k, 4, "Info"), mp3::cbrStream(at32k, 4)})});
    s.push_back({"info_without_count", cat({mp3::xingFrame(at64k, std::nullopt, "Info"), mp3::cbrStream(at32k, 4)})});
    // Free format: 48 kbit/s at 44100 Hz, frames of 156 bytes and 157 with padding; the same
    // behind an "Info" frame of the stream that counts them.
    Bytes freeFormat;
    for (int i = 0; i < 5; ++i) {
        const bool padded = i % 3 == 2;
        Bytes f(padded ? 157 : 156, 0);
        const Bytes header = bytes({0xFF, 0xFB, padded ? 0x02 : 0x00, 0x64});
        std::copy(header.begin(), header.end(), f.begin());
        mp3::append(freeFormat, f);
    }
    s.push_back({"free_format", freeFormat});
    Bytes freeInfo = freeFormat;
    std::copy_n("Info", 4, freeInfo.begin() + 36);
    freeInfo[43] = 0x01;
    mp3::putBigEndian32(freeInfo, 44, 4);
    s.push_back({"free_format_info", cat({freeInfo, id3v1Record(true)})});
    return s;
}

void writeSeeds(const std::filesystem::path& folder, const std::vector<Seed>& seeds)
{
    std::filesystem::create_directories(folder);
    for (const Seed& seed : seeds)
        mp3::writeFile((folder / seed.name).string(), seed.data);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_corpus OUTPUT_FOLDER\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    try {
        const auto v2 = id3v2Seeds();
        const auto v1 = id3v1Seeds();
        const auto mpeg = mpegSeeds();
        writeSeeds(out / "id3v2_read_fuzz", v2);
        writeSeeds(out / "roundtrip_fuzz", v2);
        writeSeeds(out / "frame_edits_fuzz", v2);
        writeSeeds(out / "id3v1_read_fuzz", v1);
        writeSeeds(out / "mpeg_fuzz", mpeg);
        // Whole files for the readers of the other parts, too.
        writeSeeds(out / "mpeg_fuzz", {{"tagged_file", cat({id3v2Seeds()[0].data, id3v1Record(true)})}});
        writeSeeds(out / "id3v1_read_fuzz", {{"tagged_file", cat({id3v2Seeds()[0].data, id3v1Record(true)})}});
    } catch (const std::exception& e) {
        std::cerr << "make_corpus: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

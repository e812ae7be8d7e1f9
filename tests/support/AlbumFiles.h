#pragma once
// MP3 files for the album editor's tests, built byte by byte: audio, an ID3v1 record field by
// field, the frames an ID3v2 tag of an album holds (comment, picture, private, unknown), a
// folder that holds them, and what mutagen reads of a file's pictures as a second opinion.
//
//   albumfiles::Folder dir("album");
//   const std::u16string path = dir.make("a.mp3", cat({tag(3, 0, apicFrame(3, "image/png", 3, "", png(40))),
//                                                      albumfiles::audio()}));
#include "platform/FileSystem.h"
#include "support/Id3v2Builder.h"
#include "support/Mp3Builder.h"
#include "support/RunProcess.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace albumfiles {

using id3test::Bytes;
using id3test::ascii;
using id3test::bytes;
using id3test::cat;
using id3test::frame;

// 100 frames of 1152 samples at 44100 Hz: 2.6 s, 2 whole seconds.
inline Bytes audio()
{
    return mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 100);
}

// The 128-byte record, field by field at its offsets.
inline Bytes id3v1Record(std::string_view title, std::string_view artist, std::string_view album,
                         std::string_view year, std::string_view comment, int track, int genre)
{
    Bytes r(128, 0);
    auto put = [&r](std::size_t at, std::string_view text) { std::copy(text.begin(), text.end(), r.begin() + static_cast<std::ptrdiff_t>(at)); };
    put(0, "TAG");
    put(3, title);    // 30 bytes
    put(33, artist);  // 30
    put(63, album);   // 30
    put(93, year);    // 4
    put(97, comment); // 30, or 28 + zero + track
    if (track > 0)
        r[126] = static_cast<std::uint8_t>(track);
    r[127] = static_cast<std::uint8_t>(genre);
    return r;
}

// COMM or USLT with the 8-bit encoding: encoding, language, description, zero, text.
inline Bytes describedFrame(int version, std::string_view id, std::string_view language,
                            std::string_view description, std::string_view text)
{
    return frame(version, id, cat({bytes({0}), ascii(language), ascii(description), bytes({0}), ascii(text)}));
}

// APIC (v2.3, v2.4): encoding, MIME type, zero, picture type, description, zero, the bytes.
inline Bytes apicFrame(int version, std::string_view mime, int type, std::string_view description,
                       const Bytes& data)
{
    return frame(version, "APIC",
                 cat({bytes({0}), ascii(mime), bytes({0, type}), ascii(description), bytes({0}), data}));
}

// Picture bytes that start as the image kind does; the rest counts up.
inline Bytes jpeg(std::size_t size)
{
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE0};
    for (std::size_t i = b.size(); i < size; ++i)
        b.push_back(static_cast<std::uint8_t>(i * 7));
    return b;
}

inline Bytes png(std::size_t size)
{
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (std::size_t i = b.size(); i < size; ++i)
        b.push_back(static_cast<std::uint8_t>(i * 13));
    return b;
}

// A temporary folder for the test's files, removed with everything in it.
class Folder {
public:
    explicit Folder(const std::string& name)
    {
        m_path = makeTempFolder(name);
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::u16string make(const std::string& name, const Bytes& content) const
    {
        id3test::writeAll(m_path / name, content);
        return platform::fromNativePath((m_path / name).string());
    }
    static Bytes bytesOf(const std::u16string& path) { return id3test::readAll(platform::toNativePath(path)); }

private:
    std::filesystem::path m_path;
};

// What mutagen reads of the file's pictures: "mime type size description" per APIC frame, one
// line each, in tag order; "error: ..." when it cannot read the tag.
inline std::string mutagenPictures(const std::string& file)
{
    const ProcessResult r = runProcess(
        "/usr/bin/python3",
        {"-c",
         "import sys, mutagen.id3\n"
         "try:\n"
         "    t = mutagen.id3.ID3(sys.argv[1])\n"
         "except Exception as e:\n"
         "    print('error:', e); sys.exit(0)\n"
         "for f in t.getall('APIC'):\n"
         "    print(f.mime, int(f.type), len(f.data), f.desc)\n",
         file});
    return r.exitCode == 0 ? r.out : "error: python3 exit " + std::to_string(r.exitCode) + " " + r.err;
}

} // namespace albumfiles

namespace albumfiles {

// A file split at its ID3v2.3/2.4 tag: each frame's bytes (header and data) in tag order, up to
// the padding, and the bytes behind the tag (audio and ID3v1 record). Padding is left out, so
// that a test need not foresee how much of it a rewritten tag gets.
struct SplitFile {
    std::vector<Bytes> frames;
    Bytes rest;
};

inline SplitFile splitFile(const Bytes& file)
{
    SplitFile split;
    if (file.size() < 10 || file[0] != 'I' || file[1] != 'D' || file[2] != '3')
        return {{}, file};
    const std::size_t end = 10 + ((std::size_t{file[6]} << 21) | (std::size_t{file[7]} << 14) |
                                  (std::size_t{file[8]} << 7) | file[9]);
    const bool v24 = file[3] == 4;
    std::size_t at = 10;
    while (at + 10 <= end && file[at] != 0) {
        const auto b = [&](std::size_t i) { return std::size_t{file[at + 4 + i]}; };
        const std::size_t size = v24 ? (b(0) << 21) | (b(1) << 14) | (b(2) << 7) | b(3)
                                     : (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
        split.frames.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                                  file.begin() + static_cast<std::ptrdiff_t>(at + 10 + size));
        at += 10 + size;
    }
    split.rest.assign(file.begin() + static_cast<std::ptrdiff_t>(std::min(end, file.size())), file.end());
    return split;
}

} // namespace albumfiles

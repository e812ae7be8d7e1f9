#pragma once
// The folder tree and the playlists that the writer, the command-line and the window tests
// share: MP3 files of a chosen playing time, and the folder "Musik" with the playlist each of
// the three path forms must write for it. The expected lines are written out here by hand.
//
//   playlistfixture::MusikTree tree(tmp);                 // tmp/D:/Musik/a.mp3, tmp/D:/Musik/Live
//   ... write the playlists in path form 2 ...
//   EXPECT_EQ(playlistfixture::readFile(tree.musik / "playlist.m3u"), tree.expectedTop(2));
#include "support/Mp3Builder.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>

namespace playlistfixture {

namespace fs = std::filesystem;

// What a test MP3 file holds. 128 kbit/s audio: 16000 bytes per second of playing time.
struct Track {
    std::string artist;
    std::string title;
    int seconds = 245;
    bool id3v1 = true;
    bool audio = true;  // false: no MPEG frame anywhere, only bytes that cannot hold a sync
};

// Writes an MP3 file: an ID3v2 tag of 510 bytes (padding only), three frames and then zeros
// up to the playing time (a sparse file, so long times cost nothing), and the ID3v1 record,
// or zeros in its place. The stream behind the tag is seconds * 16000 + 500 bytes, 128 of
// them the record: whole seconds plus less than one.
inline void writeTrack(const fs::path& path, const Track& t)
{
    mp3builder::Bytes head = mp3builder::emptyId3v2Tag(500);
    const std::size_t tagSize = head.size();
    mp3builder::append(head, t.audio ? mp3builder::cbrStream(mp3builder::Mpeg1Layer3_128k_44100, 3)
                                     : mp3builder::junk(2000));
    const std::size_t total = tagSize + static_cast<std::size_t>(t.seconds) * 16000 + 500;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    out.seekp(static_cast<std::streamoff>(total - 128));
    mp3builder::Bytes rec(128, 0);
    if (t.id3v1) {
        rec[0] = 'T';
        rec[1] = 'A';
        rec[2] = 'G';
        std::copy(t.title.begin(), t.title.end(), rec.begin() + 3);
        std::copy(t.artist.begin(), t.artist.end(), rec.begin() + 33);
    }
    out.write(reinterpret_cast<const char*>(rec.data()), static_cast<std::streamsize>(rec.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lines joined with CR LF, each ended by one.
inline std::string crlf(std::initializer_list<std::string> lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l + "\r\n";
    return out;
}

inline const std::string Header = "#EXTM3U\r\n# erstellt von Tanviks Liedwerk\r\n\r\n";

// The delimiter that playlist lines use between folders.
#ifdef _WIN32
inline const std::string Delimiter = "\\";
#else
inline const std::string Delimiter = "/";
#endif

// base/D:/Musik holding a.mp3 (Band - Lied, 245 s) and the empty folder Live. The folder "D:"
// stands in for a drive, so the three path forms give three different playlists. On Windows,
// where no name holds a colon, it is base/Musik on the real drive of base.
struct MusikTree {
#ifdef _WIN32
    explicit MusikTree(const fs::path& base) : musik(base / "Musik")
#else
    explicit MusikTree(const fs::path& base) : musik(base / "D:" / "Musik")
#endif
    {
        fs::create_directories(musik / "Live");
        writeTrack(musik / "a.mp3", {"Band", "Lied"});
    }

    // The playlist of Musik in path form 0 (relative), 1 (full) or 2 (full without drive),
    // when the run was given musik as it is spelled here.
    std::string expectedTop(int form) const
    {
        const std::string full = musik.string() + Delimiter;
#ifdef _WIN32
        const std::string withoutDrive = full.substr(full.find(':') + 1);  // "C:\x\" -> "\x\"
#else
        const std::string withoutDrive = "/Musik/";
#endif
        const std::string live = "Live" + Delimiter + "playlist.m3u";
        std::string track;
        std::string sub;
        switch (form) {
        case 0: track = "a.mp3"; sub = live; break;
        case 1: track = full + "a.mp3"; sub = full + live; break;
        case 2: track = withoutDrive + "a.mp3"; sub = withoutDrive + live; break;
        default: throw std::invalid_argument("path forms are 0, 1 and 2");
        }
        return Header + crlf({"#EXTINF:245,Band - Lied", track, sub});
    }

    // Live has no file and no folder: the header alone.
    static std::string expectedLive() { return Header; }

    fs::path musik;
};

} // namespace playlistfixture

#pragma once
// Reading one MP3 file the way the window reads it for the track panel and for a playlist
// entry: the ID3v2 tag at the start, the MPEG stream from just behind that tag, and the ID3v1
// tag at the end, all from one read-only file stream that is closed again before returning.
//
// The caller owns the three tag objects. The window keeps one set for its whole life, so after
// a read they hold this file's data (and, where a read found nothing, what the object then
// holds); the command-line tool passes fresh ones for every file.
#include "tags/LiedTags_Common.h"

#include <cstdint>
#include <string>

class TID3v1Tag;
class TID3v2Tag;
class TMpegInfo;
namespace platform { class Stream; }

// The result codes of the three reads, in reading order. The window does not look at them;
// the playlist writer needs to know whether an MPEG frame was confirmed.
struct TrackReadResult {
    TMP3Error id3v2 = MP3ERR_None;
    TMP3Error mpeg = MP3ERR_None;
    TMP3Error id3v1 = MP3ERR_None;

    // LoadFromStream confirmed a frame, so the MPEG object's playing time belongs to this file.
    bool mpegConfirmed() const { return mpeg == MP3ERR_None; }
};

// Reads the file at path (UTF-16, converted to the native name losslessly). Raises
// platform::FileOpenError when the file cannot be opened; every error raised while reading
// (a ReadError for a tag that claims more bytes than the file holds, for one) reaches the
// caller as well. The file is closed on every path.
TrackReadResult readTrack(const std::u16string& path, TID3v2Tag& id3v2, TMpegInfo& mpeg,
                          TID3v1Tag& id3v1);

// The same on an open stream: the ID3v2 tag from offset 0, the MPEG scan from the tag's Size
// (0 without a tag), the ID3v1 tag from the last 128 bytes.
TrackReadResult readTrack(platform::Stream& stream, TID3v2Tag& id3v2, TMpegInfo& mpeg,
                          TID3v1Tag& id3v1);

// Which tag names a track in a playlist entry first; the other is taken when the file lacks
// the first one.
enum class EntryNames : std::uint8_t { ID3v1First, ID3v2First };

// The artist and title that name a track in a playlist entry: by default the ID3v1 tag's when
// the file has one, else the ID3v2 tag's (full length, any encoding), else empty; with
// ID3v2First the other way round. Pass the tags as a read left them.
struct TrackNames {
    std::u16string artist;
    std::u16string title;
};
TrackNames trackNames(const TID3v1Tag& id3v1, const TID3v2Tag& id3v2, EntryNames order = EntryNames::ID3v1First);

// A playing time in whole seconds as minutes ":" two-digit seconds ("0:00", "1:05", "62:05").
// Minutes are not split into hours. Division and remainder truncate toward zero, so a
// negative time (which no analysis produces) keeps its signs, as in "-1:-5".
std::u16string formatPlayingTime(std::int32_t seconds);

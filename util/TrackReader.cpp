/*
 * Reads one track's ID3v2 tag, MPEG stream data and ID3v1 tag, in that order, from one stream. It
 * also picks the artist and title that name a playlist entry and formats a playing time. The path
 * overload opens a read-only file stream and passes it to the stream overload, so both run the
 * same reading sequence.
 */
#include "util/TrackReader.h"

#include "platform/Stream.h"
#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_ID3v2.h"
#include "tags/LiedTags_Mpeg.h"
#include "util/UStrHelp.h"

TrackReadResult readTrack(const std::u16string& path, TID3v2Tag& id3v2, TMpegInfo& mpeg,
                          TID3v1Tag& id3v1)
{
    // The stream is a local, so it is destroyed when readTrack returns or when an error propagates
    // out of it.
    platform::FileStream stream(path, platform::FileStream::Mode::Read);
    return readTrack(stream, id3v2, mpeg, id3v1);
}

TrackReadResult readTrack(platform::Stream& stream, TID3v2Tag& id3v2, TMpegInfo& mpeg,
                          TID3v1Tag& id3v1)
{
    TrackReadResult result;
    result.id3v2 = id3v2.ReadFromStream(stream);
    // The audio starts right behind the tag, or at the start of a file without one.
    stream.setPosition(id3v2.Exists() ? static_cast<std::int64_t>(id3v2.Size()) : 0);
    // The MPEG scan starts where setPosition left the stream. Each result code is stored, and the
    // ID3v1 read still runs whatever code the MPEG load returns.
    result.mpeg = mpeg.LoadFromStream(stream);
    result.id3v1 = id3v1.ReadFromStream(stream);
    return result;
}

TrackNames trackNames(const TID3v1Tag& id3v1, const TID3v2Tag& id3v2, EntryNames order)
{
    // With ID3v1First the ID3v2 tag is used only when no ID3v1 tag exists.
    if (order == EntryNames::ID3v2First && id3v2.Exists())
        return {id3v2.GetArtist(), id3v2.GetTitle()};
    if (id3v1.Exists())
        return {id3v1.GetArtist(), id3v1.GetTitle()};
    if (id3v2.Exists())
        return {id3v2.GetArtist(), id3v2.GetTitle()};
    return {};
}

std::u16string formatPlayingTime(std::int32_t seconds)
{
    // Example: 65 gives remainder 5, padded to "05", and quotient 1, so the result is "1:05".
    std::u16string secondsText = DecimalText(seconds % 60);
    if (secondsText.size() < 2)
        secondsText.insert(secondsText.begin(), u'0');
    return DecimalText(seconds / 60) + u':' + secondsText;
}

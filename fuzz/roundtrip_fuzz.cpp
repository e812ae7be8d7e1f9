// Round trips: a tag read from any bytes is written back and read again, and its frames must
// read the same. Each frame alone goes through the frame writers (plain, and for v2.4 with
// per-frame unsynchronisation); the whole tag goes through the tag writer, without and with
// unsynchronisation, into the file it came from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

namespace {

// The frame as the reader meets it in a tag: the identifier is read first, then the frame.
std::unique_ptr<TID3v2Frame> readBack(platform::MemoryStream& written, const TID3v2Frame& original)
{
    auto frame = std::make_unique<TID3v2Frame>(original.FrameIDString(), original.Version());
    written.setPosition(static_cast<std::int64_t>(original.FrameIDString().size()));
    frame->ReadFromStream(written);
    FUZZ_CHECK(written.position() == written.size());
    return frame;
}

void checkSameContent(const TID3v2Frame& a, const TID3v2Frame& b)
{
    FUZZ_CHECK(a.DataBytes() == b.DataBytes());
    FUZZ_CHECK(a.Parsable() == b.Parsable());
    FUZZ_CHECK(a.GetFlagGroupingIdentity() == b.GetFlagGroupingIdentity());
    FUZZ_CHECK(!a.Parsable() || !a.GetFlagGroupingIdentity() || a.GroupID() == b.GroupID());
    FUZZ_CHECK(a.GetFlagCompression() == b.GetFlagCompression());
    FUZZ_CHECK(a.GetFlagEncryption() == b.GetFlagEncryption());
}

void frameRoundTrips(TID3v2Tag& tag)
{
    for (auto& frame : tag.Frames) {
        platform::MemoryStream plain;
        frame->WriteToStream(plain);
        checkSameContent(*frame, *readBack(plain, *frame));

        if (frame->Version() == FV_4) {
            platform::MemoryStream unsynced;
            frame->WriteUnsyncedToStream(unsynced);
            // Unsynchronised bytes hold no frame sync and do not end in 0xFF.
            const auto& b = unsynced.data();
            for (std::size_t i = frame->HeaderBytes().size(); i + 1 < b.size(); ++i)
                FUZZ_CHECK(b[i] != 0xFF || b[i + 1] < 0xE0);
            FUZZ_CHECK(b.size() == frame->HeaderBytes().size() || b.back() != 0xFF);
            checkSameContent(*frame, *readBack(unsynced, *frame));
        }
    }
}

// Reads the tag of the bytes; false when there is none to write back.
bool readTag(TID3v2Tag& tag, const std::vector<std::uint8_t>& bytes)
{
    platform::MemoryStream stream(bytes);
    try {
        return tag.ReadFromStream(stream) == MP3ERR_None && tag.Exists();
    } catch (const platform::ReadError&) {
        return false;
    }
}

// The tag written back into its own file must read as the frames it was written from, and
// the audio behind it must be the audio that was behind the old tag.
void tagRoundTrip(const std::vector<std::uint8_t>& bytes, bool unsynchronised)
{
    TID3v2Tag tag;
    if (!readTag(tag, bytes) || tag.Frames.empty())
        return;
    const std::size_t oldSize = std::min<std::size_t>(tag.Size(), bytes.size());
    tag.SetFlgUnsynch(unsynchronised);

    platform::MemoryStream file(bytes);
    const int noticesBefore = fuzz::noticeCount();
    FUZZ_CHECK(tag.WriteToStream(file) == MP3ERR_None);
    FUZZ_CHECK(fuzz::noticeCount() == noticesBefore);

    TID3v2Tag again;
    file.setPosition(0);
    FUZZ_CHECK(again.ReadFromStream(file) == MP3ERR_None);
    FUZZ_CHECK(again.Exists() && again.Size() == tag.Size());
    FUZZ_CHECK(again.Version() == tag.Version() && again.FlgUnsynch() == unsynchronised);
    FUZZ_CHECK(fuzz::sameFrames(tag, again));

    const auto& written = file.data();
    FUZZ_CHECK(written.size() - again.Size() == bytes.size() - oldSize);
    FUZZ_CHECK(std::equal(written.begin() + again.Size(), written.end(), bytes.begin() + static_cast<std::ptrdiff_t>(oldSize)));
}

// A tag read, edited through the tag-level accessors, written and read again holds the values
// that were set, whatever else it held.
void editedRoundTrip(const std::vector<std::uint8_t>& bytes)
{
    TID3v2Tag tag;
    platform::MemoryStream source(bytes);
    try {
        const TMP3Error read = tag.ReadFromStream(source);
        if (read != MP3ERR_None && read != ID3ERR_NoTag)
            return;
    } catch (const platform::ReadError&) {
        return;
    }
    const std::u16string title = u"Titel " + std::u16string(bytes.size() % 7, u'x') + u" \u0416";
    const std::u16string comment = u"Kommentar \u00e4";
    const std::vector<std::uint8_t> picture = {0x89, 'P', 'N', 'G', 0xFF, 0x00, 0xFF, 0xE0};
    const std::vector<std::uint8_t> secret = {0xFF, 0xFF, 0x00, 1, 2};
    tag.SetTitle(title);
    tag.SetComment(comment);
    tag.SetYear(u"1999");
    tag.SetGenre(u"Rock");
    tag.SetRatingAndCounter("fuzz@example.org", 200, 5);
    platform::MemoryStream pictureIn(picture);
    tag.SetPicture("image/png", 3, u"fuzz cover", &pictureIn);
    platform::MemoryStream secretIn(secret);
    tag.SetPrivateFrame("fuzz owner", &secretIn);

    platform::MemoryStream file(bytes);
    FUZZ_CHECK(tag.WriteToStream(file) == MP3ERR_None);
    TID3v2Tag again;
    FUZZ_CHECK(again.ReadFromStream(file) == MP3ERR_None);
    FUZZ_CHECK(fuzz::sameFrames(tag, again));
    FUZZ_CHECK(again.GetTitle() == title);
    FUZZ_CHECK(again.Comment() == comment);
    FUZZ_CHECK(again.GetYear() == u"1999");
    FUZZ_CHECK(again.GetGenre() == u"Rock");
    FUZZ_CHECK(again.GetRating("fuzz@example.org") == 200);
    FUZZ_CHECK(again.GetPersonalPlayCounter("fuzz@example.org") == 5);
    platform::MemoryStream pictureOut;
    const std::string mime = again.GetPicture(pictureOut, u"fuzz cover");
    FUZZ_CHECK(pictureOut.data() == picture);
    FUZZ_CHECK(mime == (again.Version().Major == 2 ? "PNG" : "image/png"));
    platform::MemoryStream secretOut;
    FUZZ_CHECK(again.GetPrivateFrame("fuzz owner", secretOut));
    FUZZ_CHECK(secretOut.data() == secret);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::silenceNotices();
    const std::vector<std::uint8_t> bytes(data, data + size);

    platform::MemoryStream stream(bytes);
    TID3v2Tag tag;
    try {
        if (tag.ReadFromStream(stream) != MP3ERR_None)
            return 0;
    } catch (const platform::ReadError&) {
        return 0;
    }
    frameRoundTrips(tag);
    tagRoundTrip(bytes, false);
    tagRoundTrip(bytes, true);
    editedRoundTrip(bytes);
    return 0;
}

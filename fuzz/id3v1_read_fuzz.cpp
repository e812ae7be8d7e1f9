// The ID3v1 reader on any bytes, with every field getter in the default code page and in
// another one. A record that was read is written back over itself and must come out byte for
// byte as it was; removing it must cut exactly its 128 bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Stream.h"

namespace {

void exerciseFields(const TID3v1Tag& tag)
{
    for (const std::u16string& text : {tag.GetTitle(), tag.GetArtist(), tag.GetAlbum(), tag.GetComment()})
        FUZZ_CHECK(fuzz::trimmed(text));
    (void)tag.GetGenre();
    (void)tag.GetTrack();
    (void)tag.GetYear();
    (void)tag.yearText();
    FUZZ_CHECK(tag.Version() <= 1);
    FUZZ_CHECK(tag.Version() == 1 || tag.trackByte() == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::silenceNotices();
    const std::vector<std::uint8_t> bytes(data, data + size);

    platform::MemoryStream stream(bytes);
    TID3v1Tag tag;
    const TMP3Error result = tag.ReadFromStream(stream);
    FUZZ_CHECK(result == MP3ERR_None || result == MP3ERR_SRead || result == ID3ERR_NoTag);
    FUZZ_CHECK((result == MP3ERR_None) == tag.Exists());
    FUZZ_CHECK(result != MP3ERR_SRead || size < ID3v1RecordSize);
    exerciseFields(tag);

    static const std::uint32_t codePages[] = {1251, 932, 1253, 12345};
    tag.SetCharCode(TCodePage{u"fuzz", codePages[size % 4], 1});
    tag.SetAutoCorrectCodepage(true);
    exerciseFields(tag);

    if (!tag.Exists())
        return 0;

    platform::MemoryStream rewritten(bytes);
    FUZZ_CHECK(tag.WriteToStream(rewritten) == MP3ERR_None);
    FUZZ_CHECK(rewritten.data() == bytes);

    platform::MemoryStream removed(bytes);
    FUZZ_CHECK(tag.RemoveFromStream(removed) == MP3ERR_None);
    FUZZ_CHECK(removed.data().size() == size - ID3v1RecordSize);
    FUZZ_CHECK(std::equal(removed.data().begin(), removed.data().end(), bytes.begin()));
    return 0;
}

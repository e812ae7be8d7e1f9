// A tag read from a stream that is not in memory is parsed where it stands, through the
// stream, instead of from a copy of its body: the same frames, padding and result as from
// memory, the stream left at the tag's end, and a device that fails under the frames is the
// caller's to hear of, as when the body was read in one piece.
#include "platform/Errors.h"
#include "support/FailingStream.h"
#include "platform/Stream.h"
#include "support/Id3v2Builder.h"
#include "tags/LiedTags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace id3test;

namespace {

struct Read {
    TMP3Error result;
    std::vector<std::string> frames;  // identifier and data of each frame
    std::uint32_t padding;
    std::int64_t position;            // of the stream afterwards
};

Read read(platform::Stream& stream)
{
    TID3v2Tag tag;
    Read r{tag.ReadFromStream(stream), {}, 0, stream.position()};
    for (const auto& f : tag.Frames)
        r.frames.push_back(f->FrameIDString() + ":" + std::string(f->DataBytes().begin(), f->DataBytes().end()));
    r.padding = tag.Padding();
    return r;
}

const Bytes Audio = bytes({0xFF, 0xFB, 0x90, 0x64, 1, 2, 3, 4});

TEST(ID3v2ReadInPlace, FramesAsFromMemory)
{
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"v2.3 with padding", cat({tag(3, 0, cat({textFrame(3, "TIT2", "Titel"), textFrame(3, "TPE1", "Band"), zeros(30)})), Audio})},
        {"v2.2", cat({tag(2, 0, cat({textFrame(2, "TT2", "Titel"), zeros(5)})), Audio})},
        {"v2.4 with plain 32-bit sizes", cat({tag(4, 0, cat({ascii("TIT2"), bigEndian32(300), zeros(2), zeros(300),
                                                             textFrame(4, "TPE1", "Band")})), Audio})},
        {"a frame cut short", cat({tag(3, 0, cat({textFrame(3, "TIT2", "Titel"), ascii("TPE1"), bigEndian32(900), zeros(2),
                                                 ascii("Band")})), Audio})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::MemoryStream memory(c.file);
        const Read fromMemory = read(memory);
        // Through a stream that is no memory stream the body is read where it stands.
        platform::MemoryStream inner(c.file);
        testsupport::FailingStream other(inner);
        const Read inPlace = read(other);
        EXPECT_EQ(inPlace.result, fromMemory.result);
        EXPECT_EQ(inPlace.frames, fromMemory.frames);
        EXPECT_EQ(inPlace.padding, fromMemory.padding);
        EXPECT_EQ(inPlace.position, fromMemory.position);
        EXPECT_FALSE(fromMemory.frames.empty());
        EXPECT_EQ(inPlace.position, static_cast<std::int64_t>(c.file.size() - Audio.size()));
    }
}

TEST(ID3v2ReadInPlace, ADeviceThatFailsUnderTheFramesReachesTheCaller)
{
    const Bytes file = cat({tag(3, 0, cat({textFrame(3, "TIT2", "Titel"), textFrame(3, "TPE1", "Band"), zeros(8)})), Audio});
    const std::int64_t tagEnd = static_cast<std::int64_t>(file.size() - Audio.size());
    for (std::int64_t n = 10; n < tagEnd; ++n) {
        SCOPED_TRACE("reads fail after " + std::to_string(n) + " bytes");
        platform::MemoryStream inner(file);
        testsupport::FailingStream failing(inner, testsupport::FailingStream::NoLimit, n);
        TID3v2Tag tag;
        EXPECT_THROW(tag.ReadFromStream(failing), platform::ReadError);
    }
}

} // namespace

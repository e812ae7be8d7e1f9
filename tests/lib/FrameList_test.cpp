// The frame list of a tag: frames read from a tag live in one block, frames added later on
// their own; either kind keeps its address while others come and go, is destroyed once, and
// a copy of a frame from the block is a frame of its own. (The sanitizer build tells a
// frame used after it is gone, destroyed twice or never.)
#include "platform/Stream.h"
#include "support/Id3v2Builder.h"
#include "tags/LiedTags.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace id3test;

namespace {

std::u16string u16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

void append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// A v2.3 tag of count text frames "TXXX" with the values "0", "1", ... and some padding.
Bytes userTextTag(int count)
{
    Bytes body;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        append(body, frame(3, "TXXX", cat({bytes({0}), ascii("k" + n), bytes({0}), ascii(n)})));
    }
    append(body, zeros(20));
    return tag(3, 0, body);
}

TEST(FrameList, FramesKeepTheirAddressesWhileOthersComeAndGo)
{
    platform::MemoryStream stream(userTextTag(50));
    TID3v2Tag tag;
    ASSERT_EQ(tag.ReadFromStream(stream), MP3ERR_None);
    const std::vector<TID3v2Frame*> read = tag.GetAllFrames();
    ASSERT_EQ(read.size(), 50u);

    // Delete every other frame read, in the middle of the list, and add more behind them.
    for (int i = 0; i < 50; i += 2)
        tag.DeleteFrame(read[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 100; ++i)
        tag.SetUserText(u"neu" + u16(std::to_string(i)), u"wert");
    tag.SetTitle(u"Titel");

    ASSERT_EQ(tag.Frames.size(), 25u + 100u + 1u);
    for (int i = 1; i < 50; i += 2) {
        std::u16string description;
        EXPECT_EQ(read[static_cast<std::size_t>(i)]->GetUserText(description), u16(std::to_string(i)));
        EXPECT_EQ(description, u"k" + u16(std::to_string(i)));
        EXPECT_EQ(tag.Frames[static_cast<std::size_t>(i / 2)].get(), read[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(tag.GetUserText(u"neu99"), u"wert");
    EXPECT_EQ(tag.GetTitle(), u"Titel");

    // Emptied values delete frames of both kinds.
    tag.SetUserText(u"k1", u"");
    tag.SetUserText(u"neu0", u"");
    EXPECT_EQ(tag.Frames.size(), 124u);
    EXPECT_EQ(tag.GetUserText(u"k3"), u"3");
}

TEST(FrameList, ACopyOfAFrameFromTheBlockLivesOnItsOwn)
{
    auto source = std::make_unique<TID3v2Tag>();
    platform::MemoryStream stream(userTextTag(3));
    ASSERT_EQ(source->ReadFromStream(stream), MP3ERR_None);

    TID3v2Tag other;
    other.Frames.push_back(std::make_unique<TID3v2Frame>(*source->Frames[1]));
    TID3v2Frame copy = *source->Frames[2];
    source.reset();  // the block and the frames in it are gone

    std::u16string description;
    EXPECT_EQ(other.Frames[0]->GetUserText(description), u"1");
    EXPECT_EQ(copy.GetUserText(description), u"2");
    other.DeleteFrame(other.Frames[0].get());
    EXPECT_TRUE(other.Frames.empty());
}

TEST(FrameList, AFrameThatCannotBeReadLeavesTheOnesBeforeIt)
{
    // Two good frames, then one that claims more bytes than the tag holds.
    const Bytes body = cat({textFrame(3, "TIT2", "Titel"), textFrame(3, "TPE1", "Band"), ascii("TALB"),
                            bigEndian32(5000), zeros(2), ascii("\x01Album")});
    platform::MemoryStream stream(tag(3, 0, body));
    TID3v2Tag tag;
    EXPECT_EQ(tag.ReadFromStream(stream), MP3ERR_SRead);
    ASSERT_EQ(tag.Frames.size(), 2u);
    EXPECT_EQ(tag.GetArtist(), u"Band");
    EXPECT_NE(tag.ReadError().find("TALB claims 5000 bytes"), std::string::npos) << tag.ReadError();

    // The slot of the frame that failed serves the next one.
    tag.SetAlbum(u"Album");
    EXPECT_EQ(tag.Frames.size(), 3u);
    EXPECT_EQ(tag.GetAlbum(), u"Album");
    EXPECT_EQ(tag.GetTitle(), u"Titel");
}

TEST(FrameList, ReadingAgainReplacesEveryFrame)
{
    TID3v2Tag tag;
    for (int round = 0; round < 3; ++round) {
        platform::MemoryStream stream(userTextTag(10 + round));
        ASSERT_EQ(tag.ReadFromStream(stream), MP3ERR_None);
        tag.SetTitle(u"Titel");
        EXPECT_EQ(tag.Frames.size(), static_cast<std::size_t>(11 + round));
    }
    tag.Clear();
    EXPECT_TRUE(tag.Frames.empty());
    EXPECT_TRUE(tag.ReadError().empty());
}

} // namespace

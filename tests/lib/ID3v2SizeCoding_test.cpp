// ID3v2.4 frame sizes that a writer stored as plain 32-bit numbers, and the header flags of a
// tag object that reads one header after another.
#include "tags/LiedTags.h"

#include "platform/Stream.h"
#include "support/Id3v2Builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace id3test;

std::vector<std::string> frameIds(const TID3v2Tag& tag)
{
    std::vector<std::string> ids;
    for (const auto& f : tag.Frames)
        ids.push_back(f->FrameIDString());
    return ids;
}

// A v2.4 frame whose size field holds the payload's length as a plain 32-bit number.
Bytes plainSizedFrame(std::string_view id, const Bytes& payload)
{
    return cat({ascii(id), bigEndian32(static_cast<std::uint32_t>(payload.size())), bytes({0, 0}), payload});
}

// Encoding 1 (UTF-16 with byte-order mark), the text, a terminator.
Bytes utf16Text(const std::u16string& text)
{
    Bytes b = bytes({1, 0xFF, 0xFE});
    for (char16_t c : text) {
        b.push_back(static_cast<std::uint8_t>(c & 0xFF));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    return b;
}

// A title of 200 characters: 405 bytes of frame data, which a synchsafe reading of the plain
// size 0x195 takes for 0x115 = 277.
const std::u16string LongTitle = [] {
    std::u16string t;
    for (int i = 0; i < 200; ++i)
        t.push_back(static_cast<char16_t>(u'A' + i % 26));
    return t;
}();

TEST(ID3v2SizeCoding, PlainFrameSizesOfAVersionFourTagAreRecognised)
{
    const Bytes body = cat({plainSizedFrame("TIT2", utf16Text(LongTitle)),
                            plainSizedFrame("TPE1", cat({bytes({0}), ascii("Band")})), zeros(300)});
    platform::MemoryStream file(cat({tag(4, 0, body), bytes({0xFF, 0xFB, 0x90, 0x64}), zeros(413)}));

    TID3v2Tag tag;
    ASSERT_EQ(tag.ReadFromStream(file), MP3ERR_None);
    EXPECT_EQ(frameIds(tag), (std::vector<std::string>{"TIT2", "TPE1"}));
    EXPECT_EQ(tag.GetTitle(), LongTitle);
    EXPECT_EQ(tag.GetArtist(), u"Band");
    EXPECT_EQ(tag.Padding(), 300u);

    // Saved, the sizes are synchsafe, and both frames read back.
    ASSERT_EQ(tag.WriteToStream(file), MP3ERR_None);
    const auto& written = file.data();
    ASSERT_GE(written.size(), 30u);
    EXPECT_EQ(Bytes(written.begin() + 10, written.begin() + 18), cat({ascii("TIT2"), synchsafe(405)}));
    TID3v2Tag again;
    ASSERT_EQ(again.ReadFromStream(file), MP3ERR_None);
    EXPECT_EQ(frameIds(again), (std::vector<std::string>{"TIT2", "TPE1"}));
    EXPECT_EQ(again.GetTitle(), LongTitle);
    EXPECT_EQ(again.GetArtist(), u"Band");
}

TEST(ID3v2SizeCoding, TagsWhoseSizesAreConsistentReadAsBefore)
{
    struct Case {
        const char* name;
        std::uint8_t flags;
        Bytes body;
        std::vector<std::string> ids;
        std::uint32_t padding;
    };
    const Bytes longTitle = frame(4, "TIT2", utf16Text(LongTitle));
    const std::vector<Case> cases = {
        // Synchsafe sizes, zero padding: the plain reading (0x315 = 789) is never tried.
        {"synchsafe", 0, cat({longTitle, textFrame(4, "TPE1", "Band"), zeros(50)}), {"TIT2", "TPE1"}, 50},
        {"synchsafe up to the end", 0, cat({longTitle, textFrame(4, "TPE1", "Band")}), {"TIT2", "TPE1"}, 0},
        {"synchsafe and a footer", 0x10, cat({longTitle, textFrame(4, "TPE1", "Band"), ascii("3DI"), bytes({4, 0, 0x10}), synchsafe(0)}),
         {"TIT2", "TPE1"}, 10},
        // A plain size below 256 reads the same either way.
        {"plain size 200", 0, cat({plainSizedFrame("TIT2", cat({bytes({0}), ascii(std::string(199, 'x'))})),
                                   plainSizedFrame("TPE1", bytes({0, 'B'})), zeros(10)}),
         {"TIT2", "TPE1"}, 10},
        // Both readings end in step: size bytes 00 00 01 00 are 128 bytes synchsafe, 256
        // plain, and 128 bytes in a TPE1 frame ends where the 256 do. Synchsafe stands.
        {"both readings in step", 0,
         cat({ascii("PRIV"), bytes({0, 0, 1, 0, 0, 0}), zeros(128), textFrame(4, "TPE1", std::string(117, 'b')), zeros(20)}),
         {"PRIV", "TPE1"}, 20},
        // Plain sizes, but junk behind the frames: neither reading ends in step, so the
        // synchsafe one stands and the frames behind the title are padding, as ever.
        {"plain sizes, junk padding", 0, cat({plainSizedFrame("TIT2", utf16Text(LongTitle)),
                                              plainSizedFrame("TPE1", bytes({0, 'B'})), ascii("junk")}),
         {"TIT2"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The footer is not in the size field.
        Bytes file = c.flags & 0x10 ? cat({tagHeader(4, c.flags, static_cast<std::uint32_t>(c.body.size() - 10)), c.body})
                                    : tag(4, c.flags, c.body);
        platform::MemoryStream stream(file);
        TID3v2Tag tag;
        ASSERT_EQ(tag.ReadFromStream(stream), MP3ERR_None);
        EXPECT_EQ(frameIds(tag), c.ids);
        if (c.ids.size() > 1) {
            EXPECT_FALSE(tag.GetArtist().empty());
            EXPECT_EQ(tag.Padding(), c.padding);
        }
    }
}

TEST(ID3v2SizeCoding, VersionThreeSizesAreNeverReadOtherwise)
{
    // A v2.3 frame size is plain anyway; a v2.3 tag whose frames do not end in step keeps
    // reading them as they stand.
    const Bytes body = cat({frame(3, "TIT2", utf16Text(LongTitle)), textFrame(3, "TPE1", "Band"), ascii("junk")});
    platform::MemoryStream stream(tag(3, 0, body));
    TID3v2Tag tag;
    ASSERT_EQ(tag.ReadFromStream(stream), MP3ERR_None);
    EXPECT_EQ(frameIds(tag), (std::vector<std::string>{"TIT2", "TPE1"}));
    EXPECT_EQ(tag.Padding(), 4u);
}

TEST(ID3v2SizeCoding, SecondReadHeaderKeepsNoFlagOfTheFirst)
{
    // Every flag of v2.4 set first; then headers of each version with no flag set, and a
    // v2.2 header with its compression flag followed by a v2.3 one.
    struct Case {
        const char* name;
        Bytes first;
        Bytes second;
    };
    const std::vector<Case> cases = {
        {"2.4 then 2.3", tagHeader(4, 0xFF, 100), tagHeader(3, 0, 100)},
        {"2.4 then 2.2", tagHeader(4, 0xFF, 100), tagHeader(2, 0, 100)},
        {"2.4 then 2.4", tagHeader(4, 0xFF, 100), tagHeader(4, 0, 100)},
        {"2.2 then 2.3", tagHeader(2, 0xFF, 100), tagHeader(3, 0, 100)},
        {"2.3 then 2.2", tagHeader(3, 0xFF, 100), tagHeader(2, 0, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TID3v2Tag tag;
        // The extended header of the first is cut short; its flags are what counts here.
        platform::MemoryStream first(cat({c.first, zeros(200)}));
        tag.ReadHeader(first);
        ASSERT_TRUE(tag.FlgUnsynch());
        platform::MemoryStream second(cat({c.second, zeros(200)}));
        ASSERT_EQ(tag.ReadHeader(second), MP3ERR_None);
        EXPECT_FALSE(tag.FlgUnsynch());
        EXPECT_FALSE(tag.FlgCompression());
        EXPECT_FALSE(tag.FlgExtended());
        EXPECT_FALSE(tag.FlgExperimental());
        EXPECT_FALSE(tag.FlgFooterPresent());
        EXPECT_FALSE(tag.FlgUnknown());
        EXPECT_EQ(tag.Size(), 110u);  // no footer counted
    }
}

} // namespace

// Bad input for the ID3v2 reader: sizes that claim far more than the bytes present, and
// randomly damaged tags. Every read must end with a result code (or the read error that the
// tag lets through), and no allocation may be larger than a small multiple of the input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>

#include "platform/Errors.h"
#include "platform/Stream.h"
#include "support/Id3v2Builder.h"
#include "tags/LiedTags.h"

using namespace id3test;

// ---- allocation tracking -----------------------------------------------------------------
// Every allocation of this program goes through here; while tracking is on, the largest
// single request is recorded.

namespace {
bool g_tracking = false;
std::size_t g_largest = 0;

void* allocate(std::size_t size)
{
    if (g_tracking && size > g_largest)
        g_largest = size;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct ReadOutcome {
    TMP3Error result = MP3ERR_None;
    bool threwReadError = false;
    std::size_t largestAllocation = 0;
};

// Reads the bytes as a file from memory; other exceptions than the read error fail the test.
ReadOutcome readTracked(const Bytes& file)
{
    platform::MemoryStream stream(file);
    TID3v2Tag tag;
    ReadOutcome out;
    g_largest = 0;
    g_tracking = true;
    try {
        out.result = tag.ReadFromStream(stream);
    } catch (const platform::ReadError&) {
        out.threwReadError = true;
    }
    g_tracking = false;
    out.largestAllocation = g_largest;
    return out;
}

// Allowed for an input of n bytes: the tag body, its de-unsynchronised copy and bookkeeping.
std::size_t allocationLimit(std::size_t n)
{
    return 4 * n + 4096;
}

} // namespace

TEST(ID3v2ReadBounds, TrackingSeesTheFramesData)
{
    const ReadOutcome out = readTracked(tag(3, 0, id3test::frame(3, "APIC", zeros(5000))));
    EXPECT_EQ(out.result, MP3ERR_None);
    EXPECT_GE(out.largestAllocation, 5000u);
}

TEST(ID3v2ReadBounds, ClaimedSizesAreNeverAllocated)
{
    struct Case {
        const char* what;
        Bytes file;
        TMP3Error result;
        bool readError;
    };
    const Bytes titleV3 = textFrame(3, "TIT2", "x");
    const Case cases[] = {
        {"tag of 2^28 - 1 bytes", cat({tagHeader(3, 0, (1u << 28) - 1), titleV3}), MP3ERR_None, true},
        {"tag size bytes all FF", cat({ascii("ID3"), bytes({4, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), titleV3}),
         MP3ERR_None, true},
        {"unsynchronised tag size bytes all FF",
         cat({ascii("ID3"), bytes({3, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}), titleV3}), MP3ERR_None, false},
        {"v2.2 frame of 2^24 - 1 bytes", tag(2, 0, cat({ascii("TT2"), bytes({0xFF, 0xFF, 0xFF}), zeros(8)})),
         MP3ERR_SRead, false},
        {"v2.3 frame of 2^31 - 1 bytes", tag(3, 0, cat({ascii("TIT2"), bigEndian32(0x7FFFFFFF), zeros(8)})),
         MP3ERR_SRead, false},
        {"v2.3 raw frame of 2^31 - 1 bytes",
         tag(3, 0, cat({ascii("TIT2"), bigEndian32(0x7FFFFFFF), bytes({0, 0x80}), zeros(8)})), MP3ERR_SRead,
         false},
        {"v2.4 frame size bytes all FF", tag(4, 0, cat({ascii("TIT2"), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0}), zeros(8)})),
         MP3ERR_SRead, false},
        {"v2.4 unsynchronised frame size bytes all FF",
         tag(4, 0, cat({ascii("TIT2"), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0x03}), zeros(8)})), MP3ERR_SRead, false},
        {"v2.3 extended header of 2^32 - 1 bytes", tag(3, 0x40, cat({bigEndian32(0xFFFFFFFF), titleV3})),
         MP3ERR_None, false},
        {"v2.4 extended header size bytes all FF",
         tag(4, 0x40, cat({bytes({0xFF, 0xFF, 0xFF, 0xFF}), titleV3})), MP3ERR_None, false},
        {"footer flag without footer", cat({tagHeader(4, 0x10, 12), textFrame(4, "TIT2", "x")}), MP3ERR_None,
         true},
    };
    for (const Case& c : cases) {
        const ReadOutcome out = readTracked(c.file);
        EXPECT_EQ(out.threwReadError, c.readError) << c.what;
        if (!c.readError) {
            EXPECT_EQ(out.result, c.result) << c.what;
        }
        EXPECT_LE(out.largestAllocation, allocationLimit(c.file.size())) << c.what;
    }
}

TEST(ID3v2ReadBounds, DamagedTagsEndInAResult)
{
    // Range errors show notices; keep them off the console without recording them, since a
    // recording would be counted as the reader's own allocation.
    struct Silence {
        platform::NoticeHook previous = platform::setNoticeHook([](const std::string&, const std::string&) {});
        ~Silence() { platform::setNoticeHook(previous); }
    } silence;
    const Bytes framesV3 = cat({textFrame(3, "TIT2", "Titel"), id3test::frame(3, "APIC", zeros(40), 0, 0x20),
                                id3test::frame(3, "COMM", bytes({0, 'd', 'e', 'u', 0, 'x'}), 0, 0x80),
                                zeros(16)});
    const Bytes framesV4 = cat({textFrame(4, "TIT2", "Titel"),
                                id3test::frame(4, "APIC", bytes({1, 0, 0, 0, 4, 0xFF, 0, 0xE0, 0xFF, 0}), 0, 0x43),
                                id3test::frame(4, "PRIV", zeros(20), 0, 0x02), zeros(16)});
    const Bytes seeds[] = {
        tag(2, 0x80, cat({textFrame(2, "TT2", "abc"), id3test::frame(2, "PIC", zeros(30)), zeros(8)})),
        tag(3, 0x00, framesV3),
        tag(3, 0x80, framesV3),
        tag(3, 0x40, cat({bigEndian32(6), zeros(6), framesV3})),
        tag(4, 0x00, framesV4),
        cat({tag(4, 0x50, cat({synchsafe(6), zeros(2), framesV4})), ascii("3DI"), zeros(7)}),
    };
    std::mt19937 rng(77);
    int results[16] = {};
    for (int round = 0; round < 6000; ++round) {
        Bytes file = seeds[round % std::size(seeds)];
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < changes; ++i) {
            const std::size_t at = rng() % file.size();
            switch (rng() % 4) {
            case 0: file[at] = static_cast<std::uint8_t>(rng()); break;
            case 1: file[at] = std::array<std::uint8_t, 4>{0x00, 0x7F, 0x80, 0xFF}[rng() % 4]; break;
            case 2: file[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
            case 3: file.resize(std::max<std::size_t>(at, 1)); break;  // cut the file short
            }
        }
        const ReadOutcome out = readTracked(file);
        ASSERT_LE(out.largestAllocation, allocationLimit(file.size())) << "round " << round;
        ++results[out.threwReadError ? 15 : out.result];
    }
    // The damage must have reached the interesting paths, not only the header check.
    EXPECT_GT(results[MP3ERR_None], 0);
    EXPECT_GT(results[MP3ERR_SRead], 0);
    EXPECT_GT(results[ID3ERR_Unclassified], 0);
    EXPECT_GT(results[15], 0);
}

#pragma once
// What the fuzz targets share: silenced notices, a check that aborts with a message (so that
// libFuzzer records the input as a finding), and a comparison of two readings of a tag.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Notice.h"
#include "tags/LiedTags.h"

namespace fuzz {

// The library's notices go nowhere (by default they would fill the fuzzer's output); the
// count of notices shown is kept for the targets that check it.
inline int& noticeCount()
{
    static int count = 0;
    return count;
}

inline void silenceNotices()
{
    static const bool done = [] {
        platform::setNoticeHook([](const std::string&, const std::string&) { ++noticeCount(); });
        return true;
    }();
    (void)done;
}

[[noreturn]] inline void fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(cond)                                 \
    do {                                                 \
        if (!(cond))                                     \
            ::fuzz::fail(#cond, __FILE__, __LINE__);     \
    } while (0)

// Same identifier, header bytes, data bytes and parsable state, frame for frame.
inline bool sameFrames(const TID3v2Tag& a, const TID3v2Tag& b)
{
    if (a.Frames.size() != b.Frames.size())
        return false;
    for (std::size_t i = 0; i < a.Frames.size(); ++i) {
        const TID3v2Frame& x = *a.Frames[i];
        const TID3v2Frame& y = *b.Frames[i];
        if (x.FrameIDString() != y.FrameIDString() || x.HeaderBytes() != y.HeaderBytes() ||
            x.DataBytes() != y.DataBytes() || x.Parsable() != y.Parsable() || x.GroupID() != y.GroupID())
            return false;
    }
    return true;
}

// Whether text has no character of code 0x20 or below at either end, as every text getter
// promises.
inline bool trimmed(const std::u16string& text)
{
    return text.empty() || (text.front() > 0x20 && text.back() > 0x20);
}

} // namespace fuzz

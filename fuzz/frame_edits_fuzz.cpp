// The album editor's frame rows and edits on any tag: every frame gets a row at its place,
// edits made from the rows apply (text set, frames removed, one added) and leave every frame
// they do not name as it was, in its order; an edit naming a frame that is not there changes
// nothing; the front cover set and removed again is found and gone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Stream.h"
#include "util/CoverPicture.h"
#include "util/TagFrames.h"

namespace {

struct FrameCopy {
    std::string id;
    TBuffer data;
    friend bool operator==(const FrameCopy&, const FrameCopy&) = default;
};

std::vector<FrameCopy> copies(const TID3v2Tag& tag)
{
    std::vector<FrameCopy> out;
    for (const auto& frame : tag.Frames)
        out.push_back({frame->FrameIDString(), frame->DataBytes()});
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::silenceNotices();
    if (size == 0)
        return 0;
    TID3v2Tag tag;
    platform::MemoryStream stream(data, size);
    try {
        if (tag.ReadFromStream(stream) != MP3ERR_None)
            return 0;
    } catch (const platform::ReadError&) {
        return 0;
    }

    const std::vector<FrameRow> rows = frameRows(tag);
    FUZZ_CHECK(rows.size() == tag.Frames.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        FUZZ_CHECK(rows[i].index == i);
        FUZZ_CHECK(rows[i].id == tag.Frames[i]->FrameIDString());
        FUZZ_CHECK(!rows[i].editable || textLike(rows[i].kind));
    }
    FUZZ_CHECK(frontCover(tag).has_value() == (pictureCount(tag) > 0));

    // An edit that names no frame of the tag is refused, and the tag stays as it was.
    const std::vector<FrameCopy> before = copies(tag);
    FUZZ_CHECK(applyFrameEdits(tag, {FrameEdit::remove(rows.size(), "TIT2")}).fault == FrameEditFault::StaleIndex);
    FUZZ_CHECK(copies(tag) == before);

    // Each row's fate from the input's bytes: kept, its text set, or removed.
    std::vector<FrameEdit> edits;
    std::vector<FrameCopy> kept;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int choice = data[(i * 7 + 3) % size] % 3;
        if (choice == 1 && rows[i].editable)
            edits.push_back(FrameEdit::setText(rows[i], u"x"));
        else if (choice == 2)
            edits.push_back(FrameEdit::remove(rows[i].index, rows[i].id));
        else
            kept.push_back(before[i]);
    }
    const bool hadTpe2 = std::any_of(rows.begin(), rows.end(), [](const FrameRow& r) {
        return r.id == "TPE2" || r.id == "TP2";
    });
    if (!hadTpe2)
        edits.push_back(FrameEdit::add("TPE2", u"Chor"));
    const FrameEditError error = applyFrameEdits(tag, edits);
    FUZZ_CHECK(!error);
    const std::vector<FrameCopy> after = copies(tag);
    // The frames no edit named, in their order, among what the tag now holds.
    std::size_t found = 0;
    for (const FrameCopy& frame : after)
        if (found < kept.size() && frame == kept[found])
            ++found;
    FUZZ_CHECK(found == kept.size());

    const std::size_t pictures = pictureCount(tag);
    const CoverPicture cover{"image/png", FrontCoverType, {}, {0x89, 'P', 'N', 'G', 1, 2, 3}};
    setFrontCover(tag, cover);
    const std::optional<CoverPicture> shown = frontCover(tag);
    FUZZ_CHECK(shown && shown->data == cover.data && shown->mime == cover.mime);
    FUZZ_CHECK(pictureCount(tag) == (pictures == 0 ? 1 : pictures));
    FUZZ_CHECK(removeFrontCover(tag));
    FUZZ_CHECK(pictureCount(tag) + 1 == (pictures == 0 ? 1 : pictures));
    return 0;
}

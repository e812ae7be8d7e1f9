/*
 * Finds, reads, replaces and removes the front-cover picture frame of an ID3v2 tag, and moves
 * pictures between tags and image files. frontCoverFrame picks the frame that frontCover,
 * setFrontCover and removeFrontCover all act on, so the three agree on which picture is meant.
 * readCoverFile loads a whole image file into memory, checks its size and leading bytes, and
 * builds a cover of type 3. writeCoverFile replaces a file through replaceFileWith. Both turn a
 * std::exception into fault values through faultOf rather than letting it escape.
 */
#include "util/CoverPicture.h"

#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "tags/LiedTags_ID3v2.h"
#include "util/ReplaceFile.h"

#include <algorithm>
#include <array>
#include <exception>
#include <new>

namespace {

constexpr std::array<std::uint8_t, 3> JpegMagic{0xFF, 0xD8, 0xFF};
constexpr std::array<std::uint8_t, 8> PngMagic{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

template <std::size_t N>
bool startsWith(const std::vector<std::uint8_t>& bytes, const std::array<std::uint8_t, N>& magic)
{
    // The size test comes first so that std::equal never reads past a short vector: two bytes
    // against the three-byte JPEG signature give false, and so does an empty vector.
    return bytes.size() >= N && std::equal(magic.begin(), magic.end(), bytes.begin());
}

bool isPicture(const TID3v2Frame& frame)
{
    return frame.Parsable() && frame.GetFrameType() == FT_PictureFrame;
}

// The frame frontCover reads: the first picture of type 3, else the first picture.
TID3v2Frame* frontCoverFrame(const TID3v2Tag& tag)
{
    TID3v2Frame* first = nullptr;
    for (const auto& frame : tag.Frames) {
        if (!isPicture(*frame))
            continue;
        std::string mime;
        std::uint8_t type = 0;
        std::u16string description;
        platform::MemoryStream bytes;
        // GetPicture fills all four outputs, but only the picture type is looked at here.
        frame->GetPicture(mime, type, description, bytes);
        // The first type-3 picture wins even when another picture came before it; first keeps the
        // earliest picture of any type as the fallback.
        if (type == FrontCoverType)
            return frame.get();
        if (first == nullptr)
            first = frame.get();
    }
    return first;
}

platform::FileFaultInfo faultOf(const std::exception& e, const std::u16string& path)
{
    // bad_alloc becomes OutOfMemory, and a StreamError passes on its own fault and code. Anything
    // else becomes Other with an empty error code.
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
        return {platform::FileFault::OutOfMemory, std::make_error_code(std::errc::not_enough_memory),
                platform::toNativePath(path)};
    if (const auto* stream = dynamic_cast<const platform::StreamError*>(&e))
        return {stream->fault(), stream->code(), platform::toNativePath(path)};
    return {platform::FileFault::Other, {}, platform::toNativePath(path)};
}

} // namespace

std::optional<CoverPicture> frontCover(const TID3v2Tag& tag)
{
    const TID3v2Frame* frame = frontCoverFrame(tag);
    if (frame == nullptr)
        return std::nullopt;
    CoverPicture cover;
    platform::MemoryStream data;
    frame->GetPicture(cover.mime, cover.pictureType, cover.description, data);
    cover.data.assign(data.data().begin(), data.data().end());
    // An ID3v2.2 picture names its image format ("JPG", "PNG") where later versions store the
    // MIME type.
    if (frame->Version() == FV_2) {
        if (cover.mime == "JPG")
            cover.mime = mimeOf(ImageKind::Jpeg);
        else if (cover.mime == "PNG")
            cover.mime = mimeOf(ImageKind::Png);
    }
    return cover;
}

std::size_t pictureCount(const TID3v2Tag& tag)
{
    return static_cast<std::size_t>(
        std::count_if(tag.Frames.begin(), tag.Frames.end(), [](const auto& frame) { return isPicture(*frame); }));
}

void setFrontCover(TID3v2Tag& tag, const CoverPicture& cover)
{
    // The new bytes are wrapped once and serve both branches below.
    platform::MemoryStream data(cover.data.data(), cover.data.size());
    if (TID3v2Frame* frame = frontCoverFrame(tag)) {
        // The replaced picture keeps its description: pictures are told apart by it.
        std::string mime;
        std::uint8_t type = 0;
        std::u16string description;
        platform::MemoryStream old;
        // The old picture is read only for its description; its mime and type give way to cover's.
        frame->GetPicture(mime, type, description, old);
        frame->SetPicture(cover.mime, cover.pictureType, description, data);
        return;
    }
    // With no picture in the tag, cover is added with its own description.
    tag.SetPicture(cover.mime, cover.pictureType, cover.description, &data);
}

bool removeFrontCover(TID3v2Tag& tag)
{
    TID3v2Frame* frame = frontCoverFrame(tag);
    if (frame == nullptr)
        return false;
    tag.DeleteFrame(frame);
    return true;
}

ImageKind imageKind(const std::vector<std::uint8_t>& bytes)
{
    if (startsWith(bytes, JpegMagic))
        return ImageKind::Jpeg;
    if (startsWith(bytes, PngMagic))
        return ImageKind::Png;
    return ImageKind::None;
}

std::string mimeOf(ImageKind kind)
{
    switch (kind) {
    case ImageKind::Jpeg: return "image/jpeg";
    case ImageKind::Png: return "image/png";
    case ImageKind::None: break;
    }
    return {};
}

CoverFileResult readCoverFile(const std::u16string& path)
{
    CoverFileResult result;
    try {
        platform::FileStream file(path, platform::FileStream::Mode::Read);
        const std::int64_t size = file.size();
        // The size is checked before any allocation, so a 20 MiB file gives TooLarge and
        // file_too_large without reserving 20 MiB.
        if (size > MaxCoverFileBytes) {
            result.fault = platform::FileFault::TooLarge;
            result.systemError = std::make_error_code(std::errc::file_too_large);
            return result;
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        file.readBuffer(bytes.data(), bytes.size());
        const ImageKind kind = imageKind(bytes);
        if (kind == ImageKind::None) {
            // A file that was read fine but is neither JPEG nor PNG keeps fault None; notAnImage
            // alone tells the caller.
            result.notAnImage = true;
            return result;
        }
        result.cover = CoverPicture{mimeOf(kind), FrontCoverType, {}, std::move(bytes)};
    } catch (const std::exception& e) {
        const platform::FileFaultInfo fault = faultOf(e, path);
        // A caught exception always counts as a failure: a fault of None is raised to Other so
        // that callers testing fault see it.
        result.fault = fault.fault == platform::FileFault::None ? platform::FileFault::Other : fault.fault;
        result.systemError = fault.code;
    }
    return result;
}

platform::FileFaultInfo writeCoverFile(const std::u16string& path, const CoverPicture& cover)
{
    try {
        // The data is written under a temporary name with this suffix beside path and then put in
        // its place.
        replaceFileWith(path, cover.data.data(), cover.data.size(), u".liedwerk-cover.t");
    } catch (const std::exception& e) {
        platform::FileFaultInfo fault = faultOf(e, path);
        // Same rule as in readCoverFile: a failure never reports None, because None means the
        // write worked.
        if (fault.fault == platform::FileFault::None)
            fault.fault = platform::FileFault::Other;
        return fault;
    }
    return {};
}

#pragma once
// The front cover of an ID3v2 tag: finding it, setting, replacing and removing it, and reading
// a picture from and writing it to an image file.
#include "platform/Errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

class TID3v2Tag;

inline constexpr std::uint8_t FrontCoverType = 3;
// An image file larger than this is refused: a cover is a small picture, and it is held in
// memory beside the tag.
inline constexpr std::int64_t MaxCoverFileBytes = 16 * 1024 * 1024;

struct CoverPicture {
    std::string mime;                    // "image/jpeg", "image/png" (also for an ID3v2.2 tag's
                                         // "JPG", "PNG"); as stored for others
    std::uint8_t pictureType = FrontCoverType;
    std::u16string description;
    std::vector<std::uint8_t> data;

    friend bool operator==(const CoverPicture&, const CoverPicture&) = default;
};

// The picture of type 3 (front cover), else the first picture; nothing without a picture.
std::optional<CoverPicture> frontCover(const TID3v2Tag& tag);
// The number of picture frames in the tag.
std::size_t pictureCount(const TID3v2Tag& tag);
// Replaces the front cover (the picture frontCover finds) with cover, or adds cover as a
// picture of type 3 when the tag has none; the other pictures stay.
void setFrontCover(TID3v2Tag& tag, const CoverPicture& cover);
// Removes the picture frontCover finds; false when the tag has no picture.
bool removeFrontCover(TID3v2Tag& tag);

enum class ImageKind : std::uint8_t { None, Jpeg, Png };
// By the first bytes: FF D8 FF for JPEG, the 8-byte PNG signature.
ImageKind imageKind(const std::vector<std::uint8_t>& bytes);
// "image/jpeg", "image/png"; "" for None.
std::string mimeOf(ImageKind kind);

struct CoverFileResult {
    std::optional<CoverPicture> cover;   // a JPEG or PNG picture of type 3, no description
    platform::FileFault fault = platform::FileFault::None;  // TooLarge above MaxCoverFileBytes
    std::error_code systemError;
    bool notAnImage = false;             // read, but neither JPEG nor PNG
};
CoverFileResult readCoverFile(const std::u16string& path);

// Writes the picture's bytes as the file path (replacing it, through a new file renamed over
// it); the fault None when it worked.
platform::FileFaultInfo writeCoverFile(const std::u16string& path, const CoverPicture& cover);

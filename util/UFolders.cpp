/*
 * Finds the user's special folders through the platform layer and recognizes sound files by
 * extension, and MP3 files also by their first bytes. IsMp3File tests the extension first, so only
 * ".MP3" files are opened. It reads up to four head bytes and hands them to IsMp3Head, which
 * accepts an "ID3" prefix or a frame header that TMpegInfo validates.
 */
#include "util/UFolders.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "tags/LiedTags_Mpeg.h"
#include "util/UStrHelp.h"

#include <array>
#include <span>

std::u16string GetSpecialFolder2(std::int32_t FolderID)
{
    return platform::specialFolder(FolderID);
}

std::u16string GetMyMusic(char16_t delimiter)
{
    return BackSlash(GetSpecialFolder2(CSIDL_MYMUSIC), delimiter);
}

// ---- sound files --------------------------------------------------------------------------

std::u16string UpperFileExt(std::u16string_view fname, char16_t delimiter)
{
    const std::u16string_view name = SplitPath(fname, delimiter).name;
    // The search covers only the part behind the last delimiter, so with '/' "a.b/track" has no
    // extension, while "x/song.mp3" gives ".mp3", upper-cased below.
    const std::size_t dot = name.find_last_of(u'.');
    if (dot == std::u16string_view::npos)
        return {};
    std::u16string ext(name.substr(dot));
    for (char16_t& c : ext)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return ext;
}

bool IsMp3File(const std::u16string& fname)
{
    if (UpperFileExt(fname) != u".MP3")
        return false;
    std::array<std::uint8_t, 4> head{};
    const std::size_t got = platform::FileStream::readHead(fname, head.data(), head.size());
    // Three bytes can still be "ID3", so only shorter reads count as an error.
    if (got < 3) {
        // Fewer than 3 bytes: the read error of a fixed-count read, naming the file.
        throw platform::ReadError("Stream read error in \"" + platform::toNativePath(fname) + "\"");
    }
    return IsMp3Head(head.data(), got);
}

bool IsMp3Head(const std::uint8_t* head, std::size_t count)
{
    if (count >= 3 && head[0] == 'I' && head[1] == 'D' && head[2] == '3')
        return true;
    // A frame header needs all four bytes, so a 3-byte head that is not "ID3" is rejected here.
    if (count < 4)
        return false;
    return TMpegInfo::GetValidatedHeader(std::span<const std::uint8_t>(head, 4), 0).valid;
}

bool IsWmaFile(std::u16string_view fname)
{
    return UpperFileExt(fname) == u".WMA";
}

bool IsOggFile(std::u16string_view fname)
{
    return UpperFileExt(fname) == u".OGG";
}

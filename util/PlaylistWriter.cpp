#include "util/PlaylistWriter.h"

#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/TempFile.h"
#include "platform/Stream.h"
#include "tags/LiedTags_ID3v1.h"
#include "tags/LiedTags_ID3v2.h"
#include "tags/LiedTags_Mpeg.h"
#include "util/TrackReader.h"
#include "util/UStrHelp.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view HeaderLines[] = {"#EXTM3U", "# erstellt von Tanviks Liedwerk", ""};

bool hasLineBreak(std::u16string_view text)
{
    return text.find_first_of(u"\r\n") != std::u16string_view::npos;
}

std::u16string withoutLineBreaks(std::u16string text)
{
    std::replace_if(text.begin(), text.end(), [](char16_t c) { return c == u'\r' || c == u'\n'; },
                    u' ');
    return text;
}

std::u16string decimal(std::int32_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

std::u16string extinfLine(const PlaylistEntry& track)
{
    return u"#EXTINF:" + decimal(track.seconds) + u"," + withoutLineBreaks(track.artist) + u" - " +
           withoutLineBreaks(track.title);
}

std::u16string trackEntryText(const PlaylistEntry& track)
{
    return extinfLine(track) + u"\r\n" + track.path;
}

std::u16string playlistPathLine(PlaylistPathMode mode, const std::u16string& folderPath,
                                const std::u16string& name)
{
    switch (mode) {
    case PlaylistPathMode::Relative:
        return name;
    case PlaylistPathMode::Full:
        return folderPath + name;
    case PlaylistPathMode::NoDrive:
        return CutUpFromLast(u":", folderPath + name);
    }
    return name;
}

std::string Playlist::serialise() const
{
    std::string out;
    for (std::string_view line : HeaderLines) {
        out += line;
        out += LineEnd;
    }
    for (const PlaylistEntry& entry : m_entries) {
        if (entry.kind == PlaylistEntry::Kind::Track) {
            out += platform::utf16ToUtf8(extinfLine(entry));
            out += LineEnd;
        }
        out += platform::toNativePath(entry.path);
        out += LineEnd;
    }
    return out;
}

PlaylistWriter::PlaylistWriter(PlaylistPathMode mode, TID3v2Tag& id3v2, TMpegInfo& mpeg,
                               TID3v1Tag& id3v1, Mp3Test isMp3)
    : m_mode(mode), m_id3v2(id3v2), m_mpeg(mpeg), m_id3v1(id3v1), m_isMp3(std::move(isMp3))
{
}

bool StartsAsMp3(platform::Stream& stream)
{
    std::array<std::uint8_t, 4> head{};
    stream.setPosition(0);
    const std::size_t got = stream.read(head.data(), head.size());
    if (got < 3) {
        stream.setPosition(0);
        stream.readBuffer(head.data(), 3);  // raises the read error of the short file
    }
    if (head[0] == 'I' && head[1] == 'D' && head[2] == '3')
        return true;
    return got == head.size() && TMpegInfo::GetValidatedHeader(head, 0).valid;
}

PlaylistEntry PlaylistWriter::trackEntry(const std::u16string& mp3name)
{
    platform::FileStream file(mp3name, platform::FileStream::Mode::Read);
    return trackEntry(file, mp3name);
}

PlaylistEntry PlaylistWriter::trackEntry(platform::Stream& stream, const std::u16string& mp3name)
{
    const std::size_t cut = mp3name.rfind(platform::NativePathDelimiter);
    const std::u16string folderPath = cut == std::u16string::npos ? u"" : mp3name.substr(0, cut + 1);
    const std::u16string name = cut == std::u16string::npos ? mp3name : mp3name.substr(cut + 1);

    const TrackReadResult read = readTrack(stream, m_id3v2, m_mpeg, m_id3v1);

    PlaylistEntry entry;
    entry.kind = PlaylistEntry::Kind::Track;
    // Without a confirmed frame the MPEG object still holds the time of the file read before.
    entry.seconds = read.mpegConfirmed() ? m_mpeg.Dauer() : UnknownPlayingTime;
    TrackNames names = trackNames(m_id3v1, m_id3v2);
    entry.artist = std::move(names.artist);
    entry.title = std::move(names.title);
    entry.path = playlistPathLine(m_mode, folderPath, name);
    return entry;
}

bool PlaylistWriter::writeHierarchy(const std::u16string& folder)
{
    // An empty name would list the current folder, which nobody asked for.
    if (folder.empty())
        return false;
    const std::u16string folderPath = BackSlash(folder);
    std::vector<platform::FolderEntry> listing;
    if (!platform::listFolder(folderPath, listing))
        return false;

    Playlist playlist;
    for (const platform::FolderEntry& item : listing) {
        const std::u16string path = folderPath + item.name;
        if (item.isFolder) {
            // Post-order: the sub-folder's own playlist exists before its parent refers to it.
            if (!writeHierarchy(path))
                continue;
            const std::u16string relative =
                item.name + platform::NativePathDelimiter + PlaylistFileName;
            PlaylistEntry entry;
            entry.kind = PlaylistEntry::Kind::SubPlaylist;
            entry.path = playlistPathLine(m_mode, folderPath, relative);
            if (hasLineBreak(entry.path)) {
                skip(path);
                continue;
            }
            playlist.add(std::move(entry));
        } else if (auto entry = entryIfMp3(path, playlistPathLine(m_mode, folderPath, item.name))) {
            playlist.add(std::move(*entry));
        }
    }

    const std::u16string target = folderPath + PlaylistFileName;
    if (platform::entryType(target) == platform::EntryType::Other) {
        // A link, folder, FIFO or device under the playlist's name is not ours to follow or
        // to replace.
        if (m_onPlaylistSkipped)
            m_onPlaylistSkipped(target);
        return false;
    }
    savePlaylistFile(target, playlist.serialise());
    ++m_written;
    return true;
}

void savePlaylistFile(const std::u16string& target, const std::string& bytes)
{
    // A new file in the same folder, durable before it takes the name: a crash or a full
    // disk leaves the old playlist or the new one, never a part, and nothing is written
    // through whatever carried the name before.
    std::u16string created;
    auto file = platform::fileOps().createBeside(target, nullptr, u".playlist.m3u.t", created);
    if (!file) {
        const platform::FileFaultInfo fault = platform::lastFileFault();
        throw platform::FileCreateError("Cannot create file \"" + platform::toNativePath(target) + "\". " +
                                            fault.code.message(),
                                        fault.fault, fault.code, platform::toNativePath(target));
    }
    try {
        file->writeBuffer(bytes.data(), bytes.size());
        file->sync();
        platform::fileOps().replace(*file, created, target);
    } catch (...) {
        file.reset();
        if (!created.empty())
            platform::fileOps().remove(created);
        throw;
    }
    file.reset();
    platform::fileOps().syncFolder(target);
}

std::optional<PlaylistEntry> PlaylistWriter::entryIfMp3(const std::u16string& path,
                                                        const std::u16string& pathLine)
{
    if (m_isMp3) {
        if (!m_isMp3(path))
            return std::nullopt;
        if (hasLineBreak(pathLine)) {
            skip(path);
            return std::nullopt;
        }
        return trackEntry(path);
    }
    if (UpperFileExt(path) != u".MP3")
        return std::nullopt;
    platform::FileStream file(path, platform::FileStream::Mode::Read);
    if (!StartsAsMp3(file))
        return std::nullopt;
    if (hasLineBreak(pathLine)) {
        skip(path);
        return std::nullopt;
    }
    return trackEntry(file, path);
}

void PlaylistWriter::skip(const std::u16string& path)
{
    if (m_onSkipped)
        m_onSkipped(path);
}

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
#include "util/WorkProgress.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <new>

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
    m_cancelled = false;
    // An empty name would list the current folder, which nobody asked for.
    if (folder.empty())
        return false;
    return writeFolder(folder);
}

bool PlaylistWriter::writeFolder(const std::u16string& folder)
{
    const std::u16string folderPath = BackSlash(folder);
    if (m_progress) {
        if (m_progress->cancelled()) {
            m_cancelled = true;
            return false;
        }
        m_progress->enterFolder(folder);
    }
    std::vector<platform::FolderEntry> listing;
    int listError = 0;
    if (!platform::listFolder(folderPath, listing, &listError)) {
        skip(PlaylistSkip::Reason::UnlistableFolder, folder, listError);
        return false;
    }

    Playlist playlist;
    for (const platform::FolderEntry& item : listing) {
        const std::u16string path = folderPath + item.name;
        if (item.isFolder) {
            // Post-order: the sub-folder's own playlist exists before its parent refers to it.
            // One that was not written is not named.
            const bool written = writeFolder(path);
            if (m_cancelled)
                return false;
            if (!written)
                continue;
            const std::u16string relative =
                item.name + platform::NativePathDelimiter + PlaylistFileName;
            PlaylistEntry entry;
            entry.kind = PlaylistEntry::Kind::SubPlaylist;
            entry.path = playlistPathLine(m_mode, folderPath, relative);
            if (hasLineBreak(entry.path)) {
                skip(PlaylistSkip::Reason::LineBreakInName, path);
                continue;
            }
            playlist.add(std::move(entry));
            continue;
        }
        if (m_progress && m_progress->nextFile()) {
            // Stopped: this folder and those above it stay without a new playlist.
            m_cancelled = true;
            return false;
        }
        try {
            if (auto entry = entryIfMp3(path, playlistPathLine(m_mode, folderPath, item.name)))
                playlist.add(std::move(*entry));
        } catch (const platform::StreamError& error) {
            skip(PlaylistSkip::Reason::UnreadableFile, path, error.systemError(), error.what());
        } catch (const std::bad_alloc&) {
            // A file claiming more than the process may hold fails alone; the run goes on.
            skip(PlaylistSkip::Reason::UnreadableFile, path, ENOMEM, "out of memory");
        } catch (const std::exception& error) {
            skip(PlaylistSkip::Reason::UnreadableFile, path, 0, error.what());
        }
    }

    const bool saved = savePlaylist(folderPath, playlist);
    if (m_progress)
        m_progress->folderDone();
    return saved;
}

bool PlaylistWriter::savePlaylist(const std::u16string& folderPath, const Playlist& playlist)
{
    const std::u16string target = folderPath + PlaylistFileName;
    if (platform::entryType(target) == platform::EntryType::Other) {
        // A link, folder, FIFO or device under the playlist's name is not ours to follow or
        // to replace.
        skip(PlaylistSkip::Reason::NotAFile, target);
        return false;
    }
    try {
        savePlaylistFile(target, playlist.serialise());
    } catch (const platform::StreamError& error) {
        skip(PlaylistSkip::Reason::UnwritablePlaylist, target, error.systemError(), error.what());
        return false;
    }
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
            skip(PlaylistSkip::Reason::LineBreakInName, path);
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
        skip(PlaylistSkip::Reason::LineBreakInName, path);
        return std::nullopt;
    }
    return trackEntry(file, path);
}

void PlaylistWriter::skip(PlaylistSkip::Reason reason, const std::u16string& path, int systemError,
                          std::string message)
{
    ++m_skipped;
    if (m_onSkipped)
        m_onSkipped(PlaylistSkip{reason, path, systemError, std::move(message)});
}

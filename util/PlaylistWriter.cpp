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
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <new>
#include <thread>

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

} // namespace

std::u16string extinfLine(const PlaylistEntry& track)
{
    return u"#EXTINF:" + DecimalText(track.seconds) + u"," + withoutLineBreaks(track.artist) + u" - " +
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

namespace {

// A track's entry read from an open stream into the given tag objects.
PlaylistEntry readTrackEntry(platform::Stream& stream, const std::u16string& mp3name,
                             PlaylistPathMode mode, TID3v2Tag& id3v2, TMpegInfo& mpeg,
                             TID3v1Tag& id3v1)
{
    const PathParts parts = SplitPath(mp3name);
    const std::u16string folderPath(parts.folder);
    const std::u16string name(parts.name);

    const TrackReadResult read = readTrack(stream, id3v2, mpeg, id3v1);

    PlaylistEntry entry;
    entry.kind = PlaylistEntry::Kind::Track;
    // Without a confirmed frame the MPEG object still holds the time of the file read before.
    entry.seconds = read.mpegConfirmed() ? mpeg.Dauer() : UnknownPlayingTime;
    TrackNames names = trackNames(id3v1, id3v2);
    entry.artist = std::move(names.artist);
    entry.title = std::move(names.title);
    entry.path = playlistPathLine(mode, folderPath, name);
    return entry;
}

} // namespace

// What reading one file ahead of the writer came to; the writer acts on it in listing order.
struct PlaylistWriter::ReadAhead {
    enum class Outcome { NotMp3, LineBreak, Entry, Failed };
    Outcome outcome = Outcome::NotMp3;
    PlaylistEntry entry;
    std::exception_ptr error;  // Failed: what the read raised, raised again by the writer
};

// Threads that read MP3 files ahead of the writer, each with tag objects of its own.
class PlaylistWriter::ReadPool {
public:
    ReadPool(int threads, const PlaylistWriter& owner)
        : m_mode(owner.m_mode),
          m_v2CharCode(owner.m_id3v2.CharCode()),
          m_v2AutoCorrect(owner.m_id3v2.AutoCorrectCodepage()),
          m_v2AlwaysUnicode(owner.m_id3v2.AlwaysWriteUnicode()),
          m_v1CharCode(owner.m_id3v1.CharCode()),
          m_v1AutoCorrect(owner.m_id3v1.AutoCorrectCodepage())
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }

    ~ReadPool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_jobs.clear();  // a run that ended early needs no more reading
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    // The file's outcome, once a thread has read it. lineBreak: its path line cannot be
    // written, so an MP3 file is only recognised, not read.
    std::future<ReadAhead> submit(std::u16string path, bool lineBreak)
    {
        Job job{std::move(path), lineBreak, {}};
        std::future<ReadAhead> result = job.done.get_future();
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
        return result;
    }

private:
    struct Job {
        std::u16string path;
        bool lineBreak = false;
        std::promise<ReadAhead> done;
    };

    void work()
    {
        TID3v2Tag id3v2;
        TMpegInfo mpeg;
        TID3v1Tag id3v1;
        id3v2.SetCharCode(m_v2CharCode);
        id3v2.SetAutoCorrectCodepage(m_v2AutoCorrect);
        id3v2.SetAlwaysWriteUnicode(m_v2AlwaysUnicode);
        id3v1.SetCharCode(m_v1CharCode);
        id3v1.SetAutoCorrectCodepage(m_v1AutoCorrect);
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_stopping)
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            ReadAhead result;
            try {
                // The same steps, in the same order, as the writer's own reading of a file.
                platform::FileStream file(job.path, platform::FileStream::Mode::Read);
                if (StartsAsMp3(file)) {
                    if (job.lineBreak) {
                        result.outcome = ReadAhead::Outcome::LineBreak;
                    } else {
                        result.entry = readTrackEntry(file, job.path, m_mode, id3v2, mpeg, id3v1);
                        result.outcome = ReadAhead::Outcome::Entry;
                    }
                }
            } catch (...) {
                result.outcome = ReadAhead::Outcome::Failed;
                result.error = std::current_exception();
            }
            job.done.set_value(std::move(result));
        }
    }

    const PlaylistPathMode m_mode;
    const TCodePage m_v2CharCode;
    const bool m_v2AutoCorrect;
    const bool m_v2AlwaysUnicode;
    const TCodePage m_v1CharCode;
    const bool m_v1AutoCorrect;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;  // last: started when everything above is ready
};

PlaylistWriter::PlaylistWriter(PlaylistPathMode mode, TID3v2Tag& id3v2, TMpegInfo& mpeg,
                               TID3v1Tag& id3v1, Mp3Test isMp3)
    : m_mode(mode), m_id3v2(id3v2), m_mpeg(mpeg), m_id3v1(id3v1), m_isMp3(std::move(isMp3))
{
}

PlaylistWriter::~PlaylistWriter() = default;

bool StartsAsMp3(platform::Stream& stream)
{
    std::array<std::uint8_t, 4> head{};
    stream.setPosition(0);
    const std::size_t got = stream.read(head.data(), head.size());
    if (got < 3) {
        stream.setPosition(0);
        stream.readBuffer(head.data(), 3);  // raises the read error of the short file
    }
    return IsMp3Head(head.data(), got);
}

PlaylistEntry PlaylistWriter::trackEntry(const std::u16string& mp3name)
{
    platform::FileStream file(mp3name, platform::FileStream::Mode::Read);
    return trackEntry(file, mp3name);
}

PlaylistEntry PlaylistWriter::trackEntry(platform::Stream& stream, const std::u16string& mp3name)
{
    return readTrackEntry(stream, mp3name, m_mode, m_id3v2, m_mpeg, m_id3v1);
}

bool PlaylistWriter::writeHierarchy(const std::u16string& folder)
{
    m_cancelled = false;
    // An empty name would list the current folder, which nobody asked for.
    if (folder.empty())
        return false;
    if (m_readsInFlight <= 1 || m_isMp3)
        return writeFolder(folder);

    m_lastTrack.clear();
    m_pool = std::make_unique<ReadPool>(m_readsInFlight, *this);
    bool written = false;
    try {
        written = writeFolder(folder);
    } catch (...) {
        m_pool.reset();
        throw;
    }
    m_pool.reset();
    if (!m_lastTrack.empty()) {
        // The pool's threads read into objects of their own; the caller's objects end the run
        // holding the last file's data, as after reading one file after another. The run is
        // done either way, so a file gone meanwhile only leaves them as they were.
        try {
            platform::FileStream last(m_lastTrack, platform::FileStream::Mode::Read);
            readTrack(last, m_id3v2, m_mpeg, m_id3v1);
        } catch (const std::exception&) {
        }
    }
    return written;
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

    // With reading ahead, the folder's MP3 files go to the pool before its sub-folders are
    // written, so that they are read while the writer is busy below.
    std::vector<std::future<ReadAhead>> ahead;
    if (m_pool) {
        ahead.resize(listing.size());
        for (std::size_t i = 0; i < listing.size(); ++i) {
            const platform::FolderEntry& item = listing[i];
            const std::u16string path = folderPath + item.name;
            if (!item.isFolder && UpperFileExt(path) == u".MP3")
                ahead[i] = m_pool->submit(path, hasLineBreak(playlistPathLine(m_mode, folderPath, item.name)));
        }
    }

    Playlist playlist;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const platform::FolderEntry& item = listing[i];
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
            std::optional<PlaylistEntry> entry;
            if (!ahead.empty() && ahead[i].valid())
                entry = takeReadAhead(ahead[i].get(), path);
            else
                entry = entryIfMp3(path, playlistPathLine(m_mode, folderPath, item.name));
            if (entry)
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

namespace {

// Whether the file at path holds exactly bytes. What cannot be told counts as no: the file is
// then written, and that reports what is wrong.
bool holdsExactly(const std::u16string& path, const std::string& bytes)
{
    try {
        platform::FileStream file(path, platform::FileStream::Mode::Read);
        if (file.size() != static_cast<std::int64_t>(bytes.size()))
            return false;
        std::string held(bytes.size(), '\0');
        return file.readUpTo(held.data(), held.size()) == held.size() && held == bytes;
    } catch (const platform::StreamError&) {
        return false;
    }
}

} // namespace

void savePlaylistFile(const std::u16string& target, const std::string& bytes)
{
    // A run over a library that has not changed writes nothing, so it neither waits for the
    // disk nor hands backups and synchronisation tools a thousand new files.
    if (holdsExactly(target, bytes))
        return;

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

std::optional<PlaylistEntry> PlaylistWriter::takeReadAhead(ReadAhead read,
                                                           const std::u16string& path)
{
    switch (read.outcome) {
    case ReadAhead::Outcome::NotMp3:
        break;
    case ReadAhead::Outcome::LineBreak:
        skip(PlaylistSkip::Reason::LineBreakInName, path);
        break;
    case ReadAhead::Outcome::Entry:
        m_lastTrack = path;
        return std::move(read.entry);
    case ReadAhead::Outcome::Failed:
        std::rethrow_exception(read.error);
    }
    return std::nullopt;
}

void PlaylistWriter::skip(PlaylistSkip::Reason reason, const std::u16string& path, int systemError,
                          std::string message)
{
    ++m_skipped;
    if (m_onSkipped)
        m_onSkipped(PlaylistSkip{reason, path, systemError, std::move(message)});
}

#include "util/PlaylistWriter.h"
#include "util/ReplaceFile.h"

#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/ReadAhead.h"
#include "platform/Stream.h"
#include "platform/TempFile.h"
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
#include <mutex>
#include <new>
#include <span>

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

// Threads that read the start and the end of the folder's MP3 files ahead of the writer, so
// that the writer's own reading of them finds the bytes in the system's cache: on a cold disk
// or a network share the waiting is done several files at once. The threads hold a buffer on
// their stacks and nothing else; every tag is read and every entry built by the writer, one
// file after another as in a run without them, so that the run lists exactly the same, with
// the same memory for the tags. The threads allocate nothing (see platform/ReadAhead.h).
class PlaylistWriter::ReadPool {
public:
    explicit ReadPool(int threads)
        : m_workers(std::make_unique<Worker[]>(static_cast<std::size_t>(threads))),
          m_workerCount(static_cast<std::size_t>(threads))
    {
        for (Worker& w : workers())
            w.pool = this;
        // As many as the system allows; with none the writer simply reads alone.
        for (Worker& w : workers())
            if (w.thread.start(&ReadPool::work, &w))
                ++m_started;
    }

    ~ReadPool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (Worker& w : workers())
            w.thread.join();
    }

    bool running() const { return m_started > 0; }

    static constexpr std::size_t NoJob = SIZE_MAX;

    // Queues the file for reading ahead and returns its job's number. Nothing is lost when
    // memory is short: the file is then only not read ahead (NoJob).
    std::size_t submit(const std::u16string& path) noexcept
    {
        std::size_t number = NoJob;
        try {
            Job job{platform::toNativePath(path), false};
            std::lock_guard lock(m_mutex);
            dropFinished();
            m_jobs.push_back(std::move(job));
            number = m_first + m_jobs.size() - 1;
        } catch (const std::exception&) {
            return NoJob;
        }
        m_wake.notify_one();
        return number;
    }

    // The writer reads the file of the job now: reading it ahead would come too late. On a
    // warm cache the writer is ahead of the threads, which then leave it the processor.
    void claim(std::size_t number)
    {
        std::lock_guard lock(m_mutex);
        if (number != NoJob && number >= m_next && number < m_first + m_jobs.size())
            m_jobs[number - m_first].claimed = true;
    }

private:
    // What the writer reads of a file, and no more: behind the tag the first MPEG frames with
    // a VBR header and the frames that confirm them (36 KiB as a rule), at the end the ID3v1
    // record and the tags before it.
    static constexpr std::int64_t AudioBytes = 40 * 1024;
    static constexpr std::int64_t TailBytes = 4 * 1024;
    // On the thread's stack, which goes with the thread, so that nothing of it stays behind.
    static constexpr std::size_t BufferSize = 32 * 1024;
    static_assert(BufferSize * 2 <= platform::ReadAheadThread::StackSize);
    static constexpr std::size_t Idle = SIZE_MAX;

    struct Job {
        std::string path;  // native; a thread reads it where it stands
        bool claimed = false;
    };

    struct Worker {
        ReadPool* pool = nullptr;
        std::size_t job = Idle;  // the number of the job it reads, guarded by the mutex
        platform::ReadAheadThread thread;
    };

    static void work(void* context) noexcept
    {
        auto& w = *static_cast<Worker*>(context);
        ReadPool& pool = *w.pool;
        unsigned char buffer[BufferSize];
        for (;;) {
            const std::string* path = nullptr;
            {
                std::unique_lock lock(pool.m_mutex);
                w.job = Idle;
                pool.m_wake.wait(lock, [&] {
                    while (pool.m_next < pool.m_first + pool.m_jobs.size() && pool.m_jobs[pool.m_next - pool.m_first].claimed)
                        ++pool.m_next;
                    return pool.m_stopping || pool.m_next < pool.m_first + pool.m_jobs.size();
                });
                if (pool.m_stopping)
                    return;
                w.job = pool.m_next++;
                path = &pool.m_jobs[w.job - pool.m_first].path;
            }
            readAhead(path->c_str(), buffer);
        }
    }

    static void readAhead(const char* path, unsigned char* buffer) noexcept
    {
        platform::ReadAheadFile file(path);
        if (!file.isOpen())
            return;
        constexpr auto first = static_cast<std::int64_t>(BufferSize);
        const std::size_t got = file.read(0, first, buffer, BufferSize);
        std::int64_t tagEnd = 0;
        if (got >= ID3v2HeaderSize && buffer[0] == 'I' && buffer[1] == 'D' && buffer[2] == '3') {
            tagEnd = ID3v2HeaderSize + Int28ToInt32({buffer[6], buffer[7], buffer[8], buffer[9]});
            if (buffer[3] == 4 && (buffer[5] & 0x10) != 0)
                tagEnd += ID3v2FooterSize;  // the footer of a v2.4 tag
        }
        if (tagEnd + AudioBytes > first)
            file.read(first, tagEnd + AudioBytes - first, buffer, BufferSize);
        file.read(std::max<std::int64_t>(0, file.size() - TailBytes), TailBytes, buffer, BufferSize);
    }

    std::span<Worker> workers() { return {m_workers.get(), m_workerCount}; }

    // Forgets the jobs at the front that no thread reads any more; with the mutex held.
    void dropFinished()
    {
        std::size_t oldestBusy = m_next;
        for (const Worker& w : workers())
            oldestBusy = std::min(oldestBusy, w.job);
        while (m_first < oldestBusy && !m_jobs.empty()) {
            m_jobs.pop_front();
            ++m_first;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::size_t m_first = 0;         // the number of the job at the front
    std::size_t m_next = 0;          // the number of the job to read next
    bool m_stopping = false;
    std::unique_ptr<Worker[]> m_workers;
    const std::size_t m_workerCount;
    int m_started = 0;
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
    const PathParts parts = SplitPath(mp3name);
    const std::u16string folderPath(parts.folder);
    const std::u16string name(parts.name);

    // Notices of the readers do not name the file; whoever shows them may ask for it here.
    m_currentFile = mp3name;
    const TrackReadResult read = readTrack(stream, m_id3v2, m_mpeg, m_id3v1);
    m_currentFile.clear();
    if (m_onDamaged && ((read.id3v2 == MP3ERR_SRead && m_id3v2.Exists()) || read.id3v2 == ID3ERR_Unclassified))
        m_onDamaged(mp3name, m_id3v2.ReadError());

    PlaylistEntry entry;
    entry.kind = PlaylistEntry::Kind::Track;
    // Without a confirmed frame the MPEG object still holds the time of the file read before.
    entry.seconds = read.mpegConfirmed() ? m_mpeg.Dauer() : UnknownPlayingTime;
    TrackNames names = trackNames(m_id3v1, m_id3v2, m_entryNames);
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
    if (m_readsInFlight > 1 && !m_isMp3) {
        try {
            m_pool = std::make_unique<ReadPool>(m_readsInFlight - 1);
            if (!m_pool->running())
                m_pool.reset();
        } catch (const std::bad_alloc&) {
            m_pool.reset();  // the run reads without help, as with one read at a time
        }
    }
    bool written = false;
    try {
        written = writeFolder(folder);
    } catch (...) {
        m_pool.reset();
        throw;
    }
    m_pool.reset();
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
    std::vector<std::size_t> jobs;
    if (m_pool) {
        jobs.assign(listing.size(), ReadPool::NoJob);
        for (std::size_t i = 0; i < listing.size(); ++i) {
            const platform::FolderEntry& item = listing[i];
            const std::u16string path = folderPath + item.name;
            if (!item.isFolder && UpperFileExt(path) == u".MP3" &&
                !hasLineBreak(playlistPathLine(m_mode, folderPath, item.name)))
                jobs[i] = m_pool->submit(path);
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
        if (m_pool && i < jobs.size())
            m_pool->claim(jobs[i]);
        try {
            const std::u16string pathLine = playlistPathLine(m_mode, folderPath, item.name);
            std::optional<PlaylistEntry> entry;
            try {
                entry = entryIfMp3(path, pathLine);
            } catch (const std::bad_alloc&) {
                if (!m_pool)
                    throw;
                // The threads reading ahead hold memory that a run without them would not:
                // they go, and the file is read again as it would be without them.
                m_pool.reset();
                entry = entryIfMp3(path, pathLine);
            }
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
        // A name too long for the system, or in a folder that may not be searched, cannot be
        // looked at, let alone written.
        platform::clearLastFileFault();
        switch (platform::probeFile(target)) {
        case platform::FileFault::None:            // a link to a file
        case platform::FileFault::NotFound:        // a link to nothing
        case platform::FileFault::NotRegularFile:
            // A link, folder, FIFO or device under the playlist's name is not ours to follow
            // or to replace.
            skip(PlaylistSkip::Reason::NotAFile, target);
            break;
        default:
            skip(PlaylistSkip::Reason::UnwritablePlaylist, target, platform::lastFileFault().code.value());
            break;
        }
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

    // A crash or a full disk leaves the old playlist or the new one, never a part, and nothing
    // is written through whatever carried the name before.
    replaceFileWith(target, bytes.data(), bytes.size(), u".playlist.m3u.t");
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

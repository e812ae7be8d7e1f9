#pragma once
// Hierarchical M3U playlists: a "playlist.m3u" in a folder and in every folder below it,
// written post-order, each listing the folder's MP3 files (playing time, artist and title
// from the ID3v1 tag or, for a file without one, from the ID3v2 tag, or the other way round
// (EntryNames), path) and the playlist of every sub-folder. The window's playlist button and
// `liedtags playlists` both run this unit.
//
// A playlist is first collected as entries and then serialised, so the file format can be
// checked without a folder tree. The file is UTF-8 without byte-order mark (file names on
// this platform are UTF-8 bytes, so any 8-bit code page would point non-ASCII path lines at
// files that do not exist), with every line ended by CR LF.
#include "util/TrackReader.h"
#include "util/UFolders.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TID3v1Tag;
class TID3v2Tag;
class TMpegInfo;
class WorkProgress;
namespace platform { class Stream; }

// How path lines are spelled; the values are the items of the window's radio group.
enum class PlaylistPathMode : int {
    Relative = 0,  // "relative Pfadnamen": the file name, or sub-folder + "/playlist.m3u"
    Full = 1,      // "vollständige Pfadnamen": folder path + the relative form
    NoDrive = 2    // "volle Pfade ohne Laufwerk": the full form behind its last ":"
};

inline constexpr char16_t PlaylistFileName[] = u"playlist.m3u";
// The "#EXTINF" length of a file whose playing time is unknown (extended M3U).
inline constexpr std::int32_t UnknownPlayingTime = -1;

// One line pair or line of a playlist, before serialisation.
struct PlaylistEntry {
    enum class Kind { Track, SubPlaylist };
    Kind kind = Kind::Track;
    std::int32_t seconds = UnknownPlayingTime;  // tracks only
    std::u16string artist;                      // tracks only (trackNames)
    std::u16string title;                       // tracks only (trackNames)
    std::u16string path;                        // the path line, spelled by the path mode
};

// The "#EXTINF:<seconds>,<artist> - <title>" line of a track. Line breaks inside artist or
// title become spaces, so that a tag cannot split the entry into lines of its own.
std::u16string extinfLine(const PlaylistEntry& track);
// A track's two lines joined by CR LF (no line end after the path line).
std::u16string trackEntryText(const PlaylistEntry& track);

// The path line of an entry named name in the folder folderPath (which ends in the
// delimiter). For a sub-folder pass its name followed by the delimiter and "playlist.m3u".
std::u16string playlistPathLine(PlaylistPathMode mode, const std::u16string& folderPath,
                                const std::u16string& name);

// The scan's MP3 test (IsMp3File) on a file that is already open, so that a playlist run
// opens each file once: the stream begins with "ID3", or with 4 bytes that are a valid MPEG
// frame header. A stream of fewer than 3 bytes raises platform::ReadError, as IsMp3File does.
// The extension is the caller's to check.
bool StartsAsMp3(platform::Stream& stream);

// The entries of one playlist.
class Playlist {
public:
    void add(PlaylistEntry entry) { m_entries.push_back(std::move(entry)); }
    const std::vector<PlaylistEntry>& entries() const { return m_entries; }

    // The bytes of the file: the three header lines, then the entries; UTF-8, CR LF after
    // every line. Path lines go out as the native file-name bytes, so a name that is not
    // valid UTF-8 still names its file.
    std::string serialise() const;

private:
    std::vector<PlaylistEntry> m_entries;
};

// Something a run left out, and why. A skipped file gets no entry; a skipped folder gets no
// playlist, and its parent does not name one.
struct PlaylistSkip {
    enum class Reason {
        UnreadableFile,       // an MP3 file that cannot be opened or read (too short, no access)
        UnlistableFolder,     // a folder that cannot be listed
        UnwritablePlaylist,   // a folder's playlist that cannot be written
        NotAFile,             // a "playlist.m3u" that is a link, folder, FIFO or device: neither
                              // followed nor replaced
        LineBreakInName       // a name whose path line cannot be one M3U line
    };
    Reason reason = Reason::UnreadableFile;
    std::u16string path;      // the file, or the folder
    int systemError = 0;      // the operating system's error number, 0 when there is none
    std::string message;      // the error's own text (English, UTF-8), "" when there is none
};

// Writes bytes as the file target: into a new file in target's folder, synced and renamed
// over target. A target that holds these bytes already is left alone. Raises
// platform::FileCreateError (or a WriteError) when that cannot be done; the old file then
// stays as it was.
void savePlaylistFile(const std::u16string& target, const std::string& bytes);

// Writes playlist hierarchies with one set of tag objects, which the caller owns; after a
// run they hold the data of the last file read.
class PlaylistWriter {
public:
    // Whether a file is an MP3 file for the playlist. It may raise the platform's errors for a
    // file it cannot read; the file is then skipped. Without one the writer applies the scan's test
    // (IsMp3File) to the stream it then reads the file from, and so opens every file once.
    using Mp3Test = std::function<bool(const std::u16string& path)>;

    PlaylistWriter(PlaylistPathMode mode, TID3v2Tag& id3v2, TMpegInfo& mpeg, TID3v1Tag& id3v1,
                   Mp3Test isMp3 = {});
    ~PlaylistWriter();

    // Writes "playlist.m3u" into the folder and into every folder below it, sub-folders
    // first. Returns false when the folder got no playlist: it cannot be listed or written
    // (reported as skipped), the name is empty, or the run was cancelled. Nothing that one
    // file or folder does ends the run: an MP3 file that cannot be opened or read, a folder
    // that cannot be listed, a playlist that cannot be written and a "playlist.m3u" that is not
    // a regular file are reported to the skip handler and left out, and the run goes on with
    // the next entry.
    bool writeHierarchy(const std::u16string& folder);

    // Counts folders and files into progress and stops at the next file once it is
    // cancelled: the folders then unfinished get no playlist, those written stay.
    void setProgress(WorkProgress* progress) { m_progress = progress; }
    bool wasCancelled() const { return m_cancelled; }

    // Reads one MP3 file (full path) into the tag objects and builds its entry. Errors of
    // opening and reading reach the caller.
    PlaylistEntry trackEntry(const std::u16string& mp3name);

    // Called for every file or folder left out (see PlaylistSkip), in the order met.
    void setSkipHandler(std::function<void(const PlaylistSkip& skip)> handler)
    {
        m_onSkipped = std::move(handler);
    }
    // The same with the path alone.
    void setSkipHandler(std::function<void(const std::u16string& path)> handler)
    {
        m_onSkipped = [handler = std::move(handler)](const PlaylistSkip& skip) { handler(skip.path); };
    }

    // How many files a run reads at once: 1 (the default) reads them one after another. With
    // more, count - 1 threads read the start and the end of each folder's MP3 files ahead of
    // the writer, so that its own reading finds them in the system's cache. It pays where
    // reading a file mostly waits: a cold cache, a network share. The writer still reads every
    // file itself into the caller's objects, in listing order, so the playlists, skips and
    // errors are those of a run one after another, and so is the memory the tags take: the
    // threads hold a small buffer each. Should a file not fit into memory beside them, they
    // are stopped and the file is read again alone; the run goes on without them. A given
    // Mp3Test opens files of its own, so with one nothing is read ahead.
    void setReadsInFlight(int count) { m_readsInFlight = count < 1 ? 1 : count; }
    int readsInFlight() const { return m_readsInFlight; }

    // Called for a file that was taken into its playlist although not all of its ID3v2 tag
    // could be read (a frame that claims more bytes than the tag holds, or an impossible
    // size): the entry shows what could be read. message says why, in English; the tag reader
    // may have given notice of it as well (platform/Notice.h). For the notices of the readers,
    // which do not name their file, currentFile() tells it.
    void setDamageHandler(std::function<void(const std::u16string& path, const std::string& message)> handler)
    {
        m_onDamaged = std::move(handler);
    }
    // The file whose tags are being read, on the thread that runs the writer; empty between
    // files.
    const std::u16string& currentFile() const { return m_currentFile; }

    // Which tag names the entries first (trackNames); ID3v1First unless set.
    void setEntryNames(EntryNames names) { m_entryNames = names; }
    EntryNames entryNames() const { return m_entryNames; }

    // Playlist files written since construction, and the files and folders skipped.
    int playlistsWritten() const { return m_written; }
    int skippedCount() const { return m_skipped; }
    PlaylistPathMode mode() const { return m_mode; }

private:
    class ReadPool;

    // The entry of the file at path, or nothing when it is no MP3 file or its path line could
    // not be written (reported to the skip handler).
    std::optional<PlaylistEntry> entryIfMp3(const std::u16string& path, const std::u16string& pathLine);
    PlaylistEntry trackEntry(platform::Stream& stream, const std::u16string& mp3name);
    void skip(PlaylistSkip::Reason reason, const std::u16string& path, int systemError = 0,
              std::string message = {});
    bool writeFolder(const std::u16string& folder);
    bool savePlaylist(const std::u16string& folderPath, const Playlist& playlist);

    PlaylistPathMode m_mode;
    TID3v2Tag& m_id3v2;
    TMpegInfo& m_mpeg;
    TID3v1Tag& m_id3v1;
    Mp3Test m_isMp3;
    std::function<void(const PlaylistSkip&)> m_onSkipped;
    std::function<void(const std::u16string&, const std::string&)> m_onDamaged;
    WorkProgress* m_progress = nullptr;
    bool m_cancelled = false;
    int m_written = 0;
    int m_skipped = 0;
    int m_readsInFlight = 1;
    EntryNames m_entryNames = EntryNames::ID3v1First;
    std::unique_ptr<ReadPool> m_pool;  // during a run that reads ahead
    std::u16string m_currentFile;
};

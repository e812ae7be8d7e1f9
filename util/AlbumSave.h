#pragma once
// Changed since the first version of this header: TagSnapshot keeps a digest of the ID3v2
// bytes a save left (savedID3v2Digest, savedID3v2Size) instead of the bytes themselves
// (savedID3v2Bytes), so that a new cover set into many files is not held twice for undo.
//
// Saving an editor's changes into one file or many (fields of both tags, the ID3v2 frame list,
// the front cover), undoing the last save from the tag bytes it kept, and the values a
// selection of files has in common.
//
// Each file is checked and saved on its own, under its writers' lock, through the tag
// library's safe write: a file that is refused or fails is reported and the others go on.
// Nothing here chooses words for a user; results are typed.
#include "util/CoverPicture.h"
#include "util/TagFrames.h"
#include "util/TrackFields.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Everything a save changes in a file; what it does not name stays as the file has it.
struct TrackEdits {
    FieldEdits id3v1;
    FieldEdits id3v2;
    std::vector<FrameEdit> frames;   // applied to the ID3v2 tag as read, before the fields
    // Set replaces the front cover (type 3, else the first picture) or adds one; Remove
    // removes the front cover only.
    enum class CoverOp : std::uint8_t { Keep, Set, Remove } cover = CoverOp::Keep;
    CoverPicture newCover;           // Set

    bool empty() const;
    bool touchesID3v2() const;
};

// What undo needs of one file: its tag bytes before the save, and what the save left, so that
// a file changed since is not overwritten.
struct TagSnapshot {
    std::u16string path;
    std::vector<std::uint8_t> id3v2Bytes;   // the bytes before the audio, as they were (the
                                            // ID3v2 tag with its padding; empty: none)
    std::optional<std::array<std::uint8_t, 128>> id3v1;  // the ID3v1 record as it was
    // What the save left: enough to tell whether the file changed since.
    std::uint64_t savedID3v2Digest = 0;     // of the bytes before the audio
    std::int64_t savedID3v2Size = 0;
    std::optional<std::array<std::uint8_t, 128>> savedID3v1;
    std::int64_t audioBytes = 0;            // between the two tags, the same before and after
};

// Saves edits into the file: every change is checked against both tags as read before
// anything is written (a field a tag cannot hold refuses the save; a stale frame edit fails
// it, at TrackStep::EditFrames), ID3v2 is written before ID3v1, and the writers' lock is held
// from the read to the end of the write. With before, a save that wrote something fills it
// with what restoreSnapshot needs.
SaveResult saveTrackEdits(const std::u16string& path, const TrackEdits& edits, const SaveOptions& options,
                          TagSnapshot* before = nullptr);

enum class RestoreOutcome : std::uint8_t {
    Restored,
    ChangedMeanwhile,  // the file's tags or its size are not what the save left: not touched
    Failed             // error says why; the file is as it was before the restore
};

struct RestoreResult {
    std::u16string path;
    RestoreOutcome outcome = RestoreOutcome::Restored;
    TrackError error;
};

// Writes the snapshot's old tag bytes back through the same safe write, the audio untouched;
// the whole file is then what it was before the save.
RestoreResult restoreSnapshot(const TagSnapshot& snapshot);

// Progress of a run over several files: step is called before each file with the number of
// files done and after the last one (done == total); returning false cancels the run before
// the next file. Called on the thread that runs the save.
struct AlbumProgress {
    std::function<bool(std::size_t done, std::size_t total, const std::u16string& path)> step;
};

struct AlbumSaveResult {
    std::vector<std::pair<std::u16string, SaveResult>> failed;  // refused or failed, in order
    std::size_t written = 0;    // files saved
    std::size_t total = 0;      // files given
    bool cancelled = false;
    std::vector<TagSnapshot> undo;  // one per file written
};

// Saves the same edits into every file, one after another.
AlbumSaveResult saveAlbum(const std::vector<std::u16string>& paths, const TrackEdits& edits,
                          const SaveOptions& options, const AlbumProgress& progress = {});
// Restores every snapshot, one after another; one result per snapshot, in their order. A
// cancelled run leaves the rest out of the results.
std::vector<RestoreResult> restoreAlbum(const std::vector<TagSnapshot>& snapshots,
                                        const AlbumProgress& progress = {});

// ---- what a selection has in common --------------------------------------------------------

struct CommonFields {
    std::array<std::optional<std::u16string>, TrackFieldCount> values;  // nullopt: the files differ

    const std::optional<std::u16string>& operator[](TrackField field) const
    {
        return values[static_cast<std::size_t>(field)];
    }
};
// The tag kind's values that every track shares (tracks that could not be loaded count with
// empty values); all nullopt for no track.
CommonFields commonFields(const std::vector<LoadedTrack>& tracks, TagKind tag);

enum class CommonCover : std::uint8_t { None, Same, Different };
// None: no track has a cover; Same: every track has the same one; else Different.
CommonCover commonCover(const std::vector<LoadedTrack>& tracks);

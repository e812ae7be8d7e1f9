#pragma once
// The listing of a folder tree that the window's scan shows: every folder below the root and
// every file that is a sound file of an enabled kind, with the kind named, and the entries that
// could not be read with the platform's reason. It runs off the window's thread and knows
// nothing of trees, pictures or texts; the window turns it into nodes and German words.
#include "platform/Errors.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

class WorkProgress;

enum class SoundKind : std::uint8_t { None, Mp3, Wma, Ogg };

// The kinds a scan looks for: the window's format check boxes, copied before the scan starts.
struct SoundFormats {
    bool mp3 = true;
    bool wma = false;
    bool ogg = false;
};

// The kind of sound file at path among the enabled kinds, tried MP3, WMA, OGG in this order;
// None for any other file. Only the MP3 test opens the file (IsMp3File); it raises the
// platform's StreamError for a ".mp3" file that cannot be opened or is too short to test.
SoundKind soundKindOf(const std::u16string& path, const SoundFormats& formats);

// One entry of the listing. A folder that cannot be listed keeps its place with no children;
// a ".mp3" file that cannot be tested keeps its place with kind None. Both carry the reason:
// the platform's fault and the system's error code, which is empty for a file too short to
// tell apart.
struct ListedEntry {
    std::u16string name;   // as the file system lists it; the root's is empty
    bool isFolder = false;
    SoundKind kind = SoundKind::None;
    bool unreadable = false;
    platform::FileFault fault = platform::FileFault::None;
    std::error_code code;
    std::vector<ListedEntry> children;

    // The entries below this one, at every depth: the nodes a tree of it has besides its root.
    std::size_t below() const;
};

// Lists root and every folder below it, depth first, each folder's entries in listFolder's
// order. Names that begin with "." are left out, with everything below them. A root that does
// not exist lists as an empty folder; one that cannot be read is marked unreadable.
//
// progress, when given, counts folders and files, names the folder being listed, and is asked
// before each file whether the run is cancelled: a cancelled listing stops there and is
// incomplete (the caller checks progress->cancelled()).
ListedEntry listSoundTree(const std::u16string& root, const SoundFormats& formats,
                          WorkProgress* progress = nullptr);

// The entries that could not be read, entry (whose path is path) and those below it, in
// listing order, each with its full path.
struct UnreadableEntry {
    std::u16string path;
    const ListedEntry* entry;
};
std::vector<UnreadableEntry> unreadableEntries(const ListedEntry& entry, const std::u16string& path);

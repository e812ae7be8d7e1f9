/*
 * Builds the listing tree by a depth-first walk. listInto fills one entry's children and descends
 * into each subfolder before it goes on, stopping the whole walk once the shared WorkProgress
 * reports a cancel. Files are classified by soundKindOf and kept only when they are of an enabled
 * kind or their test raised. unreadableEntries later walks the finished tree again to gather the
 * marked entries with their full paths.
 */
#include "util/SoundListing.h"

#include "platform/FileSystem.h"
#include "util/UFolders.h"
#include "util/UStrHelp.h"
#include "util/WorkProgress.h"

#include <cerrno>

SoundKind soundKindOf(const std::u16string& path, const SoundFormats& formats)
{
    if (formats.mp3 && IsMp3File(path))
        return SoundKind::Mp3;
    if (formats.wma && IsWmaFile(path))
        return SoundKind::Wma;
    if (formats.ogg && IsOggFile(path))
        return SoundKind::Ogg;
    return SoundKind::None;
}

namespace {

void markUnreadable(ListedEntry& entry, platform::FileFault fault, std::error_code code)
{
    entry.unreadable = true;
    entry.fault = fault;
    entry.code = code;
}

// Fills folder.children from the folder at path; false once the run is cancelled.
bool listInto(const std::u16string& path, ListedEntry& folder, const SoundFormats& formats,
              WorkProgress* progress)
{
    if (progress) {
        if (progress->cancelled())
            return false;
        progress->enterFolder(path);
    }
    const std::u16string prefix = BackSlash(path);
    std::vector<platform::FolderEntry> entries;
    int listError = 0;
    if (!platform::listFolder(prefix, entries, &listError)) {
        // A folder that is gone is simply empty; one that cannot be read says why.
        if (listError != ENOENT)
            markUnreadable(folder, platform::faultOf(listError), std::error_code(listError, std::generic_category()));
        // True even for a folder that could not be listed: only a cancel stops the walk, so its
        // siblings are still listed. folderDone is not called for such a folder.
        return true;
    }
    for (const platform::FolderEntry& found : entries) {
        // An empty name is skipped too; a skipped folder's contents are never visited.
        if (found.name.empty() || found.name.front() == u'.')
            continue;
        if (found.isFolder) {
            // The child is placed in the tree before the recursion, so the recursion fills it in
            // place; on a cancel it stays partly filled.
            ListedEntry& sub = folder.children.emplace_back();
            sub.name = found.name;
            sub.isFolder = true;
            if (!listInto(prefix + found.name, sub, formats, progress))
                return false;
            continue;
        }
        // A true result from nextFile means cancelled. It is asked once for each non-folder entry,
        // before that file is tested.
        if (progress && progress->nextFile())
            return false;
        ListedEntry file;
        file.name = found.name;
        try {
            file.kind = soundKindOf(prefix + found.name, formats);
        } catch (const platform::StreamError& error) {
            // Kept with its reason, so the user learns why it is not a song of the tree.
            markUnreadable(file, error.fault(), error.code());
        }
        // A file of no enabled kind is dropped, unless its test raised.
        if (file.kind != SoundKind::None || file.unreadable)
            folder.children.push_back(std::move(file));
    }
    if (progress)
        progress->folderDone();
    return true;
}

void collectUnreadable(const ListedEntry& entry, const std::u16string& path, std::vector<UnreadableEntry>& into)
{
    if (entry.unreadable)
        into.push_back({path, &entry});
    for (const ListedEntry& child : entry.children)
        collectUnreadable(child, BackSlash(path) + child.name, into);
}

} // namespace

std::size_t ListedEntry::below() const
{
    // Adds the direct children and each child's own count. For example, a folder with two files
    // and one subfolder holding three files gives 3 + 3 = 6.
    std::size_t count = children.size();
    for (const ListedEntry& child : children)
        count += child.below();
    return count;
}

ListedEntry listSoundTree(const std::u16string& root, const SoundFormats& formats, WorkProgress* progress)
{
    ListedEntry listing;
    listing.isFolder = true;
    // The result of listInto is dropped; the caller learns of a cancel from progress.
    listInto(root, listing, formats, progress);
    return listing;
}

std::vector<UnreadableEntry> unreadableEntries(const ListedEntry& entry, const std::u16string& path)
{
    std::vector<UnreadableEntry> found;
    collectUnreadable(entry, path, found);
    return found;
}

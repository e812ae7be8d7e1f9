#pragma once
// Rollback journals for files rewritten in place, in the manner of a database's hot journal.
//
// Before the first byte of a file is overwritten, the bytes that the rewrite will change are
// saved in a journal with the file's identity, a checksum of every 512 bytes that will replace
// them and a checksum of the journal itself, and made durable together with its name: beside
// the file (in the real file's folder when it was named through a symbolic link), or, where
// that folder takes no new file, in the user's journal folder (journalStateFolder(), never on
// a file system in memory). The journal goes only after the rewritten file has been synced.
//
// A journal that exists while nobody writes its file is hot: the rewrite was interrupted. The
// next of our programs that opens the file, or lists its folder, gives the file its old bytes
// back and says so once through the notice sink ("restored after an interrupted write: ...").
// It applies a journal only to the file it was made for, whose bytes are each either old or
// new; any other journal is kept and reported, never applied.
#include "platform/Stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What a rewrite in place will change.
struct RewritePlan {
    std::int64_t oldSize = 0;  // the file's size before the rewrite
    std::int64_t newSize = 0;  // and after it
    std::int64_t begin = 0;    // the first byte that may change
    std::int64_t end = 0;      // the end of the bytes that may change, in the old file and the new
};

// Fills buffer with the bytes at [offset, offset + count) of the file as the rewrite will
// leave it (offset + count <= RewritePlan::newSize).
using NewBytes = std::function<void(std::int64_t offset, unsigned char* buffer, std::size_t count)>;

class RollbackJournal {
public:
    // Whether rewrites of file are journalled: it is a file on disk, not a stream in memory.
    static bool applies(Stream& file);

    // Saves the bytes [begin, min(end, oldSize)) of file (open as path) and the checksums of
    // the new bytes, durable, in a new journal. Raises FileCreateError naming the places tried
    // and why none took the journal; the file is untouched then.
    RollbackJournal(Stream& file, const std::u16string& path, const RewritePlan& plan, const NewBytes& newBytes);
    // A journal neither committed nor rolled back stays: it is hot, and the next program that
    // opens the file rolls the file back.
    ~RollbackJournal();
    RollbackJournal(const RollbackJournal&) = delete;
    RollbackJournal& operator=(const RollbackJournal&) = delete;

    // The saved bytes: the journal, read from savedAt(offset) on for the old byte at offset.
    Stream& saved() { return *m_journal; }
    std::int64_t savedAt(std::int64_t offset) const;

    // The rewritten file has been synced: the journal goes.
    void commit();
    // The rewrite failed: the old bytes go back into file, which gets its old size and is
    // synced, and the journal goes. False when that failed too; the journal then stays hot.
    bool rollBack(Stream& file);

    // The journal's path, for messages.
    const std::u16string& location() const { return m_location; }

private:
    std::unique_ptr<Stream> m_journal;
    std::u16string m_location;
    std::string m_pointer;  // in the journal folder, to a journal beside a file with more names
    RewritePlan m_plan;
    std::int64_t m_savedAt = 0;
};

// The checks of the platform's own file services.
namespace journals {

// The one look of an open for a journal of the file it opened (a regular file open as handle
// under path; viaLink: the name was a symbolic link): a journal beside it, unless the folder
// was listed after the file last changed, or in the user's journal folder. "" for none.
std::string find(NativeFile handle, const std::string& path, bool viaLink, std::uint64_t device, std::uint64_t inode,
                 std::int64_t changedNs);
// Rolls the file open as handle under path back from journal, which find found; the caller
// holds the file's lock exclusively. True when the file's bytes or size changed.
bool recover(NativeFile handle, const std::string& path, const std::string& journal);

// What a listing of folder (open as dirHandle) met among its hidden entries: journals are
// applied, scratch files whose writer has gone are removed, and the listing's time is noted
// so that the files of the folder are not looked at one by one. listedNs: when the listing
// began, on the clock of the file system's times.
void folderListed(const std::string& folder, NativeFile dirHandle, std::int64_t listedNs,
                  const std::vector<std::string>& hiddenNames);
// Whether a listing notes name (a hidden entry) for folderListed.
bool concerns(std::string_view name);
// The clock of the file system's times, in nanoseconds since 1970.
std::int64_t nowNs();

} // namespace journals

} // namespace platform

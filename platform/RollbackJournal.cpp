/*
 * Writes and retires the rollback journal of one rewrite in place. The constructor stamps the
 * file, builds the header and tries the folders that fileOps offers, in order. In each one it
 * writes a private scratch file holding a zeroed header, the recorded path, the old bytes and one
 * checksum per block of the new bytes. It then writes the real header, syncs the file, publishes
 * it under its final name and syncs the folder. A folder that fails is noted and the next is
 * tried. commit removes the journal, and rollBack first copies the saved bytes back.
 */
#include "platform/RollbackJournal.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/JournalFormat.h"
#include "platform/TempFile.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform {

using namespace journalformat;

namespace {

std::string faultWords(const FileFaultInfo& fault)
{
    // No fault recorded at all.
    if (fault.fault == FileFault::None)
        return "unknown cause";
    // A fault outside the known kinds is worded by its system error code, when it has one.
    if (fault.fault == FileFault::Other && fault.code)
        return fault.code.message();
    return faultText(fault.fault);
}

} // namespace

// ---- writing a journal --------------------------------------------------------------------

bool RollbackJournal::applies(Stream& file)
{
    FileStamp stamp;
    // The stamp itself is thrown away; only whether one could be taken matters.
    return fileOps().stamp(file, stamp);
}

RollbackJournal::RollbackJournal(Stream& file, const std::u16string& path, const RewritePlan& plan,
                                 const NewBytes& newBytes)
    : m_plan(plan)
{
    FileOps& ops = fileOps();
    FileStamp stamp;
    if (!ops.stamp(file, stamp))
        throw FileCreateError("No rollback journal for \"" + file.name() + "\": it is no file on disk.");
    Header header;
    header.inode = stamp.inode;
    header.device = stamp.device;
    header.plan = plan;
    // With no path given, the stream's own name is recorded.
    const std::string recordedPath = toNativePath(path.empty() ? fromNativePath(file.name()) : path);
    // A path longer than MaxPathBytes is cut short in the journal.
    header.pathBytes = std::min<std::uint64_t>(recordedPath.size(), MaxPathBytes);
    header.modifiedNs = stamp.modifiedNs;
    // The offset in the journal where the old bytes begin; savedAt() and rollBack read from here.
    m_savedAt = header.savedAt();

    const std::u16string stateFolder = journalStateFolder();
    std::string refusals;
    for (const std::u16string& folder : ops.journalFolders(path, file)) {
        // Only the user's journal folder must lie on durable storage and may have to be created;
        // other folders are used as they are.
        const bool inState = !stateFolder.empty() && folder == stateFolder;
        const std::string native = withoutTrailingDelimiters(toNativePath(folder));
        const auto refuse = [&](const std::string& why) {
            refusals += (refusals.empty() ? "" : ", and ") + std::string("\"") + native + "\" " + why;
        };
        if (inState) {
            if (inMemory(native)) {
                refuse("lies on a file system in memory, which a power cut empties");
                continue;
            }
            if (!makeStateFolder(native)) {
                refuse(std::string("cannot be made (") + faultText(faultOf(errno)) + ")");
                continue;
            }
        }
        // In the shared state folder the name carries the device as well as the inode; beside the
        // file the inode alone names it.
        const std::string name = inState ? stateName(stamp.device, stamp.inode) : besideName(stamp.inode);
        const std::string target = native + "/" + name;
        // Unlike the other refusals, this throws at once: no later folder is tried.
        if (entryType(fromNativePath(target)) != EntryType::Missing) {
            // A journal that did not match when the file was opened: it may hold the only old
            // bytes of some rewrite, and a new one must not take its place.
            throw FileCreateError("The file \"" + file.name() + "\" was not changed: the journal \"" + target +
                                      "\" of an earlier interrupted write is kept there. Move it away to write the file.",
                                  FileFault::InUse, std::error_code(EEXIST, std::generic_category()), target);
        }
        std::u16string created;
        bool published = false;
        // created receives the scratch file's path, which the catch below removes when the write
        // fails before publishing.
        std::unique_ptr<Stream> journal = ops.createPrivate(fromNativePath(native), fromNativePath(name + ".t"), created);
        if (!journal) {
            refuse("takes no new file (" + faultWords(lastFileFault()) + ")");
            continue;
        }
        try {
            unsigned char raw[HeaderSize] = {};
            journal->writeBuffer(raw, sizeof raw);  // the real header follows with the checksums
            BodyWriter body(*journal);
            body.append(reinterpret_cast<const unsigned char*>(recordedPath.data()), header.pathBytes);
            const unsigned char pad[8] = {};
            body.append(pad, static_cast<std::size_t>(header.savedAt() - static_cast<std::int64_t>(HeaderSize) -
                                                      static_cast<std::int64_t>(header.pathBytes)));
            std::vector<unsigned char> piece(PieceSize);
            // Exactly savedCount() bytes from plan.begin; a short read raises ReadError, which
            // ends the whole search.
            file.seek(plan.begin, SeekOrigin::Begin);
            for (std::int64_t left = header.savedCount(); left > 0;) {
                const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, PieceSize));
                file.readBuffer(piece.data(), n);
                body.append(piece.data(), n);
                left -= static_cast<std::int64_t>(n);
            }
            // The new bytes are asked for a piece at a time and checksummed block by block.
            const std::int64_t newEnd = std::min(plan.end, plan.newSize);
            const std::int64_t blocksPerPiece = static_cast<std::int64_t>(PieceSize) / BlockSize;
            for (std::int64_t first = 0; first < header.blockCount(); first += blocksPerPiece) {
                const std::int64_t count = std::min(blocksPerPiece, header.blockCount() - first);
                // The first block of a piece may start before plan.begin, and the last may run
                // past newEnd; only the part in between is asked of newBytes.
                const std::int64_t pieceBegin = std::max(plan.begin, (header.firstBlock() + first) * BlockSize);
                const std::int64_t pieceEnd = std::min(newEnd, (header.firstBlock() + first + count) * BlockSize);
                // A piece lying wholly past newEnd asks for nothing; each of its blocks then gets
                // a checksum of zero bytes.
                if (pieceEnd > pieceBegin)
                    newBytes(pieceBegin, piece.data(), static_cast<std::size_t>(pieceEnd - pieceBegin));
                for (std::int64_t index = first; index < first + count; ++index) {
                    const std::int64_t blockBegin = std::max(plan.begin, (header.firstBlock() + index) * BlockSize);
                    const std::int64_t blockEnd = std::min(newEnd, (header.firstBlock() + index + 1) * BlockSize);
                    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, blockEnd - blockBegin));
                    unsigned char sum[8];
                    // When n is 0, the offset is multiplied by 0, so the pointer stays at the
                    // start of piece. The block index goes into every checksum, so a block's sum
                    // depends on its place.
                    putU64(sum, checksum(piece.data() + (blockBegin - pieceBegin) * (n > 0), n,
                                         static_cast<std::uint64_t>(index)));
                    body.append(sum, sizeof sum);
                }
            }
            // The body's checksum is only known now, so the header is written last over the zeroed
            // one. The sync comes before publish, so the journal is complete on disk before it
            // appears under its final name.
            header.bodyChecksum = body.finish();
            header.encode(raw);
            journal->setPosition(0);
            journal->writeBuffer(raw, sizeof raw);
            journal->sync();
            ops.publish(*journal, created, fromNativePath(target));
            published = true;
            // Makes the new name itself durable in its folder.
            ops.syncFolder(fromNativePath(target));
        } catch (const StreamError& e) {
            // Taken before reset and remove, which could record faults of their own.
            const FileFaultInfo fault = lastFileFault();
            journal.reset();
            // A journal that nobody relies on yet goes again, published or not.
            if (published || !created.empty())
                ops.remove(published ? fromNativePath(target) : created);
            // The file itself could not be read: no other place would help.
            if (dynamic_cast<const ReadError*>(&e) != nullptr)
                throw;
            // Noted for the final message; the next folder is tried.
            refuse("could not take it (" + faultWords(fault) + ")");
            continue;
        }
        m_journal = std::move(journal);
        m_location = fromNativePath(target);
        // A file with several names gets a pointer in the journal folder to the journal beside it.
        if (!inState && stamp.links > 1)
            m_pointer = leavePointer(target, stamp.device, stamp.inode);
        return;
    }
    // The cause reported is the last file fault, or EACCES when none carries a code.
    const int err = lastFileFault().code ? lastFileFault().code.value() : EACCES;
    throw FileCreateError("The file \"" + file.name() + "\" was not changed: it is rewritten in place, and no rollback "
                              "journal can be made for it: " +
                              (refusals.empty() ? std::string("no folder to keep one in") : refusals) +
                              (stateFolder.empty() ? ", and neither $XDG_STATE_HOME nor $HOME names a journal folder" : "") +
                              ".",
                          faultOf(err), std::error_code(err, std::generic_category()),
                          toNativePath(stateFolder.empty() ? path : stateFolder));
}

// Closes the journal stream but removes no file, so an unfinished journal stays on disk.
RollbackJournal::~RollbackJournal() = default;

std::int64_t RollbackJournal::savedAt(std::int64_t offset) const
{
    // Old bytes lie in the journal in file order from m_savedAt on. For example, with m_savedAt
    // 4096 and begin 1000, offset 1010 is at 4106.
    return m_savedAt + (offset - m_plan.begin);
}

void RollbackJournal::commit()
{
    // The stream is closed before its file is removed.
    m_journal.reset();
    if (!m_location.empty())
        fileOps().remove(m_location);
    if (!m_pointer.empty())
        deleteFile(fromNativePath(m_pointer));
    // Cleared, so a second commit removes nothing.
    m_location.clear();
    m_pointer.clear();
}

bool RollbackJournal::rollBack(Stream& file)
{
    try {
        std::vector<unsigned char> piece(PieceSize);
        // Only old bytes that existed are copied back. For example, begin 100, end 500 and oldSize
        // 300 give 200 bytes; a begin at or past oldSize gives 0.
        const std::int64_t count = std::max<std::int64_t>(0, std::min(m_plan.end, m_plan.oldSize) - m_plan.begin);
        m_journal->setPosition(m_savedAt);
        file.setPosition(m_plan.begin);
        file.copyFrom(*m_journal, count);
        // A rewrite that grew or shrank the file is undone by resizing it to oldSize.
        if (file.size() != m_plan.oldSize)
            file.setSize(m_plan.oldSize);
        file.sync();
    } catch (const std::exception&) {
        return false;
    }
    // Removes the journal only after the restored file has been synced.
    commit();
    return true;
}

} // namespace platform

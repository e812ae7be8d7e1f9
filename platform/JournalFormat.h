#pragma once
// The layout of a rollback journal on disk, and its checksums, for RollbackJournal.
//
//   header (HeaderSize bytes, numbers little-endian):
//     0  magic "LWJRNL01"
//     8  inode, 16 device of the file
//    24  old size, 32 new size, 40 begin, 48 end (RewritePlan)
//    56  length of the path
//    64  the file's modification time before the rewrite (nanoseconds; for people reading it)
//    72  checksum of the body, 80 zero, 88 checksum of bytes 0..87
//   body:
//     the path of the file as it was written (UTF-8), padded with zeros to a multiple of 8
//     the old bytes [begin, min(end, old size))
//     one checksum of the new bytes per 512-byte block of the file that [begin, end) touches
//
// A journal lies beside its file as BesidePrefix + the file's inode (hexadecimal), or in the
// user's journal folder as StatePrefix + inode + "-" + device. A file with names in other
// folders than its journal's also gets a pointer there: a symbolic link named as a journal in
// the user's folder would be, to its journal.
#include "platform/NativeFile.h"
#include "platform/RollbackJournal.h"
#include "platform/Stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::journalformat {

constexpr std::size_t HeaderSize = 96;
constexpr std::int64_t BlockSize = 512;
// The body's checksum runs over pieces of this size, from the start of the body.
constexpr std::size_t PieceSize = 64 * 1024;
constexpr std::uint64_t MaxPathBytes = 64 * 1024;

constexpr char BesidePrefix[] = ".liedwerk-journal-";
constexpr char StatePrefix[] = "journal-";

// A 64-bit checksum of n bytes; a running checksum passes the last one as the seed.
std::uint64_t checksum(const unsigned char* p, std::size_t n, std::uint64_t seed);
void putU64(unsigned char* at, std::uint64_t v);
std::uint64_t getU64(const unsigned char* at);

struct Header {
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    RewritePlan plan;
    std::uint64_t pathBytes = 0;
    std::int64_t modifiedNs = 0;
    std::uint64_t bodyChecksum = 0;

    std::int64_t savedAt() const { return static_cast<std::int64_t>(HeaderSize) + (static_cast<std::int64_t>(pathBytes) + 7) / 8 * 8; }
    std::int64_t savedCount() const { return std::max<std::int64_t>(0, std::min(plan.end, plan.oldSize) - plan.begin); }
    std::int64_t firstBlock() const { return plan.begin / BlockSize; }
    std::int64_t blockCount() const { return plan.end > plan.begin ? (plan.end - 1) / BlockSize - firstBlock() + 1 : 0; }
    std::int64_t hashesAt() const { return savedAt() + savedCount(); }
    std::int64_t journalSize() const { return hashesAt() + 8 * blockCount(); }

    void encode(unsigned char* out) const;
    // False for bytes that are no intact header of a journal with sizes that make sense.
    bool decode(const unsigned char* in);
};

// The body, written in order and checksummed piece by piece as it goes.
class BodyWriter {
public:
    explicit BodyWriter(Stream& out) : m_out(out) { m_piece.reserve(PieceSize); }
    void append(const unsigned char* p, std::size_t n)
    {
        while (n > 0) {
            const std::size_t take = std::min(n, PieceSize - m_piece.size());
            m_piece.insert(m_piece.end(), p, p + take);
            p += take;
            n -= take;
            if (m_piece.size() == PieceSize)
                flush();
        }
    }
    std::uint64_t finish()
    {
        flush();
        return m_sum;
    }

private:
    void flush()
    {
        if (m_piece.empty())
            return;
        m_sum = checksum(m_piece.data(), m_piece.size(), m_sum);
        m_out.writeBuffer(m_piece.data(), m_piece.size());
        m_piece.clear();
    }

    Stream& m_out;
    std::vector<unsigned char> m_piece;
    std::uint64_t m_sum = 0;
};

std::string hex(std::uint64_t v);
std::uint64_t fromHex(std::string_view text);
// Up to 16 lower-case hexadecimal digits, as the journals' names carry them.
bool isHexName(std::string_view text);
std::string besideName(std::uint64_t inode);
// Whether name is besideName of some file; inode gets that file's inode.
bool isBesideName(std::string_view name, std::uint64_t& inode);
std::string stateName(std::uint64_t device, std::uint64_t inode);

// The user's journal folder as a native path; "" when there is none.
std::string stateFolderNative();
// Whether a folder, or where it would be made, lies on a file system that keeps nothing over
// a restart.
bool inMemory(std::string folder);
// Makes the user's journal folder (mode 0700) and its parents as far as they are missing.
bool makeStateFolder(const std::string& folder);
// Leaves the pointer of the file (device, inode) to journal, durable; its path, or "".
std::string leavePointer(const std::string& journal, std::uint64_t device, std::uint64_t inode);
// Removes the pointer of the file (device, inode) to journal, and nothing else.
void dropPointer(std::uint64_t device, std::uint64_t inode, const std::string& journal);

// Reads and checks the journal open as fd: its header and that its body is whole.
bool readJournal(NativeFile fd, Header& header, std::string& filePath);

// What an interrupted rewrite left of a file of size bytes: every block of [begin, end) must
// hold its old bytes or its new ones (or, at the one place where the file ends now, a part of
// either); the size must lie between the old and the new one.
enum class FileState { Untouched, Complete, Mixed, Foreign };
FileState inspect(NativeFile file, NativeFile journal, const Header& h, std::int64_t size);
// Puts the journal's old bytes back into file, gives it its old size and syncs it.
bool restore(NativeFile file, NativeFile journal, const Header& h);

} // namespace platform::journalformat

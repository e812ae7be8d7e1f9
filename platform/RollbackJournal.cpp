#include "platform/RollbackJournal.h"

#include "platform/EditLock.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Notice.h"
#include "platform/TempFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <set>
#include <type_traits>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>

namespace platform {

namespace {

// ---- the journal's layout -----------------------------------------------------------------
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

constexpr char Magic[8] = {'L', 'W', 'J', 'R', 'N', 'L', '0', '1'};
constexpr std::size_t HeaderSize = 96;
constexpr std::int64_t BlockSize = 512;
// The body's checksum runs over pieces of this size, from the start of the body.
constexpr std::size_t PieceSize = 64 * 1024;
constexpr std::uint64_t MaxPathBytes = 64 * 1024;

constexpr char BesidePrefix[] = ".liedwerk-journal-";
constexpr char StatePrefix[] = "journal-";
// Scratch files that a killed writer may leave under a name, each locked by its writer.
constexpr std::string_view LeftoverPrefixes[] = {".liedwerk-new.t", ".playlist.m3u.t"};

constexpr char NoticeCaption[] = "Liedwerk";

// ---- checksums ----------------------------------------------------------------------------

constexpr std::uint64_t Prime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t Prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t Prime3 = 0x165667B19E3779F9ULL;

std::uint64_t rotl(std::uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

std::uint64_t load64(const unsigned char* p)
{
    std::uint64_t w = 0;
    std::memcpy(&w, p, 8);
    return w;
}

std::uint64_t mixIn(std::uint64_t acc, std::uint64_t word)
{
    return rotl(acc + word * Prime2, 31) * Prime1;
}

// A 64-bit checksum: four independent lanes over 32-byte stripes, so that a journal of a whole
// file costs little beside reading it, then the rest eight bytes and one byte at a time.
std::uint64_t checksum(const unsigned char* p, std::size_t n, std::uint64_t seed)
{
    const std::uint64_t length = n;
    std::uint64_t h = seed + Prime3;
    if (n >= 32) {
        std::uint64_t lanes[4] = {seed + Prime1 + Prime2, seed + Prime2, seed, seed - Prime1};
        do {
            for (int i = 0; i < 4; ++i)
                lanes[i] = mixIn(lanes[i], load64(p + 8 * i));
            p += 32;
            n -= 32;
        } while (n >= 32);
        h = rotl(lanes[0], 1) + rotl(lanes[1], 7) + rotl(lanes[2], 12) + rotl(lanes[3], 18);
        for (const std::uint64_t lane : lanes)
            h = (h ^ mixIn(0, lane)) * Prime1 + Prime3;
    }
    h += length;
    while (n >= 8) {
        h ^= mixIn(0, load64(p));
        h = rotl(h, 27) * Prime1 + Prime3;
        p += 8;
        n -= 8;
    }
    while (n > 0) {
        h ^= static_cast<std::uint64_t>(*p) * Prime3;
        h = rotl(h, 11) * Prime1;
        ++p;
        --n;
    }
    h ^= h >> 33;
    h *= Prime2;
    h ^= h >> 29;
    h *= Prime3;
    h ^= h >> 32;
    return h;
}

void putU64(unsigned char* at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint64_t getU64(const unsigned char* at)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | at[i];
    return v;
}

std::int64_t align8(std::int64_t n)
{
    return (n + 7) / 8 * 8;
}

struct Header {
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    RewritePlan plan;
    std::uint64_t pathBytes = 0;
    std::int64_t modifiedNs = 0;
    std::uint64_t bodyChecksum = 0;

    std::int64_t savedAt() const { return static_cast<std::int64_t>(HeaderSize) + align8(static_cast<std::int64_t>(pathBytes)); }
    std::int64_t savedCount() const { return std::max<std::int64_t>(0, std::min(plan.end, plan.oldSize) - plan.begin); }
    std::int64_t firstBlock() const { return plan.begin / BlockSize; }
    std::int64_t blockCount() const { return plan.end > plan.begin ? (plan.end - 1) / BlockSize - firstBlock() + 1 : 0; }
    std::int64_t hashesAt() const { return savedAt() + savedCount(); }
    std::int64_t journalSize() const { return hashesAt() + 8 * blockCount(); }

    void encode(unsigned char* out) const
    {
        std::memset(out, 0, HeaderSize);
        std::memcpy(out, Magic, sizeof Magic);
        putU64(out + 8, inode);
        putU64(out + 16, device);
        putU64(out + 24, static_cast<std::uint64_t>(plan.oldSize));
        putU64(out + 32, static_cast<std::uint64_t>(plan.newSize));
        putU64(out + 40, static_cast<std::uint64_t>(plan.begin));
        putU64(out + 48, static_cast<std::uint64_t>(plan.end));
        putU64(out + 56, pathBytes);
        putU64(out + 64, static_cast<std::uint64_t>(modifiedNs));
        putU64(out + 72, bodyChecksum);
        putU64(out + 88, checksum(out, 88, 0));
    }
    // False for bytes that are no intact header of a journal with sizes that make sense.
    bool decode(const unsigned char* in)
    {
        if (std::memcmp(in, Magic, sizeof Magic) != 0 || getU64(in + 88) != checksum(in, 88, 0))
            return false;
        inode = getU64(in + 8);
        device = getU64(in + 16);
        plan.oldSize = static_cast<std::int64_t>(getU64(in + 24));
        plan.newSize = static_cast<std::int64_t>(getU64(in + 32));
        plan.begin = static_cast<std::int64_t>(getU64(in + 40));
        plan.end = static_cast<std::int64_t>(getU64(in + 48));
        pathBytes = getU64(in + 56);
        modifiedNs = static_cast<std::int64_t>(getU64(in + 64));
        bodyChecksum = getU64(in + 72);
        constexpr std::int64_t Limit = std::int64_t{1} << 50;
        return plan.oldSize >= 0 && plan.newSize >= 0 && plan.oldSize < Limit && plan.newSize < Limit &&
               plan.begin >= 0 && plan.begin <= plan.end && plan.end <= std::max(plan.oldSize, plan.newSize) &&
               pathBytes <= MaxPathBytes;
    }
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

std::string hex(std::uint64_t v)
{
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, v, 16).ptr;
    return std::string(text, end);
}

std::uint64_t fromHex(std::string_view text)
{
    std::uint64_t v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v, 16);
    return v;
}

std::string besideName(std::uint64_t inode)
{
    return BesidePrefix + hex(inode);
}

std::string stateName(std::uint64_t device, std::uint64_t inode)
{
    return StatePrefix + hex(inode) + "-" + hex(device);
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string withoutTrailingDelimiters(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder.empty() ? "." : folder;
}

bool isHexName(std::string_view text)
{
    return !text.empty() && text.size() <= 16 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether a folder, or where it would be made, lies on a file system that keeps nothing over
// a restart.
bool inMemory(std::string folder)
{
    struct statfs fs {};
    while (::statfs(folder.c_str(), &fs) != 0) {
        if (errno != ENOENT || folder == "/" || folder == ".")
            return false;
        folder = folderOf(folder);
    }
    return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
}

// Makes the user's journal folder (mode 0700) and its parents as far as they are missing.
bool makeStateFolder(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT)
        return false;
    const std::string parent = folderOf(folder);
    if (parent == folder || !makeStateFolder(parent))
        return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string stateFolderNative()
{
    const std::u16string folder = journalStateFolder();
    return folder.empty() ? std::string() : withoutTrailingDelimiters(toNativePath(folder));
}

// A file with names in other folders than its journal's is found again through the journal
// folder: a symbolic link there, named as a journal of the file would be, points to the journal.
std::string leavePointer(const std::string& journal, std::uint64_t device, std::uint64_t inode)
{
    const std::string folder = stateFolderNative();
    if (folder.empty() || inMemory(folder) || !makeStateFolder(folder))
        return {};
    const std::string pointer = folder + "/" + stateName(device, inode);
    if (::symlink(journal.c_str(), pointer.c_str()) != 0)
        return {};
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool durable = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!durable) {
        ::unlink(pointer.c_str());
        return {};
    }
    return pointer;
}

// Removes the pointer of the file (device, inode) to journal, and nothing else.
void dropPointer(std::uint64_t device, std::uint64_t inode, const std::string& journal)
{
    const std::string folder = stateFolderNative();
    if (folder.empty())
        return;
    const std::string pointer = folder + "/" + stateName(device, inode);
    char target[4096];
    const ssize_t n = ::readlink(pointer.c_str(), target, sizeof target);
    if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == journal)
        ::unlink(pointer.c_str());
}

std::string faultWords(const FileFaultInfo& fault)
{
    if (fault.fault == FileFault::None)
        return "unknown cause";
    if (fault.fault == FileFault::Other && fault.code)
        return fault.code.message();
    return faultText(fault.fault);
}

// ---- what this process has said, listed and seen -----------------------------------------

std::mutex g_mutex;
std::set<std::string> g_reported;                        // journals reported once already
std::unordered_map<std::string, std::int64_t> g_listed;  // folder -> when a listing began
constexpr std::size_t MaxListedFolders = 1 << 16;

// A file that changed this little before a listing is looked at by itself after all: the
// times of a file system and the clock read here are not exact to the nanosecond.
constexpr std::int64_t TimeSlackNs = 2'000'000'000;

// The user's journal folder as last read: the inodes that have a journal there.
struct StateIndex {
    bool read = false;
    std::int64_t readNs = 0;
    std::vector<std::pair<std::uint64_t, std::string>> journals;  // inode, name
};
StateIndex g_state;

// A journal that stays is reported once, not at every open of its file.
void sayOnce(const std::string& journal, const std::string& message)
{
    struct stat st {};
    const std::string key = ::lstat(journal.c_str(), &st) == 0
                                ? journal + "\n" + std::to_string(st.st_ino) + "\n" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec)
                                : journal;
    {
        const std::lock_guard lock(g_mutex);
        if (!g_reported.insert(key).second)
            return;
    }
    showNotice(NoticeCaption, message);
}

void noteListed(const std::string& folder, std::int64_t listedNs)
{
    const std::lock_guard lock(g_mutex);
    if (g_listed.size() >= MaxListedFolders)
        g_listed.clear();
    g_listed[folder] = listedNs;
}

bool listedAfter(const std::string& folder, std::int64_t changedNs)
{
    const std::lock_guard lock(g_mutex);
    const auto it = g_listed.find(folder);
    return it != g_listed.end() && changedNs < it->second - TimeSlackNs;
}

void readStateFolder()
{
    g_state.read = true;
    g_state.readNs = journals::nowNs();
    g_state.journals.clear();
    const std::string folder = stateFolderNative();
    if (folder.empty())
        return;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name.substr(0, std::strlen(StatePrefix)) != StatePrefix)
            continue;
        const std::string_view rest = name.substr(std::strlen(StatePrefix));
        const auto dash = rest.find('-');
        if (dash == std::string_view::npos || !isHexName(rest.substr(0, dash)) || !isHexName(rest.substr(dash + 1)))
            continue;
        g_state.journals.emplace_back(fromHex(rest.substr(0, dash)), std::string(name));
    }
    ::closedir(dir);
}

// ---- recovery -----------------------------------------------------------------------------

// Moves exactly count bytes between buffer and fd at offset at; false when fewer moved.
template <typename Buffer, typename Transfer>
bool moveAll(Buffer* buffer, std::size_t count, std::int64_t at, Transfer transfer)
{
    auto* bytes = reinterpret_cast<std::conditional_t<std::is_const_v<Buffer>, const unsigned char, unsigned char>*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = transfer(bytes + done, count - done, at + static_cast<std::int64_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool preadAll(int fd, void* buffer, std::size_t count, std::int64_t at)
{
    return moveAll(buffer, count, at, [fd](void* p, std::size_t n, off_t o) { return ::pread(fd, p, n, o); });
}

bool pwriteAll(int fd, const void* buffer, std::size_t count, std::int64_t at)
{
    return moveAll(buffer, count, at, [fd](const void* p, std::size_t n, off_t o) { return ::pwrite(fd, p, n, o); });
}

// Reads and checks a journal: its header and that its body is whole.
bool readJournal(int fd, Header& header, std::string& filePath)
{
    unsigned char raw[HeaderSize];
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !preadAll(fd, raw, sizeof raw, 0) || !header.decode(raw) ||
        st.st_size != header.journalSize())
        return false;
    std::vector<unsigned char> piece(PieceSize);
    std::uint64_t sum = 0;
    for (std::int64_t at = HeaderSize; at < header.journalSize();) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(PieceSize, header.journalSize() - at));
        if (!preadAll(fd, piece.data(), n, at))
            return false;
        sum = checksum(piece.data(), n, sum);
        at += static_cast<std::int64_t>(n);
    }
    if (sum != header.bodyChecksum)
        return false;
    filePath.resize(header.pathBytes);
    return preadAll(fd, filePath.data(), filePath.size(), HeaderSize);
}

enum class FileState { Untouched, Complete, Mixed, Foreign };

// What the interrupted rewrite left: every block of [begin, end) must hold its old bytes or
// its new ones (or, at the one place where the file ends now, a part of either); the size
// must lie between the old and the new one.
FileState inspect(int file, int journal, const Header& h, std::int64_t size)
{
    const RewritePlan& p = h.plan;
    if (size < std::min(p.oldSize, p.newSize) || size > std::max(p.oldSize, p.newSize))
        return FileState::Foreign;
    bool allOld = size == p.oldSize;
    bool allNew = size == p.newSize;
    bool frontierSeen = false;
    constexpr std::int64_t SpanBlocks = static_cast<std::int64_t>(PieceSize) / BlockSize;
    std::vector<unsigned char> now(PieceSize);
    std::vector<unsigned char> old(PieceSize);
    std::vector<unsigned char> hashes(8 * SpanBlocks);
    const std::int64_t blocks = h.blockCount();
    for (std::int64_t first = 0; first < blocks; first += SpanBlocks) {
        const std::int64_t count = std::min(SpanBlocks, blocks - first);
        const std::int64_t spanBegin = std::max(p.begin, (h.firstBlock() + first) * BlockSize);
        const std::int64_t spanEnd = std::min(p.end, (h.firstBlock() + first + count) * BlockSize);
        const std::int64_t nowEnd = std::clamp(size, spanBegin, spanEnd);
        const std::int64_t oldEnd = std::clamp(p.oldSize, spanBegin, spanEnd);
        if (!preadAll(file, now.data(), static_cast<std::size_t>(nowEnd - spanBegin), spanBegin) ||
            !preadAll(journal, old.data(), static_cast<std::size_t>(oldEnd - spanBegin),
                      h.savedAt() + spanBegin - p.begin) ||
            !preadAll(journal, hashes.data(), static_cast<std::size_t>(8 * count), h.hashesAt() + 8 * first))
            return FileState::Foreign;
        for (std::int64_t k = 0; k < count; ++k) {
            const std::int64_t index = first + k;
            const std::int64_t blockBegin = std::max(p.begin, (h.firstBlock() + index) * BlockSize);
            const std::int64_t blockEnd = std::min(p.end, (h.firstBlock() + index + 1) * BlockSize);
            const auto extent = [&](std::int64_t until) { return std::clamp(until, blockBegin, blockEnd) - blockBegin; };
            const std::int64_t nowBytes = extent(size);
            const unsigned char* bytes = now.data() + (blockBegin - spanBegin);
            const bool isOld = nowBytes == extent(p.oldSize) &&
                               std::memcmp(bytes, old.data() + (blockBegin - spanBegin), static_cast<std::size_t>(nowBytes)) == 0;
            // A file that gets shorter keeps its old bytes behind the new end until it is cut.
            const std::int64_t newBytes = extent(p.newSize);
            const unsigned char* oldBytes = old.data() + (blockBegin - spanBegin);
            const bool isNew =
                nowBytes >= newBytes &&
                checksum(bytes, static_cast<std::size_t>(newBytes), static_cast<std::uint64_t>(index)) ==
                    getU64(hashes.data() + 8 * k) &&
                (nowBytes == newBytes ||
                 (nowBytes <= extent(p.oldSize) &&
                  std::memcmp(bytes + newBytes, oldBytes + newBytes, static_cast<std::size_t>(nowBytes - newBytes)) == 0));
            allOld = allOld && isOld;
            allNew = allNew && isNew;
            if (isOld || isNew)
                continue;
            // The one block that the file's end cuts may hold a part of anything being written.
            if (blockBegin < size && size < blockEnd && !frontierSeen) {
                frontierSeen = true;
                continue;
            }
            return FileState::Foreign;
        }
    }
    if (allOld)
        return FileState::Untouched;
    if (allNew)
        return FileState::Complete;
    return FileState::Mixed;
}

bool restore(int file, int journal, const Header& h)
{
    std::vector<unsigned char> piece(PieceSize);
    const std::int64_t count = h.savedCount();
    for (std::int64_t done = 0; done < count;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(PieceSize, count - done));
        if (!preadAll(journal, piece.data(), n, h.savedAt() + done) ||
            !pwriteAll(file, piece.data(), n, h.plan.begin + done))
            return false;
        done += static_cast<std::int64_t>(n);
    }
    return ::ftruncate(file, h.plan.oldSize) == 0 && ::fsync(file) == 0;
}

// A descriptor of the file open as handle that may write, or -1.
int writableHandle(int handle)
{
    if ((::fcntl(handle, F_GETFL) & O_ACCMODE) == O_RDWR)
        return ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    // The same file again, whatever its name is now; the permissions are checked anew.
    const std::string self = "/proc/self/fd/" + std::to_string(handle);
    return ::open(self.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
}

bool recoverFrom(int handle, const std::string& path, const std::string& journalPath, bool inStateFolder)
{
    const int journal = ::open(journalPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (journal < 0)
        return false;  // gone meanwhile: its writer finished
    struct JournalCloser {
        int fd;
        ~JournalCloser() { ::close(fd); }
    } closer{journal};

    Header header;
    std::string recordedPath;
    if (!readJournal(journal, header, recordedPath)) {
        sayOnce(journalPath, "the journal \"" + journalPath + "\" of an interrupted write of \"" + path +
                                 "\" is damaged; it is kept and was not applied");
        return false;
    }
    struct stat st {};
    if (::fstat(handle, &st) != 0)
        return false;
    if (header.inode != static_cast<std::uint64_t>(st.st_ino) ||
        (inStateFolder && header.device != static_cast<std::uint64_t>(st.st_dev))) {
        sayOnce(journalPath, "the journal \"" + journalPath + "\" of an interrupted write of \"" + recordedPath +
                                 "\" does not belong to \"" + path + "\"; it is kept and was not applied");
        return false;
    }
    const FileState state = inspect(handle, journal, header, st.st_size);
    if (state == FileState::Foreign) {
        sayOnce(journalPath, "the journal \"" + journalPath + "\" of an interrupted write does not match \"" + path +
                                 "\", which has changed since; it is kept and was not applied");
        return false;
    }
    bool changed = false;
    if (state == FileState::Mixed || state == FileState::Complete) {
        const int writable = writableHandle(handle);
        if (writable < 0) {
            const int err = errno;
            sayOnce(journalPath, "\"" + path + "\" was left half written by an interrupted write and cannot be restored (" +
                                     faultText(faultOf(err)) + "); its old bytes are kept in \"" + journalPath + "\"");
            return false;
        }
        // A finished rewrite only needs to reach the disk before its journal goes.
        const bool done = state == FileState::Complete ? ::fsync(writable) == 0 : restore(writable, journal, header);
        const int err = errno;
        ::close(writable);
        if (!done) {
            sayOnce(journalPath, "\"" + path + "\" was left half written by an interrupted write and could not be restored (" +
                                     std::error_code(err, std::generic_category()).message() +
                                     "); its old bytes are kept in \"" + journalPath + "\"");
            return false;
        }
        changed = state == FileState::Mixed;
    }
    ::unlink(journalPath.c_str());
    dropPointer(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), journalPath);
    if (changed)
        showNotice(NoticeCaption, "restored after an interrupted write: " + path);
    return changed;
}

// Removes a scratch file that a killed writer left, once nobody holds its lock.
void removeLeftover(int dirHandle, const std::string& name)
{
    const int fd = ::openat(dirHandle, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    struct stat named {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirHandle, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == st.st_ino &&
        named.st_dev == st.st_dev)
        ::unlinkat(dirHandle, name.c_str(), 0);
    ::close(fd);
}

// Whether a file system's times come from this machine's clock.
bool localTimes(int dirHandle)
{
    struct statfs fs {};
    if (::fstatfs(dirHandle, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case 0x5346544E:  // NTFS
    case 0x7366746E:  // NTFS3
    case 0x2FC12FC1:  // ZFS
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- writing a journal --------------------------------------------------------------------

bool RollbackJournal::applies(Stream& file)
{
    FileStamp stamp;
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
    const std::string recordedPath = toNativePath(path.empty() ? fromNativePath(file.name()) : path);
    header.pathBytes = std::min<std::uint64_t>(recordedPath.size(), MaxPathBytes);
    header.modifiedNs = stamp.modifiedNs;
    m_savedAt = header.savedAt();

    const std::u16string stateFolder = journalStateFolder();
    std::string refusals;
    for (const std::u16string& folder : ops.journalFolders(path, file)) {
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
        const std::string name = inState ? stateName(stamp.device, stamp.inode) : besideName(stamp.inode);
        const std::string target = native + "/" + name;
        struct stat existing {};
        if (::lstat(target.c_str(), &existing) == 0) {
            // A journal that did not match when the file was opened: it may hold the only old
            // bytes of some rewrite, and a new one must not take its place.
            throw FileCreateError("The file \"" + file.name() + "\" was not changed: the journal \"" + target +
                                      "\" of an earlier interrupted write is kept there. Move it away to write the file.",
                                  FileFault::InUse, std::error_code(EEXIST, std::generic_category()), target);
        }
        std::u16string created;
        bool published = false;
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
            body.append(pad, static_cast<std::size_t>(align8(static_cast<std::int64_t>(header.pathBytes)) -
                                                      static_cast<std::int64_t>(header.pathBytes)));
            std::vector<unsigned char> piece(PieceSize);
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
                const std::int64_t pieceBegin = std::max(plan.begin, (header.firstBlock() + first) * BlockSize);
                const std::int64_t pieceEnd = std::min(newEnd, (header.firstBlock() + first + count) * BlockSize);
                if (pieceEnd > pieceBegin)
                    newBytes(pieceBegin, piece.data(), static_cast<std::size_t>(pieceEnd - pieceBegin));
                for (std::int64_t index = first; index < first + count; ++index) {
                    const std::int64_t blockBegin = std::max(plan.begin, (header.firstBlock() + index) * BlockSize);
                    const std::int64_t blockEnd = std::min(newEnd, (header.firstBlock() + index + 1) * BlockSize);
                    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, blockEnd - blockBegin));
                    unsigned char sum[8];
                    putU64(sum, checksum(piece.data() + (blockBegin - pieceBegin) * (n > 0), n,
                                         static_cast<std::uint64_t>(index)));
                    body.append(sum, sizeof sum);
                }
            }
            header.bodyChecksum = body.finish();
            header.encode(raw);
            journal->setPosition(0);
            journal->writeBuffer(raw, sizeof raw);
            journal->sync();
            ops.publish(*journal, created, fromNativePath(target));
            published = true;
            ops.syncFolder(fromNativePath(target));
        } catch (const StreamError& e) {
            const FileFaultInfo fault = lastFileFault();
            journal.reset();
            // A journal that nobody relies on yet goes again, published or not.
            if (published || !created.empty())
                ops.remove(published ? fromNativePath(target) : created);
            // The file itself could not be read: no other place would help.
            if (dynamic_cast<const ReadError*>(&e) != nullptr)
                throw;
            refuse("could not take it (" + faultWords(fault) + ")");
            continue;
        }
        m_journal = std::move(journal);
        m_location = fromNativePath(target);
        if (!inState && stamp.links > 1)
            m_pointer = leavePointer(target, stamp.device, stamp.inode);
        return;
    }
    const int err = lastFileFault().code ? lastFileFault().code.value() : EACCES;
    throw FileCreateError("The file \"" + file.name() + "\" was not changed: it is rewritten in place, and no rollback "
                              "journal can be made for it: " +
                              (refusals.empty() ? std::string("no folder to keep one in") : refusals) +
                              (stateFolder.empty() ? ", and neither $XDG_STATE_HOME nor $HOME names a journal folder" : "") +
                              ".",
                          faultOf(err), std::error_code(err, std::generic_category()),
                          toNativePath(stateFolder.empty() ? path : stateFolder));
}

RollbackJournal::~RollbackJournal() = default;

std::int64_t RollbackJournal::savedAt(std::int64_t offset) const
{
    return m_savedAt + (offset - m_plan.begin);
}

void RollbackJournal::commit()
{
    m_journal.reset();
    if (!m_location.empty())
        fileOps().remove(m_location);
    if (!m_pointer.empty())
        ::unlink(m_pointer.c_str());
    m_location.clear();
    m_pointer.clear();
}

bool RollbackJournal::rollBack(Stream& file)
{
    try {
        std::vector<unsigned char> piece(PieceSize);
        const std::int64_t count = std::max<std::int64_t>(0, std::min(m_plan.end, m_plan.oldSize) - m_plan.begin);
        m_journal->setPosition(m_savedAt);
        file.setPosition(m_plan.begin);
        file.copyFrom(*m_journal, count);
        if (file.size() != m_plan.oldSize)
            file.setSize(m_plan.oldSize);
        file.sync();
    } catch (const std::exception&) {
        return false;
    }
    commit();
    return true;
}

// ---- the checks of opens and listings ------------------------------------------------------

namespace journals {

std::int64_t nowNs()
{
    // The coarse clock is the one the kernel stamps files with.
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::string find(int handle, const std::string& path, bool viaLink, std::uint64_t device, std::uint64_t inode,
                 std::int64_t changedNs)
{
    std::string folder;
    if (viaLink) {
        const std::string real = openFilePath(handle);
        folder = folderOf(real.empty() ? path : real);
    } else {
        folder = folderOf(path);
    }
    if (!listedAfter(folder, changedNs)) {
        const std::string beside = folder + "/" + besideName(inode);
        struct stat st {};
        if (::lstat(beside.c_str(), &st) == 0)
            return beside;
    }
    // A journal in the user's folder was made before its file last changed; a reading of the
    // folder after that change has seen it.
    const std::lock_guard lock(g_mutex);
    if (!g_state.read || changedNs >= g_state.readNs - TimeSlackNs)
        readStateFolder();
    const std::string name = stateName(device, inode);
    for (const auto& [ino, journal] : g_state.journals) {
        if (ino != inode || journal != name)
            continue;
        const std::string inState = stateFolderNative() + "/" + journal;
        char target[4096];
        const ssize_t n = ::readlink(inState.c_str(), target, sizeof target);
        if (n < 0)
            return inState;  // the journal itself
        // A pointer to the journal beside the file, under another of its names.
        const std::string beside(target, static_cast<std::size_t>(n));
        struct stat st {};
        if (::lstat(beside.c_str(), &st) == 0)
            return beside;
        ::unlink(inState.c_str());  // its journal went, and its writer with it
        g_state.read = false;
        return {};
    }
    return {};
}

bool recover(int handle, const std::string& path, const std::string& journal)
{
    const std::string stateFolder = stateFolderNative();
    const bool inState = !stateFolder.empty() && journal.rfind(stateFolder + "/", 0) == 0 &&
                         journal.find("/" + std::string(BesidePrefix)) == std::string::npos;
    const bool changed = recoverFrom(handle, path, journal, inState);
    if (inState) {
        // Read again when next asked: the folder has changed.
        const std::lock_guard lock(g_mutex);
        g_state.read = false;
    }
    return changed;
}

bool concerns(std::string_view name)
{
    if (name.substr(0, std::strlen(BesidePrefix)) == BesidePrefix)
        return true;
    return std::any_of(std::begin(LeftoverPrefixes), std::end(LeftoverPrefixes),
                       [&](std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; });
}

void folderListed(const std::string& folderPath, int dirHandle, std::int64_t listedNs,
                  const std::vector<std::string>& hiddenNames)
{
    const std::string folder = withoutTrailingDelimiters(folderPath);
    for (const std::string& name : hiddenNames) {
        const bool journalName = name.rfind(BesidePrefix, 0) == 0;
        const std::string_view rest = journalName ? std::string_view(name).substr(std::strlen(BesidePrefix)) : "";
        if (!journalName || !isHexName(rest)) {
            // A scratch file (a journal being written included) whose writer is gone.
            removeLeftover(dirHandle, name);
            continue;
        }
        const std::uint64_t inode = fromHex(rest);
        const std::string journal = folder + "/" + name;
        // The file is the folder's entry with the journal's inode, under the name it was
        // written by when that still holds, else under any other.
        std::string file;
        {
            const int fd = ::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            Header header;
            std::string recorded;
            if (fd >= 0 && readJournal(fd, header, recorded)) {
                struct stat st {};
                const std::string candidate = folder + "/" + recorded.substr(recorded.find_last_of('/') + 1);
                if (::lstat(candidate.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_ino) == inode)
                    file = candidate;
            }
            if (fd >= 0)
                ::close(fd);
        }
        if (file.empty()) {
            if (DIR* dir = ::opendir(folder.c_str())) {
                while (const dirent* e = ::readdir(dir)) {
                    if (static_cast<std::uint64_t>(e->d_ino) == inode && std::strcmp(e->d_name, name.c_str()) != 0) {
                        file = folder + "/" + e->d_name;
                        break;
                    }
                }
                ::closedir(dir);
            }
        }
        if (file.empty()) {
            sayOnce(journal, "the journal \"" + journal + "\" of an interrupted write has no file in its folder any "
                             "more; it is kept and was not applied");
            continue;
        }
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        const bool held = regular && editlocks::heldHere(static_cast<std::uint64_t>(st.st_dev),
                                                         static_cast<std::uint64_t>(st.st_ino));
        // A writer at work holds the lock: its journal is no leftover. Whoever opens the file
        // next waits for that writer and looks again.
        if (regular && (held || ::flock(fd, LOCK_EX | LOCK_NB) == 0)) {
            struct stat still {};
            if (::lstat(journal.c_str(), &still) == 0)
                recoverFrom(fd, file, journal, false);
        }
        ::close(fd);
    }
    if (localTimes(dirHandle))
        noteListed(folder, listedNs);
}

} // namespace journals

} // namespace platform
